#include "fileicon/shell_icon.h"

#include "fileicon/file_name.h"

#include "iconread/byte_source.h"

#include <QMimeDatabase>

#include <algorithm>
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

// Reads the head of a regular file without ever waiting: the file is opened non-blocking, and if the path was
// replaced by something other than a regular file since it was examined, nothing is read.
std::optional<QByteArray> ReadHead(const QByteArray& nativePath)
{
    const std::unique_ptr<iconread::FileSource> file = iconread::FileSource::Open(nativePath.constData());
    if (!file)
        return std::nullopt;
    QByteArray head(static_cast<qsizetype>(std::min<std::uint64_t>(file->Size(), SniffBytes)), Qt::Uninitialized);
    if (!file->Read(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), static_cast<std::size_t>(head.size()))))
        return std::nullopt;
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

} // namespace

QMimeType ShellMimeType(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QByteArray nativePath = QByteArray::fromStdString(NativePath(path));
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

QStringList ShellIconCandidates(const QMimeType& type)
{
    return IconCandidatesFor(type);
}

QStringList ShellIconCandidates(const QString& path)
{
    return IconCandidatesFor(ShellMimeType(path));
}

QString ShellIconName(const QString& path)
{
    return FirstThemeIcon(ShellIconCandidates(path));
}

} // namespace fileicon
