/*
 * Turns the argument list into one CommandLine value without printing or exiting: a sole version
 * or help flag is answered first, then the rest is read as options and at most one file name.
 */
#include "ui/command_line.h"

#include "ui/site.h"

namespace {

std::string usage()
{
    return std::string("usage: ") + site::ExecutableName + " [--help | --version | FILE | --extract [OPTIONS] FILE... | --list [--json] FILE...]";
}

CommandLine usageError()
{
    return {CommandLineAction::UsageError, usage(), 2, {}};
}

bool isOption(const std::string& argument)
{
    // A lone "-" counts as a file name, and the size test keeps front() off an empty string.
    return argument.size() > 1 && argument.front() == '-';
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    // The flag must stand alone: "--version a.ico" falls through to the loop and ends as a usage
    // error.
    if (arguments.size() == 1 && arguments.front() == "--version")
        return {CommandLineAction::PrintVersion, std::string(site::ExecutableName) + " " + site::Version, 0, {}};
    if (arguments.size() == 1 && (arguments.front() == "--help" || arguments.front() == "-h"))
        return {CommandLineAction::PrintHelp,
                usage() + ": shows the icon your desktop shows for a file and saves it as a 32x32 .ico file; " +
                    "--extract writes icons without a window (see --extract --help), --list lists the icon and cursor groups "
                    "a file holds (see --list --help)",
                0,
                {}};

    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // Only the first "--" is dropped, so "-- --" names a file called "--".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // An empty argument names no file: it is a mistake in a script, not a request to show nothing.
        if ((!optionsEnded && isOption(argument)) || argument.empty())
            return usageError();
        files.push_back(argument);
    }
    if (files.size() > 1)
        return usageError();
    CommandLine run;
    if (!files.empty())
        run.file = files.front();
    return run;
}
