#pragma once
// Animated cursors (.ani): a RIFF file of type ACON whose frames are whole icon or cursor files. Only the frame
// shown at the first step is looked for; it is then read by the icon-file reader like any icon file.
//
// The walk is bounded: at most limits::MaxAnimationChunks chunks at the top level and limits::MaxAnimationFrames frames
// inside the frame list, every chunk checked against its parent before it is read, so a hostile file costs a few small
// reads.

#include "iconformat/limits.h"
#include "iconread/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace iconread {

struct ByteRange
{
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
};

// Where the icon or cursor file of the first step lies: the sequence's first frame when the file has a sequence,
// else the first frame. Null when the bytes are not an animated cursor, its frames are not icon files (the header
// says raw bitmaps), or that frame is missing or lies outside the file.
std::optional<ByteRange> ReadAnimatedCursorFirstFrame(const ByteSource& source);

// A part of another source, seen as a source of its own (an animated cursor's frame); keeps that source alive.
class SubrangeSource final : public ByteSource
{
public:
    // `range` must lie inside `parent`; a range that does not is seen as empty.
    SubrangeSource(std::shared_ptr<const ByteSource> parent, ByteRange range);
    std::uint64_t Size() const override { return m_range.Size; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::shared_ptr<const ByteSource> m_parent;
    ByteRange m_range;
};

} // namespace iconread
