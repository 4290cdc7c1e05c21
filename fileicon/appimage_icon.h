#pragma once
// The icon of an AppImage (type 2), as carriers/appimage.h finds it in the SquashFS image (its .DirIcon, else the
// icon its top-level .desktop file names), drawn by the readers of embedded icons.

#include "fileicon/carrier.h"
#include "fileicon/icon_source.h"

#include "iconread/byte_source.h"

#include <QString>

#include <memory>

namespace fileicon {

// Null when `source` is not an AppImage of type 2, its image cannot be read, or it has no icon that draws. `path`
// names the file in the icon's description; `identity` its content for the cache of drawn icons.
std::shared_ptr<const IconSource> AppImageIconSource(const iconread::ByteSource& source, const QString& path,
                                                     const QString& identity);

// The reader asked by IconForFile among the other carriers.
std::shared_ptr<const IconSource> AppImageIcon(const CarrierFile& file);

} // namespace fileicon
