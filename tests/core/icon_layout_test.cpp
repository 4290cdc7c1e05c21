/*
 * Turns test pictures, each given by a colour function, into 8-bit icon bytes and checks where
 * headers, palette, colour indices and mask land. Convert() draws the picture into a capture and
 * converts that; the tests then ask the same colour function what a pixel should be. Expected
 * colours first go through the capture's 5-bit precision, because the key colour is matched after
 * that loss. A keyed pixel must come out transparent and black, any other pixel opaque.
 */
#include "test_support.h"

#include "iconconv/icon_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace iconconv {
namespace {

using test::Black;
using test::OwnedSurface;
using test::Picture;

// Directory, entry and image header: the same in every file, byte for byte.
constexpr std::array<std::uint8_t, 62> ConstantBytes = {
    0, 0, 1, 0, 1, 0,                               // ICONDIR: reserved, type 1, count 1
    32, 32, 0, 0, 0, 0, 0, 0, 0xA8, 0x08, 0, 0, 22, 0, 0, 0, // ICONDIRENTRY: 32, 32, 0 colours, planes 0, bits 0, 2216, 22
    40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 1, 0, 8, 0, // biSize 40, width 32, height 64, 1 plane, 8 bits
    0, 0, 0, 0, 0x80, 0x04, 0, 0,                     // BI_RGB, biSizeImage 1152
    0, 0, 0, 0, 0, 0, 0, 0,                           // pels per metre
    0, 1, 0, 0, 0, 0, 0, 0};                          // 256 colours used, all important

IconFileBytes Convert(const Picture& Colours)
{
    const OwnedSurface Capture = test::MakeCapture(Colours);
    return ConvertIconToBytes(Capture.dc(), IconSaveSettings{8, PreviewBackColour});
}

COLORREF AllKey(std::int32_t, std::int32_t) { return PreviewBackColour; }
// Blue stays at 40, far from the key's 197, so no pixel can match, whatever red and green are.
// Blocks of 4 by 4 pixels share a colour: x 31 gives 31 / 4 * 32 = 224, and the 64 colours in all
// fit the palette.
COLORREF NoKey(std::int32_t X, std::int32_t Y)
{
    return RGB(static_cast<std::uint8_t>(X / 4 * 32), static_cast<std::uint8_t>(Y / 4 * 32), 40);
}
// 1024 colours: more than a palette holds.
COLORREF ManyColours(std::int32_t X, std::int32_t Y)
{
    // The corner is a checkerboard of key and black, so both special colours must survive a
    // palette that is too small. The other 1008 pixels differ in red or green, in steps of 8 that
    // 5 bits still tell apart.
    if (X < 4 && Y < 4)
        return (X + Y) % 2 ? PreviewBackColour : Black;
    return RGB(static_cast<std::uint8_t>(X * 8), static_cast<std::uint8_t>(Y * 8), static_cast<std::uint8_t>(X ^ Y) * 8);
}
// Black is also what keyed pixels are stored as, so here only the mask can show that the picture
// is opaque.
COLORREF AllBlack(std::int32_t, std::int32_t) { return Black; }

struct PictureCase
{
    const char* Name;
    COLORREF (*Colours)(std::int32_t, std::int32_t);
};

class LayoutTest : public ::testing::TestWithParam<PictureCase>
{};

TEST_P(LayoutTest, FileIsWholeWithConstantHeadersAndMatchesThePicture)
{
    const IconFileBytes File = Convert(GetParam().Colours);
    EXPECT_EQ(File.size(), 2238U);
    EXPECT_TRUE(std::equal(ConstantBytes.begin(), ConstantBytes.end(), File.begin()));
    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        for (std::int32_t X = 0; X < IconSide; ++X) {
            const COLORREF Original = GetParam().Colours(X, Y);
            const bool Key = test::IsKeyAtCapturePrecision(Original);
            const test::IconPixel Pixel = test::PixelOfIcon(File, X, Y);
            ASSERT_EQ(Pixel.Transparent, Key) << X << "," << Y;
            // Black under a set mask bit leaves the screen as it is when the icon is drawn, since
            // the colour image is XORed onto it.
            ASSERT_EQ(Pixel.Colour, Key ? Black : test::AtCapturePrecision(Original)) << X << "," << Y;
        }
    }
    // A palette entry is blue, green, red and a reserved byte, so the walk starts at the fourth
    // byte and steps by 4.
    for (std::size_t Entry = PaletteOffset + 3; Entry < ColourBitsOffset; Entry += 4)
        ASSERT_EQ(File[Entry], 0) << "rgbReserved at " << Entry;
    EXPECT_EQ(CountLiveObjects(), LiveObjects{});
}

INSTANTIATE_TEST_SUITE_P(Layout, LayoutTest,
                         ::testing::Values(PictureCase{"Sample", test::SamplePicture}, PictureCase{"AllKey", AllKey},
                                           PictureCase{"NoKey", NoKey}, PictureCase{"AllBlack", AllBlack}),
                         [](const ::testing::TestParamInfo<PictureCase>& Info) { return std::string(Info.param.Name); });

TEST(LayoutEdges, AllKeyGivesFullMaskAndBlackIndices)
{
    const IconFileBytes File = Convert(AllKey);
    EXPECT_TRUE(std::all_of(File.begin() + MaskBitsOffset, File.end(), [](std::uint8_t B) { return B == 0xFF; }));
    for (std::size_t I = ColourBitsOffset; I < MaskBitsOffset; ++I) {
        const std::size_t Entry = PaletteOffset + 4U * File[I];
        ASSERT_EQ(File[Entry] | File[Entry + 1] | File[Entry + 2], 0) << I;
    }
}

