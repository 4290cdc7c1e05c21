#pragma once
// The frames of an icon: from an icon or cursor file, or from the first icon group of a Windows program.
//
// Reading is in two steps so that only what is needed is read: the directory (a few bytes per frame, each frame
// described by its own header), then the bytes of the one frame chosen for the size asked for. Every offset and
// size is checked against the source. The directories are those of the group listing (groups.h): an icon file's
// one group and a program's icon group 0, so that Browse, the thumbnailer and the listing cannot disagree.
// All routines are re-entrant and keep no state.

#include "iconformat/limits.h"
#include "iconread/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace iconread {

enum class FrameEncoding { Dib, Png };

struct FrameEntry
{
    int Width = 0;        // pixels, from the frame's own header (a PNG's IHDR, a DIB's width and half its height)
    int Height = 0;
    int BitCount = 0;     // bits per pixel of the colour image; 32 for PNG frames
    FrameEncoding Encoding = FrameEncoding::Dib;
    std::uint64_t Offset = 0; // where the frame's bytes start in the source
    std::uint32_t Size = 0;   // how many bytes it has; Offset + Size lies inside the source
};

struct IconDirectory
{
    bool Cursor = false;             // a cursor file (type 2) rather than an icon
    std::vector<FrameEntry> Frames;  // in stored order; never empty in a returned directory
};

// An icon (type 1) or cursor (type 2) file by content, whatever its name: the present frames of its one group.
// Null when the bytes are not one or no frame can be read.
std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& source);

// A Windows program or library by content: PE32 or PE32+ behind an MZ stub, or a 16-bit NE executable. The frames
// of its first icon group, as the desktop's icon index 0 picks it: the first RT_GROUP_ICON entry in resource
// directory order (named entries before numbered ones, each sorted), its first language; the frames are that
// group's RT_ICON resources: the present frames of ListGroups' icon group 0. Null when the bytes are not a
// program, it has no icon group, or none of its frames can be read.
std::optional<IconDirectory> ReadProgramIconDirectory(const ByteSource& source);

// The frame to draw at `size` × `size` pixels, as a large icon is chosen: the `size` frame of the greatest colour
// depth; else the nearest larger size (to be scaled down); else the largest smaller one (to be scaled up).
// A frame's size is its longer side, max(Width, Height), since a frame that is not square is drawn fitted into the
// square. Ties at the same size and depth go to the larger area (a square over a strip), then to the first
// stored. Icons and cursors alike. Index into directory.Frames; null only for an empty directory.
std::optional<std::size_t> ChooseFrame(std::span<const FrameEntry> frames, int size);
inline std::optional<std::size_t> ChooseFrame(const IconDirectory& directory, int size)
{
    return ChooseFrame(std::span<const FrameEntry>(directory.Frames), size);
}

// ChooseFrame among pictures known by their sizes alone (an X cursor's images, each of full colour), so that every
// kind of file picks its picture alike. Index into `sizes`, given as (width, height).
std::optional<std::size_t> ChoosePictureSize(std::span<const std::pair<int, int>> sizes, int size);

// The frame the desktop picks for an icon of `size` × `size` pixels when it hands one out at a requested size (a
// thumbnail, `--format png --size N`, one group's frame at a size): the nearest size, measured as
// |max(Width, Height) − size|; at equal distance the larger frame, since shrinking looks better than enlarging;
// then the greatest colour depth; then the larger area, then the first stored. Unlike ChooseFrame, a much larger
// frame does not beat a slightly smaller one (512 asked of 16, 32 and 256 gives 256; 48 asked of 16 and 256 gives
// 16). Index into `frames`; null only when `frames` is empty.
std::optional<std::size_t> ChooseNearestFrame(std::span<const FrameEntry> frames, int size);
inline std::optional<std::size_t> ChooseNearestFrame(const IconDirectory& directory, int size)
{
    return ChooseNearestFrame(std::span<const FrameEntry>(directory.Frames), size);
}

// The first frame that decodes, taken as ChooseFrame picks them for `size`: the frame it picks is decoded, and
// one that does not decode is passed over and the pick made again among the frames not yet tried, at most
// limits::MaxFrameAttempts times, so that a file made of undecodable frames is not decoded whole. `decode(index)`
// is given an index into `frames` and returns an optional decoding, null for a frame that does not decode. Every
// path that draws a file's frames tries them this way.
template <typename Decode>
auto FirstDecodedFrame(std::span<const FrameEntry> frames, int size, Decode&& decode) -> decltype(decode(std::size_t{}))
{
    std::vector<FrameEntry> remaining(frames.begin(), frames.end());
    std::vector<std::size_t> indexes(frames.size());
    for (std::size_t i = 0; i < indexes.size(); ++i)
        indexes[i] = i;
    for (int attempt = 0; attempt < limits::MaxFrameAttempts && !remaining.empty(); ++attempt) {
        const std::optional<std::size_t> chosen = ChooseFrame(std::span<const FrameEntry>(remaining), size);
        if (!chosen || *chosen >= remaining.size())
            break;
        if (auto decoded = decode(indexes[*chosen]))
            return decoded;
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*chosen));
        indexes.erase(indexes.begin() + static_cast<std::ptrdiff_t>(*chosen));
    }
    return {};
}

// The bytes of one frame (entry.Size of them); null when the read fails or the entry is empty or larger than
// limits::MaxFrameBytes.
std::optional<std::vector<std::uint8_t>> ReadFrameBytes(const ByteSource& source, const FrameEntry& entry);

} // namespace iconread
