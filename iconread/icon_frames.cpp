#include "iconread/icon_frames.h"

#include "iconformat/limits.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace iconread {
namespace {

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

std::optional<std::size_t> ChoosePictureSize(std::span<const std::pair<int, int>> sizes, int size)
{
    std::vector<FrameEntry> frames;
    frames.reserve(sizes.size());
    for (const auto& [width, height] : sizes)
        frames.push_back({width, height, 32, FrameEncoding::Png, 0, 0});
    return ChooseFrame(frames, size);
}

std::optional<std::size_t> ChooseFrame(std::span<const FrameEntry> frames, int size)
{
    // Exact first, then larger ones nearest first, then smaller ones largest first.
    return BestFrame(frames, [size](int frameSide) {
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
    if (entry.Size == 0 || entry.Size > limits::MaxFrameBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(entry.Size);
    if (!source.Read(entry.Offset, bytes))
        return std::nullopt;
    return bytes;
}

} // namespace iconread
