#pragma once
// Decodes an icon frame stored as a device-independent bitmap: BITMAPINFOHEADER, colour table, colour (XOR) rows
// bottom-up padded to 4 bytes, then the 1-bit AND mask rows, likewise. 1, 4, 8, 16 (5 bits a channel), 24 and 32
// bits per pixel, BI_RGB, and BI_BITFIELDS at 16 and 32 bits. The colour table has biClrUsed entries (all that the bit count allows when 0; more
// is refused). A 32-bit frame with any non-zero alpha is drawn by its alpha; one whose alpha is all zero takes its
// transparency from the mask, and may leave the mask out (then it is opaque). Top-down (negative height) frames
// are refused: icons are stored bottom-up. PNG frames are not decoded here.
//
// The header's height is twice the picture's (colour image and mask); every size is checked against the bytes
// given before use. Re-entrant, no state.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace iconread {

// A decoded picture: Width × Height pixels, rows top-down with no padding, each pixel 0xAARRGGBB with straight
// (not premultiplied) alpha. A pixel with alpha 0 keeps whatever colour the frame stored under it.
struct Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// True when the bytes start with the PNG signature.
bool IsPng(std::span<const std::uint8_t> bytes);

// Null when the bytes are not a DIB frame or their sizes disagree.
std::optional<Picture> DecodeDibFrame(std::span<const std::uint8_t> bytes);

} // namespace iconread
