#pragma once
// What a frame is, from its own header (a DIB's BITMAPINFOHEADER or a PNG's IHDR), whatever a directory entry says
// of it: every group reader describes its frames this way, so that an icon file, a program's group and the frames
// Browse draws agree. A directory entry's sides and size are hints; the frame's header is the truth.

#include "iconformat/limits.h"
#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"

#include <cstdint>
#include <optional>
#include <string>

namespace iconread::detail {

// The frame stored at `offset`, `size` bytes, as its own header describes it. Null when the bytes are neither a
// PNG nor a DIB that DecodeDibFrame can draw, are shorter than the header accounts for, lie outside the source or
// exceed limits::MaxFrameBytes. A DIB's Size is cut down to the bytes its header accounts for: an entry that claims
// more (padding, an NE file's alignment, a tool that counted a cursor's hot spot) does not make a read take the tail.
std::optional<FrameEntry> DescribeFrame(const ByteSource& source, std::uint64_t offset, std::uint64_t size);

// "entry says 64×32, frame is 64×64" when a directory entry's sides (0 standing for 256 or more) disagree with the
// frame's own; empty when they agree.
std::string SidesMend(int entryWidth, int entryHeight, const FrameEntry& frame);

} // namespace iconread::detail
