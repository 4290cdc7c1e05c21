#include "fileicon/file_icon.h"

#include "fileicon/animated_cursor_icon.h"
#include "fileicon/appimage_icon.h"
#include "fileicon/carrier.h"
#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/icon_source.h"
#include "fileicon/icon_theme.h"
#include "fileicon/installer_icon.h"
#include "fileicon/internet_shortcut.h"
#include "fileicon/launcher_icon.h"
#include "fileicon/mac_icon.h"
#include "fileicon/picture.h"
#include "fileicon/shell_icon.h"
#include "fileicon/shortcut_icon.h"
#include "fileicon/x_cursor.h"
#include "iconformat/limits.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace fileicon {
namespace {

// The plain file and folder pictures that Qt's widget styles draw, for a theme that has none of the type's icons.
QImage GenericPicture(bool folder, int size)
{
    const QString resource = QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                 .arg(folder ? QLatin1String("dirclosed") : QLatin1String("file"))
                                 .arg(size <= 32 ? 32 : 128);
    return CachedIcon(resource, size, [&] { return FitToSquare(QImage(resource), size); });
}

// The file type's icon from the icon theme.
class FileTypeSource final : public IconSource
{
public:
    FileTypeSource(QString iconName, bool folder) : m_iconName(std::move(iconName)), m_folder(folder) {}
    IconOrigin origin() const override { return IconOrigin::FileType; }
    QString description() const override { return m_iconName; }
    QImage image(int size) const override
    {
        QImage picture = m_iconName.isEmpty() ? QImage() : ThemeIconImage(m_iconName, size);
        return picture.isNull() ? GenericPicture(m_folder, size) : picture;
    }

private:
    QString m_iconName;
    bool m_folder;
};

std::shared_ptr<const IconSource> FileTypeSourceFor(const QString& path)
{
    const QMimeType type = ShellMimeType(path);
    if (!type.isValid())
        return nullptr;
    return std::make_shared<FileTypeSource>(FirstThemeIcon(ShellIconCandidates(type)),
                                            type.name() == QLatin1String("inode/directory"));
}

// A file's own icon, with the type's icon for any size at which the own one cannot be drawn after all.
class OwnIconSource final : public IconSource
{
public:
    OwnIconSource(std::shared_ptr<const IconSource> own, QString path) : m_own(std::move(own)), m_path(std::move(path))
    {
    }
    IconOrigin origin() const override { return m_own->origin(); }
    QString description() const override { return m_own->description(); }
    int largestSide() const override { return m_own->largestSide(); }
    std::optional<IconLocation> pointedLocation() const override { return m_own->pointedLocation(); }
    QList<QSize> pictureSizes() const override { return m_own->pictureSizes(); }
    QImage ownPicture(int side) const override { return m_own->ownPicture(side); }
    QImage image(int size) const override
    {
        QImage picture = m_own->image(size);
        if (!picture.isNull())
            return picture;
        const std::shared_ptr<const IconSource> fallback = FileTypeSourceFor(m_path);
        return fallback ? fallback->image(size) : QImage();
    }

private:
    std::shared_ptr<const IconSource> m_own;
    QString m_path;
};

// An icon or cursor file, or a program, drawn from its frames.
std::shared_ptr<const IconSource> OwnFramesSource(std::shared_ptr<const IconFrames> frames)
{
    if (!frames)
        return nullptr;
    const IconOrigin origin =
        frames->container() == FrameContainer::Program ? IconOrigin::Program : IconOrigin::IconFile;
    return MakeFramesSource(std::move(frames), origin);
}

bool IsLauncherName(const QString& path)
{
    return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

std::shared_ptr<const IconSource> LauncherSource(const iconread::ByteSource& source, DesktopEntryFile kind)
{
    const std::optional<QString> icon = ReadDesktopEntryIcon(source, kind);
    return icon ? LauncherIconSource(*icon) : nullptr;
}

// The other kinds of file that carry an icon, asked in turn after icon files and programs, before launchers.
constexpr FileCarrierReader FileCarriers[] = {
    XCursorIcon,
    AnimatedCursorIcon,
    InternetShortcutIcon,
    MacIconFileIcon,
    ShortcutIcon,
    AppImageIcon,
    InstallerIcon,
};

// The other kinds of folder that carry an icon, asked before a folder's .directory file.
constexpr FolderCarrierReader FolderCarriers[] = {
    MacAppBundleIcon,
};

std::shared_ptr<const IconSource> CarrierIcon(const QString& target, std::shared_ptr<const iconread::ByteSource> source,
                                              const QString& identity)
{
    std::array<std::uint8_t, CarrierHeadBytes> head = {};
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(source->Size(), head.size()));
    if (!source->Read(0, std::span(head).first(headSize)))
        return nullptr;
    const CarrierFile file{target, std::move(source), std::span<const std::uint8_t>(head).first(headSize), identity};
    for (const FileCarrierReader reader : FileCarriers) {
        if (std::shared_ptr<const IconSource> own = reader(file))
            return own;
    }
    return nullptr;
}

// The icon a regular file carries itself: by content an icon, cursor or program, or another carrier; by name a
// launcher.
std::shared_ptr<const IconSource> OwnIconOfFile(const QString& target, const struct stat& status)
{
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(NativePath(target).c_str());
    if (!source)
        return nullptr;
    std::array<std::uint8_t, FrameSniffBytes> head = {};
    if (source->Size() >= head.size() && source->Read(0, head)) {
        if (const std::optional<FrameContainer> container = SniffFrameContainer(head)) {
            if (auto frames = IconFrames::Read(source, *container, FileIdentityKey(status)))
                return OwnFramesSource(std::move(frames));
        }
    }
    if (std::shared_ptr<const IconSource> own = CarrierIcon(target, source, FileIdentityKey(status)))
        return own;
    if (IsLauncherName(target))
        return LauncherSource(*source, DesktopEntryFile::Launcher);
    return nullptr;
}

// A folder's icon: a kind of folder that carries one, else the .directory file it holds.
std::shared_ptr<const IconSource> OwnIconOfFolder(const QString& folder)
{
    for (const FolderCarrierReader reader : FolderCarriers) {
        if (std::shared_ptr<const IconSource> own = reader(folder))
            return own;
    }
    const std::string settings = NativePath(folder + QStringLiteral("/.directory"));
    struct stat status = {};
    if (::stat(settings.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    const std::unique_ptr<iconread::FileSource> source = iconread::FileSource::Open(settings.c_str());
    return source ? LauncherSource(*source, DesktopEntryFile::FolderSettings) : nullptr;
}

std::shared_ptr<const IconSource> OwnIcon(const QString& path)
{
    const std::string native = NativePath(path);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0)
        return nullptr;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return nullptr; // FIFOs, sockets and devices are never opened
    // A symbolic link shows what its target shows; the target's own name decides whether it is a launcher.
    const std::optional<QString> target = ResolvedPath(path);
    if (!target)
        return nullptr;
    return S_ISDIR(status.st_mode) ? OwnIconOfFolder(*target) : OwnIconOfFile(*target, status);
}

} // namespace

FileIcon::FileIcon(std::shared_ptr<const IconSource> source) : m_source(std::move(source)) {}

FileIcon::FileIcon(std::shared_ptr<const IconSource> source, QString ownIconProblem)
    : m_source(std::move(source)), m_ownIconProblem(std::move(ownIconProblem))
{
}

IconOrigin FileIcon::origin() const
{
    return m_source ? m_source->origin() : IconOrigin::None;
}

QString FileIcon::description() const
{
    return m_source ? m_source->description() : QString();
}

QImage FileIcon::ownPicture(int side) const
{
    return m_source ? m_source->ownPicture(side) : QImage();
}

QList<QSize> FileIcon::pictureSizes() const
{
    return m_source ? m_source->pictureSizes() : QList<QSize>();
}

std::optional<IconLocation> FileIcon::pointedLocation() const
{
    return m_source ? m_source->pointedLocation() : std::nullopt;
}

int FileIcon::largestSide() const
{
    return m_source ? m_source->largestSide() : 0;
}

QImage FileIcon::image(int size) const
{
    if (!m_source || size < 1 || size > limits::MaxDrawnSide)
        return {};
    return m_source->image(size);
}

FileIcon OwnIconForFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    std::shared_ptr<const IconSource> own = OwnIcon(path);
    if (!own || own->image(LargeIconSize).isNull())
        return {};
    return FileIcon(std::move(own));
}

FileIcon FramesIcon(std::shared_ptr<const IconFrames> frames)
{
    return FileIcon(OwnFramesSource(std::move(frames)));
}

FileIcon IconForFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Its own icon only counts when it can be drawn at the size Browse asks for; the picture is cached for then.
    std::shared_ptr<const IconSource> own = OwnIcon(path);
    if (own && !own->image(LargeIconSize).isNull())
        return FileIcon(std::make_shared<OwnIconSource>(std::move(own), path));
    return FileIcon(FileTypeSourceFor(path), own ? own->problem(LargeIconSize) : QString());
}

} // namespace fileicon
