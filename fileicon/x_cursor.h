#pragma once
// X cursor files, the files in a Linux cursor theme's cursors/ folder: one picture per nominal size, the first of
// an animation, read with libXcursor's file calls (no display needed).

#include "fileicon/carrier.h"
#include "iconformat/limits.h"

namespace fileicon {

// The cursor's pictures by content ("Xcur"); null for another file, a broken one or one larger than
// limits::MaxXCursorFileBytes.
std::shared_ptr<const IconSource> XCursorIcon(const CarrierFile& file);

} // namespace fileicon
