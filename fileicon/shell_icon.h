// The icon that a Linux file manager shows for a file of its type: its freedesktop file type (shared-mime-info)
// looked up in the icon theme. The fallback for files that carry no icon of their own.
#pragma once

#include "fileicon/file_icon.h"
#include "fileicon/icon_theme.h"

#include <QMimeType>
#include <QString>
#include <QStringList>

namespace fileicon {

// The file's type, found without ever blocking: FIFOs, sockets and devices get their inode/* type and are never
// opened; unreadable files and broken symbolic links are typed by name only. Symbolic links are followed.
// Invalid for a path that does not exist. Safe in any thread.
QMimeType ShellMimeType(const QString& path);

// The icon names tried for a file type, best first: the type's own icon, its generic icon, then last-resort icons.
// Empty for an invalid type.
QStringList ShellIconCandidates(const QMimeType& type);

// The same for the file's type; empty for a path that does not exist.
QStringList ShellIconCandidates(const QString& path);

// The first of ShellIconCandidates that the icon theme has; empty when the path does not exist or the theme has
// none of them.
QString ShellIconName(const QString& path);

} // namespace fileicon
