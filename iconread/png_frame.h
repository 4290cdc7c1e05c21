#pragma once
// Decodes a PNG (an icon frame, a Mac icon's element, a launcher's picture) with libpng (Debian's, well kept and
// fuzzed upstream): the one PNG decoder of the program, so that every path gives the same pixels and the
// thumbnailer needs no image library of its own. Only the picture's own bytes are given, so a frame cannot make the
// decoder read the rest of the file. Re-entrant, no state.
//
// What a hostile PNG costs is what its pixels cost:
// - the sides are checked against maxSide from the header, before a single pixel is allocated;
// - ancillary chunks (text, colour profiles, and the rest) are skipped without being inflated; only the
//   transparency chunk (tRNS) is read, since it is part of the picture;
// - the image data is inflated only as far as its rows: what follows them (a stream of zeros behind a 1×1 picture,
//   the chunks after the data) is never read;
// - libpng's errors become the reason ("IHDR: CRC error"), and its warnings are dropped: nothing is printed.
// Colour is taken as stored (no gamma or profile conversion), as Pillow, ImageMagick and the desktop's loaders
// give it.

#include "iconformat/limits.h"
#include "iconread/frame_decoder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace iconread {

struct PngDecoding
{
    std::optional<Picture> Decoded; // null when the PNG cannot be decoded
    std::string Problem;            // why not, in libpng's words or ours; empty when decoded
};

// The picture with straight alpha, every PNG colour type and bit depth converted to 8 bits a channel (16-bit
// channels rounded, palettes and grey expanded, tRNS as alpha). Refused when the bytes are not a PNG whose rows are
// all there, or when it is larger than maxSide on a side.
PngDecoding DecodePng(std::span<const std::uint8_t> bytes, int maxSide);

// DecodePng within limits::MaxDecodedSide, the picture only.
std::optional<Picture> DecodePngFrame(std::span<const std::uint8_t> bytes);

} // namespace iconread
