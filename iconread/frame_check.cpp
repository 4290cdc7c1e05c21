/*
 * Reads the first bytes of a stored frame and lets its signature choose how the rest is
 * understood, as a PNG or else as a DIB. Both paths give a FrameEntry that keeps the caller's
 * offset, or null. SidesMend then compares that result with the directory's sides, so it needs a
 * described frame first.
 */
#include "iconread/frame_check.h"

#include "iconformat/limits.h"
#include "iconformat/png.h"
#include "iconread/dib_header.h"

#include <algorithm>
#include <array>
#include <string>

namespace iconread::detail {
namespace {

std::optional<FrameEntry> DescribePng(std::span<const std::uint8_t> head, std::uint64_t offset, std::uint64_t size)
{
    if (size < iconformat::SmallestPngSize)
        return std::nullopt;
    const std::optional<iconformat::PngImageHeader> png = iconformat::ReadPngImageHeader(head);
    if (!png)
        return std::nullopt;
    const std::uint32_t width = png->Width;
    const std::uint32_t height = png->Height;
    // Tested while unsigned: a width of 0x80000000 would turn negative in the casts below.
    if (width < 1 || width > limits::MaxDecodedSide || height < 1 || height > limits::MaxDecodedSide)
        return std::nullopt;
    FrameEntry entry;
    entry.Width = static_cast<int>(width);
    entry.Height = static_cast<int>(height);
    // Fixed at 32 for a PNG; its own depth is not consulted.
    entry.BitCount = 32;
    entry.Encoding = FrameEncoding::Png;
    entry.Offset = offset;
    entry.Size = static_cast<std::uint32_t>(size);
    return entry;
}

std::optional<FrameEntry> DescribeDib(std::span<const std::uint8_t> head, std::uint64_t offset, std::uint64_t size)
{
    const std::optional<DibHeader> header = ReadDibHeader(head);
    if (!header || size < header->BytesNeeded())
        return std::nullopt;
    FrameEntry entry;
    entry.Width = header->Width;
    entry.Height = header->Height;
    entry.BitCount = header->BitCount;
    entry.Encoding = FrameEncoding::Dib;
    entry.Offset = offset;
    // The smaller of the two, since a DIB may end before its mask and must not claim bytes beyond
    // `size`.
    entry.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, header->BytesWithMask()));
    return entry;
}

// An entry's side: its byte says 0 for 256, and for anything larger that a byte cannot hold.
bool EntrySideAgrees(int entrySide, int frameSide)
{
    // 0 agrees with 256 or 512 but not 48; a cursor group's 16-bit side of 256 matches as itself.
    return entrySide == 0 ? frameSide >= 256 : entrySide == frameSide;
}

} // namespace

std::optional<FrameEntry> DescribeFrame(const ByteSource& source, std::uint64_t offset, std::uint64_t size)
{
    const std::uint64_t sourceSize = source.Size();
    // Subtracting after the offset test cannot wrap, as offset + size could: offset 90, size 20 in
    // 100 bytes fails because 20 > 10.
    if (size == 0 || size > limits::MaxFrameBytes || offset > sourceSize || size > sourceSize - offset)
        return std::nullopt;
    std::array<std::uint8_t, std::max(DibHeaderBytes, iconformat::PngImageHeaderEnd)> headBuffer{};
    // A frame shorter than the buffer gets a shorter head, so bytes following it are never taken
    // for its header.
    const std::span<std::uint8_t> head(headBuffer.data(), std::min<std::uint64_t>(headBuffer.size(), size));
    if (!source.Read(offset, head))
        return std::nullopt;
    return iconformat::HasPngSignature(head) ? DescribePng(head, offset, size) : DescribeDib(head, offset, size);
}

std::string SidesMend(int entryWidth, int entryHeight, const FrameEntry& frame)
{
    if (EntrySideAgrees(entryWidth, frame.Width) && EntrySideAgrees(entryHeight, frame.Height))
        return {};
    const auto side = [](int value) { return value == 0 ? std::string("256") : std::to_string(value); };
    return "entry says " + side(entryWidth) + "×" + side(entryHeight) + ", frame is " + std::to_string(frame.Width) +
           "×" + std::to_string(frame.Height);
}

} // namespace iconread::detail
