#include "ui/name_icon_provider.h"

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

QIcon ThemeIcon(const QMimeType& type, const QIcon& fallback)
{
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

} // namespace

QIcon NameIconProvider::icon(const QFileInfo& info) const
{
    if (info.isDir())
        return QIcon::fromTheme(QStringLiteral("folder"), QAbstractFileIconProvider::icon(Folder));
    return ThemeIcon(TypeByName(info), QAbstractFileIconProvider::icon(File));
}

QString NameIconProvider::type(const QFileInfo& info) const
{
    const QMimeType type = TypeByName(info);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

} // namespace ui
