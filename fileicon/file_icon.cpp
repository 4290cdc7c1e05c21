#include "fileicon/file_icon.h"

#include "fileicon/file_name.h"
#include "fileicon/animated_cursor_icon.h"
#include "fileicon/appimage_icon.h"
#include "fileicon/carrier.h"
#include "fileicon/frame_icon.h"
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
#include "fileicon/icon_cache.h"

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
QImage GenericPicture(bool Folder, int Size)
{
    const QString resource = QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                 .arg(Folder ? QLatin1String("dirclosed") : QLatin1String("file"))
                                 .arg(Size <= 32 ? 32 : 128);
    return CachedIcon(resource, Size, [&] { return FitToSquare(QImage(resource), Size); });
}

// The file type's icon from the icon theme.
class FileTypeSource final : public IconSource
{
public:
    FileTypeSource(QString IconName, bool Folder) : m_iconName(std::move(IconName)), m_folder(Folder) {}
    IconOrigin origin() const override { return IconOrigin::FileType; }
    QString description() const override { return m_iconName; }
    QImage image(int Size) const override
    {
        QImage picture = m_iconName.isEmpty() ? QImage() : ThemeIconImage(m_iconName, Size);
        return picture.isNull() ? GenericPicture(m_folder, Size) : picture;
    }

private:
    QString m_iconName;
    bool m_folder;
};

std::shared_ptr<const IconSource> FileTypeSourceFor(const QString& Path)
{
    const QMimeType type = ShellMimeType(Path);
    if (!type.isValid())
        return nullptr;
    return std::make_shared<FileTypeSource>(FirstThemeIcon(ShellIconCandidates(type)),
                                            type.name() == QLatin1String("inode/directory"));
}

// A file's own icon, with the type's icon for any size at which the own one cannot be drawn after all.
class OwnIconSource final : public IconSource
{
public:
    OwnIconSource(std::shared_ptr<const IconSource> Own, QString Path) : m_own(std::move(Own)), m_path(std::move(Path))
    {
    }
    IconOrigin origin() const override { return m_own->origin(); }
    QString description() const override { return m_own->description(); }
    int largestSide() const override { return m_own->largestSide(); }
    std::optional<IconLocation> pointedLocation() const override { return m_own->pointedLocation(); }
    QList<QSize> pictureSizes() const override { return m_own->pictureSizes(); }
    QImage image(int Size) const override
    {
        QImage picture = m_own->image(Size);
        if (!picture.isNull())
            return picture;
        const std::shared_ptr<const IconSource> fallback = FileTypeSourceFor(m_path);
        return fallback ? fallback->image(Size) : QImage();
    }

private:
    std::shared_ptr<const IconSource> m_own;
    QString m_path;
};

// An icon or cursor file, or a program, drawn from its frames.
class FramesSource final : public IconSource
{
public:
    explicit FramesSource(std::shared_ptr<const IconFrames> Frames) : m_frames(std::move(Frames)) {}
    IconOrigin origin() const override
    {
        return m_frames->container() == FrameContainer::Program ? IconOrigin::Program : IconOrigin::IconFile;
    }
    QString description() const override { return m_frames->describe(LargeIconSize); }
    QImage image(int Size) const override { return m_frames->image(Size); }
    QString problem(int Size) const override { return m_frames->problem(Size); }
    int largestSide() const override { return m_frames->largestSide(); }

private:
    std::shared_ptr<const IconFrames> m_frames;
};

