// The command lines, read by the one reader: the window's (one file to show at start, --help, --version, and the
// usage error for everything else) and each mode's (every option, its value checks and its messages), and the
// top-level --help made from the modes' tables.
#include "app/command_line.h"
#include "app/extract_mode.h"
#include "app/list_mode.h"
#include "app/window_mode.h"

#include <QTest>

using app::CommandLine;
using app::CommandLineAction;

// QTest keeps table cells by meta type, so a type used in addColumn() and QFETCH() has to be known
// to Qt's meta-type system. The declarations stand at global scope, outside any namespace, because
// the macro specializes a Qt template.
Q_DECLARE_METATYPE(CommandLineAction)
Q_DECLARE_METATYPE(app::ParseOutcome)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these private slots as the tests. A slot ending in _data runs first and fills
    // the table, then the slot of the same name without the suffix runs once per row, so the two
    // names of a pair must change together. topLevelHelpListsEveryMode() has no table and runs
    // once.
    void decidesFromTheArguments_data();
    void decidesFromTheArguments();
    void topLevelHelpListsEveryMode();
    void readsExtractOptions_data();
    void readsExtractOptions();
    void reportsExtractUsageErrors_data();
    void reportsExtractUsageErrors();
    void readsGroupChoices_data();
    void readsGroupChoices();
    void readsListArguments_data();
    void readsListArguments();
};

namespace {

// Turns a row's strings into the UTF-8 byte strings the parsers take, keeping order and empty
// entries. The expected file lists go through it too, so files are compared byte for byte. The
// program's own name is not part of the list: an empty list means that nothing was typed after it.
std::vector<std::string> Arguments(const QStringList& arguments)
{
    std::vector<std::string> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toStdString());
    return bytes;
}

} // namespace

void TestCommandLine::decidesFromTheArguments_data()
{
    // The cells of a row below are matched to these columns by position, so a new column needs a
    // cell in every row. A plain string literal in a row is stored as a QString, which is why ""
    // fits the QString columns.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLineAction>("action");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error"); // a usage error: what the program says was wrong

    using A = CommandLineAction;
    // No argument is a valid start without a file, shown by an empty file column. An argument that
    // is present but empty is a usage error instead, as a later row checks.
    QTest::newRow("nothing") << QStringList{} << A::Run << "" << "";
    QTest::newRow("one file") << QStringList{"notes.txt"} << A::Run << "notes.txt" << "";
    QTest::newRow("absolute path with spaces") << QStringList{"/tmp/my file.png"} << A::Run << "/tmp/my file.png" << "";
    // The name goes to UTF-8 for the parser and back for the comparison, so it must come through
    // unchanged in both directions.
    QTest::newRow("non-ASCII name") << QStringList{"Ärger.txt"} << A::Run << "Ärger.txt" << "";
    QTest::newRow("a lone dash is a file name") << QStringList{"-"} << A::Run << "-" << "";
    // The separator ends the options and is not itself a file: what follows it is a FILE even with
    // a leading dash, and "--" alone leaves no file at all.
    QTest::newRow("dash file after --") << QStringList{"--", "-notes.txt"} << A::Run << "-notes.txt" << "";
    QTest::newRow("-- alone") << QStringList{"--"} << A::Run << "" << "";
    QTest::newRow("--version after -- is a file") << QStringList{"--", "--version"} << A::Run << "--version" << "";
    QTest::newRow("--version") << QStringList{"--version"} << A::PrintVersion << "" << "";
    QTest::newRow("--help") << QStringList{"--help"} << A::PrintHelp << "" << "";
    QTest::newRow("-h") << QStringList{"-h"} << A::PrintHelp << "" << "";

    // The count in the message is that of the files, without the separator: "--" and three names
    // give 3, not 4.
    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << A::UsageError << ""
                               << "the window takes one FILE, got 2";
    QTest::newRow("three files after --") << QStringList{"--", "a.txt", "b.txt", "c"} << A::UsageError << ""
                                          << "the window takes one FILE, got 3";
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << A::UsageError << ""
                                         << "unknown option '--bogus'";
    // The window has no short form for --version, and -v is refused here although extract mode
    // reads it as --verbose.
    QTest::newRow("unknown short option") << QStringList{"-v"} << A::UsageError << "" << "unknown option '-v'";
    // The file column stays empty in the error rows, so a file read before the bad option must not
    // be left in the result.
    QTest::newRow("file and unknown option") << QStringList{"a.txt", "--bogus"} << A::UsageError << ""
                                             << "unknown option '--bogus'";
    // Help and version stand alone. The message quotes the option as it was typed, and where
    // --help is followed by --version it names --help. Even a repeated -h counts as another
    // argument.
    QTest::newRow("file and --version") << QStringList{"a.txt", "--version"} << A::UsageError << ""
                                        << "'--version' takes no other argument";
    QTest::newRow("--help and --version") << QStringList{"--help", "--version"} << A::UsageError << ""
                                          << "'--help' takes no other argument";
    QTest::newRow("empty argument") << QStringList{""} << A::UsageError << "" << "the FILE name is empty";
    QTest::newRow("--help given a value") << QStringList{"--help=x"} << A::UsageError << ""
                                          << "option '--help' takes no value";
    QTest::newRow("-h twice") << QStringList{"-h", "-h"} << A::UsageError << "" << "'-h' takes no other argument";
    // A mode's option in a later place gets its own message, not "unknown option". It is
    // recognised with a value attached as well, and then the whole argument is quoted, as in
    // '--list=x'.
    QTest::newRow("--extract after a file") << QStringList{"a.txt", "--extract"} << A::UsageError << ""
                                            << "'--extract' must be the first argument";
    QTest::newRow("--list= after a file") << QStringList{"a.txt", "--list=x"} << A::UsageError << ""
                                          << "'--list=x' must be the first argument";
}

