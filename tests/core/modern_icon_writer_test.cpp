// The modern multi-size icon: directory fields that agree with each frame, bottom-up rows, the mask from alpha,
// the PNG frame stored as it is, and frames that do not match their description refused.
#include "iconconv/modern_icon_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace iconconv {
namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& Bytes, std::size_t At)
{
    return std::uint32_t{Bytes.at(At)} | (std::uint32_t{Bytes.at(At + 1)} << 8) |
           (std::uint32_t{Bytes.at(At + 2)} << 16) | (std::uint32_t{Bytes.at(At + 3)} << 24);
}

std::uint16_t U16(const std::vector<std::uint8_t>& Bytes, std::size_t At)
{
    return static_cast<std::uint16_t>(Bytes.at(At) | (Bytes.at(At + 1) << 8));
}

// Side × Side pixels, blue = x, green = y, red 7, alpha 0 on the top row and in the left column, else 255.
std::vector<std::uint8_t> Gradient(std::int32_t Side)
{
    std::vector<std::uint8_t> Pixels;
    for (std::int32_t Y = 0; Y < Side; ++Y)
        for (std::int32_t X = 0; X < Side; ++X) {
            const bool Transparent = Y == 0 || X == 0;
            Pixels.insert(Pixels.end(), {static_cast<std::uint8_t>(X), static_cast<std::uint8_t>(Y), 7,
                                         static_cast<std::uint8_t>(Transparent ? 0 : 255)});
        }
    return Pixels;
}

