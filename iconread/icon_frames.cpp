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

int Side(const FrameEntry& frame)
{
    return std::max(frame.Width, frame.Height);
}

} // namespace

namespace detail {

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& source, std::vector<HotSpot>* hotSpots)
{
    std::array<std::uint8_t, IconDirSize> head{};
    if (!source.Read(0, head))
        return std::nullopt;
    const iconformat::ICONDIR header = *iconformat::ReadIconDir(head);
    const std::uint16_t type = header.idType;
    const std::uint16_t count = header.idCount;
    if (header.idReserved != 0 || (type != iconformat::IconResourceType && type != iconformat::CursorResourceType) ||
        count == 0)
        return std::nullopt;
    // The whole declared directory has to be in the file, or the count is not to be believed.
    const std::uint64_t directoryEnd = IconDirSize + std::uint64_t{IconDirEntrySize} * count;
    if (directoryEnd > source.Size())
        return std::nullopt;

    const std::size_t examined = std::min<std::size_t>(count, MaxDirectoryFrames);
    std::vector<std::uint8_t> entries(examined * IconDirEntrySize);
    if (!source.Read(IconDirSize, entries))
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
        if (const std::optional<FrameEntry> frame = detail::CheckFrame(source, stored)) {
            directory.Frames.push_back(*frame);
            if (hotSpots) // a cursor's entry holds its hot spot where an icon's holds planes and bit count
                hotSpots->push_back(HotSpot{entry.wPlanes, entry.wBitCount});
        }
    }
    if (directory.Frames.empty())
        return std::nullopt;
    return directory;
}

} // namespace detail

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& source)
{
    return detail::ReadIconFileDirectory(source, nullptr);
}

std::optional<std::size_t> ChooseFrame(const IconDirectory& directory, int size)
{
    const std::vector<FrameEntry>& frames = directory.Frames;
    if (frames.empty())
        return std::nullopt;
    // Rank of a frame's side: exact first, then larger ones nearest first, then smaller ones largest first.
    const auto sideRank = [size](int frameSide) {
        if (frameSide == size)
            return std::tuple{0, 0};
        if (frameSide > size)
            return std::tuple{1, frameSide - size};
        return std::tuple{2, size - frameSide};
    };
    const auto better = [&](const FrameEntry& a, const FrameEntry& b) {
        const auto rankA = sideRank(Side(a));
        const auto rankB = sideRank(Side(b));
        if (rankA != rankB)
            return rankA < rankB;
        if (a.BitCount != b.BitCount)
            return a.BitCount > b.BitCount;
        return a.Width * a.Height > b.Width * b.Height;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (better(frames[i], frames[best]))
            best = i; // strictly better only: the first stored wins a full tie
    }
    return best;
}

std::optional<std::size_t> ChooseNearestFrame(std::span<const FrameEntry> frames, int size)
{
    if (frames.empty())
        return std::nullopt;
    const auto distance = [size](const FrameEntry& frame) {
        return std::abs(std::int64_t{Side(frame)} - size);
    };
    const auto better = [&](const FrameEntry& a, const FrameEntry& b) {
        const std::int64_t distanceA = distance(a);
        const std::int64_t distanceB = distance(b);
        if (distanceA != distanceB)
            return distanceA < distanceB;
        if (Side(a) != Side(b))
            return Side(a) > Side(b); // as near on either side: shrink rather than enlarge
        if (a.BitCount != b.BitCount)
            return a.BitCount > b.BitCount;
        return a.Width * a.Height > b.Width * b.Height;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (better(frames[i], frames[best]))
            best = i; // strictly better only: the first stored wins a full tie
    }
    return best;
}

std::optional<std::vector<std::uint8_t>> ReadFrameBytes(const ByteSource& source, const FrameEntry& entry)
{
    if (entry.Size == 0 || entry.Size > MaxFrameBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(entry.Size);
    if (!source.Read(entry.Offset, bytes))
        return std::nullopt;
    return bytes;
}

} // namespace iconread
