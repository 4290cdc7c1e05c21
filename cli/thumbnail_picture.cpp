#include "cli/thumbnail_picture.h"

#include "iconread/own_frames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cli {
namespace {



// How one output pixel along an axis is made: the source pixels from First on, each with its weight.
struct Tap
{
    int First = 0;
    std::vector<float> Weights;
};

// Shrinking: each output pixel averages the source pixels it covers, a partly covered one by its share.
std::vector<Tap> AreaTaps(int from, int to)
{
    const double step = static_cast<double>(from) / to;
    std::vector<Tap> taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min<double>(from, (i + 1) * step);
        Tap& tap = taps[static_cast<std::size_t>(i)];
        tap.First = static_cast<int>(begin);
        for (int source = tap.First; source < end; ++source) {
            const double covered = std::min<double>(source + 1, end) - std::max<double>(source, begin);
            tap.Weights.push_back(static_cast<float>(covered / step));
        }
    }
    return taps;
}

// Enlarging: each output pixel between the two source pixels nearest its centre, by distance.
std::vector<Tap> BilinearTaps(int from, int to)
{
    const double step = static_cast<double>(from) / to;
    std::vector<Tap> taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, static_cast<double>(from - 1));
        const int left = static_cast<int>(centre);
        const double right = centre - left;
        Tap& tap = taps[static_cast<std::size_t>(i)];
        tap.First = left;
        tap.Weights = {static_cast<float>(1.0 - right)};
        if (left + 1 < from)
            tap.Weights.push_back(static_cast<float>(right));
    }
    return taps;
}

std::vector<Tap> TapsFor(int from, int to)
{
    return to < from ? AreaTaps(from, to) : BilinearTaps(from, to);
}

using Premultiplied = std::array<float, 4>; // alpha, and red, green, blue already multiplied by it (0..255)

Premultiplied Premultiply(std::uint32_t pixel)
{
    const float alpha = static_cast<float>(pixel >> 24);
    const float scale = alpha / 255.0F;
    return {alpha, static_cast<float>((pixel >> 16) & 0xFF) * scale, static_cast<float>((pixel >> 8) & 0xFF) * scale,
            static_cast<float>(pixel & 0xFF) * scale};
}

std::uint32_t Straight(const Premultiplied& value)
{
    const auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    const std::uint32_t alpha = channel(value[0]);
    if (alpha == 0)
        return 0;
    const float unscale = 255.0F / value[0];
    return alpha << 24 | channel(value[1] * unscale) << 16 | channel(value[2] * unscale) << 8 |
           channel(value[3] * unscale);
}

} // namespace

std::optional<iconread::Picture> OwnIconFrame(const std::shared_ptr<const iconread::ByteSource>& source, int side)
{
    const std::optional<iconread::OwnFrames> frames = iconread::ReadOwnFrames(source);
    // The smallest frame at least as large as the thumbnail, shrunk: a smaller frame enlarged looks worse.
    return frames ? iconread::FirstDecodedOwnFrame(*frames, side) : std::nullopt;
}

iconread::Picture FitWithin(const iconread::Picture& source, int side, double maxEnlargement)
{
    const double scale =
        std::min({static_cast<double>(side) / source.Width, static_cast<double>(side) / source.Height, maxEnlargement});
    const int width = std::max(1, static_cast<int>(std::lround(source.Width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(source.Height * scale)));
    if (width == source.Width && height == source.Height)
        return source;
    const std::vector<Tap> across = TapsFor(source.Width, width);
    const std::vector<Tap> down = TapsFor(source.Height, height);

    // Rows first (each source row to the new width), then columns.
    std::vector<Premultiplied> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(source.Height));
    for (int y = 0; y < source.Height; ++y) {
        const std::uint32_t* in = &source.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(source.Width)];
        for (int x = 0; x < width; ++x) {
            const Tap& tap = across[static_cast<std::size_t>(x)];
            Premultiplied sum{};
            for (std::size_t k = 0; k < tap.Weights.size(); ++k) {
                const Premultiplied pixel = Premultiply(in[tap.First + static_cast<int>(k)]);
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += pixel[c] * tap.Weights[k];
            }
            rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = sum;
        }
    }
    iconread::Picture out;
    out.Width = width;
    out.Height = height;
    out.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const Tap& tap = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            Premultiplied sum{};
            for (std::size_t k = 0; k < tap.Weights.size(); ++k) {
                const Premultiplied& pixel =
                    rows[static_cast<std::size_t>(tap.First + static_cast<int>(k)) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += pixel[c] * tap.Weights[k];
            }
            out.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                Straight(sum);
        }
    }
    return out;
}

} // namespace cli
