// The program's command line: it takes no arguments but --version and --help.
#pragma once

#include <string>
#include <vector>

enum class CommandLineAction { Run, PrintVersion, PrintHelp, UsageError };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::string message; // the one line to print (standard output, or standard error for a usage error)
    int exitCode = 0;
};

// Decides what to do from the arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
