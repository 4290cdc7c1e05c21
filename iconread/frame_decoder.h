#pragma once
// Decodes an icon frame stored as a device-independent bitmap: BITMAPINFOHEADER, colour table, colour (XOR) rows
// bottom-up padded to 4 bytes, then the 1-bit AND mask rows, likewise. 1, 4, 8, 24 and 32 bits per pixel; a
// 32-bit frame whose alpha is all zero takes its transparency from the mask. PNG frames are not decoded here.
//
// The header's height is twice the picture's (colour image and mask); every size is checked against the bytes
// given before use. Re-entrant, no state.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace iconread {

// A decoded picture: Width × Height pixels, rows top-down with no padding, each pixel 0xAARRGGBB with straight
// (not premultiplied) alpha.
struct Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// True when the bytes start with the PNG signature.
bool IsPng(std::span<const std::uint8_t> Bytes);

// Null when the bytes are not a DIB frame or their sizes disagree.
std::optional<Picture> DecodeDibFrame(std::span<const std::uint8_t> Bytes);

} // namespace iconread
