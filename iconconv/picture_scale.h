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

struct PictureSize
{
    int Width = 0;
    int Height = 0;
};

// The size a width × height picture takes in a side × side square keeping its proportions, the shorter side
// rounded down (at least 1), as Qt's QSize::scaled with KeepAspectRatio.
PictureSize FittedSize(int width, int height, int side);

// The picture made side × side as the desktop draws an icon: left as is at that size, else scaled (down or up)
// by ScaleArgb to fit, keeping its proportions, centred on transparency. `pixels` have straight alpha; the answer
// is premultiplied (premultiplied.h). Empty when a size is not positive, `side` is over limits::MaxDrawnSide or
// the sizes do not match.
std::vector<std::uint32_t> FitToSquare(std::span<const std::uint32_t> pixels, int width, int height, int side);

} // namespace iconconv
