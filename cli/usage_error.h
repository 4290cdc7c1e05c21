#pragma once
// The one form of a usage error, for every mode and the window: what was wrong, the usage line, and where the help
// is, on standard error; exit status 2.

#include <string>
#include <string_view>

namespace cli {

inline constexpr int ExitUsageError = 2;

// Prints "PROGRAM: WHAT", `usage`, and "Try 'PROGRAM --help' ..." (naming the mode's own --help too when `mode`,
// the mode's option, is given); returns ExitUsageError.
int ReportUsageError(const std::string& program, const std::string& what, const std::string& usage,
                     std::string_view mode = {});

} // namespace cli