void TestCommandLine::decidesFromTheArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLineAction, action);
    QFETCH(QString, file);
    QFETCH(QString, error);

    const CommandLine commandLine = app::ParseCommandLine(Arguments(arguments));

    QCOMPARE(commandLine.action, action);
    // Compared for every action, not just for Run: rows for help, version and errors expect an
    // empty file.
    QCOMPARE(QString::fromStdString(commandLine.file), file);
    // The message has a different meaning for each action: the complaint for a usage error, the
    // complete help text for --help. For Run and PrintVersion it is not checked.
    if (action == CommandLineAction::UsageError)
        QCOMPARE(QString::fromStdString(commandLine.message), error);
    if (action == CommandLineAction::PrintHelp)
        QCOMPARE(commandLine.message, app::TopLevelHelp("icon-extractor"));
}

// The top-level --help: every mode's usage line and every option of each mode's table, in 80 columns.
void TestCommandLine::topLevelHelpListsEveryMode()
{
    const QString help = QString::fromStdString(app::TopLevelHelp("icon-extractor"));
    // The limit of 80 is inclusive and counts QString's UTF-16 units, not bytes. On failure the
    // line that is too long is printed.
    for (const QString& line : help.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // The expectations come from the same tables that the parsers' help is made of, so a mode or
    // option added to them is checked here without a change to this test.
    for (const app::Mode* mode : app::Modes()) {
        // mid(7) drops the first seven characters of the usage line, and the rest must appear in
        // the help unbroken, on one line. The number depends on what UsageLine() puts in front, so
        // the two must change together.
        const QString usage = QString::fromStdString(app::UsageLine("icon-extractor", *mode)).mid(7);
        QVERIFY2(help.contains(usage), qPrintable(usage));
        for (const app::Option& option : mode->options) {
            // The table holds the names without their dashes. The length is passed along with the
            // pointer, so the name needs no terminating zero.
            const QString name = QLatin1String("--") + QString::fromLatin1(option.name.data(), option.name.size());
            QVERIFY2(help.contains(name), qPrintable(name));
        }
    }
    QVERIFY(help.contains(QLatin1String("man icon-extractor")));
}

// Each option as the help lists it, in both spellings, with what it sets.
void TestCommandLine::readsExtractOptions_data()
{
    // Format and verbosity are carried as int, which needs no meta-type declaration for their
    // enums; the test casts the parsed values in the same way.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<app::ParseOutcome>("outcome");
    QTest::addColumn<int>("format");
    // Zero can stand for "not given" because the parser refuses it as a value: sizes start at 1
    // and so do jobs. An empty output name is refused too, so the empty string can do the same for
    // -o.
    QTest::addColumn<int>("size");   // 0: not given
    QTest::addColumn<int>("jobs");   // 0: not given
    QTest::addColumn<QString>("output"); // empty: not given
    QTest::addColumn<int>("verbosity");
    QTest::addColumn<QStringList>("files");

    using F = cli::ExtractFormat;
    using V = cli::Verbosity;
    const auto run = app::ParseOutcome::Run;
    const int normal = int(V::Normal);
    // This row fixes the defaults: icon format, normal verbosity, and no size, jobs or output.
    QTest::newRow("one file") << QStringList{"a.txt"} << run << int(F::Icon) << 0 << 0 << "" << normal
                              << QStringList{"a.txt"};
    // A repeated --format is no error, and short and long spellings count as one option: bmp is
    // read first, then cur replaces it. A repeated -o is refused instead.
    QTest::newRow("formats, last wins") << QStringList{"-f", "bmp", "--format", "cur", "a"} << run << int(F::Cursor)
                                        << 0 << 0 << "" << normal << QStringList{"a"};
    QTest::newRow("ico32") << QStringList{"--format=ico32", "a"} << run << int(F::ModernIcon) << 0 << 0 << ""
                           << normal << QStringList{"a"};
    // Covers both ends of the allowed range in one row: 1 is accepted, then 1024 replaces it. The
    // file comes first, so options are still read after a file.
    QTest::newRow("png with sizes") << QStringList{"a", "--format", "png", "-s", "1", "--size=1024"} << run
                                    << int(F::Png) << 1024 << 0 << "" << normal << QStringList{"a"};
    // The same for jobs: 256 and 1 are both accepted and the later 1 stays.
    QTest::newRow("jobs") << QStringList{"-j", "256", "a", "--jobs=1"} << run << int(F::Icon) << 0 << 1 << ""
                          << normal << QStringList{"a"};
    QTest::newRow("-o") << QStringList{"-o", "out dir", "a", "b"} << run << int(F::Icon) << 0 << 0 << "out dir"
                        << normal << QStringList{"a", "b"};
    QTest::newRow("--output=") << QStringList{"--output=x.ico", "a"} << run << int(F::Icon) << 0 << 0 << "x.ico"
                               << normal << QStringList{"a"};
    // An option that needs a value takes the next argument whatever it looks like, so "-x" becomes
    // the output name here and is not reported as an unknown option.
    QTest::newRow("-o takes a dash value") << QStringList{"-o", "-x", "a"} << run << int(F::Icon) << 0 << 0 << "-x"
                                           << normal << QStringList{"a"};
    QTest::newRow("quiet twice") << QStringList{"-q", "--quiet", "a"} << run << int(F::Icon) << 0 << 0 << ""
                                 << int(V::Quiet) << QStringList{"a"};
    QTest::newRow("verbose") << QStringList{"a", "-v"} << run << int(F::Icon) << 0 << 0 << "" << int(V::Verbose)
                             << QStringList{"a"};
    // After "--" even an empty name is kept as a file and parsing succeeds, whereas the window's
    // command line refuses an empty FILE.
    QTest::newRow("files after --") << QStringList{"--", "--help", "-", ""} << run << int(F::Icon) << 0 << 0 << ""
                                    << normal << QStringList{"--help", "-", ""};
    QTest::newRow("a lone dash is a file") << QStringList{"-", "a"} << run << int(F::Icon) << 0 << 0 << "" << normal
                                           << QStringList{"-", "a"};
    // Help is an outcome of its own and needs no FILE. In these two rows the cells after the
    // outcome are mere fillers, since the test returns before comparing them; the empty file list
    // of the next row says nothing about what becomes of "a".
    QTest::newRow("--help") << QStringList{"--help"} << app::ParseOutcome::Help << int(F::Icon) << 0 << 0 << ""
                            << normal << QStringList{};
    QTest::newRow("-h with files") << QStringList{"a", "-h"} << app::ParseOutcome::Help << int(F::Icon) << 0 << 0
                                   << "" << normal << QStringList{};
}

void TestCommandLine::readsExtractOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(app::ParseOutcome, outcome);
    QFETCH(int, format);
    QFETCH(int, size);
    QFETCH(int, jobs);
    QFETCH(QString, output);
    QFETCH(int, verbosity);
    QFETCH(QStringList, files);

    const app::ParsedExtract parsed = app::ParseExtractArguments(Arguments(arguments));
    // Checked first, so that a row that fails to parse shows the parser's own sentence and not
    // just a wrong outcome.
    QCOMPARE(QString::fromStdString(parsed.error), QString());
    QCOMPARE(parsed.outcome, outcome);
    if (outcome != app::ParseOutcome::Run)
        return;
    const cli::ExtractOptions& options = parsed.options;
    QCOMPARE(int(options.format), format);
    QCOMPARE(options.size.value_or(0), size);
    QCOMPARE(options.jobs.value_or(0), jobs);
    QCOMPARE(QString::fromStdString(options.output.value_or("")), output);
    QCOMPARE(int(options.verbosity), verbosity);
    QCOMPARE(Arguments(files), options.files);
}