// The smallest PNG header a frame needs: signature and IHDR for Side × Side, 8-bit RGBA; the rest is not read.
std::vector<std::uint8_t> PngHeader(std::uint32_t Side, std::uint8_t ColourType = 6)
{
    std::vector<std::uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t Value : {Side, Side})
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            Png.push_back(static_cast<std::uint8_t>(Value >> Shift));
    Png.insert(Png.end(), {8, ColourType, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
    return Png;
}

TEST(ModernIconWriter, DirectoryAgreesWithEveryFrame)
{
    const std::vector<std::uint8_t> Small = Gradient(16);
    const std::vector<std::uint8_t> Odd = Gradient(24);
    const std::vector<std::uint8_t> Png = PngHeader(256);
    const std::array<ModernIconFrame, 3> Frames = {{{16, Small, {}}, {24, Odd, {}}, {256, {}, Png}}};
    const std::vector<std::uint8_t> File = ModernIconBytes(Frames);

    EXPECT_EQ(U16(File, 0), 0);
    EXPECT_EQ(U16(File, 2), 1);
    ASSERT_EQ(U16(File, 4), 3);
    std::size_t Expected = 6 + 16 * 3;
    const std::array<std::int32_t, 3> Sides = {16, 24, 256};
    for (std::size_t I = 0; I < Sides.size(); ++I) {
        const std::size_t Entry = 6 + 16 * I;
        const std::uint8_t SideByte = Sides[I] == 256 ? 0 : static_cast<std::uint8_t>(Sides[I]);
        EXPECT_EQ(File[Entry], SideByte);
        EXPECT_EQ(File[Entry + 1], SideByte);
        EXPECT_EQ(File[Entry + 2], 0);     // no palette
        EXPECT_EQ(File[Entry + 3], 0);
        EXPECT_EQ(U16(File, Entry + 4), 1); // planes
        EXPECT_EQ(U16(File, Entry + 6), 32);
        EXPECT_EQ(U32(File, Entry + 12), Expected) << "frame " << I << " offset";
        const std::uint32_t Size = U32(File, Entry + 8);
        if (Sides[I] != 256) {
            const std::uint32_t MaskStride = (static_cast<std::uint32_t>(Sides[I]) + 31) / 32 * 4;
            const std::uint32_t Image = static_cast<std::uint32_t>(Sides[I] * Sides[I] * 4) + MaskStride * Sides[I];
            EXPECT_EQ(Size, 40 + Image);
            EXPECT_EQ(U32(File, Expected), 40U);                                   // biSize
            EXPECT_EQ(U32(File, Expected + 4), static_cast<std::uint32_t>(Sides[I])); // biWidth
            EXPECT_EQ(U32(File, Expected + 8), static_cast<std::uint32_t>(2 * Sides[I]));
            EXPECT_EQ(U16(File, Expected + 12), 1);
            EXPECT_EQ(U16(File, Expected + 14), 32);
            EXPECT_EQ(U32(File, Expected + 16), 0U); // BI_RGB
            EXPECT_EQ(U32(File, Expected + 20), Image);
        } else {
            EXPECT_EQ(Size, Png.size());
            EXPECT_TRUE(std::equal(Png.begin(), Png.end(), File.begin() + static_cast<std::ptrdiff_t>(Expected)));
        }
        Expected += Size;
    }
    EXPECT_EQ(File.size(), Expected);
}

TEST(ModernIconWriter, RowsBottomUpAndMaskWhereAlphaIsZero)
{
    constexpr std::int32_t Side = 24; // mask rows of 3 bytes padded to 4
    const std::vector<std::uint8_t> Pixels = Gradient(Side);
    const std::array<ModernIconFrame, 1> Frames = {{{Side, Pixels, {}}}};
    const std::vector<std::uint8_t> File = ModernIconBytes(Frames);
    const std::size_t Colour = 6 + 16 + 40;
    const std::size_t Mask = Colour + Side * Side * 4;

    // The first stored row is the bottom one (y = 23): pixel x there is blue x, green 23, red 7, opaque but x = 0.
    EXPECT_EQ(File[Colour + 4 * 5], 5);
    EXPECT_EQ(File[Colour + 4 * 5 + 1], Side - 1);
    EXPECT_EQ(File[Colour + 4 * 5 + 2], 7);
    EXPECT_EQ(File[Colour + 4 * 5 + 3], 255);
    EXPECT_EQ(File[Colour + 3], 0);
    // The last stored row is the top one, all transparent.
    EXPECT_EQ(File[Colour + (Side - 1) * Side * 4 + 4 * 5 + 3], 0);

    // Bottom mask row: only the left column is transparent; padding bits stay 0.
    EXPECT_EQ(std::vector<std::uint8_t>(File.begin() + Mask, File.begin() + Mask + 4),
              (std::vector<std::uint8_t>{0x80, 0, 0, 0}));
    // Top mask row: every pixel transparent, padding 0.
    const std::size_t Top = Mask + 4 * (Side - 1);
    EXPECT_EQ(std::vector<std::uint8_t>(File.begin() + Top, File.begin() + Top + 4),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(File.size(), Mask + 4 * Side);
}

TEST(ModernIconWriter, RefusesFramesThatDoNotMatchTheirDescription)
{
    const std::vector<std::uint8_t> Pixels = Gradient(16);
    const std::vector<std::uint8_t> Png = PngHeader(256);
    const std::vector<std::uint8_t> PalettePng = PngHeader(256, 3);
    const std::vector<std::uint8_t> WrongSizePng = PngHeader(128);
    const std::vector<std::uint8_t> NotPng(64, 0);
    const std::vector<ModernIconFrame> Refused = {
        {0, Pixels, {}},          // no side
        {257, Pixels, {}},        // too large for the directory
        {32, Pixels, {}},         // pixels for 16, side 32
        {16, {}, {}},             // nothing
        {16, Pixels, Png},        // both
        {256, {}, PalettePng},    // not RGBA: the directory would say 32 bits wrongly
        {256, {}, WrongSizePng},  // PNG of another size
        {256, {}, NotPng},        // not a PNG
    };
    for (const ModernIconFrame& Frame : Refused) {
        const std::array<ModernIconFrame, 1> Frames = {Frame};
        EXPECT_THROW(ModernIconBytes(Frames), std::invalid_argument) << "side " << Frame.Side;
    }
    EXPECT_THROW(ModernIconBytes({}), std::invalid_argument);
}

} // namespace
} // namespace iconconv
