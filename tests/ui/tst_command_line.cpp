// The command line: one file to show at start, --help, --version, and the usage error for everything else.
#include "ui/command_line.h"

#include <QTest>

// Registers the enum with Qt's meta-type system, without which it could not be a column of the
// data table.
Q_DECLARE_METATYPE(CommandLineAction)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void decidesFromTheArguments_data();
    void decidesFromTheArguments();
};

void TestCommandLine::decidesFromTheArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLineAction>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("file");

    using A = CommandLineAction;
    QTest::newRow("nothing") << QStringList{} << A::Run << 0 << "";
    QTest::newRow("one file") << QStringList{"notes.txt"} << A::Run << 0 << "notes.txt";
    QTest::newRow("absolute path with spaces") << QStringList{"/tmp/my file.png"} << A::Run << 0 << "/tmp/my file.png";
    QTest::newRow("non-ASCII name") << QStringList{"Ärger.txt"} << A::Run << 0 << "Ärger.txt";
    // A dash by itself is not taken as an option, unlike -v below.
    QTest::newRow("a lone dash is a file name") << QStringList{"-"} << A::Run << 0 << "-";
    // After -- a leading dash no longer marks an option, so the name arrives with its dash and
    // without the separator.
    QTest::newRow("dash file after --") << QStringList{"--", "-notes.txt"} << A::Run << 0 << "-notes.txt";
    QTest::newRow("-- alone") << QStringList{"--"} << A::Run << 0 << "";
    QTest::newRow("--version") << QStringList{"--version"} << A::PrintVersion << 0 << "";
    QTest::newRow("--help") << QStringList{"--help"} << A::PrintHelp << 0 << "";
    QTest::newRow("-h") << QStringList{"-h"} << A::PrintHelp << 0 << "";

    // From here on the rows expect exit code 2 and an empty file, even where one of the arguments
    // would have been a valid file name.
    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << A::UsageError << 2 << "";
    QTest::newRow("two files after --") << QStringList{"--", "a.txt", "b.txt"} << A::UsageError << 2 << "";
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << A::UsageError << 2 << "";
    QTest::newRow("unknown short option") << QStringList{"-v"} << A::UsageError << 2 << "";
    QTest::newRow("file and unknown option") << QStringList{"a.txt", "--bogus"} << A::UsageError << 2 << "";
    // Neither argument wins: a request for the version next to a file is refused, not half obeyed.
    QTest::newRow("file and --version") << QStringList{"a.txt", "--version"} << A::UsageError << 2 << "";
    QTest::newRow("--help and --version") << QStringList{"--help", "--version"} << A::UsageError << 2 << "";
    QTest::newRow("empty argument") << QStringList{""} << A::UsageError << 2 << "";
}

void TestCommandLine::decidesFromTheArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLineAction, action);
    QFETCH(int, exitCode);
    QFETCH(QString, file);

    // The list starts with the first real argument and holds no program name, so the row "nothing"
    // passes an empty vector.
    std::vector<std::string> argv;
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    const CommandLine commandLine = parseCommandLine(argv);

    QCOMPARE(commandLine.action, action);
    QCOMPARE(commandLine.exitCode, exitCode);
    QCOMPARE(QString::fromStdString(commandLine.file), file);
    // The message is checked for errors and help alone, and by a fragment, so that its wording can
    // change without breaking the rows.
    if (action == CommandLineAction::UsageError)
        QVERIFY(QString::fromStdString(commandLine.message).startsWith(QLatin1String("usage: icon-extractor")));
    if (action == CommandLineAction::PrintHelp)
        QVERIFY(QString::fromStdString(commandLine.message).contains(QLatin1String("FILE")));
}

// The guiless main creates no GUI application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
