#include "iconread/dib_header.h"

#include "iconformat/limits.h"
#include "iconread/icon_frames.h"

#include <algorithm>
#include <array>

namespace iconread::detail {
namespace {

// BITMAPINFOHEADER and its later versions (V2, V3, V4, V5); the 12-byte core header has no place in icons.
constexpr std::array<std::uint32_t, 5> KnownHeaderSizes{40, 52, 56, 108, 124};

std::size_t RowStride(int width, int bitCount)
{
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
}

bool KnownBitCount(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

std::optional<std::size_t> ColourTableLength(int bitCount, std::uint32_t coloursUsed)
{
    if (bitCount <= 8) {
        const std::uint32_t full = 1U << bitCount;
        if (coloursUsed > full)
            return std::nullopt; // the rows would start at a place no writer means
        return coloursUsed == 0 ? full : coloursUsed;
    }
    // Above 8 bits a table is only a hint for palette displays, but it still sits before the rows.
    if (coloursUsed > limits::MaxColourTable)
        return std::nullopt;
    return coloursUsed;
}

} // namespace

std::optional<DibHeader> ReadDibHeader(std::span<const std::uint8_t> bytes)
{
    const std::optional<iconformat::BITMAPINFOHEADER> fields = iconformat::ReadBitmapInfoHeader(bytes);
    if (!fields)
        return std::nullopt;
    const std::uint32_t headerSize = fields->biSize;
    const std::int32_t width = fields->biWidth;
    const std::int32_t doubleHeight = fields->biHeight;
    const int bitCount = fields->biBitCount;
    const std::uint32_t compression = fields->biCompression;
    const std::uint32_t coloursUsed = fields->biClrUsed;

    if (std::find(KnownHeaderSizes.begin(), KnownHeaderSizes.end(), headerSize) == KnownHeaderSizes.end())
        return std::nullopt;
    if (width < 1 || width > limits::MaxDecodedSide)
        return std::nullopt;
    // Icons are stored bottom-up; a negative (top-down) height is refused rather than guessed at.
    if (doubleHeight < 2 || doubleHeight % 2 != 0 || doubleHeight / 2 > limits::MaxDecodedSide)
        return std::nullopt;
    if (!KnownBitCount(bitCount))
        return std::nullopt;
    if (compression != iconformat::BI_RGB &&
        !(compression == iconformat::BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        return std::nullopt;
    const std::optional<std::size_t> colourCount = ColourTableLength(bitCount, coloursUsed);
    if (!colourCount)
        return std::nullopt;

    DibHeader header;
    header.Width = width;
    header.Height = doubleHeight / 2;
    header.BitCount = bitCount;
    header.Compression = compression;
    header.HeaderSize = headerSize;
    header.ChannelMasksOffset = DibHeaderBytes;
    const std::size_t masksAfterHeader =
        compression == iconformat::BI_BITFIELDS && headerSize == DibHeaderBytes ? 12 : 0;
    header.ColourTableOffset = headerSize + masksAfterHeader;
    header.ColourCount = *colourCount;
    header.ColourRowsOffset = header.ColourTableOffset + 4 * header.ColourCount;
    header.ColourStride = RowStride(width, bitCount);
    header.MaskRowsOffset = header.ColourRowsOffset + header.ColourStride * static_cast<std::size_t>(header.Height);
    header.MaskStride = RowStride(width, 1);
    return header;
}

} // namespace iconread::detail
