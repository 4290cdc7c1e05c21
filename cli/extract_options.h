#pragma once
// The options of `icon-extractor --extract`: what to write, how, and from which files (read from the command line
// by app/command_line.*), and the texts that describe them.

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class ExtractFormat {
    Icon,       // ico: the 2238-byte 8-bit icon that Save writes
    ModernIcon, // ico32: 16, 24, 32, 48 and 256 pixels, 32 bits with alpha, 256 as PNG
    Png,        // png: one picture at --size with alpha
    Cursor,     // cur: as Save writes it
    Bitmap,     // bmp: as Save writes it
};

enum class Verbosity { Quiet, Normal, Verbose };

inline constexpr int DefaultPngSize = 256;
inline constexpr int MaxPngSize = 1024;
inline constexpr int MaxJobs = 256;

struct ExtractOptions
{
    ExtractFormat format = ExtractFormat::Icon;
    std::optional<int> size;           // --size: png only
    std::optional<int> jobs;           // --jobs; unset: one per processor
    std::optional<std::string> output; // -o
    Verbosity verbosity = Verbosity::Normal;
    std::vector<std::string> files;

    int pngSize() const { return size.value_or(DefaultPngSize); }
};

enum class ParseOutcome { Run, Help, UsageError };

struct ParsedExtract
{
    ParseOutcome outcome = ParseOutcome::Run;
    ExtractOptions options;
    std::string error; // for a usage error: what was wrong, one short sentence
};

// The file name extension of a format, with its dot: ".ico", ".png", ".cur", ".bmp".
std::string FormatExtension(ExtractFormat format);

// The one-line usage and the full help text, for the program named `program`.
std::string ExtractUsage(const std::string& program);
std::string ExtractHelp(const std::string& program);

} // namespace cli
