#include "cli/thumbnail_carriers.h"

#include "cli/qt_messages.h"

#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <cstring>
#include <memory>

namespace cli {
namespace {

// Qt's Gui start looks for a session's sockets in the runtime folder and, where XDG_RUNTIME_DIR is unset (as in a
// file manager's sandbox), makes /tmp/runtime-USER for it and leaves it there. Such a run is given a private
// folder of its own for the time the application lives, removed afterwards, so that the run leaves nothing behind.
class TransientRuntimeFolder
{
public:
    TransientRuntimeFolder()
    {
        if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
            return;
        const QByteArray base = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
        std::string pattern = base.toStdString() + "/icon-extractor-runtime-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_path = pattern;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_path));
    }
    ~TransientRuntimeFolder()
    {
        if (m_path.empty())
            return;
        qunsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TransientRuntimeFolder(const TransientRuntimeFolder&) = delete;
    TransientRuntimeFolder& operator=(const TransientRuntimeFolder&) = delete;

private:
    std::string m_path;
};

// SVG documents and text need a Gui application; the offscreen platform needs no display. It lives for the one
// reading (the picture leaves it as plain pixels), so it is gone before the process's own exit.
class GuiApplicationForReading
{
public:
    GuiApplicationForReading()
    {
        if (QGuiApplication::instance())
            return;
        qInstallMessageHandler(PassOnQtErrorsOnly);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_runtime = std::make_unique<TransientRuntimeFolder>();
        m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    ~GuiApplicationForReading()
    {
        m_application.reset();
        m_runtime.reset();
    }
    GuiApplicationForReading(const GuiApplicationForReading&) = delete;
    GuiApplicationForReading& operator=(const GuiApplicationForReading&) = delete;

private:
    // Qt keeps the arguments it is given for the application's life.
    std::string m_name = "icon-extractor";
    int m_argc = 1;
    char* m_argv[2] = {m_name.data(), nullptr};
    std::unique_ptr<TransientRuntimeFolder> m_runtime;
    std::unique_ptr<QGuiApplication> m_application;
};

iconread::Picture PictureOf(const QImage& image)
{
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    iconread::Picture picture;
    picture.Width = straight.width();
    picture.Height = straight.height();
    picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height));
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(&picture.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width)],
                    straight.constScanLine(y), static_cast<std::size_t>(picture.Width) * sizeof(std::uint32_t));
    return picture;
}

} // namespace

std::optional<iconread::Picture> CarrierIconPicture(const std::string& input, int side)
{
    const GuiApplicationForReading application;
    const fileicon::FileIcon icon = fileicon::OwnIconForFile(fileicon::PathFromNative(input));
    // A theme's icon (a shortcut to a file without one of its own) is the file manager's to show, not ours.
    const int largest = icon.largestSide();
    if (icon.isNull() || largest <= 0)
        return std::nullopt;
    const QImage image = icon.image(std::clamp(std::min(side, largest), 1, fileicon::MaxIconSize));
    if (image.isNull())
        return std::nullopt;
    return PictureOf(image);
}

} // namespace cli
