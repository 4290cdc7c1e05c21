#include "ui/name_icon_provider.h"

#include "fileicon/shell_icon.h"

#include <QMimeDatabase>

namespace ui {
namespace {

// The entry's type by its name; QFileInfo answers whether it is a folder from what the listing already holds.
QMimeType TypeByName(const QFileInfo& info)
{
    const QMimeDatabase database;
    if (info.isDir())
        return database.mimeTypeForName(QStringLiteral("inode/directory"));
    return database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

} // namespace

// Through the program's own theme lookup, which, unlike Qt's, may run on the listing's worker thread.
QIcon NameIconProvider::icon(const QFileInfo& info) const
{
    const QString name = fileicon::FirstThemeIcon(fileicon::ShellIconCandidates(TypeByName(info)));
    QIcon icon;
    for (const int size : {16, 32})
        if (const auto file = fileicon::FindThemeIcon(name, size))
            icon.addFile(file->Path, QSize(size, size));
    return icon.isNull() ? QAbstractFileIconProvider::icon(info.isDir() ? Folder : File) : icon;
}

QString NameIconProvider::type(const QFileInfo& info) const
{
    const QMimeType type = TypeByName(info);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

} // namespace ui
