#pragma once
// The options of `icon-extractor --extract`: what to write, how, and from which files (read from the command line
// by app/extract_mode.*, which describes them).

#include "iconformat/limits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class ExtractFormat {
    Icon,       // ico: the 2238-byte 8-bit icon that Save writes
    ModernIcon, // ico32: 16, 24, 32, 48 and 256 pixels, 32 bits with alpha, 256 as PNG
    Png,        // png: one picture at --size with alpha
    Cursor,     // cur: as Save writes it
    Bitmap,     // bmp: as Save writes it
    Original,   // original: a group's own frames byte for byte, .ico or .cur by the group's kind
};

enum class Verbosity { Quiet, Normal, Verbose };

inline constexpr int DefaultPngSize = 256;
inline constexpr int MaxJobs = 256;
// --icon and --cursor take an index or, negative, a resource ID (IDs are 16 bits).
inline constexpr int MaxGroupNumber = 65535;

// `-o -`: the one output goes to standard output.
inline constexpr std::string_view StandardOutputName = "-";

enum class GroupKindOption { Icon, Cursor };

// --icon N or --cursor N: the group to take from each FILE (N ≥ 0 its index, −N its resource ID).
struct GroupChoice
{
    GroupKindOption kind = GroupKindOption::Icon;
    std::int64_t index = 0;
};

struct ExtractOptions
{
    ExtractFormat format = ExtractFormat::Icon;
    std::optional<int> size;           // --size: png only; unset: a group's largest frame at its own size, else
                                       // DefaultPngSize
    std::optional<int> jobs;           // --jobs; unset: one per processor
    std::optional<std::string> output; // -o
    Verbosity verbosity = Verbosity::Normal;
    std::optional<GroupChoice> group;  // --icon / --cursor
    bool all = false;                  // --all: every group of every FILE
    bool own = false;                  // --own: a file with no icon of its own fails
    bool recursive = false;            // -r: the files below each folder FILE instead of the folder
    std::vector<std::string> files;

    int pngSize() const { return size.value_or(DefaultPngSize); }
};

// The file name extension of a format, with its dot: ".ico", ".png", ".cur", ".bmp".
std::string FormatExtension(ExtractFormat format);

} // namespace cli
