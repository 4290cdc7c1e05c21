#include "app/command_line.h"

#include "ui/site.h"

#include <QCommandLineOption>

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace app {
namespace {

const QString EndOfOptions = QStringLiteral("--");

// The name QCommandLineParser reads from an option argument: without its dashes and without "=value".
QString OptionName(const QString& argument)
{
    return argument.mid(argument.startsWith(EndOfOptions) ? 2 : 1).section(QLatin1Char('='), 0, 0);
}

bool IsOption(const QString& argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

std::string Bytes(const QString& argument)
{
    return argument.toLatin1().toStdString();
}

} // namespace

ArgumentReader::ArgumentReader(const std::vector<std::string>& arguments, const std::vector<Option>& options)
    : m_options(options)
{
    m_arguments.reserve(static_cast<qsizetype>(arguments.size()) + 1);
    m_arguments.append(QString());
    for (const std::string& argument : arguments)
        m_arguments.append(QString::fromLatin1(argument));
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& option : options)
        m_parser.addOption(QCommandLineOption(option.names, QString(), option.valueName));
    if (!m_parser.parse(m_arguments))
        m_fault = describeFault();
}

std::vector<std::string> ArgumentReader::values(const QString& name) const
{
    std::vector<std::string> values;
    for (const QString& value : m_parser.values(name))
        values.push_back(Bytes(value));
    return values;
}

std::vector<std::string> ArgumentReader::files() const
{
    std::vector<std::string> files;
    for (const QString& file : m_parser.positionalArguments())
        files.push_back(Bytes(file));
    return files;
}

std::string ArgumentReader::writtenAs(const QString& name, const std::string& value) const
{
    const Option* wanted = optionNamed(name);
    for (qsizetype i = 1; i < m_arguments.size() && m_arguments[i] != EndOfOptions; ++i) {
        const QString& argument = m_arguments[i];
        if (!IsOption(argument) || optionNamed(OptionName(argument)) != wanted)
            continue;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals >= 0 && Bytes(argument.mid(equals + 1)) == value)
            return Bytes(argument.left(equals));
        if (equals < 0 && i + 1 < m_arguments.size() && Bytes(m_arguments[i + 1]) == value)
            return Bytes(argument);
    }
    return "--" + Bytes(wanted ? wanted->names.last() : name);
}

// QCommandLineParser tells what went wrong in its own words; the program keeps its own and quotes the argument
// as it was written. The parser lists unknown options in command-line order; failing those, a switch was given a
// value, or the last option has none.
std::string ArgumentReader::describeFault() const
{
    const qsizetype end = m_arguments.indexOf(EndOfOptions, 1);
    const QStringList options = m_arguments.mid(1, end < 0 ? -1 : end - 1);
    if (const QStringList unknown = m_parser.unknownOptionNames(); !unknown.isEmpty()) {
        for (const QString& argument : options) {
            if (IsOption(argument) && OptionName(argument) == unknown.first())
                return "unknown option '" + Bytes(argument) + "'";
        }
        return "unknown option '--" + Bytes(unknown.first()) + "'";
    }
    for (const QString& argument : options) {
        const Option* option = IsOption(argument) ? optionNamed(OptionName(argument)) : nullptr;
        if (option && option->valueName.isEmpty() && argument.contains(QLatin1Char('=')))
            return "option '" + Bytes(argument.section(QLatin1Char('='), 0, 0)) + "' takes no value";
    }
    return "option '" + Bytes(m_arguments.last()) + "' needs a value";
}

const Option* ArgumentReader::optionNamed(const QString& name) const
{
    for (const Option& option : m_options) {
        if (option.names.contains(name))
            return &option;
    }
    return nullptr;
}

// ---- The window's command line

