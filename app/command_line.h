// The program's command lines, all read by one parser (ReadArguments below): the window's (FILE, --help,
// --version) and each mode's (`--extract [OPTIONS] FILE...`, `--list [--json] [--own] FILE...`). Reading starts nothing of Qt's, so --help and
// --version answer without a display.
#pragma once

#include "cli/extract_options.h"
#include "cli/list_command.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One option of a command line: written `-x` (its letter, if it has one) or `--name`; one that takes a value is
// followed by it (`-o OUT`) or, in the long spelling, joined with "=" (`--output=OUT`).
struct Option
{
    char letter; // '\0': none
    std::string_view name;
    bool takesValue = false;
};

// An option as the command line gave it.
struct GivenOption
{
    const Option* option = nullptr;
    std::string writtenAs; // "-s" or "--size", for messages
    std::string value;     // empty for a switch

    bool is(std::string_view name) const { return option->name == name; }
};

struct Arguments
{
    std::vector<GivenOption> options; // in command-line order, up to the first fault
    std::vector<std::string> files;
    std::string fault; // the first argument that could not be read, in the program's words; empty: none
};

// Reads arguments against a table of options. Options and files may come in any order, "--" ends the options (a
// lone "-" is a file), and each option is an argument of its own (-qv is not -q -v). Reading stops at the first
// argument that is no option of the table, a switch given a value or an option missing its value.
Arguments ReadArguments(const std::vector<std::string>& arguments, std::span<const Option> table);

// The window's command line: at most one file to show at start, or --version, or --help.
enum class CommandLineAction { Run, PrintVersion, PrintHelp, UsageError };

struct CommandLine
{
    CommandLineAction action = CommandLineAction::Run;
    std::string message; // the one line to print (standard output, or standard error for a usage error)
    int exitCode = 0;
    std::string file; // Run: the file whose icon the window shows at start, as given; empty for none
};

// Decides what to do from the arguments after the program's name. "--" ends the options, so a file whose name
// starts with a dash can still be given.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Reads the arguments that follow `--extract`: the first thing wrong, in command-line order, is the one reported;
// --help answers unless something before it was wrong.
cli::ParsedExtract ParseExtractArguments(const std::vector<std::string>& arguments);

// Reads the arguments that follow `--list`: --help answers unless an argument before it was wrong.
cli::ListOptions ParseListArguments(const std::vector<std::string>& arguments);

} // namespace app
