#pragma once
// Animated cursors (.ani): the icon or cursor file shown at the first step, drawn from its frames as any icon file.

#include "fileicon/carrier.h"

namespace fileicon {

// By content (RIFF of type ACON); null for another file or when the first step's frames cannot be read.
std::shared_ptr<const IconSource> AnimatedCursorIcon(const CarrierFile& file);

} // namespace fileicon
