/*
 * Connects --thumbnail to the program's modes. The arguments are parsed here only to catch a usage
 * error; every other outcome, help included, is left to cli::ThumbnailMain, which gets the same
 * arguments.
 */
#include "app/thumbnail_mode.h"

#include "cli/thumbnail_carriers.h"
#include "cli/thumbnail_command.h"
#include "cli/usage_error.h"

#include <array>

namespace app {
namespace {

// As cli::ParseThumbnailArguments reads them.
constexpr std::array<Option, 2> ThumbnailOptions = {{
    {'s', "size", "SIZE", "the largest side of the picture, 1 to 1024 (default 256)"},
    {'h', "help", {}, "print the full help of --thumbnail and exit"},
}};

int RunThumbnail(const std::string& program, std::vector<std::string> arguments)
{
    // Usage text needs the mode in the command's name; the error report takes program and mode
    // separately.
    const std::string command = program + " --thumbnail";
    if (const cli::ParsedThumbnail parsed = cli::ParseThumbnailArguments(arguments);
        parsed.outcome == cli::ParsedThumbnail::Outcome::UsageError)
        return cli::ReportUsageError(program, parsed.error, cli::ThumbnailUsage(command), "--thumbnail");
    // Lives on this stack frame, so it outlasts the call that borrows its address.
    cli::QtCarrierReader carriers;
    return cli::ThumbnailMain(command, arguments, &carriers);
}

} // namespace

const Mode& ThumbnailMode()
{
    static constexpr Mode mode{"--thumbnail", "[-s SIZE] INPUT OUTPUT",
                               "--thumbnail: writes the icon INPUT carries as a PNG picture OUTPUT, as file managers "
                               "show it",
                               ThumbnailOptions, RunThumbnail};
    return mode;
}

} // namespace app
