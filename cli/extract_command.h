#pragma once
// `icon-extractor --extract ...`: the window's Browse and Save for many files, without a window or a display.

namespace cli {

inline constexpr int ExitAllWritten = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitUsageError = 2;

// The entry from main() when argv[1] is "--extract". Starts Qt on its offscreen platform itself, so nothing in the
// environment is needed; returns the exit status.
int ExtractMain(int argc, char* argv[]);

} // namespace cli
