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

// The frame that `sideOrder` puts first (a key per side, smaller is better), then the deepest, then the largest in
// area; the first stored wins a full tie.
template <typename SideOrder>
std::optional<std::size_t> BestFrame(std::span<const FrameEntry> frames, const SideOrder& sideOrder)
{
    if (frames.empty())
        return std::nullopt;
    const auto better = [&](const FrameEntry& a, const FrameEntry& b) {
        const auto orderA = sideOrder(Side(a));
        const auto orderB = sideOrder(Side(b));
        if (orderA != orderB)
            return orderA < orderB;
        if (a.BitCount != b.BitCount)
            return a.BitCount > b.BitCount;
        return a.Width * a.Height > b.Width * b.Height;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (better(frames[i], frames[best]))
            best = i; // strictly better only
    }
    return best;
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
    // Exact first, then larger ones nearest first, then smaller ones largest first.
    return BestFrame(directory.Frames, [size](int frameSide) {
        if (frameSide == size)
            return std::tuple{0, 0};
        if (frameSide > size)
            return std::tuple{1, frameSide - size};
        return std::tuple{2, size - frameSide};
    });
}

std::optional<std::size_t> ChooseNearestFrame(std::span<const FrameEntry> frames, int size)
{
    // Nearest first; as near on either side, shrink rather than enlarge.
    return BestFrame(frames, [size](int frameSide) {
        return std::tuple{std::abs(std::int64_t{frameSide} - size), frameSide > size ? 0 : 1};
    });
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
