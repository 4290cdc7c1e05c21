#include "iconread/frame_check.h"

#include "iconformat/png.h"
#include "iconread/dib_header.h"

#include <algorithm>
#include <array>

namespace iconread::detail {
namespace {

// An entry's size byte says 0 for 256, and for anything larger that a byte cannot hold.
bool EntryAgrees(std::uint8_t EntrySide, int FrameSide)
{
    return EntrySide == 0 ? FrameSide >= 256 : EntrySide == FrameSide;
}

bool SidesAgree(const StoredFrame& Stored, int Width, int Height)
{
    return Stored.AnySides || (EntryAgrees(Stored.Width, Width) && EntryAgrees(Stored.Height, Height));
}

std::optional<FrameEntry> CheckPng(std::span<const std::uint8_t> Head, const StoredFrame& Stored)
{
    if (Stored.Size < iconformat::SmallestPngSize || Stored.Size > MaxFrameBytes)
        return std::nullopt;
    const std::optional<iconformat::PngImageHeader> png = iconformat::ReadPngImageHeader(Head);
    if (!png)
        return std::nullopt;
    const std::uint32_t width = png->Width;
    const std::uint32_t height = png->Height;
    if (width < 1 || width > MaxFrameSide || height < 1 || height > MaxFrameSide)
        return std::nullopt;
    FrameEntry entry;
    entry.Width = static_cast<int>(width);
    entry.Height = static_cast<int>(height);
    if (!SidesAgree(Stored, entry.Width, entry.Height))
        return std::nullopt;
    entry.BitCount = 32;
    entry.Encoding = FrameEncoding::Png;
    entry.Offset = Stored.Offset;
    entry.Size = static_cast<std::uint32_t>(Stored.Size);
    return entry;
}

std::optional<FrameEntry> CheckDib(std::span<const std::uint8_t> Head, const StoredFrame& Stored)
{
    const std::optional<DibHeader> header = ReadDibHeader(Head);
    if (!header || Stored.Size < header->BytesNeeded() || !SidesAgree(Stored, header->Width, header->Height))
        return std::nullopt;
    FrameEntry entry;
    entry.Width = header->Width;
    entry.Height = header->Height;
    entry.BitCount = header->BitCount;
    entry.Encoding = FrameEncoding::Dib;
    entry.Offset = Stored.Offset;
    entry.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(Stored.Size, header->BytesWithMask()));
    return entry;
}

} // namespace

std::optional<FrameEntry> CheckFrame(const ByteSource& Source, const StoredFrame& Stored)
{
    const std::uint64_t sourceSize = Source.Size();
    if (Stored.Size == 0 || Stored.Offset > sourceSize || Stored.Size > sourceSize - Stored.Offset)
        return std::nullopt;
    std::array<std::uint8_t, std::max(DibHeaderBytes, iconformat::PngImageHeaderEnd)> headBuffer{};
    const std::span<std::uint8_t> head(headBuffer.data(), std::min<std::uint64_t>(headBuffer.size(), Stored.Size));
    if (!Source.Read(Stored.Offset, head))
        return std::nullopt;
    return iconformat::HasPngSignature(head) ? CheckPng(head, Stored) : CheckDib(head, Stored);
}


std::optional<FrameEntry> DescribeFrame(const ByteSource& Source, std::uint64_t Offset, std::uint64_t Size)
{
    if (Size > MaxFrameBytes)
        return std::nullopt;
    StoredFrame stored{0, 0, Offset, Size};
    stored.AnySides = true;
    return CheckFrame(Source, stored);
}

} // namespace iconread::detail
