#pragma once
// What one output of `--extract` is made from, and what it is: plain types shared by the run (cli/extract_run.h),
// the program's preparation with Qt (cli/icon_export.h) and the light front's own (cli/original_extract.h).

#include "cli/extract_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ExportRequest
{
    ExtractFormat format = ExtractFormat::Icon;
    std::optional<int> pngSize;        // --size; unset: a group's largest frame, else DefaultPngSize
    std::optional<GroupChoice> group;  // the group to take; unset: what Browse shows (a group file's icon 0)
    bool own = false;                  // fail for a file without an icon of its own
    // The description names the group a file's own frames come from (for --verbose). Finding it lists every group
    // of the file, which a one-file run does not otherwise need.
    bool nameGroup = false;
};

struct PreparedFile
{
    std::string description;       // where the icon comes from: the group and the frame drawn, or the icon's origin
    std::vector<std::uint8_t> bytes; // the whole file; for ico, cur and bmp converted from the window's 32 × 32
                                     // preview by the routine of the window's Save
    std::string ownIconProblem; // not empty: the file's own icon is broken and this is the type's icon (why)
};

} // namespace cli
