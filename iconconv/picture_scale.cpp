#include "iconconv/picture_scale.h"

#include <stb_image_resize.h>

#include <bit>
#include <cstddef>

namespace iconconv {
namespace {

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

} // namespace iconconv
