/*
 * Connects --list to the program's modes: parsed arguments lead to the help, a usage error or
 * cli::ListMain.
 */
#include "app/list_mode.h"

#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/usage_error.h"

#include <cstdio>
#include <utility>

namespace app {
namespace {

int RunList(const std::string& program, std::vector<std::string> arguments)
{
    // The exchange hands over a temporary, so the argument strings are freed before the listing
    // starts.
    const cli::ListOptions options = ParseListArguments(std::exchange(arguments, {}));
    if (options.help) {
        std::fputs(ListHelp(program).c_str(), stdout);
        return cli::ExitAllWritten;
    }
    if (!options.error.empty())
        return cli::ReportUsageError(program, options.error, ListUsage(program), "--list");
    return cli::ListMain(options, program);
}

} // namespace

const Mode& ListMode()
{
    // Built on the first call, then shared.
    static const Mode mode{"--list", "[OPTION]... FILE...", "--list: lists every icon and cursor group each FILE holds", ListOptionTable(), RunList};
    return mode;
}

} // namespace app
