#include "iconread/frame_check.h"

#include "iconread/dib_header.h"
#include "iconread/frame_decoder.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>

namespace iconread::detail {
namespace {

// Signature, then the IHDR chunk's length, type, width and height.
constexpr std::size_t PngHeaderBytes = 8 + 4 + 4 + 4 + 4;
// The signature and a whole IHDR chunk (13 bytes of data and a CRC): no PNG is shorter.
constexpr std::uint64_t SmallestPng = 8 + 12 + 13;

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
    static constexpr std::array<std::uint8_t, 8> Ihdr{0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (Head.size() < PngHeaderBytes || Stored.Size < SmallestPng || Stored.Size > MaxFrameBytes)
        return std::nullopt;
    if (!std::equal(Ihdr.begin(), Ihdr.end(), Head.begin() + 8))
        return std::nullopt;
    const std::uint32_t width = U32BigEndian(Head, 16);
    const std::uint32_t height = U32BigEndian(Head, 20);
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
    std::array<std::uint8_t, std::max(DibHeaderBytes, PngHeaderBytes)> headBuffer{};
    const std::span<std::uint8_t> head(headBuffer.data(), std::min<std::uint64_t>(headBuffer.size(), Stored.Size));
    if (!Source.Read(Stored.Offset, head))
        return std::nullopt;
    return IsPng(head) ? CheckPng(head, Stored) : CheckDib(head, Stored);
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
