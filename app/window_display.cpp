#include "app/window_display.h"

#include "ui/qt_translations.h"
#include "ui/resource_pictures.h"
#include "ui/site.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace app {
namespace {

// Qt's platforms that need no display server; any other (xcb, wayland, ...) does.
constexpr std::array<std::string_view, 8> PlatformsWithoutDisplay = {
    "offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay", "directfb",
};

bool NeedsNoDisplay(std::string_view platform)
{
    platform = platform.substr(0, platform.find(':')); // "vnc:size=800x600": the platform and its arguments
    for (const std::string_view known : PlatformsWithoutDisplay) {
        if (platform == known)
            return true;
    }
    return false;
}

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// What Qt says while the application is made is held back until it is known whether the platform started: a
// display that cannot be reached is then said in one line of ours, not in Qt's warnings and its fatal page.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

const char* g_program = "";
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_held;

void HoldOrReportMissingDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_held.push_back({type, QByteArray(context.category ? context.category : "default"), message});
        return;
    }
    std::fprintf(stderr, "%s: %s\n", g_program, NeedsDisplayMessage);
    std::fflush(stderr);
    std::_Exit(NoDisplayExitCode);
}

} // namespace

bool EnvironmentHasDisplay()
{
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return true;
    // QT_QPA_PLATFORM may list platforms to try in turn ("wayland;xcb"): one that needs no display is enough.
    const std::string_view platforms = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (std::size_t start = 0; start < platforms.size();) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        if (NeedsNoDisplay(platforms.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

std::unique_ptr<QApplication> MakeWindowApplication(int& argc, char* argv[], const char* program)
{
    g_program = program;
    g_previousHandler = qInstallMessageHandler(HoldOrReportMissingDisplay);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage& held : std::exchange(g_held, {}))
        g_previousHandler(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category.constData()), held.text);
    return application;
}

WindowApplication::WindowApplication(const std::string& program)
    : m_name(program)
    , m_argv{m_name.data(), nullptr}
    , m_application(MakeWindowApplication(m_argc, m_argv.data(), program.c_str()))
{
    QApplication::setApplicationName(QString::fromUtf8(site::AppTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(site::Version));
    QApplication::setDesktopFileName(QStringLiteral("com.quintabell.IconExtractor"));
    QApplication::setWindowIcon(ui::ResourceIcon(QStringLiteral(":/app.ico")));
    InstallQtTranslations(*m_application);
}

std::unique_ptr<WindowApplication> StartWindowApplication(const std::string& program)
{
    if (!EnvironmentHasDisplay()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), NeedsDisplayMessage);
        return nullptr;
    }
    return std::make_unique<WindowApplication>(program);
}

} // namespace app
