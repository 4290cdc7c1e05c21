/*
 * Builds the whole message first, then writes it to standard error in one call.
 */
#include "cli/usage_error.h"

#include <cstdio>

namespace cli {

int ReportUsageError(const std::string& program, const std::string& what, const std::string& usage,
                     std::string_view mode)
{
    std::string text = program + ": " + what + "\n" + usage + "\nTry '" + program + " --help'";
    if (!mode.empty())
        text += " or '" + program + " " + std::string(mode) + " --help'";
    text += " for more information.\n";
    // Buffered standard output goes out first, so that it precedes the error where both share a
    // terminal.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return ExitUsageError;
}

} // namespace cli
