/*
 * Converts 0xAARRGGBB pixels between straight and premultiplied alpha and blends one premultiplied
 * pixel over another, all in integer arithmetic. Premultiplying and blending share one rounded
 * multiply; the way back uses a fixed-point inverse. The vector functions apply the single-pixel
 * ones to each element.
 */
#include "iconconv/premultiplied.h"

#include <algorithm>

namespace iconconv {
namespace {

// Red and blue (or alpha and green, shifted down) times alpha / 255, two channels in one multiplication, rounded
// as Qt's BYTE_MUL rounds.
std::uint32_t TwoChannelsTimes(std::uint32_t channels, std::uint32_t alpha)
{
    std::uint32_t product = (channels & 0xff00ffU) * alpha;
    // A channel's sum is at most 65025 + 254 + 128 = 65407, so nothing carries into its neighbour.
    // For 200 at alpha 128: 25600 + 100 + 128, shifted by 8, gives 100.
    product = (product + ((product >> 8) & 0xff00ffU) + 0x800080U) >> 8;
    return product & 0xff00ffU;
}

std::uint32_t PixelTimes(std::uint32_t pixel, std::uint32_t alpha)
{
    return TwoChannelsTimes(pixel, alpha) | (TwoChannelsTimes(pixel >> 8, alpha) << 8);
}

} // namespace

std::uint32_t PremultipliedPixel(std::uint32_t straight)
{
    const std::uint32_t alpha = straight >> 24;
    // PixelTimes scales the alpha byte too, so the original alpha is put back.
    return (PixelTimes(straight, alpha) & 0x00ffffffU) | (alpha << 24);
}

std::uint32_t StraightPixel(std::uint32_t premultiplied)
{
    const std::uint32_t alpha = premultiplied >> 24;
    if (alpha == 255)
        return premultiplied;
    if (alpha == 0)
        return 0;
    const std::uint32_t inverse = (255U * 65536U + alpha / 2) / alpha;
    const auto channel = [&](int shift) {
        // Colour 100 at alpha 128: the inverse is 130560, giving 199. The minimum caps a colour
        // larger than its alpha.
        return std::min<std::uint32_t>(((premultiplied >> shift & 0xffU) * inverse + 0x8000U) >> 16, 255U) << shift;
    };
    return (alpha << 24) | channel(16) | channel(8) | channel(0);
}

std::vector<std::uint32_t> PremultipliedPixels(std::span<const std::uint32_t> straight)
{
    std::vector<std::uint32_t> pixels(straight.size());
    std::transform(straight.begin(), straight.end(), pixels.begin(), PremultipliedPixel);
    return pixels;
}

std::vector<std::uint32_t> StraightPixels(std::span<const std::uint32_t> premultiplied)
{
    std::vector<std::uint32_t> pixels(premultiplied.size());
    std::transform(premultiplied.begin(), premultiplied.end(), pixels.begin(), StraightPixel);
    return pixels;
}

std::uint32_t SourceOver(std::uint32_t source, std::uint32_t destination)
{
    const std::uint32_t alpha = source >> 24;
    if (alpha == 255)
        return source;
    if (source == 0)
        return destination;
    return source + PixelTimes(destination, 255 - alpha);
}

} // namespace iconconv
