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

// The header of an uncompressed bitmap of Width × Height pixels at BitCount bits, rows bottom-up (positive height),
// one plane; every other field 0.
inline BITMAPINFOHEADER BottomUpDibHeader(std::int32_t Width, std::int32_t Height, std::uint16_t BitCount)
{
    BITMAPINFOHEADER Header;
    Header.biSize = BitmapInfoHeaderSize;
    Header.biWidth = Width;
    Header.biHeight = Height;
    Header.biPlanes = 1;
    Header.biBitCount = BitCount;
    Header.biCompression = BI_RGB;
    return Header;
}

inline std::array<std::uint8_t, BitmapInfoHeaderSize> SerializeBitmapInfoHeader(const BITMAPINFOHEADER& Header)
{
    std::array<std::uint8_t, BitmapInfoHeaderSize> Bytes{};
    PutU32(Bytes, 0, Header.biSize);
    PutI32(Bytes, 4, Header.biWidth);
    PutI32(Bytes, 8, Header.biHeight);
    PutU16(Bytes, 12, Header.biPlanes);
    PutU16(Bytes, 14, Header.biBitCount);
    PutU32(Bytes, 16, Header.biCompression);
    PutU32(Bytes, 20, Header.biSizeImage);
    PutI32(Bytes, 24, Header.biXPelsPerMeter);
    PutI32(Bytes, 28, Header.biYPelsPerMeter);
    PutU32(Bytes, 32, Header.biClrUsed);
    PutU32(Bytes, 36, Header.biClrImportant);
    return Bytes;
}

// The 40 bytes of the header's fields as they stand (biSize says whether a longer header follows); nothing when
// fewer bytes are given. No field is judged here.
inline std::optional<BITMAPINFOHEADER> ReadBitmapInfoHeader(std::span<const std::uint8_t> Bytes)
{
    if (Bytes.size() < BitmapInfoHeaderSize)
        return std::nullopt;
    BITMAPINFOHEADER Header;
    Header.biSize = U32(Bytes, 0);
    Header.biWidth = I32(Bytes, 4);
    Header.biHeight = I32(Bytes, 8);
    Header.biPlanes = U16(Bytes, 12);
    Header.biBitCount = U16(Bytes, 14);
    Header.biCompression = U32(Bytes, 16);
    Header.biSizeImage = U32(Bytes, 20);
    Header.biXPelsPerMeter = I32(Bytes, 24);
    Header.biYPelsPerMeter = I32(Bytes, 28);
    Header.biClrUsed = U32(Bytes, 32);
    Header.biClrImportant = U32(Bytes, 36);
    return Header;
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

inline std::array<std::uint8_t, BitmapFileHeaderSize> SerializeBitmapFileHeader(const BITMAPFILEHEADER& Header)
{
    std::array<std::uint8_t, BitmapFileHeaderSize> Bytes{};
    PutU16(Bytes, 0, Header.bfType);
    PutU32(Bytes, 2, Header.bfSize);
    PutU16(Bytes, 6, Header.bfReserved1);
    PutU16(Bytes, 8, Header.bfReserved2);
    PutU32(Bytes, 10, Header.bfOffBits);
    return Bytes;
}

inline std::optional<BITMAPFILEHEADER> ReadBitmapFileHeader(std::span<const std::uint8_t> Bytes)
{
    if (Bytes.size() < BitmapFileHeaderSize)
        return std::nullopt;
    BITMAPFILEHEADER Header;
    Header.bfType = U16(Bytes, 0);
    Header.bfSize = U32(Bytes, 2);
    Header.bfReserved1 = U16(Bytes, 6);
    Header.bfReserved2 = U16(Bytes, 8);
    Header.bfOffBits = U32(Bytes, 10);
    return Header;
}

} // namespace iconformat
