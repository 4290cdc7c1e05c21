#include "iconread/icon_frames.h"

#include "iconread/frame_check.h"
#include "iconread/icon_group.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>

namespace iconread {
namespace {

constexpr std::size_t IconDirBytes = 6;
constexpr std::size_t IconDirEntryBytes = 16;
constexpr std::uint16_t IconType = 1;
constexpr std::uint16_t CursorType = 2;

int Side(const FrameEntry& Frame)
{
    return std::max(Frame.Width, Frame.Height);
}

} // namespace

namespace detail {

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& Source, std::vector<HotSpot>* HotSpots)
{
    std::array<std::uint8_t, IconDirBytes> head{};
    if (!Source.Read(0, head))
        return std::nullopt;
    const std::uint16_t type = detail::U16(head, 2);
    const std::uint16_t count = detail::U16(head, 4);
    if (detail::U16(head, 0) != 0 || (type != IconType && type != CursorType) || count == 0)
        return std::nullopt;
    // The whole declared directory has to be in the file, or the count is not to be believed.
    const std::uint64_t directoryEnd = IconDirBytes + std::uint64_t{IconDirEntryBytes} * count;
    if (directoryEnd > Source.Size())
        return std::nullopt;

    const std::size_t examined = std::min<std::size_t>(count, MaxDirectoryFrames);
    std::vector<std::uint8_t> entries(examined * IconDirEntryBytes);
    if (!Source.Read(IconDirBytes, entries))
        return std::nullopt;

    IconDirectory directory;
    directory.Cursor = type == CursorType;
    for (std::size_t i = 0; i < examined; ++i) {
        const std::span<const std::uint8_t> entry(entries.data() + i * IconDirEntryBytes, IconDirEntryBytes);
        detail::StoredFrame stored;
        stored.Width = entry[0];
        stored.Height = entry[1];
        stored.Size = detail::U32(entry, 8);
        stored.Offset = detail::U32(entry, 12);
        if (stored.Offset < directoryEnd)
            continue; // a frame inside the directory is no frame
        if (const std::optional<FrameEntry> frame = detail::CheckFrame(Source, stored)) {
            directory.Frames.push_back(*frame);
            if (HotSpots) // a cursor's entry holds its hot spot where an icon's holds planes and bit count
                HotSpots->push_back(HotSpot{detail::U16(entry, 4), detail::U16(entry, 6)});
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
