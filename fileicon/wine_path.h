#pragma once
// Windows paths of a shortcut made sense of on this machine: inside the Wine prefix the shortcut lives in
// (drive C: is the prefix's drive_c, Z: the file system's root, other letters its dosdevices links), with
// %VARIABLES% expanded to Wine's default folders and each path component matched without regard to case, as Wine
// does. A resolved path stays inside the root it names: it never climbs out by "..", and its canonical form (links
// followed) still lies inside it.

#include "iconformat/limits.h"

#include <QString>

#include <optional>

namespace fileicon {

// The Wine prefix a file lies in: its nearest ancestor folder holding drive_c or dosdevices; null when none does.
std::optional<QString> WinePrefixOf(const QString& filePath);

// %NAME% replaced by Wine's default for NAME (ProgramFiles, SystemRoot, APPDATA, ...; case-insensitive); null for
// an unknown name or a lone '%'.
std::optional<QString> ExpandWindowsVariables(const QString& path);

// The canonical Unix path of an existing file or folder that windowsPath names: a drive path (C:\..., Z:\...), or
// one relative to baseFolder (the shortcut's own folder). `prefix` is the shortcut's Wine prefix, empty when it has
// none (then only Z: and relative paths resolve; a relative one may lead anywhere, as Z: may). Null when nothing
// exists there or the path leaves its root.
std::optional<QString> ResolveWindowsPath(const QString& windowsPath, const QString& prefix, const QString& baseFolder);

} // namespace fileicon
