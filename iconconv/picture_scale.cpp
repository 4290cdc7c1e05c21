/*
 * Turns a straight-alpha picture into a premultiplied square one in a fixed order: FittedSize
 * picks the target size, ScaleArgb resamples, and only then are the colours premultiplied and
 * centred. The resampler does its own alpha weighting, so premultiplying first would weight the
 * colours twice. Nothing is kept between calls, and a refused or failed step gives an empty
 * vector.
 */
#include "iconconv/picture_scale.h"

#include "iconconv/premultiplied.h"
#include "iconformat/limits.h"

#include <stb_image_resize.h>

#include <algorithm>

#include <bit>
#include <cstddef>

namespace iconconv {
namespace {

// Chosen per axis, so a picture can shrink in width and grow in height; an axis of unchanged
// length takes the triangle.
stbir_filter FilterFor(int from, int to)
{
    return to < from ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
}

} // namespace

std::vector<std::uint32_t> ScaleArgb(std::span<const std::uint32_t> pixels, int width, int height, int newWidth,
                                     int newHeight)
{
    if (width < 1 || height < 1 || newWidth < 1 || newHeight < 1 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight));
    // Each word is one pixel: its bytes in memory are blue, green, red, alpha on a little-endian machine.
    constexpr int alphaChannel = std::endian::native == std::endian::little ? 3 : 0;
    // Flags of 0 declare the colours not premultiplied, which makes stb weight them by the channel
    // at alphaChannel. STBIR_COLORSPACE_LINEAR averages the stored bytes as they are, with no sRGB
    // conversion.
    const int done = stbir_resize(reinterpret_cast<const unsigned char*>(pixels.data()), width, height,
                                  width * static_cast<int>(sizeof(std::uint32_t)),
                                  reinterpret_cast<unsigned char*>(scaled.data()), newWidth, newHeight,
                                  newWidth * static_cast<int>(sizeof(std::uint32_t)), STBIR_TYPE_UINT8, 4,
                                  alphaChannel, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, FilterFor(width, newWidth),
                                  FilterFor(height, newHeight), STBIR_COLORSPACE_LINEAR, nullptr);
    if (!done)
        return {};
    return scaled;
}

PictureSize FittedSize(int width, int height, int side)
{
    if (width <= 0 || height <= 0)
        return {side, side};
    // 64 bits, since side times width can overflow an int. For 48 × 32 and side 32 this is 48,
    // over 32, so the width becomes 32 and the height 32 * 32 / 48 = 21.
    const std::int64_t widthAtSide = std::int64_t{side} * width / height;
    const PictureSize fitted = widthAtSide <= side
                                   ? PictureSize{static_cast<int>(widthAtSide), side}
                                   : PictureSize{side, static_cast<int>(std::int64_t{side} * height / width)};
    // A very long picture rounds to nothing: 300 × 1 at side 32 gives a height of 0, raised to 1
    // here.
    return {std::max(fitted.Width, 1), std::max(fitted.Height, 1)};
}

std::vector<std::uint32_t> FitToSquare(std::span<const std::uint32_t> pixels, int width, int height, int side)
{
    if (width < 1 || height < 1 || side < 1 || side > limits::MaxDrawnSide ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    const PictureSize fitted = FittedSize(width, height, side);
    std::vector<std::uint32_t> scaled = fitted.Width == width && fitted.Height == height
                                            ? std::vector<std::uint32_t>(pixels.begin(), pixels.end())
                                            : ScaleArgb(pixels, width, height, fitted.Width, fitted.Height);
    if (scaled.empty())
        return {};
    std::vector<std::uint32_t> premultiplied = PremultipliedPixels(scaled);
    if (fitted.Width == side && fitted.Height == side)
        return premultiplied;
    std::vector<std::uint32_t> square(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    // An odd remainder leaves its extra pixel at the right or bottom: a height of 21 in 32 gets 5
    // clear rows above and 6 below.
    const int left = (side - fitted.Width) / 2;
    const int top = (side - fitted.Height) / 2;
    for (int y = 0; y < fitted.Height; ++y)
        std::copy_n(premultiplied.begin() + static_cast<std::ptrdiff_t>(y) * fitted.Width, fitted.Width,
                    square.begin() + static_cast<std::ptrdiff_t>(top + y) * side + left);
    return square;
}

} // namespace iconconv
