#pragma once
// `icon-extractor --extract ...`: the window's Browse and Save for many files, without a window or a display.

#include "cli/extract_options.h"

#include <string>

namespace cli {

inline constexpr int ExitAllWritten = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitUsageError = 2;

// Runs `program --extract` as read from its command line: prints the help or the usage error, or writes the
// icons. Starts Qt on its offscreen platform itself, so nothing in the environment is needed; returns the exit
// status.
int ExtractMain(const ParsedExtract& parsed, const std::string& program);

} // namespace cli
