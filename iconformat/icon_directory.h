#pragma once
// The directory of an icon or cursor file, and the same directory as a program stores it (an RT_GROUP_ICON
// resource), whose entries name an RT_ICON resource instead of an offset.
//
//   ICONDIR / GRPICONDIR (6 bytes)      ICONDIRENTRY (16 bytes)           GRPICONDIRENTRY (14 bytes)
//     0  idReserved  0                    0  bWidth      0 stands for 256   0..11 as ICONDIRENTRY
//     2  idType      1 icon, 2 cursor     1  bHeight     (or more)         12  nId  the RT_ICON resource's ID
//     4  idCount     entries that follow  2  bColorCount 0 stands for 256
//                                         3  bReserved
//                                         4  wPlanes     (a cursor: the hot spot's x)
//                                         6  wBitCount   (a cursor: the hot spot's y)
//                                         8  dwBytesInRes
//                                        12  dwImageOffset  from the start of the file
// All numbers little-endian; records are read and written field by field, never by copying a struct.

#include "iconformat/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace iconformat {

inline constexpr std::uint16_t IconResourceType = 1;
inline constexpr std::uint16_t CursorResourceType = 2;

struct ICONDIR
{
    std::uint16_t idReserved = 0;
    std::uint16_t idType = 0;
    std::uint16_t idCount = 0;
};
using GRPICONDIR = ICONDIR;
inline constexpr std::size_t IconDirSize = 6;

struct ICONDIRENTRY
{
    std::uint8_t bWidth = 0;
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint32_t dwImageOffset = 0;
};
inline constexpr std::size_t IconDirEntrySize = 16;

struct GRPICONDIRENTRY
{
    std::uint8_t bWidth = 0;
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint16_t nId = 0;
};
inline constexpr std::size_t GrpIconDirEntrySize = 14;

inline std::array<std::uint8_t, IconDirSize> SerializeIconDir(const ICONDIR& directory)
{
    std::array<std::uint8_t, IconDirSize> bytes{};
    PutU16(bytes, 0, directory.idReserved);
    PutU16(bytes, 2, directory.idType);
    PutU16(bytes, 4, directory.idCount);
    return bytes;
}

// The header's fields as they stand; nothing when fewer than IconDirSize bytes are given.
inline std::optional<ICONDIR> ReadIconDir(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < IconDirSize)
        return std::nullopt;
    return ICONDIR{U16(bytes, 0), U16(bytes, 2), U16(bytes, 4)};
}

inline std::array<std::uint8_t, IconDirEntrySize> SerializeIconDirEntry(const ICONDIRENTRY& entry)
{
    std::array<std::uint8_t, IconDirEntrySize> bytes{};
    PutU8(bytes, 0, entry.bWidth);
    PutU8(bytes, 1, entry.bHeight);
    PutU8(bytes, 2, entry.bColorCount);
    PutU8(bytes, 3, entry.bReserved);
    PutU16(bytes, 4, entry.wPlanes);
    PutU16(bytes, 6, entry.wBitCount);
    PutU32(bytes, 8, entry.dwBytesInRes);
    PutU32(bytes, 12, entry.dwImageOffset);
    return bytes;
}

inline std::optional<ICONDIRENTRY> ReadIconDirEntry(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < IconDirEntrySize)
        return std::nullopt;
    return ICONDIRENTRY{U8(bytes, 0),  U8(bytes, 1),  U8(bytes, 2),  U8(bytes, 3),
                        U16(bytes, 4), U16(bytes, 6), U32(bytes, 8), U32(bytes, 12)};
}

inline std::optional<GRPICONDIRENTRY> ReadGrpIconDirEntry(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < GrpIconDirEntrySize)
        return std::nullopt;
    return GRPICONDIRENTRY{U8(bytes, 0),  U8(bytes, 1),  U8(bytes, 2),  U8(bytes, 3),
                           U16(bytes, 4), U16(bytes, 6), U32(bytes, 8), U16(bytes, 12)};
}

} // namespace iconformat
