#pragma once
// What `--extract` asks of one file, and the file it makes, in plain C++: the program with Qt (icon_export.h) and
// the command's light front (own_frames_export.h) take the same request and give the same answer.

#include "cli/extract_options.h"

#include <array>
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

// An output file made in memory.
struct ExportedFile
{
    std::string description; // where the icon comes from: the group and the frame drawn (for --verbose)
    std::vector<std::uint8_t> bytes; // the whole file
};

// The sides of a modern icon, smallest first; the largest is stored as PNG.
inline constexpr std::array<int, 5> ModernIconSides = {16, 24, 32, 48, 256};
inline constexpr int ModernIconPngSide = 256;

} // namespace cli
