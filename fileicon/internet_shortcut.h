#pragma once
// Internet shortcuts (.url): the icon their [InternetShortcut] group names with IconFile= and IconIndex=, read by
// the strict key-file parser of launchers.

#include "fileicon/carrier.h"

#include <QString>

#include <optional>
#include <string_view>

namespace fileicon {

struct ShortcutIconLocation
{
    std::string File; // IconFile= as written
    int Index = 0;    // IconIndex=, 0 when absent
};

// IconFile= and IconIndex= of the [InternetShortcut] group; null for a malformed file (the rules of launchers: UTF-8,
// every line valid, no key twice in the group, no entry before the first group; a cut file counts only when the
// group ended before the cut) or when the group names no icon file. The values are taken as written: a Windows
// path's backslashes are not escapes.
std::optional<ShortcutIconLocation> InternetShortcutIconLocation(std::string_view text, bool complete);

// InternetShortcutIconLocation of the shortcut's bytes, read no further than limits::MaxDesktopEntryBytes.
std::optional<ShortcutIconLocation> ReadInternetShortcutIconLocation(const iconread::ByteSource& source);

// The local path an IconFile= value names: an absolute path, a file: address without a host, or a Windows drive
// path (%SystemRoot% and the like expanded) inside the Wine prefix the shortcut at `shortcutPath` lives in; empty
// when it names none (a web address).
QString InternetShortcutIconPath(const std::string& value, const QString& shortcutPath);

// By name (*.url). The icon file is followed once and read as an icon file, a program (its first icon group) or
// a PNG, SVG or XPM picture, never as another shortcut or carrier. It must be a local file: an absolute path or a
// file: address; a web address is never fetched. Null when the shortcut or its icon cannot be read.
std::shared_ptr<const IconSource> InternetShortcutIcon(const CarrierFile& file);

} // namespace fileicon
