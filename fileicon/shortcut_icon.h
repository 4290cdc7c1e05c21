#pragma once
// The icon of a Windows shortcut (.lnk): the icon its icon location names (with its index), else its target's icon.
// The shortcut's Windows paths are resolved inside the Wine prefix it lives in (fileicon/wine_path.h); the pointer
// is followed once: a shortcut whose icon or target is itself a shortcut shows neither.

#include "fileicon/carrier.h"
#include "fileicon/icon_source.h"

#include "iconread/byte_source.h"

#include <QString>

#include <memory>

namespace fileicon {

// Null when `source` is not a shortcut or neither its icon location nor its target leads to an icon. `path` is the
// shortcut's canonical path: its folder and Wine prefix resolve the paths inside.
std::shared_ptr<const IconSource> ShortcutIconSource(const iconread::ByteSource& source, const QString& path);

// What a shortcut of either kind shows: `icon`, the icon of the file it points to, under the shortcut's own origin,
// with `description` and the `location` it points to.
std::shared_ptr<const IconSource> MakeShortcutSource(FileIcon icon, QString description, IconLocation location);

// The reader asked by IconForFile among the other carriers.
std::shared_ptr<const IconSource> ShortcutIcon(const CarrierFile& file);

} // namespace fileicon
