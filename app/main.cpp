#include "app/command_line.h"
#include "app/window_display.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/thumbnail_carriers.h"
#include "cli/thumbnail_command.h"
#include "fileicon/file_name.h"
#include "ui/form1.h"
#include "ui/qt_translations.h"
#include "ui/resource_pictures.h"
#include "ui/site.h"

#include <QApplication>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using app::CommandLine;
using app::CommandLineAction;

// A mode: what the program does, without a window, when its first argument is `option`. `run` gets the program's
// name (for its messages) and the arguments after the option, and returns the exit status.
struct Mode
{
    std::string_view option;
    int (*run)(const std::string& program, std::vector<std::string> arguments);
};

int Extract(const std::string& program, std::vector<std::string> arguments)
{
    // The arguments' copy goes as soon as they are read: with ten thousand files it is a megabyte.
    const cli::ParsedExtract parsed = app::ParseExtractArguments(std::exchange(arguments, {}));
    return cli::ExtractMain(parsed, program);
}

int List(const std::string& program, std::vector<std::string> arguments)
{
    return cli::ListMain(app::ParseListArguments(std::exchange(arguments, {})), program);
}

// The thumbnail mode reads its own few options, the same code as the Qt-free icon-extractor-thumbnailer.
int Thumbnail(const std::string& program, std::vector<std::string> arguments)
{
    return cli::ThumbnailMain(program + " --thumbnail", arguments, cli::CarrierIconPicture);
}

// One line per mode (its options are read in app/command_line.*, its work is done in cli/). Any other first
// argument is the window's command line.
constexpr std::array Modes = {
    Mode{"--extract", Extract},
    Mode{"--list", List},
    Mode{"--thumbnail", Thumbnail},
};

const Mode* ModeOf(int argc, char* argv[])
{
    for (const Mode& mode : Modes) {
        if (argc > 1 && mode.option == argv[1])
            return &mode;
    }
    return nullptr;
}

int RunMode(const Mode& mode, int argc, char* argv[])
{
    return mode.run(std::filesystem::path(argv[0]).filename().string(), std::vector<std::string>(argv + 2, argv + argc));
}

// Answers --version and --help before any window system is touched, so both work without a display.
int AnswerCommandLine(const CommandLine& commandLine)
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
    if (const Mode* mode = ModeOf(argc, argv))
        return RunMode(*mode, argc, argv);
    const CommandLine commandLine = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.action != CommandLineAction::Run)
        return AnswerCommandLine(commandLine);

    const std::string program = std::filesystem::path(argv[0]).filename().string();
    if (!app::EnvironmentHasDisplay()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), app::NeedsDisplayMessage);
        return app::NoDisplayExitCode;
    }
    const std::unique_ptr<QApplication> application = app::MakeWindowApplication(argc, argv, program.c_str());
    QApplication& app = *application;
    QApplication::setApplicationName(QString::fromUtf8(site::AppTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(site::Version));
    QApplication::setDesktopFileName(QStringLiteral("com.quintabell.IconExtractor"));
    QApplication::setWindowIcon(ui::ResourceIcon(QStringLiteral(":/app.ico")));
    // The closing note of the main window ends the program, whatever other window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslations(app);

    Form1 form;
    QObject::connect(&form, &Form1::unloaded, &app, [] { QCoreApplication::exit(0); });
    form.show();
    if (!commandLine.file.empty()) {
        // A file given to the program ("Open with", a file dropped on the launcher) is browsed once the window is up;
        // its name is kept as bytes, so a name that is not UTF-8 still reaches the file.
        const QString file = fileicon::AbsolutePathFromNative(commandLine.file);
        QMetaObject::invokeMethod(&form, [&form, file] { form.browseFile(file); }, Qt::QueuedConnection);
    }
    return QApplication::exec();
}
