#include "iconread/frame_decoder.h"

#include "iconformat/png.h"
#include "iconread/dib_header.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <bit>

namespace iconread {
namespace {

using detail::DibHeader;

constexpr std::uint32_t Opaque = 0xFF000000U;

std::uint32_t Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
}

// One channel of a BI_BITFIELDS pixel, scaled to 8 bits.
struct Channel
{
    std::uint32_t Mask = 0;

    std::uint8_t Of(std::uint32_t pixel) const
    {
        if (Mask == 0)
            return 0;
        const int shift = std::countr_zero(Mask);
        const int bits = std::bit_width(Mask >> shift);
        const std::uint32_t value = (pixel & Mask) >> shift;
        if (bits >= 8)
            return static_cast<std::uint8_t>(value >> (bits - 8));
        return static_cast<std::uint8_t>(value * 255U / ((1U << bits) - 1U));
    }
};

struct ChannelMasks
{
    Channel Red{0x00FF0000U};
    Channel Green{0x0000FF00U};
    Channel Blue{0x000000FFU};
    Channel Alpha{0xFF000000U};
};

// 16 bits a pixel without bit fields: five bits a channel, the top bit unused.
constexpr ChannelMasks Masks555{{0x7C00U}, {0x03E0U}, {0x001FU}, {0U}};

ChannelMasks ReadChannelMasks(std::span<const std::uint8_t> bytes, const DibHeader& header)
{
    ChannelMasks masks = header.BitCount == 16 ? Masks555 : ChannelMasks{};
    if (header.Compression != iconformat::BI_BITFIELDS)
        return masks;
    masks.Red.Mask = detail::U32(bytes, header.ChannelMasksOffset);
    masks.Green.Mask = detail::U32(bytes, header.ChannelMasksOffset + 4);
    masks.Blue.Mask = detail::U32(bytes, header.ChannelMasksOffset + 8);
    // Only the later headers have room for an alpha mask; without one the frame has no alpha.
    masks.Alpha.Mask = header.HeaderSize >= 56 ? detail::U32(bytes, header.ChannelMasksOffset + 12) : 0;
    return masks;
}

std::vector<std::uint32_t> ReadColourTable(std::span<const std::uint8_t> bytes, const DibHeader& header)
{
    // Indices past a short table draw black, as they would on a palette display with unset entries.
    std::vector<std::uint32_t> table(std::size_t{1} << std::min(header.BitCount, 8), Opaque);
    for (std::size_t i = 0; i < header.ColourCount && i < table.size(); ++i) {
        const std::size_t at = header.ColourTableOffset + 4 * i;
        table[i] = Opaque | Rgb(bytes[at + 2], bytes[at + 1], bytes[at]);
    }
    return table;
}

// Row `y` counted from the top of a picture whose rows are stored bottom-up from rowsOffset.
std::span<const std::uint8_t> BottomUpRow(std::span<const std::uint8_t> bytes, std::size_t rowsOffset,
                                          std::size_t stride, const DibHeader& header, int y)
{
    return bytes.subspan(rowsOffset + stride * static_cast<std::size_t>(header.Height - 1 - y), stride);
}

std::uint32_t* PictureRow(Picture& out, int y)
{
    return &out.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.Width)];
}

// The colour image, top-down; every pixel opaque except where a 32-bit frame says otherwise.
void ReadColourRows(std::span<const std::uint8_t> bytes, const DibHeader& header, Picture& out)
{
    const std::vector<std::uint32_t> table = ReadColourTable(bytes, header);
    const ChannelMasks masks = ReadChannelMasks(bytes, header);
    const int bits = header.BitCount;
    // Blue, green, red, alpha bytes (the usual 32-bit frame): read as a little-endian word, that is the pixel.
    const ChannelMasks plain;
    const bool plainBgra = masks.Red.Mask == plain.Red.Mask && masks.Green.Mask == plain.Green.Mask &&
                           masks.Blue.Mask == plain.Blue.Mask && masks.Alpha.Mask == plain.Alpha.Mask;
    for (int y = 0; y < header.Height; ++y) {
        const std::span<const std::uint8_t> row =
            BottomUpRow(bytes, header.ColourRowsOffset, header.ColourStride, header, y);
        std::uint32_t* outRow = PictureRow(out, y);
        for (int x = 0; x < header.Width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (bits <= 8) {
                const std::size_t bitOffset = ux * static_cast<std::size_t>(bits);
                const int shift = 8 - bits - static_cast<int>(bitOffset % 8);
                const unsigned index = (row[bitOffset / 8] >> shift) & ((1U << bits) - 1U);
                outRow[x] = table[index];
            } else if (bits == 16) {
                const std::uint32_t pixel = detail::U16(row, 2 * ux);
                outRow[x] = Rgb(masks.Red.Of(pixel), masks.Green.Of(pixel), masks.Blue.Of(pixel));
            } else if (bits == 24) {
                outRow[x] = Opaque | Rgb(row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]);
            } else if (plainBgra) {
                outRow[x] = detail::U32(row, 4 * ux);
            } else {
                const std::uint32_t pixel = detail::U32(row, 4 * ux);
                outRow[x] = static_cast<std::uint32_t>(masks.Alpha.Of(pixel)) << 24 |
                         Rgb(masks.Red.Of(pixel), masks.Green.Of(pixel), masks.Blue.Of(pixel));
            }
        }
    }
}

bool AnyAlpha(const Picture& frame)
{
    return std::any_of(frame.Pixels.begin(), frame.Pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
}

// Sets each pixel's alpha from the AND mask: a set bit is transparent. Where the mask says transparent but the
// colour is not black, the screen below would be inverted; a picture has no screen below it, so the pixel just
// stays transparent.
void ApplyMask(std::span<const std::uint8_t> bytes, const DibHeader& header, Picture& out)
{
    for (int y = 0; y < header.Height; ++y) {
        const std::span<const std::uint8_t> row =
            BottomUpRow(bytes, header.MaskRowsOffset, header.MaskStride, header, y);
        std::uint32_t* outRow = PictureRow(out, y);
        for (int x = 0; x < header.Width; ++x) {
            const bool transparent = (row[static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1U;
            outRow[x] = (outRow[x] & 0x00FFFFFFU) | (transparent ? 0U : Opaque);
        }
    }
}

void MakeOpaque(Picture& out)
{
    for (std::uint32_t& pixel : out.Pixels)
        pixel |= Opaque;
}

} // namespace

bool IsPng(std::span<const std::uint8_t> bytes)
{
    return iconformat::HasPngSignature(bytes);
}

std::optional<Picture> DecodeDibFrame(std::span<const std::uint8_t> bytes)
{
    const std::optional<DibHeader> header = detail::ReadDibHeader(bytes);
    if (!header || bytes.size() < header->BytesNeeded())
        return std::nullopt;
    const bool hasMask = bytes.size() >= header->BytesWithMask();

    Picture picture;
    picture.Width = header->Width;
    picture.Height = header->Height;
    picture.Pixels.assign(static_cast<std::size_t>(header->Width) * static_cast<std::size_t>(header->Height), 0);
    ReadColourRows(bytes, *header, picture);

    // A 32-bit frame with any alpha is drawn by its alpha alone; one whose alpha is all zero was written for
    // displays without alpha and keeps its transparency in the mask, like the frames of fewer bits.
    const bool alphaDrawn = header->BitCount == 32 && AnyAlpha(picture);
    if (alphaDrawn)
        return picture;
    if (hasMask)
        ApplyMask(bytes, *header, picture);
    else
        MakeOpaque(picture);
    return picture;
}

} // namespace iconread
