#pragma once
// Qt's GUI side for a command that draws no window: the type icons of the icon theme and SVG documents need a
// QGuiApplication, and nothing else of the desktop. One place starts it for every headless command, so that each
// gets the same:
// - the offscreen platform, whatever the environment says, so no X server or Wayland session is needed or touched;
// - no platform theme (QT_QPA_PLATFORMTHEME=gtk3 would load GTK, which fails without a display and otherwise
//   connects to X and the session bus);
// - only Qt's errors on standard error (qt_messages.h);
// - where XDG_RUNTIME_DIR is unset (a file manager's sandbox, a service), a private runtime folder instead of Qt's
//   $TMPDIR/runtime-$USER, removed as soon as the application has started (Qt looks at it only then), so that a
//   run leaves nothing behind even when it is killed.

#include <QGuiApplication>

#include <memory>
#include <string>

namespace cli {

class HeadlessGui
{
public:
    explicit HeadlessGui(std::string program);
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

private:
    // Qt keeps the arguments it is given for the application's life; it sees only the program's name, so that no
    // FILE is taken for one of its own options.
    std::string m_program;
    int m_argc = 1;
    char* m_argv[2];
    std::string m_runtimeFolder; // made here, removed once Qt has started (and again at the end)
    std::unique_ptr<QGuiApplication> m_application;
};

} // namespace cli
