#pragma once
// The window's command line: `icon-extractor [FILE]`, `--help`, `--version`: the mode of every first argument that
// is no other mode's option.

#include "app/command_line.h"

#include <string>
#include <vector>

namespace app {

const Mode& WindowMode();

enum class CommandLineAction { Run, PrintVersion, PrintHelp, UsageError };

struct CommandLine
{
    CommandLineAction action = CommandLineAction::Run;
    std::string message; // PrintVersion, PrintHelp: the text to print; UsageError: what was wrong
    std::string file;    // Run: the file whose icon the window shows at start, as given; empty for none
};

// Decides what to do from the arguments after the program's name. "--" ends the options, so a file whose name
// starts with a dash can still be given.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Name and version, then the copyright and the licence, as GNU programs give them.
std::string VersionText();

} // namespace app
