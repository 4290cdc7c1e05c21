/*
 * Chooses an icon's own frame for a thumbnail and scales a picture to fit a square; the two
 * functions share no state.
 */
#include "cli/thumbnail_picture.h"

#include "iconconv/picture_scale.h"
#include "iconread/own_frames.h"

#include <algorithm>
#include <cmath>

namespace cli {

std::optional<iconread::Picture> OwnIconFrame(const std::shared_ptr<const iconread::ByteSource>& source, int side)
{
    const std::optional<iconread::OwnFrames> frames = iconread::ReadOwnFrames(source);
    // The smallest frame at least as large as the thumbnail, shrunk: a smaller frame enlarged looks worse.
    return frames ? iconread::FirstDecodedOwnFrame(*frames, side) : std::nullopt;
}

iconread::Picture FitWithin(const iconread::Picture& source, int side, double maxEnlargement)
{
    // The tightest limit wins: 64 × 32 at side 16 with maxEnlargement 2 gives min(0.25, 0.5, 2) =
    // 0.25, so 16 × 8.
    const double scale =
        std::min({static_cast<double>(side) / source.Width, static_cast<double>(side) / source.Height, maxEnlargement});
    // Rounding could leave nothing of a thin picture: 256 × 1 at side 16 has a scaled height of
    // 0.0625, which becomes 1, not 0.
    const int width = std::max(1, static_cast<int>(std::lround(source.Width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(source.Height * scale)));
    if (width == source.Width && height == source.Height)
        return source;
    iconread::Picture out;
    out.Width = width;
    out.Height = height;
    out.Pixels = iconconv::ScaleArgb(source.Pixels, source.Width, source.Height, width, height);
    return out;
}

} // namespace cli
