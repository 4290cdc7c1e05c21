#pragma once
// Mac icons (.icns) and Mac applications (.app folders, whose Contents/Info.plist names their icon with
// CFBundleIconFile): the picture of the size asked for, chosen among the icon's sizes as an icon file's frames are.

#include "fileicon/carrier.h"
#include "iconformat/limits.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace fileicon {

// By content ("icns"); null for another file or one with no picture that can be read.
std::shared_ptr<const IconSource> MacIconFileIcon(const CarrierFile& file);

// CFBundleIconFile of an XML property list: the string that follows that key in the top-level dictionary. Null
// for a malformed or binary property list, or no such key.
std::optional<QString> BundleIconFileName(const QByteArray& propertyList);

// A folder named *.app with Contents/Info.plist: the .icns file its CFBundleIconFile names in Contents/Resources
// (".icns" added when the name has no suffix). The name is followed once and must stay inside Contents/Resources,
// also after symbolic links are resolved. Null for any other folder or when the icon cannot be read.
std::shared_ptr<const IconSource> MacAppBundleIcon(const QString& folder);

} // namespace fileicon
