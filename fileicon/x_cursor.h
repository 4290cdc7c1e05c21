#pragma once
// X cursor files, the files in a Linux cursor theme's cursors/ folder: one picture per nominal size, the first of
// an animation, read with libXcursor's file calls (no display needed).

#include "fileicon/carrier.h"

namespace fileicon {

// Upper bound on an X cursor file that is read; the largest of the common themes' files are a few MiB (long
// animations at many sizes).
inline constexpr std::uint64_t MaxXCursorFileBytes = 16U << 20;

// The cursor's pictures by content ("Xcur"); null for another file, a broken one or one larger than
// MaxXCursorFileBytes.
std::shared_ptr<const IconSource> XCursorIcon(const CarrierFile& file);

} // namespace fileicon
