#pragma once
// Where the parts of an icon frame stored as a device-independent bitmap lie, worked out from its
// BITMAPINFOHEADER alone. Shared by the directory readers (which check a frame's entry against it without reading
// the pixels) and the decoder.
//
// Frame layout, every offset from the start of the frame:
//   header (biSize bytes: 40, or one of the later, longer headers)
//   three DWORD channel masks, only for BI_BITFIELDS with a 40-byte header
//   colour table: ColourCount RGBQUADs (blue, green, red, unused)
//   colour (XOR) rows: bottom-up, each ColourStride bytes (Width × BitCount bits padded to 4 bytes)
//   AND mask rows: bottom-up, each MaskStride bytes (Width bits padded to 4 bytes); 1 = transparent
// The header's height is twice the picture's: colour image and mask stacked.

#include "iconformat/dib.h"
#include "iconformat/limits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace iconread::detail {

inline constexpr std::size_t DibHeaderBytes = iconformat::BitmapInfoHeaderSize; // what ReadDibHeader needs to see

struct DibHeader
{
    int Width = 0;  // the picture's, in pixels
    int Height = 0; // the picture's: half the header's height
    int BitCount = 0;
    std::uint32_t Compression = iconformat::BI_RGB;
    std::size_t HeaderSize = 0;
    std::size_t ChannelMasksOffset = 0; // where the BI_BITFIELDS masks start (inside or after the header)
    std::size_t ColourTableOffset = 0;
    std::size_t ColourCount = 0;
    std::size_t ColourRowsOffset = 0;
    std::size_t ColourStride = 0;
    std::size_t MaskRowsOffset = 0;
    std::size_t MaskStride = 0;

    std::size_t BytesWithMask() const { return MaskRowsOffset + MaskStride * static_cast<std::size_t>(Height); }
    // A 32-bit frame carries its transparency in its alpha channel and may leave the mask out.
    std::size_t BytesNeeded() const { return BitCount == 32 ? MaskRowsOffset : BytesWithMask(); }
};

// Null when the header is not one that DecodeDibFrame can draw: an unknown header size, a side outside
// 1..limits::MaxDecodedSide, an odd or negative (top-down) height, a bit count other than 1, 4, 8, 16, 24 or 32,
// compression other than BI_RGB (or BI_BITFIELDS at 16 and 32 bits), or a colour count larger than the bit count
// allows.
std::optional<DibHeader> ReadDibHeader(std::span<const std::uint8_t> bytes);

} // namespace iconread::detail
