#pragma once
// The program's one PNG encoder, on libpng: every PNG it writes (a thumbnail, `--format png`, Save as PNG…, a
// copied or dragged frame, the PNG frames of a modern icon) is made here, so that they all store the same pixels
// the same way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace iconconv {

// The picture as a PNG file's bytes: 8-bit RGBA with straight alpha, stored as given. `pixels` are 0xAARRGGBB words
// (straight alpha), `rowWords` of them from one row's start to the next's (width, or more for padded rows). Empty
// when the sizes disagree with the pixels or libpng fails.
std::vector<std::uint8_t> EncodePng(std::span<const std::uint32_t> pixels, int width, int height, std::size_t rowWords);
inline std::vector<std::uint8_t> EncodePng(std::span<const std::uint32_t> pixels, int width, int height)
{
    return EncodePng(pixels, width, height, static_cast<std::size_t>(width < 0 ? 0 : width));
}

} // namespace iconconv
