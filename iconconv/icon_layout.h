#pragma once
// The one icon file that the program writes: a single 32 × 32 image, 8 bits per pixel with 256 palette entries,
// a colour image and a 1-bit transparency mask. Every file is 2238 bytes:
//
//   offset  size  region
//        0     6  ICONDIR            directory header
//        6    16  ICONDIRENTRY       the one entry (no padding after ICONDIR: the image starts at 22, not 24)
//       22    40  BITMAPINFOHEADER   biHeight 64: colour image and mask together
//       62  1024  palette            256 RGBQUAD, entry n at 62 + 4n, bytes blue, green, red, reserved
//     1086  1024  colour image       32 rows of 32 palette indices, stride 32, no padding
//     2110   128  mask               32 rows of 4 bytes, stride 4, no padding; 1 = transparent
//     2238     -  end
//
// All numbers are little-endian; structures are serialized field by field, never copied from memory. Both images
// are stored bottom-up: file row r holds picture row 31 - r counted from the top. In a mask row, pixel x is bit
// 7 - (x mod 8) of byte x div 8: the most significant bit is the leftmost pixel.

#include "iconconv/raster.h"
#include "iconformat/dib.h"
#include "iconformat/icon_directory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace iconconv {

inline constexpr std::int32_t IconSide = 32;

using iconformat::BitmapInfoHeaderSize;
using iconformat::ICONDIR;
using iconformat::ICONDIRENTRY;
using iconformat::IconDirEntrySize;
using iconformat::IconDirSize;
using iconformat::SerializeBitmapInfoHeader;

inline constexpr std::size_t IconHeaderSize = IconDirSize + IconDirEntrySize;  // 22
inline constexpr std::size_t PaletteSize = 256 * iconformat::PaletteEntrySize; // 1024
inline constexpr std::size_t ColourRowStride = 32;                             // 32 pixels × 8 bits
inline constexpr std::size_t ColourBitsSize = ColourRowStride * IconSide;      // 1024
inline constexpr std::size_t MaskRowStride = 4;                                // 32 pixels × 1 bit
inline constexpr std::size_t MaskBitsSize = MaskRowStride * IconSide;          // 128

inline constexpr std::uint32_t IconImageSize = ColourBitsSize + MaskBitsSize;                       // 1152
inline constexpr std::uint32_t IconBytesInRes = BitmapInfoHeaderSize + PaletteSize + IconImageSize; // 2216
inline constexpr std::uint32_t IconImageOffset = IconHeaderSize;                                      // 22

inline constexpr std::size_t PaletteOffset = IconImageOffset + BitmapInfoHeaderSize; // 62
inline constexpr std::size_t ColourBitsOffset = PaletteOffset + PaletteSize;         // 1086
inline constexpr std::size_t MaskBitsOffset = ColourBitsOffset + ColourBitsSize;     // 2110
inline constexpr std::size_t IconFileSize = MaskBitsOffset + MaskBitsSize;           // 2238

static_assert(IconImageSize == 1152 && IconBytesInRes == 2216 && PaletteOffset == 62 && ColourBitsOffset == 1086 &&
              MaskBitsOffset == 2110 && IconFileSize == 2238);

// The directory header and its one entry, written one after the other (22 bytes).
struct IconHeaderRecord
{
    ICONDIR Directory;
    ICONDIRENTRY Entry;
};

// The colour image's header with its palette, and the mask's header with room for its two colours.
using ColourBitmapInfo = BitmapInfoWithTable<256>;
using MaskBitmapInfo = BitmapInfoWithTable<2>;

std::array<std::uint8_t, IconHeaderSize> SerializeIconHeader(const IconHeaderRecord& header);
std::array<std::uint8_t, PaletteSize> SerializePalette(std::span<const RGBQUAD, 256> palette);

} // namespace iconconv
