#pragma once
// Decodes an icon frame stored as PNG, with libpng (Debian's, well kept and fuzzed upstream), so that the readers'
// callers need no image library of their own: the thumbnailer runs on these readers alone. Only the frame's own
// bytes are given, so a frame cannot make the decoder read the rest of the file; its size is checked against
// MaxFrameSide from the header before a single pixel is allocated. Re-entrant, no state.

#include "iconread/frame_decoder.h"

#include <cstdint>
#include <optional>
#include <span>

namespace iconread {

// The picture with straight alpha, every PNG colour type and bit depth converted to 8 bits a channel (16-bit
// channels rounded, palettes and grey expanded, tRNS as alpha). Null when the bytes are not a whole PNG, or when
// it is larger than MaxFrameSide on a side.
std::optional<Picture> DecodePngFrame(std::span<const std::uint8_t> bytes);

} // namespace iconread
