#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "ui/command_line.h"
#include "ui/form1.h"
#include "ui/qt_translations.h"
#include "ui/resource_pictures.h"
#include "ui/site.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <string_view>

namespace {

// Answers --version and --help before any window system is touched, so both work without a display.
int answerCommandLine(const CommandLine& commandLine)
{
    // stdio, not <iostream>: the streams' set-up would run at every start of the window for two lines.
    std::FILE* out = commandLine.action == CommandLineAction::UsageError ? stderr : stdout;
    std::fputs(commandLine.message.c_str(), out);
    std::fputc('\n', out);
    return commandLine.exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit a write then fails with EFBIG and the save reports it, instead of the program dying.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == "--extract")
        return cli::ExtractMain(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--list")
        return cli::ListMain(argc, argv);
    const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.action != CommandLineAction::Run)
        return answerCommandLine(commandLine);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(site::AppTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(site::Version));
    QApplication::setDesktopFileName(QStringLiteral("com.quintabell.IconExtractor"));
    QApplication::setWindowIcon(ui::resourceIcon(QStringLiteral(":/app.ico")));
    // The closing note of the main window ends the program, whatever other window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations(app);

    Form1 form;
    QObject::connect(&form, &Form1::unloaded, &app, [] { QCoreApplication::exit(0); });
    form.show();
    if (!commandLine.file.empty()) {
        // A file given to the program ("Open with", a file dropped on the launcher) is browsed once the window is up.
        const QString file = QFileInfo(QFile::decodeName(QByteArray::fromStdString(commandLine.file))).absoluteFilePath();
        QMetaObject::invokeMethod(&form, [&form, file] { form.browseFile(file); }, Qt::QueuedConnection);
    }
    return QApplication::exec();
}
