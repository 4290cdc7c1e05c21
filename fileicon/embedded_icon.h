#pragma once
// An icon carried inside another file (an AppImage's .DirIcon, an installer's Icon table), drawn from its bytes
// already read into memory: an icon or cursor file or a Windows program by its frames, else a PNG, SVG or XPM
// picture.

#include "fileicon/icon_source.h"
#include "iconformat/limits.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace fileicon {

struct EmbeddedIcon
{
    QByteArray Bytes;    // the whole icon, at most limits::MaxPictureFileBytes
    QString Name;        // its name inside the carrier (decides SVG by suffix when the content does not)
    IconOrigin Origin = IconOrigin::None;
    QString Description; // where it was found, for messages: "/path/app.AppImage: .DirIcon"
    QString Identity;    // names the carrier's content for the cache of drawn icons (empty: nothing is cached)
};

// Null when the bytes are none of these kinds or do not draw at LargeIconSize.
std::shared_ptr<const IconSource> EmbeddedIconSource(EmbeddedIcon icon);

} // namespace fileicon
