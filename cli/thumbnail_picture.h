#pragma once
// The picture of a thumbnail, in plain C++ on the icon readers: no Qt, so that the thumbnailer loads
// little more than the C library (a file manager starts one process per file).

#include "iconread/byte_source.h"
#include "iconread/frame_decoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

// The frame of the icon that `source` carries itself, recognised by content (an icon or cursor file, a Windows
// program's or library's first icon group, an animated cursor's first step, a Mac icon's pictures), that the desktop
// takes for a thumbnail of `side`: the smallest frame at least that large, to be shrunk, else the largest
// (iconread::ChooseFrame). A frame that does not decode (DIB through the icon readers, PNG
// through libpng) is passed over and the choice made again among the others, a few times at most. Null when the
// source carries no such icon or none of the frames tried decodes.
std::optional<iconread::Picture> OwnIconFrame(const std::shared_ptr<const iconread::ByteSource>& source, int side);

// The picture scaled to fit within side × side, keeping its proportions and without a margin, but never to more
// than `maxEnlargement` times its own size: a 16-pixel frame asked for at 256 with 2 gives 32, which the file
// manager centres. Scaled by the one scaler (iconconv/picture_scale.h). Unchanged when that is its own size. `side`
// is at least 1.
iconread::Picture FitWithin(const iconread::Picture& source, int side, double maxEnlargement);

} // namespace cli