// Every usage error, with the sentence the program prints before its usage line.
void TestCommandLine::reportsExtractUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    // The separator is not a file, so "--" alone gives the same error as no arguments.
    QTest::newRow("nothing") << QStringList{} << "no FILE given";
    QTest::newRow("only --") << QStringList{"--"} << "no FILE given";
    QTest::newRow("unknown long") << QStringList{"--bogus", "a"} << "unknown option '--bogus'";
    // An unknown option is quoted whole, with its value, while a known option that has a bad value
    // is quoted by its name alone.
    QTest::newRow("unknown with value") << QStringList{"a", "--bogus=3"} << "unknown option '--bogus=3'";
    QTest::newRow("unknown single dash") << QStringList{"-bogus=3", "a"} << "unknown option '-bogus=3'";
    // Short options are matched as whole arguments: neither joined letters nor a value written
    // straight after the letter is taken apart.
    QTest::newRow("short options do not combine") << QStringList{"-qv", "a"} << "unknown option '-qv'";
    QTest::newRow("no value glued to -s") << QStringList{"-s48", "a"} << "unknown option '-s48'";
    QTest::newRow("case matters") << QStringList{"--FORMAT", "png", "a"} << "unknown option '--FORMAT'";
    QTest::newRow("--version is the window's") << QStringList{"--version"} << "unknown option '--version'";
    // The parser expects the arguments that follow the mode's own option, so --extract in this
    // list is as unknown as any other word with dashes.
    QTest::newRow("--extract once") << QStringList{"--extract", "a"} << "unknown option '--extract'";
    QTest::newRow("--help=x") << QStringList{"--help=x"} << "option '--help' takes no value";
    QTest::newRow("--quiet=1") << QStringList{"--quiet=1", "a"} << "option '--quiet' takes no value";
    // An equals sign with nothing after it still counts as giving a value.
    QTest::newRow("--verbose=") << QStringList{"--verbose=", "a"} << "option '--verbose' takes no value";
    // The missing value is reported, not the missing FILE, although this row lacks both.
    QTest::newRow("--format without value") << QStringList{"--format"} << "option '--format' needs a value";
    QTest::newRow("-f without value") << QStringList{"a", "-f"} << "option '-f' needs a value";
    QTest::newRow("-j without value") << QStringList{"-j"} << "option '-j' needs a value";
    QTest::newRow("-o without value") << QStringList{"a", "-o"} << "option '-o' needs a value";
    QTest::newRow("unknown format") << QStringList{"--format", "gif", "a"}
                                    << "unknown format 'gif' (ico, ico32, png, cur, bmp or original)";
    QTest::newRow("empty format") << QStringList{"--format=", "a"} << "unknown format '' (ico, ico32, png, cur, bmp or original)";
    QTest::newRow("size 0") << QStringList{"--format", "png", "--size", "0", "a"}
                            << "option '--size' needs a whole number from 1 to 1024, not '0'";
    // One past the largest size accepted in the table above. The message names the option in the
    // spelling that was used, -s here and --size in the row before.
    QTest::newRow("size 1025 as -s") << QStringList{"-f", "png", "-s", "1025", "a"}
                                     << "option '-s' needs a whole number from 1 to 1024, not '1025'";
    // The number must be digits from start to end: a leading space or a plus sign is refused, not
    // skipped, and the message shows the text as it was given.
    QTest::newRow("size with a space") << QStringList{"--format=png", "--size= 48", "a"}
                                       << "option '--size' needs a whole number from 1 to 1024, not ' 48'";
    QTest::newRow("size with a sign") << QStringList{"--size", "+48", "--format", "png", "a"}
                                      << "option '--size' needs a whole number from 1 to 1024, not '+48'";
    QTest::newRow("jobs 0") << QStringList{"--jobs", "0", "a"}
                            << "option '--jobs' needs a whole number from 1 to 256, not '0'";
    QTest::newRow("jobs many") << QStringList{"-j", "many", "a"}
                               << "option '-j' needs a whole number from 1 to 256, not 'many'";
    QTest::newRow("jobs 257") << QStringList{"--jobs=257", "a"}
                              << "option '--jobs' needs a whole number from 1 to 256, not '257'";
    // Without --format the format is ico, so --size alone already conflicts; ico32 is refused in
    // the same way.
    QTest::newRow("size without png") << QStringList{"--size", "48", "a"} << "--size applies to --format png only";
    QTest::newRow("size with ico32") << QStringList{"-f", "ico32", "-s", "16", "a"}
                                     << "--size applies to --format png only";
    // Unlike format, size and jobs, where the last one wins, a second output name is an error.
    // These messages say -o even when --output was typed.
    QTest::newRow("-o twice") << QStringList{"-o", "x.ico", "-o", "y.ico", "a"} << "-o given twice";
    QTest::newRow("-o empty") << QStringList{"-o", "", "a"} << "-o needs a file or folder name";
    QTest::newRow("--output= empty") << QStringList{"--output=", "a"} << "-o needs a file or folder name";
    QTest::newRow("quiet and verbose") << QStringList{"--quiet", "--verbose", "a"}
                                       << "--quiet and --verbose exclude each other";
    // No FILE is given here either, so the row also fixes the order of the checks: the conflict is
    // reported before the missing file.
    QTest::newRow("-v then -q") << QStringList{"-v", "-q"} << "--quiet and --verbose exclude each other";
    // Both options fill the one group choice, so the second is refused whether it is the other
    // kind or the same one again.
    QTest::newRow("--icon and --cursor") << QStringList{"--icon", "1", "--cursor", "0", "a"}
                                         << "--icon and --cursor name one group: give one of them once";
    QTest::newRow("--icon twice") << QStringList{"--icon=1", "--icon=2", "a"}
                                  << "--icon and --cursor name one group: give one of them once";
    QTest::newRow("--icon word") << QStringList{"--icon", "first", "a"}
                                 << "option '--icon' needs a whole number from -65535 to 65535, not 'first'";
    // One past the lower end: -65535 is accepted in the group table below, -65536 is not. A minus
    // sign is allowed for this number, unlike for sizes and jobs.
    QTest::newRow("--cursor past an ID") << QStringList{"--cursor=-65536", "a"}
                                         << "option '--cursor' needs a whole number from -65535 to 65535, not '-65536'";
    QTest::newRow("--icon without value") << QStringList{"a", "--icon"} << "option '--icon' needs a value";
    QTest::newRow("--all with --icon") << QStringList{"--all", "--icon", "0", "a"}
                                       << "--all takes every group: it excludes --icon and --cursor";
    QTest::newRow("--all=1") << QStringList{"--all=1", "a"} << "option '--all' takes no value";
    QTest::newRow("--own=yes") << QStringList{"--own=yes", "a"} << "option '--own' takes no value";
}

