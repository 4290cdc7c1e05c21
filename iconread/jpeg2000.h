#pragma once
// Decodes a JPEG 2000 picture (a JP2 file or a bare codestream), as Mac icons store their larger elements, with
// OpenJPEG (Debian's libopenjp2, the reference decoder, fuzzed upstream). Only the picture's own bytes are given.
// The header's sides and components are checked before any tile is decoded, so a hostile one costs at most what a
// maxSide × maxSide picture costs. OpenJPEG's messages are dropped. Re-entrant, no state.

#include "iconread/frame_decoder.h"

#include <cstdint>
#include <optional>
#include <span>

namespace iconread {

// True when the bytes start as a JP2 file (its signature box) or a JPEG 2000 codestream (SOC, SIZ).
bool IsJpeg2000(std::span<const std::uint8_t> bytes);

// The picture with straight alpha, 8 bits a channel: grey, grey and alpha, RGB or RGBA components of any precision
// up to 16 bits, scaled to 8. Null when the bytes do not decode, a component is subsampled or its precision
// unusual, or a side exceeds maxSide.
std::optional<Picture> DecodeJpeg2000(std::span<const std::uint8_t> bytes, int maxSide);

} // namespace iconread
