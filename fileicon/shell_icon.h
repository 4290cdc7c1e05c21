// The icon that a Linux file manager shows for a file: its freedesktop file type (shared-mime-info) looked up in
// the icon theme. Stands in for the large shell icon that Browse draws into the preview.
#pragma once

#include "fileicon/file_icon.h"

#include <QMimeType>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace fileicon {


// Makes sure that file-type icons can be found, also without a desktop session: adds the XDG icon folders to the
// theme search path and, when the session set no theme with file-type icons, picks an installed one. Call once at
// start, after the application object exists and before any window is shown.
void EnsureIconTheme();

// The installed themes that EnsureIconTheme tries when the session set none, best first.
QStringList PreferredIconThemes();

// The file's type, found without ever blocking: FIFOs, sockets and devices get their inode/* type and are never
// opened; unreadable files and broken symbolic links are typed by name only. Symbolic links are followed.
// Invalid for a path that does not exist.
QMimeType ShellMimeType(const QString& path);

// The icon names tried for the file, best first: the type's own icon, its generic icon, then last-resort icons.
// Empty for a path that does not exist.
QStringList ShellIconCandidates(const QString& path);

// The first of ShellIconCandidates that the icon theme has; empty when the path does not exist or the theme has
// none of them.
QString ShellIconName(const QString& path);

// The file's icon at iconSize (or smaller, if the theme has nothing larger), device pixel ratio 1. Null for a path
// that does not exist.
QPixmap ShellIconPixmap(const QString& path, int iconSize = LargeIconSize);

} // namespace fileicon
