#pragma once
// Whether the window can open at all. Without a display Qt's platform plugin ends the program with abort() and a
// page of text about reinstalling; the program says instead what is missing and how to work without a window.

#include <QApplication>

#include <memory>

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

} // namespace app
