#include "iconread/icon_frames.h"

#include "iconformat/icon_directory.h"
#include "iconread/frame_check.h"
#include "iconread/icon_group.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>

namespace iconread {
namespace {

using iconformat::IconDirEntrySize;
using iconformat::IconDirSize;

int Side(const FrameEntry& Frame)
{
    return std::max(Frame.Width, Frame.Height);
}

} // namespace

namespace detail {

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& Source, std::vector<HotSpot>* HotSpots)
{
    std::array<std::uint8_t, IconDirSize> head{};
    if (!Source.Read(0, head))
        return std::nullopt;
    const iconformat::ICONDIR header = *iconformat::ReadIconDir(head);
    const std::uint16_t type = header.idType;
    const std::uint16_t count = header.idCount;
    if (header.idReserved != 0 || (type != iconformat::IconResourceType && type != iconformat::CursorResourceType) ||
        count == 0)
        return std::nullopt;
    // The whole declared directory has to be in the file, or the count is not to be believed.
    const std::uint64_t directoryEnd = IconDirSize + std::uint64_t{IconDirEntrySize} * count;
    if (directoryEnd > Source.Size())
        return std::nullopt;

    const std::size_t examined = std::min<std::size_t>(count, MaxDirectoryFrames);
    std::vector<std::uint8_t> entries(examined * IconDirEntrySize);
    if (!Source.Read(IconDirSize, entries))
        return std::nullopt;

    IconDirectory directory;
    directory.Cursor = type == iconformat::CursorResourceType;
    for (std::size_t i = 0; i < examined; ++i) {
        const iconformat::ICONDIRENTRY entry =
            *iconformat::ReadIconDirEntry(std::span(entries).subspan(i * IconDirEntrySize, IconDirEntrySize));
        detail::StoredFrame stored;
        stored.Width = entry.bWidth;
        stored.Height = entry.bHeight;
        stored.Size = entry.dwBytesInRes;
        stored.Offset = entry.dwImageOffset;
        if (stored.Offset < directoryEnd)
            continue; // a frame inside the directory is no frame
        if (const std::optional<FrameEntry> frame = detail::CheckFrame(Source, stored)) {
            directory.Frames.push_back(*frame);
            if (HotSpots) // a cursor's entry holds its hot spot where an icon's holds planes and bit count
                HotSpots->push_back(HotSpot{entry.wPlanes, entry.wBitCount});
        }
    }
    if (directory.Frames.empty())
        return std::nullopt;
    return directory;
}

} // namespace detail

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& Source)
{
    return detail::ReadIconFileDirectory(Source, nullptr);
}

std::optional<std::size_t> ChooseFrame(const IconDirectory& Directory, int Size)
{
    const std::vector<FrameEntry>& frames = Directory.Frames;
    if (frames.empty())
        return std::nullopt;
    // Rank of a frame's side: exact first, then larger ones nearest first, then smaller ones largest first.
    const auto sideRank = [Size](int FrameSide) {
        if (FrameSide == Size)
            return std::tuple{0, 0};
        if (FrameSide > Size)
            return std::tuple{1, FrameSide - Size};
        return std::tuple{2, Size - FrameSide};
    };
    const auto better = [&](const FrameEntry& A, const FrameEntry& B) {
        const auto rankA = sideRank(Side(A));
        const auto rankB = sideRank(Side(B));
        if (rankA != rankB)
            return rankA < rankB;
        if (A.BitCount != B.BitCount)
            return A.BitCount > B.BitCount;
        return A.Width * A.Height > B.Width * B.Height;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (better(frames[i], frames[best]))
            best = i; // strictly better only: the first stored wins a full tie
    }
    return best;
}

std::optional<std::size_t> ChooseNearestFrame(std::span<const FrameEntry> Frames, int Size)
{
    if (Frames.empty())
        return std::nullopt;
    const auto distance = [Size](const FrameEntry& Frame) {
        return std::abs(std::int64_t{Side(Frame)} - Size);
    };
    const auto better = [&](const FrameEntry& A, const FrameEntry& B) {
        const std::int64_t distanceA = distance(A);
        const std::int64_t distanceB = distance(B);
        if (distanceA != distanceB)
            return distanceA < distanceB;
        if (Side(A) != Side(B))
            return Side(A) > Side(B); // as near on either side: shrink rather than enlarge
        if (A.BitCount != B.BitCount)
            return A.BitCount > B.BitCount;
        return A.Width * A.Height > B.Width * B.Height;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < Frames.size(); ++i) {
        if (better(Frames[i], Frames[best]))
            best = i; // strictly better only: the first stored wins a full tie
    }
    return best;
}

std::optional<std::vector<std::uint8_t>> ReadFrameBytes(const ByteSource& Source, const FrameEntry& Entry)
{
    if (Entry.Size == 0 || Entry.Size > MaxFrameBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(Entry.Size);
    if (!Source.Read(Entry.Offset, bytes))
        return std::nullopt;
    return bytes;
}

} // namespace iconread
