#include "ui/dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ui {
namespace {

QString settingsKey(DialogRequest::Kind kind)
{
    // A folder to save into starts where Save was last used.
    return kind == DialogRequest::Kind::Open ? QStringLiteral("dialogs/openFolder")
                                             : QStringLiteral("dialogs/saveFolder");
}

// Named here, not taken from the application object, so every part of the program and its tests find the
// same file.
QSettings UserSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quintabell"),
                     QStringLiteral("icon-extractor"));
}

bool IsUsableFolder(const QString& path)
{
    const QFileInfo folder(path);
    return !path.isEmpty() && folder.isAbsolute() && folder.isDir() && folder.isReadable() && folder.isExecutable();
}

} // namespace

QString StartFolder(DialogRequest::Kind kind)
{
    const QString remembered = UserSettings().value(settingsKey(kind)).toString();
    return IsUsableFolder(remembered) ? remembered : QDir::homePath();
}

void RememberFolder(DialogRequest::Kind kind, const QString& chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    QSettings settings = UserSettings();
    const QFileInfo chosen(chosenPath);
    settings.setValue(settingsKey(kind), kind == DialogRequest::Kind::Folder ? chosen.absoluteFilePath()
                                                                            : chosen.absolutePath());
}

} // namespace ui
