#pragma once
// What `--extract` asks of one file, and the file it makes, in plain C++: the program with Qt (icon_export.h),
// the command's light front (own_frames_export.h, original_extract.h) and the run that writes them
// (extract_run.h) take the same request and give the same answer.

#include "cli/extract_options.h"
#include "iconread/groups.h"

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

// The side Browse draws a file's icon at for the window's preview, which ico, cur and bmp are converted from.
inline constexpr int PreviewIconSide = 32;

// The sides a request draws the icon at: a modern icon's, the PNG's, else the preview's.
std::vector<int> SidesFor(const ExportRequest& request);

// True when the request takes a group of the file (one asked for, its original frames, a PNG from its frames)
// rather than the file's icon as Browse finds it.
bool WantsGroup(const ExportRequest& request);

// A description of a file's own frames, named by the group they come from, the file's first (--verbose): "icon 0,
// frame 32x32, 8 bit". Unchanged when `listing` (null: none) holds no group.
std::string NamedByFirstGroup(const std::string& input, const iconread::GroupListing* listing,
                              const std::string& description);

// An output as the run writes it: the file, and why the file's own icon gave way to its type's.
struct PreparedFile
{
    std::string description;       // where the icon comes from: the group and the frame drawn, or the icon's origin
    std::vector<std::uint8_t> bytes; // the whole file; for ico, cur and bmp converted from the window's 32 × 32
                                     // preview by the routine of the window's Save
    std::string ownIconProblem; // not empty: the file's own icon is broken and this is the type's icon (why)
};

} // namespace cli