namespace {

const std::vector<Option>& WindowOptions()
{
    static const std::vector<Option> options = {
        {{QStringLiteral("h"), QStringLiteral("help")}},
        {{QStringLiteral("version")}},
    };
    return options;
}

std::string WindowUsage()
{
    return std::string("usage: ") + site::ExecutableName + " [--help | --version | FILE | --extract [OPTIONS] FILE...]";
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    const ArgumentReader reader(arguments, WindowOptions());
    const std::vector<std::string> files = reader.files();
    const bool alone = reader.argumentCount() == 1;
    if (reader.fault().empty() && alone && reader.isSet(QStringLiteral("version")))
        return {CommandLineAction::PrintVersion, std::string(site::ExecutableName) + " " + site::Version, 0, {}};
    if (reader.fault().empty() && alone && reader.isSet(QStringLiteral("help")))
        return {CommandLineAction::PrintHelp,
                WindowUsage() + ": shows the icon your desktop shows for a file and saves it as a 32x32 .ico file; " +
                    "--extract writes icons without a window (see --extract --help)",
                0,
                {}};
    // --help and --version stand alone; an empty argument names no file: it is a mistake in a script, not a
    // request to show nothing.
    if (!reader.fault().empty() || reader.isSet(QStringLiteral("help")) || reader.isSet(QStringLiteral("version")) ||
        files.size() > 1 || (files.size() == 1 && files.front().empty()))
        return {CommandLineAction::UsageError, WindowUsage(), 2, {}};
    CommandLine run;
    if (!files.empty())
        run.file = files.front();
    return run;
}

// ---- icon-extractor --extract

namespace {

// One line per option: a new option of --extract is one more line here, and its reading in ExtractReading.
const std::vector<Option>& ExtractOptions()
{
    static const std::vector<Option> options = {
        {{QStringLiteral("f"), QStringLiteral("format")}, QStringLiteral("F")},
        {{QStringLiteral("s"), QStringLiteral("size")}, QStringLiteral("N")},
        {{QStringLiteral("j"), QStringLiteral("jobs")}, QStringLiteral("N")},
        {{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("OUT")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}},
        {{QStringLiteral("v"), QStringLiteral("verbose")}},
        {{QStringLiteral("h"), QStringLiteral("help")}},
    };
    return options;
}

struct FormatName
{
    std::string_view name;
    cli::ExtractFormat format;
};

constexpr std::array<FormatName, 5> FormatNames = {{
    {"ico", cli::ExtractFormat::Icon},
    {"ico32", cli::ExtractFormat::ModernIcon},
    {"png", cli::ExtractFormat::Png},
    {"cur", cli::ExtractFormat::Cursor},
    {"bmp", cli::ExtractFormat::Bitmap},
}};

std::optional<cli::ExtractFormat> FormatNamed(std::string_view name)
{
    for (const FormatName& entry : FormatNames) {
        if (entry.name == name)
            return entry.format;
    }
    return std::nullopt;
}

// A whole decimal number within [low, high]; nothing else (no sign, no spaces, no trailing letters).
std::optional<int> NumberIn(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Turns what the reader found into the options of a run; the first thing wrong is the one reported.
class ExtractReading
{
public:
    explicit ExtractReading(const ArgumentReader& reader) : m_reader(reader) { fail(reader.fault()); }

    cli::ParsedExtract read()
    {
        if (m_error.empty() && m_reader.isSet(QStringLiteral("help"))) {
            m_result.outcome = cli::ParseOutcome::Help;
            return std::move(m_result);
        }
        readFormat();
        readNumber(QStringLiteral("size"), 1, cli::MaxPngSize, m_result.options.size);
        readNumber(QStringLiteral("jobs"), 1, cli::MaxJobs, m_result.options.jobs);
        readOutput();
        readVerbosity();
        m_result.options.files = m_reader.files();
        if (m_result.options.size && m_result.options.format != cli::ExtractFormat::Png)
            fail("--size applies to --format png only");
        else if (m_result.options.files.empty())
            fail("no FILE given");
        if (!m_error.empty()) {
            m_result.outcome = cli::ParseOutcome::UsageError;
            m_result.error = std::move(m_error);
        }
        return std::move(m_result);
    }

private:
    void readFormat()
    {
        for (const std::string& name : m_reader.values(QStringLiteral("format"))) {
            const std::optional<cli::ExtractFormat> format = FormatNamed(name);
            if (!format)
                return fail("unknown format '" + name + "' (ico, ico32, png, cur or bmp)");
            m_result.options.format = *format;
        }
    }

    void readNumber(const QString& name, int low, int high, std::optional<int>& into)
    {
        for (const std::string& text : m_reader.values(name)) {
            into = NumberIn(text, low, high);
            if (!into)
                return fail("option '" + m_reader.writtenAs(name, text) + "' needs a whole number from " +
                            std::to_string(low) + " to " + std::to_string(high) + ", not '" + text + "'");
        }
    }

    void readOutput()
    {
        const std::vector<std::string> outputs = m_reader.values(QStringLiteral("output"));
        if (outputs.empty())
            return;
        if (outputs.front().empty())
            return fail("-o needs a file or folder name");
        if (outputs.size() > 1)
            return fail("-o given twice");
        m_result.options.output = outputs.front();
    }

    void readVerbosity()
    {
        const bool quiet = m_reader.isSet(QStringLiteral("quiet"));
        const bool verbose = m_reader.isSet(QStringLiteral("verbose"));
        if (quiet && verbose)
            return fail("--quiet and --verbose exclude each other");
        if (quiet || verbose)
            m_result.options.verbosity = quiet ? cli::Verbosity::Quiet : cli::Verbosity::Verbose;
    }

    void fail(std::string message)
    {
        if (m_error.empty())
            m_error = std::move(message);
    }

    const ArgumentReader& m_reader;
    std::string m_error;
    cli::ParsedExtract m_result;
};

} // namespace

cli::ParsedExtract ParseExtractArguments(const std::vector<std::string>& arguments)
{
    return ExtractReading(ArgumentReader(arguments, ExtractOptions())).read();
}

} // namespace app
