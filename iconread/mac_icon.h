#pragma once
// Mac icons (.icns): a list of typed elements, each one picture of a size: PNG (decoded by the layer above, as an
// icon file's PNG frames are), 24-bit RGB compressed by runs with an 8-bit mask element beside it (is32, il32, ih32,
// it32), ARGB compressed by runs (ic04, ic05), or JPEG 2000 (where the larger types hold no PNG; jpeg2000.h).
//
// The element list is walked once, at most limits::MaxMacIconElements elements, each checked against the file; only the
// element chosen is read whole, at most limits::MaxFrameBytes.

#include "iconformat/limits.h"
#include "iconread/animated_cursor.h"
#include "iconread/byte_source.h"
#include "iconread/frame_decoder.h"
#include "iconread/icon_frames.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

namespace iconread {

enum class MacIconEncoding { Png, RgbRuns, ArgbRuns, Jpeg2000 };

struct MacIconImage
{
    std::array<char, 4> Type = {};
    int Width = 0; // a PNG's from its IHDR, the others' from their type (a JPEG 2000 picture must have them)
    int Height = 0;
    MacIconEncoding Encoding = MacIconEncoding::Png;
    ByteRange Data;                // the element's bytes after its 8-byte header
    std::optional<ByteRange> Mask; // RgbRuns: the mask element of the same size, when the file has one
};

// The pictures of a Mac icon by content ("icns"), in stored order; null when the bytes are not one or hold no
// picture that can be read here.
std::optional<std::vector<MacIconImage>> ReadMacIconDirectory(const ByteSource& source);

// A run-compressed or JPEG 2000 picture (RgbRuns without a mask is opaque); null for a PNG element or bytes that do
// not decode to exactly the picture's size.
std::optional<Picture> DecodeMacIconImage(const ByteSource& source, const MacIconImage& image);

// One element decoded at its own size, whatever its encoding (a PNG by libpng, JPEG 2000, packed runs); null when
// it does not decode to exactly the element's size, with the reason in `problem` when given.
std::optional<Picture> DecodeMacIconElement(const ByteSource& source, const MacIconImage& image,
                                            std::string* problem = nullptr);

// The elements as frames for the choice of one (iconread::ChooseFrame, FirstDecodedFrame), in the same order: every
// element counts as 32 bits, since the packed ones carry 24 bits of colour and a mask and PNGs carry alpha.
std::vector<FrameEntry> MacIconFrameEntries(std::span<const MacIconImage> images);

} // namespace iconread
