#pragma once
// The device-independent bitmap's records: the bitmap file header, the info header, the palette entry.
//
// In memory the structs have natural alignment, which for these fields leaves no padding; files are read and
// written field by field, little-endian, by the routines below, never by copying a struct.
//
//   BITMAPFILEHEADER (14 bytes)          BITMAPINFOHEADER (40 bytes)
//     0  bfType     "BM"                   0  biSize           16  biCompression   32  biClrUsed
//     2  bfSize     whole file's bytes     4  biWidth          20  biSizeImage     36  biClrImportant
//     6  two reserved words, 0             8  biHeight         24  biXPelsPerMeter
//    10  bfOffBits  where the pixels are  12  biPlanes         28  biYPelsPerMeter
//                                          14  biBitCount
// A palette entry (RGBQUAD) is 4 bytes: blue, green, red, reserved.

#include "iconformat/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace iconformat {

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

struct BITMAPINFOHEADER
{
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: rows stored bottom-up; negative: top-down
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
inline constexpr std::size_t BitmapInfoHeaderSize = 40;
static_assert(sizeof(BITMAPINFOHEADER) == BitmapInfoHeaderSize);

// The header of an uncompressed bitmap of width × height pixels at bitCount bits, rows bottom-up (positive height),
// one plane; every other field 0.
inline BITMAPINFOHEADER BottomUpDibHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount)
{
    BITMAPINFOHEADER header;
    header.biSize = BitmapInfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_RGB;
    return header;
}

inline std::array<std::uint8_t, BitmapInfoHeaderSize> SerializeBitmapInfoHeader(const BITMAPINFOHEADER& header)
{
    std::array<std::uint8_t, BitmapInfoHeaderSize> bytes{};
    PutU32(bytes, 0, header.biSize);
    PutI32(bytes, 4, header.biWidth);
    PutI32(bytes, 8, header.biHeight);
    PutU16(bytes, 12, header.biPlanes);
    PutU16(bytes, 14, header.biBitCount);
    PutU32(bytes, 16, header.biCompression);
    PutU32(bytes, 20, header.biSizeImage);
    PutI32(bytes, 24, header.biXPelsPerMeter);
    PutI32(bytes, 28, header.biYPelsPerMeter);
    PutU32(bytes, 32, header.biClrUsed);
    PutU32(bytes, 36, header.biClrImportant);
    return bytes;
}

// The 40 bytes of the header's fields as they stand (biSize says whether a longer header follows); nothing when
// fewer bytes are given. No field is judged here.
inline std::optional<BITMAPINFOHEADER> ReadBitmapInfoHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < BitmapInfoHeaderSize)
        return std::nullopt;
    BITMAPINFOHEADER header;
    header.biSize = U32(bytes, 0);
    header.biWidth = I32(bytes, 4);
    header.biHeight = I32(bytes, 8);
    header.biPlanes = U16(bytes, 12);
    header.biBitCount = U16(bytes, 14);
    header.biCompression = U32(bytes, 16);
    header.biSizeImage = U32(bytes, 20);
    header.biXPelsPerMeter = I32(bytes, 24);
    header.biYPelsPerMeter = I32(bytes, 28);
    header.biClrUsed = U32(bytes, 32);
    header.biClrImportant = U32(bytes, 36);
    return header;
}

struct RGBQUAD
{
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;

    friend bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};
inline constexpr std::size_t PaletteEntrySize = 4;
// An entry in memory is already its four bytes in a file, so a whole table may be copied as it is.
static_assert(sizeof(RGBQUAD) == PaletteEntrySize && offsetof(RGBQUAD, rgbBlue) == 0 &&
              offsetof(RGBQUAD, rgbGreen) == 1 && offsetof(RGBQUAD, rgbRed) == 2 &&
              offsetof(RGBQUAD, rgbReserved) == 3);

// An info header followed by room for its colour table (BITMAPINFO).
template <std::size_t Entries> struct BitmapInfoWithTable
{
    BITMAPINFOHEADER bmiHeader{};
    std::array<RGBQUAD, Entries> bmiColors{};
};

struct BITMAPFILEHEADER
{
    std::uint16_t bfType = 0x4D42; // "BM", little-endian
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
};
inline constexpr std::size_t BitmapFileHeaderSize = 14;

inline std::array<std::uint8_t, BitmapFileHeaderSize> SerializeBitmapFileHeader(const BITMAPFILEHEADER& header)
{
    std::array<std::uint8_t, BitmapFileHeaderSize> bytes{};
    PutU16(bytes, 0, header.bfType);
    PutU32(bytes, 2, header.bfSize);
    PutU16(bytes, 6, header.bfReserved1);
    PutU16(bytes, 8, header.bfReserved2);
    PutU32(bytes, 10, header.bfOffBits);
    return bytes;
}

inline std::optional<BITMAPFILEHEADER> ReadBitmapFileHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < BitmapFileHeaderSize)
        return std::nullopt;
    BITMAPFILEHEADER header;
    header.bfType = U16(bytes, 0);
    header.bfSize = U32(bytes, 2);
    header.bfReserved1 = U16(bytes, 6);
    header.bfReserved2 = U16(bytes, 8);
    header.bfOffBits = U32(bytes, 10);
    return header;
}

} // namespace iconformat
