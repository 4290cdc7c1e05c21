#include "iconread/frame_check.h"

#include "iconformat/png.h"
#include "iconread/dib_header.h"

#include <algorithm>
#include <array>

namespace iconread::detail {
namespace {

// An entry's size byte says 0 for 256, and for anything larger that a byte cannot hold.
bool EntryAgrees(std::uint8_t entrySide, int frameSide)
{
    return entrySide == 0 ? frameSide >= 256 : entrySide == frameSide;
}

bool SidesAgree(const StoredFrame& stored, int width, int height)
{
    return stored.AnySides || (EntryAgrees(stored.Width, width) && EntryAgrees(stored.Height, height));
}

std::optional<FrameEntry> CheckPng(std::span<const std::uint8_t> head, const StoredFrame& stored)
{
    if (stored.Size < iconformat::SmallestPngSize || stored.Size > MaxFrameBytes)
        return std::nullopt;
    const std::optional<iconformat::PngImageHeader> png = iconformat::ReadPngImageHeader(head);
    if (!png)
        return std::nullopt;
    const std::uint32_t width = png->Width;
    const std::uint32_t height = png->Height;
    if (width < 1 || width > MaxFrameSide || height < 1 || height > MaxFrameSide)
        return std::nullopt;
    FrameEntry entry;
    entry.Width = static_cast<int>(width);
    entry.Height = static_cast<int>(height);
    if (!SidesAgree(stored, entry.Width, entry.Height))
        return std::nullopt;
    entry.BitCount = 32;
    entry.Encoding = FrameEncoding::Png;
    entry.Offset = stored.Offset;
    entry.Size = static_cast<std::uint32_t>(stored.Size);
    return entry;
}

std::optional<FrameEntry> CheckDib(std::span<const std::uint8_t> head, const StoredFrame& stored)
{
    const std::optional<DibHeader> header = ReadDibHeader(head);
    if (!header || stored.Size < header->BytesNeeded() || !SidesAgree(stored, header->Width, header->Height))
        return std::nullopt;
    FrameEntry entry;
    entry.Width = header->Width;
    entry.Height = header->Height;
    entry.BitCount = header->BitCount;
    entry.Encoding = FrameEncoding::Dib;
    entry.Offset = stored.Offset;
    entry.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored.Size, header->BytesWithMask()));
    return entry;
}

} // namespace

std::optional<FrameEntry> CheckFrame(const ByteSource& source, const StoredFrame& stored)
{
    const std::uint64_t sourceSize = source.Size();
    if (stored.Size == 0 || stored.Offset > sourceSize || stored.Size > sourceSize - stored.Offset)
        return std::nullopt;
    std::array<std::uint8_t, std::max(DibHeaderBytes, iconformat::PngImageHeaderEnd)> headBuffer{};
    const std::span<std::uint8_t> head(headBuffer.data(), std::min<std::uint64_t>(headBuffer.size(), stored.Size));
    if (!source.Read(stored.Offset, head))
        return std::nullopt;
    return iconformat::HasPngSignature(head) ? CheckPng(head, stored) : CheckDib(head, stored);
}


std::optional<FrameEntry> DescribeFrame(const ByteSource& source, std::uint64_t offset, std::uint64_t size)
{
    if (size > MaxFrameBytes)
        return std::nullopt;
    StoredFrame stored{0, 0, offset, size};
    stored.AnySides = true;
    return CheckFrame(source, stored);
}

} // namespace iconread::detail
