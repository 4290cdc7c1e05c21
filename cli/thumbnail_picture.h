#pragma once
// The picture of a thumbnail, in plain C++ on the icon readers and libpng: no Qt, so that the thumbnailer loads
// little more than the C library (a file manager starts one process per file).

#include "iconread/byte_source.h"
#include "iconread/frame_decoder.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

// The frame of the icon that Source carries itself (an icon or cursor file, or a Windows program's or library's
// first icon group, recognised by content) that the desktop picks for Side: iconread::ChooseNearestFrame. A frame
// that does not decode (DIB through the icon readers, PNG through libpng) is passed over and the choice made again
// among the others, a few times at most. Null when Source carries no icon or none of the frames tried decodes.
std::optional<iconread::Picture> OwnIconFrame(const iconread::ByteSource& Source, int Side);

// The picture scaled to fit within Side × Side, keeping its proportions and without a margin, but never to more
// than MaxEnlargement times its own size: a 16-pixel frame asked for at 256 with 2 gives 32, which the file
// manager centres. Averaged over the pixels each one covers when shrinking, bilinear when enlarging, with colours
// weighted by their alpha. Unchanged when that is its own size. Side is at least 1.
iconread::Picture FitWithin(const iconread::Picture& Source, int Side, double MaxEnlargement);

// The picture as a PNG file's bytes (8-bit RGBA, straight alpha); empty if libpng fails.
std::vector<std::uint8_t> EncodePng(const iconread::Picture& Picture);

} // namespace cli
