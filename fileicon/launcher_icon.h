#pragma once
// The icons of launchers (.desktop files) and of folders that hold a .directory file: the Icon= of their first
// [Desktop Entry] group, a theme icon name or an absolute path to a PNG, SVG, XPM or ICO picture.

#include "fileicon/icon_source.h"
#include "fileicon/key_file.h"
#include "iconformat/limits.h"

#include "iconread/byte_source.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace fileicon {

// The text of a launcher, folder settings file or Internet shortcut, no further than limits::MaxDesktopEntryBytes,
// and whether that is all of it (a cut file counts only as far as the key-file parser allows); null when it cannot
// be read.
struct DesktopEntryText
{
    std::string Text;
    bool Complete = false;
};
std::optional<DesktopEntryText> ReadDesktopEntryText(const iconread::ByteSource& source);

// Icon= of a launcher or folder settings file, read from `source` no further than limits::MaxDesktopEntryBytes; null
// when the file is malformed or names no icon.
std::optional<QString> ReadDesktopEntryIcon(const iconread::ByteSource& source, DesktopEntryFile kind);

// The icon an Icon= value names, or null when it names nothing that can be drawn. A name is looked up in the icon
// theme; a name that ends in .png, .svg, .svgz or .xpm is looked up without that suffix, as desktops do.
std::shared_ptr<const IconSource> LauncherIconSource(const QString& iconValue);

} // namespace fileicon