void TestCommandLine::reportsExtractUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    const app::ParsedExtract parsed = app::ParseExtractArguments(Arguments(arguments));
    QCOMPARE(parsed.outcome, app::ParseOutcome::UsageError);
    QCOMPARE(QString::fromStdString(parsed.error), error);
}

// --icon, --cursor (an index, or a resource ID when negative), --all, --own and --format original.
void TestCommandLine::readsGroupChoices_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The test tells "no group" from a kind by kind >= 0, so this relies on GroupKindOption having
    // no negative values. Where kind is -1 the index cell is not compared.
    QTest::addColumn<int>("kind"); // -1: no group chosen
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("original");

    const int icon = int(cli::GroupKindOption::Icon);
    const int cursor = int(cli::GroupKindOption::Cursor);
    QTest::newRow("none") << QStringList{"a"} << -1 << 0 << false << false << false;
    QTest::newRow("--icon 3") << QStringList{"--icon", "3", "a"} << icon << 3 << false << false << false;
    // The number after --icon starts with a dash and is still taken as its value. It keeps its
    // sign in the options: -101 stays -101.
    QTest::newRow("--icon -101, an ID") << QStringList{"--icon", "-101", "a"} << icon << -101 << false << false
                                        << false;
    QTest::newRow("--cursor=-65535") << QStringList{"--cursor=-65535", "a"} << cursor << -65535 << false << false
                                     << false;
    // The three go together, and --all leaves the group choice empty instead of filling it with
    // some default.
    QTest::newRow("--all --own original") << QStringList{"a", "--all", "--own", "-f", "original"} << -1 << 0 << true
                                          << true << true;
}

