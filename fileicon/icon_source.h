#pragma once
// How one kind of icon is drawn: the implementation side of FileIcon.

#include "fileicon/file_icon.h"
#include "iconformat/limits.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace fileicon {

class IconSource
{
public:
    virtual ~IconSource() = default;
    virtual IconOrigin origin() const = 0;
    virtual QString description() const = 0;
    // `size` is within 1 .. limits::MaxDrawnSide.
    virtual QImage image(int size) const = 0;
    // The side of the largest picture it holds of its own (frames, a cursor's sizes, an embedded picture), so that
    // a caller need not enlarge past it; ScalableSide for a drawing that is as sharp at any size (SVG); 0 when it
    // holds no picture of its own (a theme's icon, looked up by name).
    virtual int largestSide() const { return 0; }
    // The sizes of the pictures it holds of its own where they are no icon group (an X cursor's nominal sizes, a
    // Mac icon's elements), for listing; empty for any other.
    virtual QList<QSize> pictureSizes() const { return {}; }
    // One of its own pictures that is exactly side × side, as decoded (Format_ARGB32, straight alpha), for writing
    // it unchanged; null when it holds none of that side. Frames are written from their groups instead.
    virtual QImage ownPicture(int side) const
    {
        Q_UNUSED(side);
        return {};
    }
    // A shortcut's: the file and icon index its icon comes from.
    virtual std::optional<IconLocation> pointedLocation() const { return std::nullopt; }
    // Why image(size) is null, for messages; asked only then, so it may decode again.
    virtual QString problem(int size) const
    {
        Q_UNUSED(size);
        return QStringLiteral("it cannot be drawn");
    }
};

} // namespace fileicon
