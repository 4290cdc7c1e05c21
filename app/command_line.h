// What every command line of the program shares. Each mode (the window is one more) is one file pair, app/*_mode.*,
// that owns its table of options, its help texts and the reading of its arguments, and one line in the table of
// modes (app/modes.cpp). They all read their arguments with ReadArguments below, and the top-level --help is made
// from their tables, so a new option is written down once. Reading starts nothing of Qt's, so --help and
// --version answer without a display.
#pragma once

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
    std::string_view value;       // what the value is called in the help ("F", "OUT"); empty: a switch
    std::string_view description; // for the top-level --help: one sentence, no full stop

    bool takesValue() const { return !value.empty(); }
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

// A mode of the program: what its first argument chooses. `run` gets the program's name (for its messages) and
// the arguments after the mode's option, and returns the exit status.
struct Mode
{
    std::string_view option;   // "--extract"; empty for the window, the mode of any other first argument
    std::string_view synopsis; // what follows the program and the option in the usage: "[OPTION]... FILE..."
    std::string_view summary;  // what the mode does, for the top-level --help
    std::span<const Option> options;
    int (*run)(const std::string& program, std::vector<std::string> arguments);
};

// Every mode, the window first (modes.cpp).
std::span<const Mode* const> Modes();

// The usage line of a mode: "usage: icon-extractor --list [OPTION]... FILE...".
std::string UsageLine(const std::string& program, const Mode& mode);

// The top-level --help: every mode's usage and options, grouped by mode, in 80 columns.
std::string TopLevelHelp(const std::string& program);

} // namespace app
