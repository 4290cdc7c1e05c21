#include "cli/headless_gui.h"

#include "cli/qt_messages.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace cli {
namespace {

// A private, empty runtime folder for Qt when the session has none; empty when one is set or none can be made.
std::string MakeRuntimeFolder()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return {};
    const QByteArray base = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    std::string pattern = base.toStdString() + "/icon-extractor-runtime-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(pattern));
    return pattern;
}

void RemoveRuntimeFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

HeadlessGui::HeadlessGui(std::string program) : m_program(std::move(program)), m_argv{m_program.data(), nullptr}
{
    if (QCoreApplication::instance())
        return; // one is running already (a window, a test): it serves
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_STYLE_OVERRIDE");
    qInstallMessageHandler(PassOnQtErrorsOnly);
    m_runtimeFolder = MakeRuntimeFolder();
    m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
    RemoveRuntimeFolder(m_runtimeFolder);
}

HeadlessGui::~HeadlessGui()
{
    m_application.reset();
    RemoveRuntimeFolder(m_runtimeFolder); // again, should anything have made it anew
}

} // namespace cli
