/*
 * Splits a command line into options, files and at most one fault, against a table the caller
 * supplies. ReadArguments walks the strings once and asks OptionWritten for the table entry behind
 * each spelling. The options it returns point into that table, which must outlive them.
 */
#include "app/command_line.h"

#include "safefile/readable_name.h"

#include <utility>

namespace app {
namespace {

const Option* OptionWritten(std::span<const Option> table, std::string_view written)
{
    for (const Option& option : table) {
        // The caller has checked that `written` starts with a dash. substr(2) runs only after the
        // "--" test, since it would throw on a string of fewer than two characters.
        if ((option.letter && written.size() == 2 && written[1] == option.letter) ||
            (written.substr(0, 2) == "--" && written.substr(2) == option.name))
            return &option;
    }
    return nullptr;
}

} // namespace

Arguments ReadArguments(const std::vector<std::string>& arguments, std::span<const Option> table)
{
    Arguments read;
    bool optionsEnded = false;
    for (std::size_t next = 0; next < arguments.size();) {
        const std::string& argument = arguments[next++];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            read.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the long spelling splits at "=": --size=64 gives --size and 64, while -s=64 stays
        // whole and matches no option.
        const std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
        GivenOption given{OptionWritten(table, std::string_view(argument).substr(0, equals)), argument.substr(0, equals), {}};
        if (!given.option)
            read.fault = "unknown option '" + safefile::ReadableName(argument) + "'";
        else if (equals != std::string::npos && !given.option->takesValue())
            read.fault = "option '" + given.writtenAs + "' takes no value";
        else if (equals != std::string::npos)
            given.value = argument.substr(equals + 1);
        else if (given.option->takesValue() && next == arguments.size())
            read.fault = "option '" + given.writtenAs + "' needs a value";
        else if (given.option->takesValue())
            given.value = arguments[next++];
        if (!read.fault.empty())
            break;
        read.options.push_back(std::move(given));
    }
    return read;
}

} // namespace app
