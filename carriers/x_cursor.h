#pragma once
// X cursor files, the files in a Linux cursor theme's cursors/ folder: one picture per nominal size, the first of
// an animation, read with libXcursor's file calls (no display needed) in a child process (isolated_call.h).

#include "iconread/byte_source.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace carriers {

// One picture of a cursor: premultiplied 0xAARRGGBB pixels, row by row, as libXcursor gives them.
struct XCursorImage
{
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// True for the start of an X cursor file ("Xcur").
bool IsXCursor(std::span<const std::uint8_t> head);

// The first picture of each nominal size, by nominal size, read in a child process (the work is the carriers'
// module's PackFirstImages, module/readers.h); empty for another file, a broken one, one larger than
// limits::MaxXCursorFileBytes, one that made libXcursor's child fail, or when the module is missing
// (carrier_module.h).
std::map<std::uint32_t, XCursorImage> XCursorFirstImages(const iconread::ByteSource& source);

// The pictures PackFirstImages packed, by nominal size (the first of a size kept); empty when the packing is not
// whole or a picture is out of bounds.
std::map<std::uint32_t, XCursorImage> UnpackFirstImages(std::span<const std::uint8_t> packed);

} // namespace carriers
