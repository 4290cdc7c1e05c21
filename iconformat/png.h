#pragma once
// The start of every PNG file: the 8-byte signature, then the IHDR chunk (length 13, type, data, CRC).
//
//    0  signature  89 50 4E 47 0D 0A 1A 0A     16  width   (big-endian)     24  bit depth
//    8  length 13 (big-endian)                 20  height  (big-endian)     25  colour type
//   12  "IHDR"                                                              26  compression, filter, interlace

#include "iconformat/byte_order.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace iconformat {

inline constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The signature and the IHDR chunk up to the end of its data.
inline constexpr std::size_t PngImageHeaderEnd = 8 + 8 + 13;
// The signature and a whole IHDR chunk (its data and a CRC): no PNG is shorter.
inline constexpr std::size_t SmallestPngSize = 8 + 12 + 13;
inline constexpr std::uint8_t PngColourTypeRgba = 6;

inline bool HasPngSignature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= PngSignature.size() && std::equal(PngSignature.begin(), PngSignature.end(), bytes.begin());
}

struct PngImageHeader
{
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t BitDepth = 0;
    std::uint8_t ColourType = 0;
};

// The IHDR chunk's fields after a PNG signature; nothing when the bytes do not start with the signature and a
// 13-byte IHDR chunk, or end before its data does. The values are not judged here.
inline std::optional<PngImageHeader> ReadPngImageHeader(std::span<const std::uint8_t> bytes)
{
    static constexpr std::array<std::uint8_t, 8> lengthAndType{0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (bytes.size() < PngImageHeaderEnd || !HasPngSignature(bytes) ||
        !std::equal(lengthAndType.begin(), lengthAndType.end(), bytes.begin() + 8))
        return std::nullopt;
    return PngImageHeader{U32BigEndian(bytes, 16), U32BigEndian(bytes, 20), bytes[24], bytes[25]};
}

} // namespace iconformat
