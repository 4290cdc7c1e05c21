// The program's command line: at most one file to show at start, or --version, or --help.
#pragma once

#include <string>
#include <vector>

enum class CommandLineAction { Run, PrintVersion, PrintHelp, UsageError };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::string message; // the one line to print (standard output, or standard error for a usage error)
    int exitCode = 0;
    std::string file; // Run: the file whose icon the window shows at start, as given; empty for none
};

// Decides what to do from the arguments after the program's name. "--" ends the options, so a file whose name
// starts with a dash can still be given.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
