#pragma once
// The icon of a Windows Installer package (.msi): the product's icon that carriers/installer.h reads with libmsi,
// an icon file or a program, drawn by the icon readers from memory.

#include "fileicon/carrier.h"
#include "fileicon/icon_source.h"
#include "iconformat/limits.h"

#include "iconread/byte_source.h"

#include <QString>

#include <memory>

namespace fileicon {

// Null when `source` does not start as a compound file, `path` is not a Windows Installer database, it names no
// product icon, the icon is larger than limits::MaxPictureFileBytes, or it does not draw. `identity` names the file's
// content for the cache of drawn icons.
std::shared_ptr<const IconSource> InstallerIconSource(const iconread::ByteSource& source, const QString& path,
                                                      const QString& identity);

// The reader asked by IconForFile among the other carriers.
std::shared_ptr<const IconSource> InstallerIcon(const CarrierFile& file);

} // namespace fileicon
