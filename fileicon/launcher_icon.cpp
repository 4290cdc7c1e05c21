/*
 * Turns the Icon= value of a launcher or folder settings file into an object that can draw it.
 * ReadDesktopEntryIcon loads a bounded piece of the file and leaves the parsing to
 * DesktopEntryIcon. LauncherIconSource takes such a value and chooses by its first character
 * between a picture path and a theme name. A path leads to icon-file frames or to bytes kept in
 * memory; a name is looked up again for each size drawn. A null result at one of these steps means
 * that there is no icon.
 */
#include "fileicon/launcher_icon.h"

#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/icon_theme.h"
#include "fileicon/picture.h"
#include "iconformat/limits.h"

#include <array>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace fileicon {
namespace {

// A theme icon named by a launcher.
class ThemeNameSource final : public IconSource
{
public:
    // The name has lost its picture suffix and serves the theme lookup; the value stays as the
    // launcher wrote it and serves the description.
    ThemeNameSource(QString name, QString iconValue) : m_name(std::move(name)), m_value(std::move(iconValue)) {}
    IconOrigin origin() const override { return IconOrigin::Launcher; }
    QString description() const override { return m_value; }
    QImage image(int size) const override { return ThemeIconImage(m_name, size); }

private:
    QString m_name;
    QString m_value;
};

// A PNG, SVG or XPM picture named by its path; its bytes are read once, so every size is drawn from the same ones.
class PictureFileSource final : public IconSource
{
public:
    PictureFileSource(QString path, QByteArray bytes, QString identity)
        : m_path(std::move(path)), m_bytes(std::move(bytes)), m_identity(std::move(identity))
    {
    }
    IconOrigin origin() const override { return IconOrigin::Launcher; }
    QString description() const override { return m_path; }
    QImage image(int size) const override
    {
        // The key uses the identity taken when the file was read, not the path, so it belongs to
        // the bytes held here.
        return CachedIcon(QStringLiteral("picture:") + m_identity, size,
                          [&] { return DrawPictureBytes(m_bytes, m_path, size); });
    }
    int largestSide() const override { return PictureBytesSide(m_bytes, m_path); }
    QString problem(int size) const override
    {
        // Draws again outside the cache, since image() passes no place for a reason; the drawing
        // itself is dropped.
        QString problem;
        DrawPictureBytes(m_bytes, m_path, size, &problem);
        return m_path + QStringLiteral(": ") + problem;
    }

private:
    QString m_path;
    QByteArray m_bytes;
    QString m_identity;
};

// The content decides between the two kinds of source, not the suffix. Bytes that are no picture
// still give a source here: they fail only when drawn, and problem() then tells why.
std::shared_ptr<const IconSource> PictureSource(const QString& path)
{
    const std::string native = NativePath(path);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > limits::MaxPictureFileBytes)
        return nullptr;
    const QString identity = FileIdentityKey(status);
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(native.c_str());
    if (!source)
        return nullptr;
    // A file shorter than the sniffed head cannot be tested for an icon container and goes on as a
    // plain picture.
    std::array<std::uint8_t, FrameSniffBytes> head = {};
    if (source->Size() >= head.size() && source->Read(0, head) &&
        SniffFrameContainer(head) == FrameContainer::IconFile) {
        std::shared_ptr<const IconFrames> frames = IconFrames::Read(source, FrameContainer::IconFile, identity);
        // An icon file named by its path: described by it, and its problems name it.
        return MakeFramesSource(std::move(frames), IconOrigin::Launcher, path, path);
    }
    QByteArray bytes(static_cast<qsizetype>(source->Size()), Qt::Uninitialized);
    if (!source->Read(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()))))
        return nullptr;
    return std::make_shared<PictureFileSource>(path, std::move(bytes), identity);
}

QString WithoutPictureSuffix(const QString& name)
{
    // At most one suffix goes: "a.png.svg" becomes "a.png". The order of the list does not matter,
    // because "x.svgz" does not end in ".svg". A bare ".png" becomes empty, which
    // LauncherIconSource refuses.
    for (const char* suffix : {".png", ".svg", ".svgz", ".xpm"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return name.chopped(static_cast<qsizetype>(std::strlen(suffix)));
    }
    return name;
}

} // namespace

std::optional<DesktopEntryText> ReadDesktopEntryText(const iconread::ByteSource& source)
{
    DesktopEntryText read;
    // A file of exactly the limit is still complete; a longer one is cut at the limit, and the
    // flag tells the parser that its last line may be broken.
    read.Complete = source.Size() <= limits::MaxDesktopEntryBytes;
    read.Text.resize(read.Complete ? static_cast<std::size_t>(source.Size()) : limits::MaxDesktopEntryBytes);
    if (!source.Read(0, std::span(reinterpret_cast<std::uint8_t*>(read.Text.data()), read.Text.size())))
        return std::nullopt;
    return read;
}

std::optional<QString> ReadDesktopEntryIcon(const iconread::ByteSource& source, DesktopEntryFile kind)
{
    const std::optional<DesktopEntryText> read = ReadDesktopEntryText(source);
    if (!read)
        return std::nullopt;
    const std::optional<std::string> icon = DesktopEntryIcon(read->Text, read->Complete, kind);
    if (!icon)
        return std::nullopt;
    return QString::fromStdString(*icon);
}

std::shared_ptr<const IconSource> LauncherIconSource(const QString& iconValue)
{
    if (iconValue.startsWith(QLatin1Char('/')))
        return PictureSource(iconValue);
    const QString name = WithoutPictureSuffix(iconValue);
    // The lookup at one size only proves that the theme has the name; ThemeNameSource asks anew
    // for the size it draws. A relative path such as "icons/a" is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !FindThemeIcon(name, LargeIconSize))
        return nullptr;
    return std::make_shared<ThemeNameSource>(name, iconValue);
}

} // namespace fileicon
