#include "ui/dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ui {
namespace {

QString settingsKey(DialogRequest::Kind kind)
{
    return kind == DialogRequest::Kind::Save ? QStringLiteral("dialogs/saveFolder")
                                             : QStringLiteral("dialogs/openFolder");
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
    settings.setValue(settingsKey(kind), QFileInfo(chosenPath).absolutePath());
}

} // namespace ui
