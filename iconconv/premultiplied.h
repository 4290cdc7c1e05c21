#pragma once
// Pixels with premultiplied alpha, as the desktop draws an icon, in plain C++: the program with Qt and the command's
// light front draw with these same sums, so that both write the same bytes for the same frame. The rounding is
// Qt's (qPremultiply, qUnpremultiply, the SourceOver of its raster painter), which the window's own drawing keeps
// using.

#include <cstdint>
#include <span>
#include <vector>

namespace iconconv {

// 0xAARRGGBB with straight alpha made premultiplied: each colour times alpha / 255, rounded.
std::uint32_t PremultipliedPixel(std::uint32_t straight);

// Back to straight alpha: alpha 0 gives 0, alpha 255 the pixel unchanged, else each colour times 255 / alpha,
// rounded by a fixed-point inverse of alpha (Qt's scalar qUnpremultiply), so that
// PremultipliedPixel(StraightPixel(p)) == p. Qt's own conversion of an image takes a float reciprocal where the
// processor has one, whose rounding varies with the processor: everything the program writes goes through this.
std::uint32_t StraightPixel(std::uint32_t premultiplied);

std::vector<std::uint32_t> PremultipliedPixels(std::span<const std::uint32_t> straight);
std::vector<std::uint32_t> StraightPixels(std::span<const std::uint32_t> premultiplied);

// A premultiplied pixel drawn over another (SourceOver).
std::uint32_t SourceOver(std::uint32_t source, std::uint32_t destination);

} // namespace iconconv
