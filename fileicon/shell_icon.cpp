#include "fileicon/shell_icon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fileicon {
namespace {

// As much of the file as QMimeDatabase itself looks at for magic rules.
constexpr qsizetype SniffBytes = 16384;

// Shown when the type's own icons are missing from the theme; "unknown" is the standard freedesktop icon
// name, the others are what themes without it (GNOME's) carry.
const QStringList LastResortIcons = {QStringLiteral("unknown"), QStringLiteral("application-octet-stream"),
                                     QStringLiteral("application-x-generic"), QStringLiteral("text-x-generic")};

// Owns an open file descriptor.
class FileDescriptor
{
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

  private:
    int m_fd;
};

QStringList XdgDataDirs()
{
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = home + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{dataHome} + dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The icon theme base folders in the order of freedesktop's icon theme standard.
QStringList IconThemeFolders()
{
    QStringList folders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& dataDir : XdgDataDirs())
        folders << dataDir + QStringLiteral("/icons");
    return folders;
}

void AddMissingFolders(QStringList& paths, const QStringList& candidates)
{
    for (const QString& folder : candidates) {
        if (!paths.contains(folder) && QFileInfo(folder).isDir())
            paths << folder;
    }
}

void AddXdgIconFolders()
{
    QStringList themePaths = QIcon::themeSearchPaths();
    AddMissingFolders(themePaths, IconThemeFolders());
    QIcon::setThemeSearchPaths(themePaths);

    // Unthemed icons of older programs live directly in the pixmaps folder.
    QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    AddMissingFolders(fallbackPaths, {QStringLiteral("/usr/share/pixmaps")});
    QIcon::setFallbackSearchPaths(fallbackPaths);
}

QStringList InstalledIconThemes()
{
    QStringList themes;
    for (const QString& base : QIcon::themeSearchPaths()) {
        if (base.startsWith(QLatin1Char(':')))
            continue;
        const QDir baseDir(base);
        for (const QString& name : baseDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!themes.contains(name) && QFileInfo::exists(baseDir.filePath(name + QStringLiteral("/index.theme"))))
                themes << name;
        }
    }
    return themes;
}

// hicolor is every theme's fallback, not a theme of its own; "default" names the cursor theme; dark variants are
// drawn for dark backgrounds, not for the light grey preview.
bool IsCandidateTheme(const QString& name)
{
    return name != QLatin1String("hicolor") && name != QLatin1String("locolor") && name != QLatin1String("default") &&
           !name.contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

bool CurrentThemeHasFileTypeIcons()
{
    const QString name = QIcon::themeName();
    if (name.isEmpty() || name == QLatin1String("hicolor"))
        return false;
    return QIcon::hasThemeIcon(QStringLiteral("folder")) &&
           (QIcon::hasThemeIcon(QStringLiteral("text-x-generic")) || QIcon::hasThemeIcon(QStringLiteral("text-plain")));
}

bool TryIconTheme(const QString& name)
{
    const QString previous = QIcon::themeName();
    QIcon::setThemeName(name);
    if (CurrentThemeHasFileTypeIcons())
        return true;
    QIcon::setThemeName(previous);
    return false;
}

struct FileStatus
{
    bool exists = false;
    bool followed = false; // false for a symbolic link whose target is missing
    struct stat target = {};
};

FileStatus StatusOf(const QByteArray& nativePath)
{
    FileStatus status;
    struct stat link = {};
    if (::lstat(nativePath.constData(), &link) != 0)
        return status;
    status.exists = true;
    status.followed = ::stat(nativePath.constData(), &status.target) == 0;
    return status;
}

std::optional<QString> InodeTypeName(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("inode/directory");
    case S_IFIFO:
        return QStringLiteral("inode/fifo");
    case S_IFCHR:
        return QStringLiteral("inode/chardevice");
    case S_IFBLK:
        return QStringLiteral("inode/blockdevice");
    case S_IFSOCK:
        return QStringLiteral("inode/socket");
    default:
        return std::nullopt;
    }
}

// The superuser can read a file without read bits, but a file manager still treats it as unreadable.
bool IsReadable(const QByteArray& nativePath, mode_t mode)
{
    return (mode & (S_IRUSR | S_IRGRP | S_IROTH)) != 0 && ::access(nativePath.constData(), R_OK) == 0;
}

