#pragma once
// The one scaler of pictures, for every path that draws an icon at a size other than its own: the thumbnails, the
// window's and the command line's icons at a size. stb_image_resize does the work: shrinking averages the source
// pixels each new pixel covers (a box filter: by area), enlarging interpolates between the nearest two (a triangle
// filter: bilinear), each axis by its own direction. Colours are weighted by their alpha, so that what is
// transparent does not bleed into what is not; alpha stays straight.

#include <cstdint>
#include <span>
#include <vector>

namespace iconconv {

// `pixels` is width × height words of straight-alpha ARGB, rows top first (Qt's Format_ARGB32, and the readers'
// pictures); the answer is newWidth × newHeight words of the same. Empty when a side is not positive or the sizes do
// not match.
std::vector<std::uint32_t> ScaleArgb(std::span<const std::uint32_t> pixels, int width, int height, int newWidth,
                                     int newHeight);

} // namespace iconconv
