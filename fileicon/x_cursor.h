#pragma once
// X cursor files, the files in a Linux cursor theme's cursors/ folder: the pictures carriers/x_cursor.h reads with
// libXcursor, one per nominal size, drawn as frames are.

#include "fileicon/carrier.h"
#include "iconformat/limits.h"

namespace fileicon {

// The cursor's pictures by content ("Xcur"); null for another file, a broken one or one larger than
// limits::MaxXCursorFileBytes.
std::shared_ptr<const IconSource> XCursorIcon(const CarrierFile& file);

} // namespace fileicon
