#include "ui/command_line.h"

#include "ui/site.h"

namespace {

std::string usage()
{
    return std::string("usage: ") + site::ExecutableName + " [--help | --version]";
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return {};
    if (arguments.size() == 1 && arguments.front() == "--version")
        return {CommandLineAction::PrintVersion, std::string(site::ExecutableName) + " " + site::Version, 0};
    if (arguments.size() == 1 && (arguments.front() == "--help" || arguments.front() == "-h"))
        return {CommandLineAction::PrintHelp,
                usage() + ": shows the icon your desktop shows for a file and saves it as a 32x32 .ico file", 0};
    return {CommandLineAction::UsageError, usage(), 2};
}