bool IsLauncherName(const QString& Path)
{
    return Path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

std::shared_ptr<const IconSource> LauncherSource(const iconread::ByteSource& Source, DesktopEntryFile Kind)
{
    const std::optional<QString> icon = ReadDesktopEntryIcon(Source, Kind);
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

std::shared_ptr<const IconSource> CarrierIcon(const QString& Target, std::shared_ptr<const iconread::ByteSource> Source,
                                              const QString& Identity)
{
    std::array<std::uint8_t, CarrierHeadBytes> head = {};
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(Source->Size(), head.size()));
    if (!Source->Read(0, std::span(head).first(headSize)))
        return nullptr;
    const CarrierFile file{Target, std::move(Source), std::span<const std::uint8_t>(head).first(headSize), Identity};
    for (const FileCarrierReader reader : FileCarriers) {
        if (std::shared_ptr<const IconSource> own = reader(file))
            return own;
    }
    return nullptr;
}

// The icon a regular file carries itself: by content an icon, cursor or program, or another carrier; by name a
// launcher.
std::shared_ptr<const IconSource> OwnIconOfFile(const QString& Target, const struct stat& Status)
{
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(NativePath(Target).c_str());
    if (!source)
        return nullptr;
    std::array<std::uint8_t, FrameSniffBytes> head = {};
    if (source->Size() >= head.size() && source->Read(0, head)) {
        if (const std::optional<FrameContainer> container = SniffFrameContainer(head)) {
            if (auto frames = IconFrames::Read(source, *container, FileIdentityKey(Status)))
                return std::make_shared<FramesSource>(std::move(frames));
        }
    }
    if (std::shared_ptr<const IconSource> own = CarrierIcon(Target, source, FileIdentityKey(Status)))
        return own;
    if (IsLauncherName(Target))
        return LauncherSource(*source, DesktopEntryFile::Launcher);
    return nullptr;
}

// A folder's icon: a kind of folder that carries one, else the .directory file it holds.
std::shared_ptr<const IconSource> OwnIconOfFolder(const QString& Folder)
{
    for (const FolderCarrierReader reader : FolderCarriers) {
        if (std::shared_ptr<const IconSource> own = reader(Folder))
            return own;
    }
    const std::string settings = NativePath(Folder + QStringLiteral("/.directory"));
    struct stat status = {};
    if (::stat(settings.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    const std::unique_ptr<iconread::FileSource> source = iconread::FileSource::Open(settings.c_str());
    return source ? LauncherSource(*source, DesktopEntryFile::FolderSettings) : nullptr;
}

std::shared_ptr<const IconSource> OwnIcon(const QString& Path)
{
    const std::string native = NativePath(Path);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0)
        return nullptr;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return nullptr; // FIFOs, sockets and devices are never opened
    // A symbolic link shows what its target shows; the target's own name decides whether it is a launcher.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.c_str(), nullptr), &std::free);
    if (!resolved)
        return nullptr;
    const QString target = PathFromNative(resolved.get());
    return S_ISDIR(status.st_mode) ? OwnIconOfFolder(target) : OwnIconOfFile(target, status);
}

} // namespace

FileIcon::FileIcon(std::shared_ptr<const IconSource> Source) : m_source(std::move(Source)) {}

FileIcon::FileIcon(std::shared_ptr<const IconSource> Source, QString OwnIconProblem)
    : m_source(std::move(Source)), m_ownIconProblem(std::move(OwnIconProblem))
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

QImage FileIcon::image(int Size) const
{
    if (!m_source || Size < 1 || Size > MaxIconSize)
        return {};
    return m_source->image(Size);
}

FileIcon OwnIconForFile(const QString& Path)
{
    if (Path.isEmpty())
        return {};
    std::shared_ptr<const IconSource> own = OwnIcon(Path);
    if (!own || own->image(LargeIconSize).isNull())
        return {};
    return FileIcon(std::move(own));
}

FileIcon FramesIcon(std::shared_ptr<const IconFrames> Frames)
{
    if (!Frames)
        return {};
    return FileIcon(std::make_shared<FramesSource>(std::move(Frames)));
}

FileIcon IconForFile(const QString& Path)
{
    if (Path.isEmpty())
        return {};
    // Its own icon only counts when it can be drawn at the size Browse asks for; the picture is cached for then.
    std::shared_ptr<const IconSource> own = OwnIcon(Path);
    if (own && !own->image(LargeIconSize).isNull())
        return FileIcon(std::make_shared<OwnIconSource>(std::move(own), Path));
    return FileIcon(FileTypeSourceFor(Path), own ? own->problem(LargeIconSize) : QString());
}

} // namespace fileicon
