// The program's command lines, all read by one parser, Qt's QCommandLineParser: the window's (FILE, --help,
// --version) and each mode's (`--extract [OPTIONS] FILE...`). Reading starts nothing of Qt's (no
// QCoreApplication), so --help and --version answer without a display.
#pragma once

#include "cli/extract_options.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace app {

// One option of a command line: its names (one letter is written -f, a longer name --format) and, for an option
// that takes a value, the value's name ("F"); a switch has none.
struct Option
{
    QStringList names;
    QString valueName = {};
};

// Arguments read against a table of options. Options and files may come in any order, "--" ends the options,
// --name=value is --name value, and each option is an argument of its own (-qv is not -q -v). The arguments pass
// through Latin-1, one character a byte, so every file name and value comes back byte for byte in any encoding.
class ArgumentReader
{
public:
    ArgumentReader(const std::vector<std::string>& arguments, const std::vector<Option>& options);

    // What was wrong, in the program's words ("unknown option '--bogus'"); empty when every argument was read.
    const std::string& fault() const { return m_fault; }
    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    // Every value given to the option, in command-line order.
    std::vector<std::string> values(const QString& name) const;
    // The option as the command line writes it where it gave `value` ("-s", "--size").
    std::string writtenAs(const QString& name, const std::string& value) const;
    std::vector<std::string> files() const;
    std::size_t argumentCount() const { return m_arguments.size() - 1; }

private:
    std::string describeFault() const;
    const Option* optionNamed(const QString& name) const;

    std::vector<Option> m_options;
    QStringList m_arguments; // the program's name first, as QCommandLineParser expects
    QCommandLineParser m_parser;
    std::string m_fault;
};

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

// Reads the arguments that follow `--extract`.
cli::ParsedExtract ParseExtractArguments(const std::vector<std::string>& arguments);

} // namespace app