TEST(LayoutEdges, PictureWithMoreColoursThanThePaletteKeepsMaskAndBlack)
{
    const IconFileBytes File = Convert(ManyColours);
    EXPECT_TRUE(std::equal(ConstantBytes.begin(), ConstantBytes.end(), File.begin()));
    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        for (std::int32_t X = 0; X < IconSide; ++X) {
            const COLORREF Original = ManyColours(X, Y);
            const bool Key = test::IsKeyAtCapturePrecision(Original);
            const test::IconPixel Pixel = test::PixelOfIcon(File, X, Y);
            ASSERT_EQ(Pixel.Transparent, Key) << X << "," << Y;
            if (Key || Original == Black) {
                ASSERT_EQ(Pixel.Colour, Black) << X << "," << Y;
                continue;
            }
            const COLORREF Expected = test::AtCapturePrecision(Original);
            // The palette cannot hold all these colours, so a near one will do: 24 is about three
            // steps of a 5-bit channel. EXPECT lets the loop go on and report further pixels that
            // are too far off.
            EXPECT_NEAR(GetRValue(Pixel.Colour), GetRValue(Expected), 24) << X << "," << Y;
            EXPECT_NEAR(GetGValue(Pixel.Colour), GetGValue(Expected), 24) << X << "," << Y;
            EXPECT_NEAR(GetBValue(Pixel.Colour), GetBValue(Expected), 24) << X << "," << Y;
        }
    }
}

TEST(LayoutEdges, NoKeyGivesEmptyMask)
{
    const IconFileBytes File = Convert(NoKey);
    EXPECT_TRUE(std::all_of(File.begin() + MaskBitsOffset, File.end(), [](std::uint8_t B) { return B == 0; }));
}

TEST(LayoutEdges, RowsAreStoredBottomUpWithTheLeftmostPixelInTheTopBit)
{
    const IconFileBytes File = Convert(test::SamplePicture);
    auto ColourAt = [&](std::size_t Offset) {
        const std::size_t Entry = PaletteOffset + 4U * File[Offset];
        return RGB(File[Entry + 2], File[Entry + 1], File[Entry]);
    };
    // Stored rows run upwards, 32 index bytes each, so the top row starts at 1086 + 31 * 32 =
    // 2078. Mask rows take 4 bytes, which puts the top one at 2110 + 31 * 4 = 2234; its first byte
    // 0x3F has the two highest bits clear for the opaque red and green.
    EXPECT_EQ(ColourAt(2078), test::Red);   // top-left
    EXPECT_EQ(ColourAt(1086), Black);       // bottom-left: background
    EXPECT_EQ(ColourAt(2078 + 31), test::Blue);
    EXPECT_EQ(ColourAt(1086 + 31), test::White);
    // Top row: red, green, 29 background pixels, blue.
    EXPECT_EQ((std::array{File[2234], File[2235], File[2236], File[2237]}), (std::array<std::uint8_t, 4>{0x3F, 0xFF, 0xFF, 0xFE}));
    // Bottom row: background but x 6 (opaque) and x 31 (white); x 5 is keyed at 5 bits.
    EXPECT_EQ((std::array{File[2110], File[2111], File[2112], File[2113]}), (std::array<std::uint8_t, 4>{0xFD, 0xFF, 0xFF, 0xFE}));
}

TEST(LayoutEdges, BlackPixelsOfTheIconStayOpaque)
{
    const IconFileBytes File = Convert(test::SamplePicture);
    for (std::int32_t X = 2; X <= 5; ++X) {
        const test::IconPixel Pixel = test::PixelOfIcon(File, X, 16);
        EXPECT_EQ(Pixel.Colour, Black);
        EXPECT_FALSE(Pixel.Transparent) << X;
    }
}

// The key is compared as the 16-bit capture stores it: 5 bits a channel.
struct NearKeyCase
{
    COLORREF Colour;
    bool Keyed;
};

class KeyPrecisionTest : public ::testing::TestWithParam<NearKeyCase>
{};

TEST_P(KeyPrecisionTest, PixelIsKeyedExactlyWhenStoredEqualToTheKey)
{
    const COLORREF Colour = GetParam().Colour;
    // One pixel on a red ground carries the colour, and its right-hand neighbour (4, 3) must stay
    // opaque, so a mask bit set one place too far is caught.
    const IconFileBytes File = Convert([Colour](std::int32_t X, std::int32_t Y) { return X == 3 && Y == 3 ? Colour : test::Red; });
    const test::IconPixel Pixel = test::PixelOfIcon(File, 3, 3);
    EXPECT_EQ(Pixel.Transparent, GetParam().Keyed);
    EXPECT_EQ(Pixel.Colour, GetParam().Keyed ? Black : test::AtCapturePrecision(Colour));
    EXPECT_FALSE(test::PixelOfIcon(File, 4, 3).Transparent);
}

// Channels 192 to 199 all store as 24 (value / 8), as does the key's 197, while 191 gives 23 and
// 200 gives 25. Three of the unkeyed cases leave the key in one channel alone, so a comparison
// that ignores that channel would fail.
INSTANTIATE_TEST_SUITE_P(Layout, KeyPrecisionTest,
                         ::testing::Values(NearKeyCase{PreviewBackColour, true}, NearKeyCase{RGB(199, 198, 196), true},
                                           NearKeyCase{RGB(192, 192, 192), true}, NearKeyCase{RGB(199, 199, 199), true},
                                           NearKeyCase{RGB(205, 197, 197), false}, NearKeyCase{RGB(197, 200, 197), false},
                                           NearKeyCase{RGB(197, 197, 191), false}, NearKeyCase{RGB(200, 200, 200), false}));

} // namespace
} // namespace iconconv
