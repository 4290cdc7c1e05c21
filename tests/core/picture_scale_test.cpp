// The one scaler: shrinking averages by area with colours weighted by alpha, enlarging keeps a flat colour flat,
// and sizes that do not match are refused.
#include "iconconv/picture_scale.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// A picture of 2×2 blocks, each one colour: halved, each block becomes its own colour exactly.
TEST(PictureScale, HalvingAveragesEachBlockExactly)
{
    const std::uint32_t red = Argb(255, 200, 10, 10);
    const std::uint32_t blue = Argb(128, 0, 0, 240);
    const std::vector<std::uint32_t> blocks = {red, red, blue, blue, red, red, blue, blue};
    EXPECT_EQ(iconconv::ScaleArgb(blocks, 4, 2, 2, 1), (std::vector<std::uint32_t>{red, blue}));
}

// A transparent pixel's colour is no colour: a half-covered pixel keeps the opaque neighbour's colour at half alpha,
// where averaging straight colours would darken it toward the transparent black.
TEST(PictureScale, TransparentPixelsDoNotBleed)
{
    const std::vector<std::uint32_t> pixels = {Argb(255, 240, 120, 0), Argb(0, 0, 0, 0)};
    const std::vector<std::uint32_t> shrunk = iconconv::ScaleArgb(pixels, 2, 1, 1, 1);
    ASSERT_EQ(shrunk.size(), 1U);
    const std::uint32_t pixel = shrunk.front();
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 128, 1);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 240, 1);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 120, 1);
    EXPECT_EQ(pixel & 0xFF, 0U);
}

TEST(PictureScale, EnlargingKeepsAFlatColour)
{
    const std::uint32_t green = Argb(200, 10, 220, 30);
    const std::vector<std::uint32_t> pixels(9, green);
    EXPECT_EQ(iconconv::ScaleArgb(pixels, 3, 3, 7, 5), std::vector<std::uint32_t>(35, green));
}

TEST(PictureScale, RefusesSizesThatDoNotMatch)
{
    const std::vector<std::uint32_t> pixels(4, 0);
    for (const auto& [width, height, newWidth, newHeight] :
         {std::array{2, 3, 1, 1}, std::array{0, 4, 1, 1}, std::array{2, 2, 0, 1}, std::array{2, 2, 1, -1}})
        EXPECT_TRUE(iconconv::ScaleArgb(pixels, width, height, newWidth, newHeight).empty());
}

} // namespace
