/*
 * Reads the arguments of --icons and then prints the help, reports a usage error or runs the icons
 * window until it closes. RunIcons parses first and calls ShowIconsWindow only for a good command
 * line, so the other two outcomes need no display. ParseIconsArguments fills the path only when
 * there is neither a help request nor an error.
 */
#include "app/icons_mode.h"

#include "app/window_display.h"
#include "cli/usage_error.h"
#include "fileicon/file_name.h"
#include "ui/common_dialog.h"
#include "ui/icons_window.h"

#include <QApplication>

#include <array>
#include <cstdio>

namespace app {
namespace {

constexpr std::array<Option, 2> IconsOptions = {{
    {'r', "recursive", {}, "a folder PATH takes the files in its subfolders too"},
    {'h', "help", {}, "print the full help of --icons and exit"},
}};

int ShowIconsWindow(const std::string& program, const IconsCommandLine& commandLine)
{
    // Qt needs its application object before any widget exists. Declared first, it is also
    // destroyed last, after the window and the dialog.
    const std::unique_ptr<WindowApplication> windows = StartWindowApplication(program);
    if (!windows)
        return NoDisplayExitCode;

    // Declared before the window that is given it, so it is still there while the window is
    // destroyed.
    ui::CommonDialog dialog;
    // The path is kept as bytes, so a name that is not UTF-8 still reaches the file; it is read on the window's
    // scan thread, a FIFO or a device passed over unopened.
    IconsWindow window(fileicon::AbsolutePathFromNative(commandLine.path), commandLine.recursive, dialog);
    window.setStandalone(true);
    window.show();
    // Closing the window ends the program.
    return QApplication::exec();
}

int RunIcons(const std::string& program, std::vector<std::string> arguments)
{
    const IconsCommandLine commandLine = ParseIconsArguments(arguments);
    // Help goes to standard output with status 0.
    if (commandLine.help) {
        std::fputs(IconsHelp(program).c_str(), stdout);
        return 0;
    }
    if (!commandLine.error.empty())
        return cli::ReportUsageError(program, commandLine.error, IconsUsage(program), "--icons");
    return ShowIconsWindow(program, commandLine);
}

} // namespace

const Mode& IconsMode()
{
    static constexpr Mode mode{"--icons", "[-r] PATH",
                               "--icons: the icons window alone, over every group of the file PATH or of every file "
                               "in the folder PATH",
                               IconsOptions, RunIcons};
    return mode;
}

IconsCommandLine ParseIconsArguments(const std::vector<std::string>& arguments)
{
    // Reading stops at the first fault, so "--bogus --help" reports the unknown option, while in
    // "--help --bogus" the help wins.
    const Arguments read = ReadArguments(arguments, IconsOptions);
    IconsCommandLine commandLine;
    for (const GivenOption& given : read.options) {
        commandLine.help = commandLine.help || given.is("help");
        commandLine.recursive = commandLine.recursive || given.is("recursive");
    }
    // Help comes before the checks on PATH, so "--help" alone, or with two paths, is no error.
    if (commandLine.help)
        return commandLine;
    commandLine.error = read.fault;
    // The order matters: a fault from the reading hides the complaints about PATH, and front() is
    // reached only once the list is known to hold one entry. "-- -r" passes with "-r" as the path.
    if (commandLine.error.empty() && read.files.empty())
        commandLine.error = "no PATH given";
    else if (commandLine.error.empty() && read.files.size() > 1)
        commandLine.error = "--icons takes one PATH, got " + std::to_string(read.files.size());
    else if (commandLine.error.empty() && read.files.front().empty())
        commandLine.error = "the PATH is empty";
    if (commandLine.error.empty())
        commandLine.path = read.files.front();
    return commandLine;
}

std::string IconsUsage(const std::string& program)
{
    // Repeats the option and synopsis given in IconsMode, so the two must change together.
    return "usage: " + program + " --icons [-r] PATH";
}

std::string IconsHelp(const std::string& program)
{
    return IconsUsage(program) + R"(

Opens the icons window alone on PATH: every icon and cursor group of the file
PATH, or of every file in the folder PATH that holds any (programs, libraries,
icon and cursor files, animated cursors, Mac icons), each file a section of
the grid headed by its name and icon. Files are shown as they are found;
Escape stops the search. Enter or a double click on a group saves its
original .ico or .cur file, as the window's Save Original does. Closing the
window ends the program.

Options:
  -r, --recursive
                a folder PATH takes the files in its subfolders too
  -h, --help    print this help and exit

It needs a display, as the main window does.
)";
}

} // namespace app
