#pragma once
// The modern multi-size icon: several frames of 32-bit pixels with straight alpha in one file, the large frame
// stored as a PNG, as desktops and browsers read icons today. Every number is little-endian; structures are
// written field by field, with no padding:
//
//   ICONDIR        6 bytes        idReserved 0, idType 1, idCount = number of frames
//   ICONDIRENTRY   16 bytes each  one per frame, in the order given: bWidth and bHeight the side (0 for 256),
//                                 bColorCount 0, bReserved 0, wPlanes 1, wBitCount 32, dwBytesInRes the frame's
//                                 size, dwImageOffset its offset from the start of the file
//   frames                        one after the other, in directory order, the first at 6 + 16 × idCount
//
// A bitmap frame of side S:
//   BITMAPINFOHEADER  40 bytes    biWidth S, biHeight 2S (colour image and mask together), biPlanes 1,
//                                 biBitCount 32, BI_RGB, biSizeImage = colour bytes + mask bytes, the rest 0
//   colour image      S rows of 4S bytes (blue, green, red, alpha; straight alpha), bottom-up, no padding
//   AND mask          S rows of ((S + 31) / 32) × 4 bytes, bottom-up; pixel x is bit 7 - (x mod 8) of byte
//                     x div 8; 1 exactly where alpha is 0; padding bits 0
// A PNG frame: a whole PNG file of S × S pixels, 8-bit RGBA, stored as it is (readers recognise its signature).
//
// The bytes are made in memory; whoever writes them to disk replaces the file as a whole (safefile::ReplacingFile).

#include <cstdint>
#include <span>
#include <vector>

namespace iconconv {

inline constexpr std::int32_t ModernIconMaxSide = 256;

struct ModernIconFrame
{
    std::int32_t Side = 0; // 1 to ModernIconMaxSide

    // A bitmap frame: Side rows, top row first, each Side pixels of 4 bytes (blue, green, red, alpha; straight
    // alpha), stride 4 × Side, no padding. Empty for a PNG frame.
    std::span<const std::uint8_t> Pixels;

    // A PNG frame: a whole PNG file of Side × Side pixels, 8 bits a channel, colour type 6 (RGBA). Empty for a
    // bitmap frame.
    std::span<const std::uint8_t> Png;
};

// The whole file in memory. A frame whose side, pixel count or PNG header does not match its description, or no
// frame at all: std::invalid_argument.
std::vector<std::uint8_t> ModernIconBytes(std::span<const ModernIconFrame> frames);

} // namespace iconconv
