#include "app/extract_mode.h"

#include "cli/extract_command.h"
#include "cli/usage_error.h"

#include <cstdio>
#include <utility>

namespace app {
namespace {

int RunExtract(const std::string& program, std::vector<std::string> arguments)
{
    // The arguments' copy goes as soon as they are read: with ten thousand files it is a megabyte.
    const ParsedExtract parsed = ParseExtractArguments(std::exchange(arguments, {}));
    switch (parsed.outcome) {
    case ParseOutcome::Run:
        break;
    case ParseOutcome::Help:
        std::fputs(ExtractHelp(program).c_str(), stdout);
        return cli::ExitAllWritten;
    case ParseOutcome::UsageError:
        return cli::ReportUsageError(program, parsed.error, ExtractUsage(program), "--extract");
    }
    return cli::ExtractMain(parsed.options, program, ExtractUsage(program));
}

} // namespace

const Mode& ExtractMode()
{
    static const Mode mode{"--extract", "[OPTION]... FILE...",
                           "--extract: writes the icon of each FILE, as the window's Save does, without a window",
                           ExtractOptionTable(), RunExtract};
    return mode;
}

} // namespace app
