#include "app/command_line.h"

#include "fileicon/file_name.h"

#include "app/licence.h"
#include "ui/site.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace app {
namespace {

const Option* OptionWritten(std::span<const Option> table, std::string_view written)
{
    for (const Option& option : table) {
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
        const std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
        GivenOption given{OptionWritten(table, std::string_view(argument).substr(0, equals)), argument.substr(0, equals), {}};
        if (!given.option)
            read.fault = "unknown option '" + fileicon::ReadableName(argument) + "'";
        else if (equals != std::string::npos && !given.option->takesValue)
            read.fault = "option '" + given.writtenAs + "' takes no value";
        else if (equals != std::string::npos)
            given.value = argument.substr(equals + 1);
        else if (given.option->takesValue && next == arguments.size())
            read.fault = "option '" + given.writtenAs + "' needs a value";
        else if (given.option->takesValue)
            given.value = arguments[next++];
        if (!read.fault.empty())
            break;
        read.options.push_back(std::move(given));
    }
    return read;
}

// ---- The window's command line

namespace {

constexpr std::array<Option, 2> WindowOptions = {{
    {'h', "help"},
    {'\0', "version"},
}};

std::string WindowUsage()
{
    return std::string("usage: ") + site::ExecutableName + " [--help | --version | FILE | --extract [OPTIONS] FILE... | --list [--json] FILE...]";
}

// As GNU programs answer: name and version, then who holds the copyright and under which licence.
std::string VersionText()
{
    return std::string(site::ExecutableName) + " " + site::Version + "\n" + CopyrightLine + "\n" + LicenceLines;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    const Arguments read = ReadArguments(arguments, WindowOptions);
    // --help and --version stand alone.
    if (read.fault.empty() && arguments.size() == 1 && read.options.size() == 1) {
        if (read.options.front().is("version"))
            return {CommandLineAction::PrintVersion, VersionText(), 0, {}};
        return {CommandLineAction::PrintHelp,
                WindowUsage() + ": shows the icon your desktop shows for a file and saves it as a 32x32 .ico file; " +
                    "--extract writes icons without a window (see --extract --help), --list lists the icon and cursor groups "
                    "a file holds (see --list --help)",
                0,
                {}};
    }
    // An empty argument names no file: it is a mistake in a script, not a request to show nothing.
    if (!read.fault.empty() || !read.options.empty() || read.files.size() > 1 ||
        (read.files.size() == 1 && read.files.front().empty()))
        return {CommandLineAction::UsageError, WindowUsage(), 2, {}};
    CommandLine run;
    if (!read.files.empty())
        run.file = read.files.front();
    return run;
}

// ---- icon-extractor --extract

namespace {

// One line per option: a new option of --extract is one more line here, and its reading in ExtractReading::take.
constexpr std::array<Option, 11> ExtractOptions = {{
    {'f', "format", true},
    {'s', "size", true},
    {'\0', "icon", true},
    {'\0', "cursor", true},
    {'\0', "all"},
    {'\0', "own"},
    {'j', "jobs", true},
    {'o', "output", true},
    {'q', "quiet"},
    {'v', "verbose"},
    {'h', "help"},
}};

struct FormatName
{
    std::string_view name;
    cli::ExtractFormat format;
};

constexpr std::array<FormatName, 6> FormatNames = {{
    {"ico", cli::ExtractFormat::Icon},
    {"ico32", cli::ExtractFormat::ModernIcon},
    {"png", cli::ExtractFormat::Png},
    {"cur", cli::ExtractFormat::Cursor},
    {"bmp", cli::ExtractFormat::Bitmap},
    {"original", cli::ExtractFormat::Original},
}};

std::optional<cli::ExtractFormat> FormatNamed(std::string_view name)
{
    for (const FormatName& entry : FormatNames) {
        if (entry.name == name)
            return entry.format;
    }
    return std::nullopt;
}

// A whole decimal number within [low, high]; nothing else (no plus sign, no spaces, no trailing letters; a minus
// sign only where low is negative).
std::optional<int> NumberIn(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Turns the options read into the settings of a run, in command-line order.
class ExtractReading
{
public:
    cli::ParsedExtract read(Arguments arguments)
    {
        for (const GivenOption& given : arguments.options) {
            if (given.is("help") && m_error.empty()) {
                m_result.outcome = cli::ParseOutcome::Help;
                return std::move(m_result);
            }
            take(given);
        }
        fail(std::move(arguments.fault));
        m_result.options.files = std::move(arguments.files);
        if (m_result.options.size && m_result.options.format != cli::ExtractFormat::Png)
            fail("--size applies to --format png only");
        else if (m_result.options.all && m_result.options.group)
            fail("--all takes every group: it excludes --icon and --cursor");
        else if (m_result.options.files.empty())
            fail("no FILE given");
        if (!m_error.empty()) {
            m_result.outcome = cli::ParseOutcome::UsageError;
            m_result.error = std::move(m_error);
        }
        return std::move(m_result);
    }

private:
    void take(const GivenOption& given)
    {
        cli::ExtractOptions& options = m_result.options;
        if (given.is("quiet") || given.is("verbose")) {
            const cli::Verbosity wanted = given.is("quiet") ? cli::Verbosity::Quiet : cli::Verbosity::Verbose;
            if (m_verbositySet && options.verbosity != wanted)
                return fail("--quiet and --verbose exclude each other");
            options.verbosity = wanted;
            m_verbositySet = true;
        } else if (given.is("format")) {
            const std::optional<cli::ExtractFormat> format = FormatNamed(given.value);
            if (!format)
                return fail("unknown format '" + fileicon::ReadableName(given.value) + "' (ico, ico32, png, cur, bmp or original)");
            options.format = *format;
        } else if (given.is("size")) {
            number(given, 1, cli::MaxPngSize, options.size);
        } else if (given.is("icon") || given.is("cursor")) {
            group(given);
        } else if (given.is("all")) {
            options.all = true;
        } else if (given.is("own")) {
            options.own = true;
        } else if (given.is("jobs")) {
            number(given, 1, cli::MaxJobs, options.jobs);
        } else if (given.is("output")) {
            if (options.output)
                return fail("-o given twice");
            if (given.value.empty())
                return fail("-o needs a file or folder name");
            options.output = given.value;
        }
    }

    void group(const GivenOption& given)
    {
        if (m_result.options.group)
            return fail("--icon and --cursor name one group: give one of them once");
        std::optional<int> index;
        number(given, -cli::MaxGroupNumber, cli::MaxGroupNumber, index);
        if (index)
            m_result.options.group = cli::GroupChoice{
                given.is("icon") ? cli::GroupKindOption::Icon : cli::GroupKindOption::Cursor, *index};
    }

    void number(const GivenOption& given, int low, int high, std::optional<int>& into)
    {
        if (const std::optional<int> parsed = NumberIn(given.value, low, high))
            into = parsed;
        else
            fail("option '" + given.writtenAs + "' needs a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + given.value + "'");
    }

    void fail(std::string message)
    {
        if (m_error.empty())
            m_error = std::move(message);
    }

    std::string m_error;
    bool m_verbositySet = false;
    cli::ParsedExtract m_result;
};

} // namespace

cli::ParsedExtract ParseExtractArguments(const std::vector<std::string>& arguments)
{
    return ExtractReading().read(ReadArguments(arguments, ExtractOptions));
}

// ---- icon-extractor --list

namespace {

constexpr std::array<Option, 3> ListOptions = {{
    {'\0', "json"},
    {'\0', "own"},
    {'h', "help"},
}};

} // namespace

cli::ListOptions ParseListArguments(const std::vector<std::string>& arguments)
{
    Arguments read = ReadArguments(arguments, ListOptions);
    cli::ListOptions options;
    for (const GivenOption& given : read.options) {
        options.help = options.help || given.is("help");
        options.json = options.json || given.is("json");
        options.own = options.own || given.is("own");
    }
    options.files = std::move(read.files);
    if (options.help)
        return options;
    options.error = std::move(read.fault);
    if (options.error.empty() && options.files.empty())
        options.error = "no FILE given";
    return options;
}

} // namespace app