// Reads the head of a regular file without ever waiting: the descriptor is non-blocking, and if the path was
// replaced by something else since it was examined, nothing is read.
std::optional<QByteArray> ReadHead(const QByteArray& nativePath)
{
    const FileDescriptor file(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return std::nullopt;
    struct stat opened = {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return std::nullopt;

    QByteArray head(SniffBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < head.size()) {
        const ssize_t got = ::read(file.get(), head.data() + filled, static_cast<size_t>(head.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    head.truncate(filled);
    return head;
}

QMimeType TypeOfRegularFile(const QString& path, const QByteArray& nativePath, mode_t mode)
{
    const QMimeDatabase database;
    const std::optional<QByteArray> head =
        IsReadable(nativePath, mode) ? ReadHead(nativePath) : std::optional<QByteArray>{};
    QMimeType type = head ? database.mimeTypeForFileNameAndData(path, *head)
                          : database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // A program whose content says nothing (a binary of an unknown format) is shown as a program.
    const bool executable = (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (type.isDefault() && executable)
        type = database.mimeTypeForName(QStringLiteral("application/x-executable"));
    return type;
}

bool IsDirectory(const QMimeType& type)
{
    return type.name() == QLatin1String("inode/directory");
}

QStringList IconCandidatesFor(const QMimeType& type)
{
    if (!type.isValid())
        return {};
    QStringList names;
    // File managers show folders with the standard freedesktop icon "folder" rather than the type's icon.
    if (IsDirectory(type))
        names << QStringLiteral("folder");
    names << type.iconName() << type.genericIconName() << LastResortIcons;
    names.removeDuplicates();
    return names;
}

QString FirstThemeIcon(const QStringList& names)
{
    for (const QString& name : names) {
        if (QIcon::hasThemeIcon(name))
            return name;
    }
    return {};
}

QIcon StyleIconFor(const QMimeType& type)
{
    const QStyle* style = QApplication::style();
    if (style == nullptr)
        return {};
    return style->standardIcon(IsDirectory(type) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

} // namespace

QStringList PreferredIconThemes()
{
    // Breeze first: it is Qt's own desktop theme, drawn as SVG at every size, with a distinct icon for almost
    // every file type. Adwaita (GNOME) next: complete, but many types share its generic icons. Then other
    // widespread full-colour themes; any other installed theme after them. A GNOME session gets Adwaita first.
    QStringList order = {QStringLiteral("breeze"), QStringLiteral("Adwaita"),    QStringLiteral("Papirus"),
                         QStringLiteral("Yaru"),   QStringLiteral("elementary"), QStringLiteral("oxygen"),
                         QStringLiteral("Tango"),  QStringLiteral("gnome")};
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        order.move(order.indexOf(QStringLiteral("Adwaita")), 0);

    const QStringList installed = InstalledIconThemes();
    QStringList preferred;
    for (const QString& name : order) {
        if (installed.contains(name))
            preferred << name;
    }
    for (const QString& name : installed) {
        if (!preferred.contains(name) && IsCandidateTheme(name))
            preferred << name;
    }
    return preferred;
}

void EnsureIconTheme()
{
    AddXdgIconFolders();
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    if (CurrentThemeHasFileTypeIcons())
        return;
    for (const QString& name : PreferredIconThemes()) {
        if (TryIconTheme(name))
            return;
    }
}

QMimeType ShellMimeType(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QByteArray nativePath = QFile::encodeName(path);
    const FileStatus status = StatusOf(nativePath);
    if (!status.exists)
        return {};

    const QMimeDatabase database;
    // A link to nothing has no content to look at; its name is all there is.
    if (!status.followed)
        return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (const std::optional<QString> inodeType = InodeTypeName(status.target.st_mode))
        return database.mimeTypeForName(*inodeType);
    if (!S_ISREG(status.target.st_mode))
        return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return TypeOfRegularFile(path, nativePath, status.target.st_mode);
}

QStringList ShellIconCandidates(const QString& path)
{
    return IconCandidatesFor(ShellMimeType(path));
}

QString ShellIconName(const QString& path)
{
    return FirstThemeIcon(ShellIconCandidates(path));
}

QPixmap ShellIconPixmap(const QString& path, int iconSize)
{
    const QMimeType type = ShellMimeType(path);
    if (!type.isValid())
        return {};
    const QString name = FirstThemeIcon(IconCandidatesFor(type));
    // Without any matching theme icon the style's plain file or folder icon still shows the file.
    const QIcon icon = name.isEmpty() ? StyleIconFor(type) : QIcon::fromTheme(name);
    QPixmap pixmap = icon.pixmap(QSize(iconSize, iconSize), 1.0);
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

} // namespace fileicon
