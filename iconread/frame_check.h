#pragma once
// The check that every directory reader applies to each of its entries: the frame's own header (a DIB's
// BITMAPINFOHEADER or a PNG's IHDR) must agree with what the entry says, and its bytes must lie in the source.

#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"

#include <cstdint>
#include <optional>

namespace iconread::detail {

// A frame as a directory entry (ICONDIRENTRY, GRPICONDIRENTRY or a program's resource entry) describes it.
struct StoredFrame
{
    std::uint8_t Width = 0; // the entry's width byte: 0 stands for 256 or more
    std::uint8_t Height = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    bool AnySides = false; // the entry's sides say nothing: take the frame's own
};

// The entry as the frame's header describes it; null when the two disagree, the frame is empty or too large,
// lies outside the source, or is neither a DIB that DecodeDibFrame can draw nor a PNG. A DIB entry's Size is cut
// down to the bytes the frame's header accounts for, so that reading it never reads padding or a stray tail.
std::optional<FrameEntry> CheckFrame(const ByteSource& source, const StoredFrame& stored);

// A frame as its own header describes it, whatever an entry says of it: what a group lists and exports. Null when
// the bytes are neither a PNG nor a DIB that DecodeDibFrame can draw, are shorter than the header accounts for, lie
// outside the source or exceed MaxFrameBytes. As with CheckFrame, a DIB's Size is cut down to the bytes its header
// accounts for: an NE file pads each resource to its alignment, and the padding is no part of the frame.
std::optional<FrameEntry> DescribeFrame(const ByteSource& source, std::uint64_t offset, std::uint64_t size);

} // namespace iconread::detail