void TestCommandLine::readsGroupChoices()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(bool, all);
    QFETCH(bool, own);
    QFETCH(bool, original);

    const app::ParsedExtract parsed = app::ParseExtractArguments(Arguments(arguments));
    QCOMPARE(QString::fromStdString(parsed.error), QString());
    const cli::ExtractOptions& options = parsed.options;
    // This comparison has to come before the block below: without it, a choice that the parser
    // lost would skip the block and the row would pass.
    QCOMPARE(options.group.has_value(), kind >= 0);
    if (options.group) {
        QCOMPARE(int(options.group->kind), kind);
        QCOMPARE(options.group->index, index);
    }
    QCOMPARE(options.all, all);
    QCOMPARE(options.own, own);
    // Both sides are booleans, so the rows that do not ask for the original format also check that
    // it was not chosen.
    QCOMPARE(options.format == cli::ExtractFormat::Original, original);
}

void TestCommandLine::readsListArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("error");

    QTest::newRow("one file") << QStringList{"a.dll"} << false << false << false << QStringList{"a.dll"} << "";
    QTest::newRow("options after files") << QStringList{"a", "--json", "b", "--own"} << true << true << false
                                         << QStringList{"a", "b"} << "";
    QTest::newRow("files after --") << QStringList{"--", "--json"} << false << false << false
                                    << QStringList{"--json"} << "";
    // Here the files cell does count: list mode's test returns early for errors but not for help,
    // so "a" must still be in the list beside the help flag.
    QTest::newRow("-h") << QStringList{"a", "-h"} << false << false << true << QStringList{"a"} << "";
    QTest::newRow("nothing") << QStringList{} << false << false << false << QStringList{} << "no FILE given";
    // The option belongs to extract mode and is unknown here. In the error rows the json, own and
    // files cells are fillers; the help cell is still compared.
    QTest::newRow("unknown") << QStringList{"--format", "png", "a"} << false << false << false << QStringList{}
                             << "unknown option '--format'";
    QTest::newRow("--json=1") << QStringList{"--json=1", "a"} << false << false << false << QStringList{}
                              << "option '--json' takes no value";
}

void TestCommandLine::readsListArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, json);
    QFETCH(bool, own);
    QFETCH(bool, help);
    QFETCH(QStringList, files);
    QFETCH(QString, error);

    const cli::ListOptions options = app::ParseListArguments(Arguments(arguments));
    // ListOptions carries its error and its help flag itself, with no separate outcome, so an
    // empty error is what marks a successful parse.
    QCOMPARE(QString::fromStdString(options.error), error);
    QCOMPARE(options.help, help);
    if (!error.isEmpty())
        return;
    QCOMPARE(options.json, json);
    QCOMPARE(options.own, own);
    QCOMPARE(Arguments(files), options.files);
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
