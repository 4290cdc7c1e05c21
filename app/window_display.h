#pragma once
// Whether the window can open at all. Without a display Qt's platform plugin ends the program with abort() and a
// page of text about reinstalling; the program says instead what is missing and how to work without a window.

#include <QApplication>

#include <array>
#include <memory>
#include <string>

namespace app {

// The one line said when the window cannot open (no display, or one the platform plugin cannot reach).
inline constexpr char NeedsDisplayMessage[] =
    "the window needs a display (DISPLAY or WAYLAND_DISPLAY); to extract without one, use --extract";
inline constexpr int NoDisplayExitCode = 1;

// False when the platform Qt would start needs a display and the environment names none: neither DISPLAY nor
// WAYLAND_DISPLAY is set, and QT_QPA_PLATFORM does not name a platform that draws without one (offscreen,
// minimal, vnc, ...).
bool EnvironmentHasDisplay();

// Makes the window's QApplication. Should the platform plugin fail all the same (a DISPLAY that names no running
// server), Qt's fatal message gives way to NeedsDisplayMessage and the program exits with NoDisplayExitCode;
// `program` starts that line.
std::unique_ptr<QApplication> MakeWindowApplication(int& argc, char* argv[], const char* program);

// The application of the program's windows (the main window, --icons): Qt sees only the program's name, so that a
// FILE is never taken for one of Qt's own options (-style, -platform); it has the program's name, version and icon,
// and Qt's texts in the user's language.
class WindowApplication
{
public:
    explicit WindowApplication(const std::string& program);
    QApplication& application() { return *m_application; }

private:
    std::string m_name; // Qt keeps argv: it outlives the application
    int m_argc = 1;
    std::array<char*, 2> m_argv{};
    std::unique_ptr<QApplication> m_application;
};

// Null, with NeedsDisplayMessage said on standard error, when the environment names no display.
std::unique_ptr<WindowApplication> StartWindowApplication(const std::string& program);

} // namespace app
