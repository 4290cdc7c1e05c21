#include "app/window_mode.h"

#include "app/licence.h"
#include "app/window_display.h"
#include "cli/usage_error.h"
#include "fileicon/file_name.h"
#include "ui/form1.h"
#include "ui/site.h"

#include <QApplication>

#include <array>
#include <cstdio>

namespace app {
namespace {

constexpr std::array<Option, 2> WindowOptions = {{
    {'h', "help", {}, "print this help and exit"},
    {'\0', "version", {}, "print the version, copyright and licence, and exit"},
}};

// An argument that chooses a mode, given after others: the mode's option must come first.
bool IsModeOption(const std::string& argument)
{
    for (const Mode* mode : Modes()) {
        if (!mode->option.empty() && argument.starts_with(mode->option) &&
            (argument.size() == mode->option.size() || argument[mode->option.size()] == '='))
            return true;
    }
    return false;
}

CommandLine UsageError(std::string what)
{
    return {CommandLineAction::UsageError, std::move(what), {}};
}

int ShowWindow(const std::string& program, const std::string& file)
{
    const std::unique_ptr<WindowApplication> windows = StartWindowApplication(program);
    if (!windows)
        return NoDisplayExitCode;
    // The closing note of the main window ends the program, whatever other window is still open.
    QApplication::setQuitOnLastWindowClosed(false);

    Form1 form;
    QObject::connect(&form, &Form1::unloaded, &windows->application(), [] { QCoreApplication::exit(0); });
    form.show();
    if (!file.empty()) {
        // A file given to the program ("Open with", a file dropped on the launcher) is browsed once the window is up;
        // its name is kept as bytes, so a name that is not UTF-8 still reaches the file.
        const QString path = fileicon::AbsolutePathFromNative(file);
        QMetaObject::invokeMethod(&form, [&form, path] { form.browseFile(path); }, Qt::QueuedConnection);
    }
    return QApplication::exec();
}

int RunWindow(const std::string& program, std::vector<std::string> arguments)
{
    const CommandLine commandLine = ParseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLineAction::Run:
        return ShowWindow(program, commandLine.file);
    case CommandLineAction::PrintVersion:
    case CommandLineAction::PrintHelp:
        // stdio, not <iostream>: the streams' set-up would run at every start of the window for a few lines.
        std::fputs(commandLine.message.c_str(), stdout);
        return 0;
    case CommandLineAction::UsageError:
        break;
    }
    return cli::ReportUsageError(program, commandLine.message, UsageLine(program, WindowMode()));
}

} // namespace

const Mode& WindowMode()
{
    static constexpr Mode mode{
        {}, "[FILE]", "The window: shows the icon of FILE (or of the file Browse picks) and saves it", WindowOptions,
        RunWindow};
    return mode;
}

std::string VersionText()
{
    return std::string(site::ExecutableName) + " " + site::Version + "\n" + CopyrightLine + "\n" + LicenceLines + "\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    const Arguments read = ReadArguments(arguments, WindowOptions);
    if (!read.fault.empty()) {
        const std::string& culprit = arguments[read.options.size() + read.files.size()];
        return UsageError(IsModeOption(culprit) ? "'" + culprit + "' must be the first argument" : read.fault);
    }
    if (!read.options.empty()) {
        // --help and --version stand alone.
        const std::string& given = read.options.front().writtenAs;
        if (arguments.size() != 1)
            return UsageError("'" + given + "' takes no other argument");
        if (read.options.front().is("version"))
            return {CommandLineAction::PrintVersion, VersionText(), {}};
        return {CommandLineAction::PrintHelp, TopLevelHelp(std::string(site::ExecutableName)), {}};
    }
    if (read.files.size() > 1)
        return UsageError("the window takes one FILE, got " + std::to_string(read.files.size()));
    // An empty argument names no file: it is a mistake in a script, not a request to show nothing.
    if (read.files.size() == 1 && read.files.front().empty())
        return UsageError("the FILE name is empty");
    CommandLine run;
    if (!read.files.empty())
        run.file = read.files.front();
    return run;
}

} // namespace app
