/*
 * Checks the raster layer, whose calls carry the names of the Windows GDI ones, through its
 * handles: surfaces, bitmaps and brushes are made, drawn on and read back with GetPixel or as
 * stored bytes. A table of one-pixel transfers pins down the colour rules, and fixture tests cover
 * ownership, clipping, stored layouts, refusals and injected faults. At the end a slow
 * pixel-by-pixel model, built from AtDepth and CombineAtDepth, predicts BitBlt for random surfaces
 * of each pair of formats. The fixture also expects that no object is left alive after a test.
 */
#include "test_support.h"

#include "iconconv/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace iconconv {
namespace {

using test::Black;
using test::MakeDibSurface;
using test::MakeMonochromeSurface;
using test::OwnedSurface;
using test::White;

// The 4 × 4 size has to hold both pixels used by the transfer test, (1, 2) in the source and (3,
// 0) in the target.
OwnedSurface MakeSurface(std::uint16_t BitCount)
{
    return BitCount == 1 ? MakeMonochromeSurface(4, 4) : MakeDibSurface(BitCount, 4, 4);
}

// One pixel through BitBlt: source and target formats, the colours the rule looks at, and the result.
struct TransferCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char* Name;
    std::uint16_t SourceBits;
    std::uint16_t TargetBits;
    COLORREF SourcePixel;
    COLORREF SourceBk;   // source surface's background colour
    COLORREF TargetPixel; // before the transfer
    COLORREF TargetBk;
    COLORREF TargetText;
    std::uint32_t Rop;
    COLORREF Expected; // as GetPixel reads it back
};

class TransferTest : public ::testing::TestWithParam<TransferCase>
{};

// Paints one source pixel and one target pixel, sets the colours the conversion may consult, and
// copies a single pixel. The two positions differ in both coordinates, so swapped source and
// target offsets would pick up an unpainted pixel.
TEST_P(TransferTest, ConvertsThenCombines)
{
    const TransferCase& Case = GetParam();
    const OwnedSurface Source = MakeSurface(Case.SourceBits);
    const OwnedSurface Target = MakeSurface(Case.TargetBits);
    SetPixel(Source.dc(), 1, 2, Case.SourcePixel);
    SetPixel(Target.dc(), 3, 0, Case.TargetPixel);
    SetBkColor(Source.dc(), Case.SourceBk);
    SetBkColor(Target.dc(), Case.TargetBk);
    SetTextColor(Target.dc(), Case.TargetText);

    EXPECT_NE(BitBlt(Target.dc(), 3, 0, 1, 1, Source.dc(), 1, 2, Case.Rop), 0);
    EXPECT_EQ(GetPixel(Target.dc(), 3, 0), Case.Expected);
}

// The three channels differ, so a swap of red and blue would show in the result.
constexpr COLORREF Odd = RGB(10, 20, 30);
constexpr COLORREF Text = RGB(40, 50, 60);

// Expected values at 16 bits keep the top five bits of a channel and refill the low three from the
// top of those five. For 200 that is 25, giving 25 * 8 + (25 >> 2) = 206; 100 gives 12 and so 99;
// 50 gives 6 and so 49. In the monochrome rows 199, 198 and 196 all reduce to 24, while 205
// reduces to 25 and no longer equals the background.
INSTANTIATE_TEST_SUITE_P(
    Raster, TransferTest,
    ::testing::Values(
        // colour → monochrome: 1 exactly where the source equals the SOURCE's background colour
        TransferCase{"Colour24ToMonoEqualIsOne", 24, 1, PreviewBackColour, PreviewBackColour, Black, Black, Black,
                     SRCCOPY, White},
        TransferCase{"Colour24ToMonoOneStepOffIsZero", 24, 1, RGB(198, 197, 197), PreviewBackColour, White, Black,
                     Black, SRCCOPY, Black},
        TransferCase{"Colour16ToMonoSameFiveBitsIsOne", 16, 1, RGB(199, 198, 196), PreviewBackColour, Black, Black,
                     Black, SRCCOPY, White},
        TransferCase{"Colour16ToMonoNextFiveBitsIsZero", 16, 1, RGB(205, 197, 197), PreviewBackColour, White, Black,
                     Black, SRCCOPY, Black},
        TransferCase{"TargetBkDoesNotDecide", 24, 1, Odd, White, Black, Odd, Black, SRCCOPY, Black},
        // monochrome → colour: the TARGET's background colour for 1, its text colour for 0
        TransferCase{"MonoOneToColour24IsTargetBk", 1, 24, White, Black, Black, Odd, Text, SRCCOPY, Odd},
        TransferCase{"MonoZeroToColour24IsTargetText", 1, 24, Black, White, White, Odd, Text, SRCCOPY, Text},
        TransferCase{"MonoOneToColour16IsTargetBkAt5Bits", 1, 16, White, Black, Black, RGB(200, 100, 50), Text,
                     SRCCOPY, RGB(206, 99, 49)},
        // monochrome → monochrome copies bits, whatever the colours
        TransferCase{"MonoToMonoCopiesOne", 1, 1, White, Black, Black, Black, White, SRCCOPY, White},
        TransferCase{"MonoToMonoCopiesZero", 1, 1, Black, White, White, White, White, SRCCOPY, Black},
        // colour → colour converts to the target's precision
        TransferCase{"Colour24To16Keeps5Bits", 24, 16, RGB(200, 100, 50), White, Black, White, Black, SRCCOPY,
                     RGB(206, 99, 49)},
        TransferCase{"Colour16To24Widens", 16, 24, RGB(200, 100, 50), White, Black, White, Black, SRCCOPY,
                     RGB(206, 99, 49)},
        // raster operations, bitwise in the target's format
        TransferCase{"And24", 24, 24, RGB(0x3C, 0xFF, 0x00), White, RGB(0xF0, 0x0F, 0xFF), White, Black, SRCAND,
                     RGB(0x30, 0x0F, 0x00)},
        TransferCase{"Paint24", 24, 24, RGB(0x3C, 0x00, 0x01), White, RGB(0xC0, 0x0F, 0x80), White, Black,
                     SRCPAINT, RGB(0xFC, 0x0F, 0x81)},
        TransferCase{"MonoOneAndColourKeepsColour", 1, 24, White, Black, Odd, White, Black, SRCAND, Odd},
        TransferCase{"MonoZeroAndColourGivesBlack", 1, 24, Black, Black, Odd, White, Black, SRCAND, Black},
        TransferCase{"AndMono", 1, 1, Black, Black, White, Black, Black, SRCAND, Black},
        TransferCase{"PaintMono", 1, 1, White, Black, Black, Black, Black, SRCPAINT, White},
        TransferCase{"Paint16", 16, 16, RGB(0x08, 0, 0), White, RGB(0x10, 0, 0), White, Black, SRCPAINT,
                     RGB(0x18, 0, 0)}),
    [](const ::testing::TestParamInfo<TransferCase>& Info) { return std::string(Info.param.Name); });

class RasterTest : public ::testing::Test
{
protected:
    // Runs after the test body has returned, when its local owners have already released their
    // handles, so a count above zero means that something leaked.
    void TearDown() override { EXPECT_EQ(CountLiveObjects(), LiveObjects{}); }
};

TEST_F(RasterTest, NewSurfaceHasWhiteBackgroundBlackTextAndAnUncountedStockBitmap)
{
    const UniqueDC Surface(CreateCompatibleDC(HDC{}));
    EXPECT_EQ(GetBkColor(Surface.get()), White);
    EXPECT_EQ(GetTextColor(Surface.get()), Black);
    // The counts are surfaces, bitmaps and brushes, in that order.
    EXPECT_EQ(CountLiveObjects(), (LiveObjects{1, 0, 0}));
    EXPECT_EQ(GetPixel(Surface.get(), 0, 0), Black); // the 1 × 1 stock bitmap
    EXPECT_EQ(GetPixel(Surface.get(), 1, 0), CLR_INVALID);
    // A null handle is accepted as the model for a new surface, but an unknown one is refused.
    EXPECT_EQ(CreateCompatibleDC(HDC{0x7777}), HDC{});
}

TEST_F(RasterTest, SelectionReturnsPreviousBitmapAndRefusesBitmapHeldElsewhere)
{
    // Declared before the surfaces so that it is destroyed after them. The last line of the test
    // leaves it selected into the second surface, and a held bitmap cannot be deleted.
    const UniqueBitmap Bitmap(CreateBitmap(8, 8, 1, 1, nullptr));
    const UniqueDC First(CreateCompatibleDC(HDC{}));
    const UniqueDC Second(CreateCompatibleDC(HDC{}));

    const HBITMAP Stock = SelectObject(First.get(), Bitmap.get());
    EXPECT_NE(Stock, HBITMAP{});
    // A bitmap can be held by one surface at a time.
    EXPECT_EQ(SelectObject(Second.get(), Bitmap.get()), HBITMAP{});
    // A refused selection changes nothing: the first surface still holds the bitmap, as the later
    // swap back to the stock bitmap shows.
    EXPECT_EQ(SelectObject(First.get(), HBITMAP{0x7777}), HBITMAP{});
    EXPECT_EQ(SelectObject(HDC{0x7777}, Bitmap.get()), HBITMAP{});

    // While held the bitmap cannot be deleted; selecting the stock bitmap back frees it.
    EXPECT_EQ(DeleteObject(Bitmap.get()), 0);
    EXPECT_EQ(SelectObject(First.get(), Stock), Bitmap.get());
    EXPECT_NE(SelectObject(Second.get(), Bitmap.get()), HBITMAP{});
}

TEST_F(RasterTest, DeletingSelectedBitmapFailsAndLeavesItAliveUntilItsSurfaceIsGone)
{
    // Plain handles are used here because the test makes the release calls itself, in the wrong
    // order first.
    const HBITMAP Bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    const HDC Surface = CreateCompatibleDC(HDC{});
    SelectObject(Surface, Bitmap);
    EXPECT_EQ(DeleteObject(Bitmap), 0);
    EXPECT_EQ(CountLiveObjects(), (LiveObjects{1, 1, 0}));
    EXPECT_NE(DeleteDC(Surface), 0);
    // The refused deletion was not put off until the surface went away; the bitmap is still there
    // and needs this second call.
    EXPECT_NE(DeleteObject(Bitmap), 0);
    EXPECT_EQ(DeleteObject(Bitmap), 0); // a released handle is invalid, never another object
    EXPECT_EQ(DeleteDC(Surface), 0);
}

TEST_F(RasterTest, UniqueOwnersReleaseSurfaceBeforeBitmap)
{
    {
        // The inner block ends the owners' lives inside the test, so the count after it sees their
        // work. The surface has to go before its bitmap, or the deletion of the bitmap would be
        // refused and one bitmap would remain.
        const OwnedSurface Owned = MakeDibSurface(24);
        const UniqueBrush Brush(CreateSolidBrush(White));
        EXPECT_EQ(CountLiveObjects(), (LiveObjects{1, 1, 1}));
    }
    EXPECT_EQ(CountLiveObjects(), LiveObjects{});
}

TEST_F(RasterTest, DibSectionStoresRowsBottomUpPaddedToFourBytes)
{
    struct Case
    {
        std::uint16_t BitCount;
        std::size_t Stride;
        // At 24 bits the bytes are blue, green, red. At 16 bits each channel has five bits, red
        // highest: 0x11, 0x22 and 0x33 reduce to 2, 4 and 6, and 2 << 10 | 4 << 5 | 6 is 0x0886,
        // stored low byte first as 0x86, 0x08.
        std::array<std::uint8_t, 3> FirstBytesOfTopLeft;
    };
    // 3 pixels wide: 9 bytes at 24 bits padded to 12, 6 bytes at 16 bits padded to 8.
    for (const Case& Row : {Case{24, 12, {0x33, 0x22, 0x11}}, Case{16, 8, {0x86, 0x08, 0x00}}}) {
        SCOPED_TRACE(Row.BitCount);
        const OwnedSurface Owned = MakeDibSurface(Row.BitCount, 3, 2);
        const DibSectionFormat Format = DIBSectionFormat(Owned.Bitmap.get());
        EXPECT_EQ(Format.Stride, Row.Stride);
        EXPECT_TRUE(Format.BottomUp);
        SetPixel(Owned.dc(), 0, 0, RGB(0x11, 0x22, 0x33)); // top-left lives in the second stored row
        const std::span<const std::uint8_t> Bits = DIBSectionBits(Owned.Bitmap.get());
        // Must stop the test on failure, since the bytes are indexed right after it.
        ASSERT_EQ(Bits.size(), Row.Stride * 2);
        EXPECT_EQ(Bits[Row.Stride], Row.FirstBytesOfTopLeft[0]);
        EXPECT_EQ(Bits[Row.Stride + 1], Row.FirstBytesOfTopLeft[1]);
        // A 16-bit pixel has only two bytes; the third would belong to its neighbour.
        if (Row.BitCount == 24) {
            EXPECT_EQ(Bits[Row.Stride + 2], Row.FirstBytesOfTopLeft[2]);
        }
        // The first stored row is the bottom one, which was never painted.
        EXPECT_EQ(Bits[0], 0);
    }
}

TEST_F(RasterTest, UnsupportedFormatsAreRefused)
{
    // Each request below is wrong in one respect only, so its refusal has a single cause. That is
    // why the bit count goes back to 24 before the width is set to 0.
    BITMAPINFOHEADER Header;
    Header.biSize = 40;
    Header.biWidth = 32;
    Header.biHeight = 32;
    Header.biPlanes = 1;
    Header.biBitCount = 8;
    EXPECT_EQ(CreateDIBSection(HDC{}, Header, DIB_RGB_COLORS), HBITMAP{});
    Header.biBitCount = 24;
    Header.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(HDC{}, Header, DIB_RGB_COLORS), HBITMAP{});
    EXPECT_EQ(CreateBitmap(32, 32, 1, 8, nullptr), HBITMAP{});
    EXPECT_EQ(CreateBitmap(0, 32, 1, 1, nullptr), HBITMAP{});
}

TEST_F(RasterTest, TransferIsClippedToBothBitmaps)
{
    const OwnedSurface Source = MakeDibSurface(24, 4, 4);
    const OwnedSurface Target = MakeDibSurface(24, 4, 4);
    // Each pixel carries its own coordinates in red and green, so a result tells where it came
    // from. Blue is 1 so that even source (0, 0) differs from the black of an untouched target.
    test::Paint(Source.dc(), [](std::int32_t X, std::int32_t Y) { return RGB(static_cast<std::uint8_t>(X), static_cast<std::uint8_t>(Y), 1); }, 4, 4);

    // Source (2, 2)..(3, 3) lands on target (-1, -1)..(0, 0): only target (0, 0) receives source (3, 3).
    EXPECT_NE(BitBlt(Target.dc(), -1, -1, 10, 10, Source.dc(), 2, 2, SRCCOPY), 0);
    EXPECT_EQ(GetPixel(Target.dc(), 0, 0), RGB(3, 3, 1));
    EXPECT_EQ(GetPixel(Target.dc(), 1, 0), Black);
    EXPECT_EQ(GetPixel(Target.dc(), 0, 1), Black);
    EXPECT_NE(BitBlt(Target.dc(), 100, 100, 4, 4, Source.dc(), 0, 0, SRCCOPY), 0); // nothing left: no effect
}

TEST_F(RasterTest, InvertRectFlipsEveryBitInsideOnly)
{
    const OwnedSurface Mono = MakeMonochromeSurface(4, 4);
    const OwnedSurface Colour = MakeDibSurface(16, 4, 4);
    SetPixel(Colour.dc(), 0, 0, RGB(0xF8, 0x00, 0x08));
    RECT Area;
    // Right and bottom are exclusive, so this covers pixels 0 and 1 of the top row.
    SetRect(Area, 0, 0, 2, 1);
    EXPECT_NE(InvertRect(Mono.dc(), Area), 0);
    EXPECT_NE(InvertRect(Colour.dc(), Area), 0);
    EXPECT_EQ(GetPixel(Mono.dc(), 1, 0), White);
    EXPECT_EQ(GetPixel(Mono.dc(), 2, 0), Black);
    // The flip works on the five stored bits: red 31 becomes 0, green 0 becomes 31 and reads back
    // as 0xFF, and blue 1 becomes 30, which reads back as 30 * 8 + 7 = 0xF7.
    EXPECT_EQ(GetPixel(Colour.dc(), 0, 0), RGB(0x00, 0xFF, 0xF7));
    EXPECT_EQ(GetPixel(Colour.dc(), 0, 1), Black);
}

TEST_F(RasterTest, FillRectPaintsAtTheSurfacePrecision)
{
    const OwnedSurface Colour = MakeDibSurface(16, 4, 4);
    const OwnedSurface Mono = MakeMonochromeSurface(4, 4);
    const UniqueBrush Brush(CreateSolidBrush(RGB(200, 200, 200)));
    RECT Area;
    SetRect(Area, 1, 1, 3, 3);
    EXPECT_NE(FillRect(Colour.dc(), Area, Brush.get()), 0);
    EXPECT_NE(FillRect(Mono.dc(), Area, Brush.get()), 0);
    EXPECT_EQ(GetPixel(Colour.dc(), 2, 2), RGB(206, 206, 206));
    EXPECT_EQ(GetPixel(Colour.dc(), 0, 0), Black);
    // A monochrome surface takes the nearer of black and white: each channel of 200 is 55 away
    // from white and 200 away from black.
    EXPECT_EQ(GetPixel(Mono.dc(), 1, 1), White);
    EXPECT_EQ(FillRect(Colour.dc(), Area, HBRUSH{}), 0);
}

TEST_F(RasterTest, GetDIBitsAtOneBitGivesBottomUpRowsMostSignificantBitLeftmost)
{
    const OwnedSurface Mono = MakeMonochromeSurface(32, 32);
    SetPixel(Mono.dc(), 0, 0, White);   // top-left: last row, bit 7 of byte 0
    SetPixel(Mono.dc(), 9, 31, White);  // bottom row, x 9: first row, bit 6 of byte 1
    BitmapInfoWithTable<2> Info;
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biWidth = 32;
    Info.bmiHeader.biHeight = 32;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 1;
    // A row of 32 one-bit pixels takes 4 bytes, so 32 rows take 128, and the top row, stored last,
    // starts at byte 31 * 4 = 124.
    std::array<std::uint8_t, 128> Bits{};
    // The return value is the number of rows delivered.
    EXPECT_EQ(GetDIBits(Mono.dc(), Mono.Bitmap.get(), 0, 32, Bits, Info, DIB_RGB_COLORS), 32);
    EXPECT_EQ(Bits[0], 0x00);
    EXPECT_EQ(Bits[1], 0x40);
    EXPECT_EQ(Bits[124], 0x80);
    EXPECT_EQ(Info.bmiColors[0], (RGBQUAD{0, 0, 0, 0}));
    EXPECT_EQ(Info.bmiColors[1], (RGBQUAD{255, 255, 255, 0}));
}

TEST_F(RasterTest, GetDIBitsAtEightBitsIndexesTheExactPalette)
{
    const OwnedSurface Colour = MakeDibSurface(24, 4, 2);
    SetPixel(Colour.dc(), 0, 0, RGB(1, 2, 3)); // top row: second in the output
    SetPixel(Colour.dc(), 3, 1, RGB(9, 8, 7)); // bottom row, last pixel: first in the output
    BitmapInfoWithTable<256> Info;
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biWidth = 4;
    Info.bmiHeader.biHeight = 2;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 8;
    // Four 8-bit pixels fill a row of 4 bytes without padding, so the bottom row is bytes 0 to 3
    // and the top row is bytes 4 to 7.
    std::array<std::uint8_t, 8> Bits{};
    ASSERT_EQ(GetDIBits(Colour.dc(), Colour.Bitmap.get(), 0, 2, Bits, Info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(Info.bmiColors[0], (RGBQUAD{0, 0, 0, 0}));
    // The colour is looked up through the stored index, so the test does not depend on the order
    // in which the palette lists the two colours. Entries hold blue first, hence 3, 2, 1 for
    // RGB(1, 2, 3).
    EXPECT_EQ(Info.bmiColors[Bits[4]], (RGBQUAD{3, 2, 1, 0}));
    EXPECT_EQ(Info.bmiColors[Bits[3]], (RGBQUAD{7, 8, 9, 0}));
    EXPECT_EQ(Bits[0], 0);
    // Black and the two painted colours take entries 0 to 2, so entry 3 is the first unused one
    // and stays zero.
    EXPECT_EQ(Info.bmiColors[3], RGBQUAD{});
}

TEST_F(RasterTest, GetDIBitsRefusesSpansTooSmallAndMismatchedRequests)
{
    const OwnedSurface Colour = MakeDibSurface(24, 32, 32);
    BitmapInfoWithTable<256> Info;
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biWidth = 32;
    Info.bmiHeader.biHeight = 32;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 8;
    // The filler value lets the test see whether a refused call wrote anything.
    std::vector<std::uint8_t> Bits(1024, 0xAB);
    // The whole picture needs 32 * 32 = 1024 bytes, so this is one byte short.
    const std::span<std::uint8_t> Short = std::span(Bits).first(1023);
    EXPECT_EQ(GetDIBits(Colour.dc(), Colour.Bitmap.get(), 0, 32, Short, Info.bmiHeader, Info.bmiColors, DIB_RGB_COLORS), 0);
    // An 8-bit read fills a table of 256 colours, so two entries are too few.
    std::array<RGBQUAD, 2> SmallTable{};
    EXPECT_EQ(GetDIBits(Colour.dc(), Colour.Bitmap.get(), 0, 32, Bits, Info.bmiHeader, SmallTable, DIB_RGB_COLORS), 0);
    EXPECT_EQ(Bits[0], 0xAB); // nothing written on failure
    // Part of the rows fits a smaller buffer.
    EXPECT_EQ(GetDIBits(Colour.dc(), Colour.Bitmap.get(), 30, 32, Short, Info.bmiHeader, Info.bmiColors, DIB_RGB_COLORS), 2);
    // From here on one field at a time is made wrong and then put back, so each refusal has its
    // own cause: a width other than the bitmap's, a depth of 24 bits, and a null surface.
    Info.bmiHeader.biWidth = 16;
    EXPECT_EQ(GetDIBits(Colour.dc(), Colour.Bitmap.get(), 0, 32, Bits, Info, DIB_RGB_COLORS), 0);
    Info.bmiHeader.biWidth = 32;
    Info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(GetDIBits(Colour.dc(), Colour.Bitmap.get(), 0, 32, Bits, Info, DIB_RGB_COLORS), 0);
    Info.bmiHeader.biBitCount = 8;
    EXPECT_EQ(GetDIBits(HDC{}, Colour.Bitmap.get(), 0, 32, Bits, Info, DIB_RGB_COLORS), 0);
}

TEST_F(RasterTest, ScopedFaultHitsOnlyTheChosenCallWhileAlive)
{
    const OwnedSurface Source = MakeDibSurface(24, 4, 4);
    const OwnedSurface Target = MakeDibSurface(24, 4, 4);
    {
        // The number is the call to fail, counted from 1 while the object lives. Here the third of
        // four copies fails, and the failed call is counted too.
        const ScopedRasterFault Third(RasterFault::BitBlt, 3);
        std::vector<int> Results;
        for (int Call = 0; Call < 4; ++Call)
            Results.push_back(BitBlt(Target.dc(), 0, 0, 4, 4, Source.dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(Results, (std::vector<int>{1, 1, 0, 1}));
        EXPECT_EQ(Third.Calls(), 4);
        EXPECT_EQ(Third.Failures(), 1);
    }
    {
        // Zero makes every call fail, not just one. Faults for different functions can be alive
        // together, each with its own count.
        const ScopedRasterFault Every(RasterFault::CreateCompatibleDC, 0);
        const ScopedRasterFault NextSelect(RasterFault::SelectObject, 1);
        EXPECT_EQ(CreateCompatibleDC(HDC{}), HDC{});
        EXPECT_EQ(CreateCompatibleDC(HDC{}), HDC{});
        const UniqueBitmap Bitmap(CreateBitmap(4, 4, 1, 1, nullptr));
        const UniqueDC Surface; // nothing to select into: the fault still counts the call
        EXPECT_EQ(SelectObject(Surface.get(), Bitmap.get()), HBITMAP{});
        // Selecting into a null surface would fail in any case, so this count is what shows that
        // the fault saw the call.
        EXPECT_EQ(NextSelect.Calls(), 1);
    }
    // Both faults' scopes have ended, so the calls they made fail must work again.
    EXPECT_NE(BitBlt(Target.dc(), 0, 0, 4, 4, Source.dc(), 0, 0, SRCCOPY), 0);
    const UniqueDC Made(CreateCompatibleDC(HDC{}));
    EXPECT_TRUE(Made);
}

// Every pair of formats and every operation, at odd positions and sizes (monochrome rows not starting on a byte,
// runs shorter and longer than a byte, clipped at each edge, within one bitmap), against the rules stated in
// raster.h applied pixel by pixel to colours read back with GetPixel.
class TransferModelTest : public ::testing::TestWithParam<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>
{};

// A colour as a surface of that depth keeps it.
COLORREF AtDepth(std::uint16_t Bits, COLORREF Colour)
{
    if (Bits == 24)
        return Colour & 0xFFFFFFU;
    if (Bits == 16)
        return test::AtCapturePrecision(Colour);
    // One bit keeps whichever of black and white is nearer by squared distance. RGB(128, 127, 129)
    // is 49154 from black and 48389 from white, so it becomes white. A tie cannot occur: the
    // channels would have to add up to 382.5.
    const int R = GetRValue(Colour), G = GetGValue(Colour), B = GetBValue(Colour);
    const int ToBlack = R * R + G * G + B * B;
    const int ToWhite = (255 - R) * (255 - R) + (255 - G) * (255 - G) + (255 - B) * (255 - B);
    return ToWhite < ToBlack ? White : Black;
}

// Bitwise operation on two colours of one depth: on the 5-bit channels at 16 bits.
COLORREF CombineAtDepth(std::uint16_t Bits, COLORREF Target, COLORREF Source, std::uint32_t Rop)
{
    // An operation other than SRCAND and SRCPAINT is taken as a plain copy, which ignores the
    // target.
    auto Apply = [Rop](std::uint32_t A, std::uint32_t B) { return Rop == SRCAND ? A & B : Rop == SRCPAINT ? A | B : B; };
    if (Bits != 16)
        return Apply(Target, Source);
    std::uint32_t Result = 0;
    for (int Shift : {0, 8, 16}) {
        // Works on the stored five bits and then widens the result the way GetPixel shows it. For
        // example, 0x84 painted with 0x08 is 16 | 1 = 17, which reads back as 17 * 8 + 4 = 0x8C.
        const std::uint32_t Five = Apply((Target >> Shift) & 0xF8U, (Source >> Shift) & 0xF8U) >> 3U;
        Result |= ((Five << 3U) | (Five >> 2U)) << Shift;
    }
    return Result;
}

// Each round makes surfaces of random size and content, records their pixels, does one BitBlt and
// compares every target pixel with the model, including those the transfer must leave alone.
TEST_P(TransferModelTest, MatchesThePixelRules)
{
    const auto [SourceBits, TargetBits, Rop] = GetParam();
    // The seed depends only on the parameters, so a failing round returns when the same
    // combination is run again.
    std::mt19937 Random(SourceBits * 1000 + TargetBits * 10 + Rop % 7);
    const std::array<COLORREF, 5> Inks{RGB(10, 200, 30), RGB(255, 255, 255), Black, RGB(128, 127, 129),
                                       RGB(201, 3, 77)};
    // Few base colours make equal pixels common, which the colour to monochrome rule needs. About
    // one in three is altered in the low four bits of its channels, so that some differences
    // vanish at five bits and others survive.
    auto RandomColour = [&] { return Inks[Random() % Inks.size()] ^ (Random() % 3 == 0 ? Random() & 0x0F0F0FU : 0U); };
    for (int Round = 0; Round < 60; ++Round) {
        SCOPED_TRACE(Round);
        const std::int32_t SourceWidth = 1 + static_cast<std::int32_t>(Random() % 40);
        const std::int32_t SourceHeight = 1 + static_cast<std::int32_t>(Random() % 5);
        const std::int32_t TargetWidth = 1 + static_cast<std::int32_t>(Random() % 40);
        const std::int32_t TargetHeight = 1 + static_cast<std::int32_t>(Random() % 5);
        // When the formats match, every sixth round uses one surface as both source and target, so
        // the two areas may overlap.
        const bool OneBitmap = Round % 6 == 5 && SourceBits == TargetBits;
        const OwnedSurface Source = SourceBits == 1 ? MakeMonochromeSurface(SourceWidth, SourceHeight)
                                                    : MakeDibSurface(SourceBits, SourceWidth, SourceHeight);
        const OwnedSurface TargetOwned = OneBitmap ? OwnedSurface{}
                                         : TargetBits == 1 ? MakeMonochromeSurface(TargetWidth, TargetHeight)
                                                           : MakeDibSurface(TargetBits, TargetWidth, TargetHeight);
        const HDC Target = OneBitmap ? Source.dc() : TargetOwned.dc();
        const std::int32_t Width = OneBitmap ? SourceWidth : TargetWidth;
        const std::int32_t Height = OneBitmap ? SourceHeight : TargetHeight;
        test::Paint(Source.dc(), [&](std::int32_t, std::int32_t) { return RandomColour(); }, SourceWidth, SourceHeight);
        if (!OneBitmap)
            test::Paint(Target, [&](std::int32_t, std::int32_t) { return RandomColour(); }, Width, Height);
        // The source's background is often one of its own pixels, so that equality is seen.
        SetBkColor(Source.dc(), Random() % 2 ? GetPixel(Source.dc(), 0, 0) : RandomColour());
        // With a single surface this would overwrite the source's background set just above.
        if (!OneBitmap) {
            SetBkColor(Target, RandomColour());
            SetTextColor(Target, RandomColour());
        }

        // The model reads only these copies taken before the transfer. Within one bitmap, an
        // overlapping transfer must therefore behave as if the whole source had been read before
        // anything was written.
        std::vector<COLORREF> SourceBefore, TargetBefore;
        for (std::int32_t Y = 0; Y < SourceHeight; ++Y)
            for (std::int32_t X = 0; X < SourceWidth; ++X)
                SourceBefore.push_back(GetPixel(Source.dc(), X, Y));
        for (std::int32_t Y = 0; Y < Height; ++Y)
            for (std::int32_t X = 0; X < Width; ++X)
                TargetBefore.push_back(GetPixel(Target, X, Y));

        // Gives positions from -3 to Size + 2, so a transfer can start before, inside or past
        // either bitmap.
        const auto Pick = [&](std::int32_t Size) { return static_cast<std::int32_t>(Random() % (Size + 6)) - 3; };
        const std::int32_t X = Pick(Width), Y = Pick(Height), SourceX = Pick(SourceWidth), SourceY = Pick(SourceHeight);
        const std::int32_t W = static_cast<std::int32_t>(Random() % 42), H = static_cast<std::int32_t>(Random() % 7);
        // The width or height may be 0, or the areas may miss the bitmaps entirely; the call must
        // still report success.
        ASSERT_NE(BitBlt(Target, X, Y, W, H, Source.dc(), SourceX, SourceY, Rop), 0);

        // Pixels are read back at the surface's precision, so the background is brought to the
        // same precision before the two are compared.
        const COLORREF SourceBk = AtDepth(SourceBits, GetBkColor(Source.dc()));
        for (std::int32_t TY = 0; TY < Height; ++TY) {
            for (std::int32_t TX = 0; TX < Width; ++TX) {
                const COLORREF Old = TargetBefore[static_cast<std::size_t>(TY * Width + TX)];
                COLORREF Expected = Old;
                // Goes back from a target pixel to its source pixel. With X = -2 and SourceX = 1,
                // target column 0 takes source column 0 + 2 + 1 = 3.
                const std::int32_t FromX = TX - X + SourceX, FromY = TY - Y + SourceY;
                // A pixel changes only if it lies in the requested rectangle and its source pixel
                // exists; all others must keep their old colour.
                const bool Inside = TX >= X && TX < X + W && TY >= Y && TY < Y + H && FromX >= 0 &&
                                    FromX < SourceWidth && FromY >= 0 && FromY < SourceHeight;
                if (Inside) {
                    const COLORREF Pixel = SourceBefore[static_cast<std::size_t>(FromY * SourceWidth + FromX)];
                    // This alone serves transfers between two colour formats and between two
                    // monochrome ones. The branches below replace it when just one side is
                    // monochrome.
                    COLORREF Converted = AtDepth(TargetBits, Pixel);
                    if (SourceBits != 1 && TargetBits == 1)
                        Converted = Pixel == SourceBk ? White : Black;
                    else if (SourceBits == 1 && TargetBits != 1)
                        Converted = AtDepth(TargetBits, Pixel == White ? GetBkColor(Target) : GetTextColor(Target));
                    Expected = CombineAtDepth(TargetBits, Old, Converted, Rop);
                }
                ASSERT_EQ(GetPixel(Target, TX, TY), Expected)
                    << "pixel " << TX << "," << TY << " of a blit at " << X << "," << Y << " " << W << "x" << H
                    << " from " << SourceX << "," << SourceY;
            }
        }
    }
}

// Three source depths, three target depths and three operations make 27 combinations of 60 rounds
// each.
INSTANTIATE_TEST_SUITE_P(Raster, TransferModelTest,
                         ::testing::Combine(::testing::Values<std::uint16_t>(1, 16, 24),
                                            ::testing::Values<std::uint16_t>(1, 16, 24),
                                            ::testing::Values<std::uint32_t>(SRCCOPY, SRCAND, SRCPAINT)));

// Inverting and filling partial rectangles of monochrome rows touches exactly the pixels inside.
TEST_F(RasterTest, InvertAndFillTouchOnlyTheirRectangleAtAnyBitOffset)
{
    for (const std::uint16_t Bits : {std::uint16_t{1}, std::uint16_t{16}, std::uint16_t{24}}) {
        // In a monochrome row these are one pixel within a byte, a run from the middle of one byte
        // over a whole one into a third, a rectangle reaching past every edge of the 27 × 3
        // surface, and exactly one whole byte.
        for (const RECT Area : {RECT{3, 0, 4, 2}, RECT{5, 1, 21, 3}, RECT{-2, -1, 40, 9}, RECT{8, 0, 16, 1}}) {
            SCOPED_TRACE(testing::Message() << Bits << " bits, " << Area.left << ".." << Area.right);
            const OwnedSurface Owned = Bits == 1 ? MakeMonochromeSurface(27, 3) : MakeDibSurface(Bits, 27, 3);
            // RGB(8, 16, 24) is not black, yet it becomes black at one bit, so the same pattern
            // gives both values at each depth.
            test::Paint(Owned.dc(), [](std::int32_t X, std::int32_t Y) { return (X + Y) % 3 ? White : RGB(8, 16, 24); }, 27, 3);
            const UniqueBrush Brush(CreateSolidBrush(RGB(250, 240, 230)));
            // Step 0 inverts and step 1 fills the same surface. The pixels are recorded anew for
            // each step, because the fill starts from the inverted picture.
            for (int Step = 0; Step < 2; ++Step) {
                std::vector<COLORREF> Before;
                for (std::int32_t Y = 0; Y < 3; ++Y)
                    for (std::int32_t X = 0; X < 27; ++X)
                        Before.push_back(GetPixel(Owned.dc(), X, Y));
                ASSERT_NE(Step == 0 ? InvertRect(Owned.dc(), Area) : FillRect(Owned.dc(), Area, Brush.get()), 0);
                for (std::int32_t Y = 0; Y < 3; ++Y)
                    for (std::int32_t X = 0; X < 27; ++X) {
                        const COLORREF Old = Before[static_cast<std::size_t>(Y * 27 + X)];
                        const bool Inside = X >= Area.left && X < Area.right && Y >= Area.top && Y < Area.bottom;
                        // At one bit the two values swap. At 16 bits the complement is cut back to
                        // five bits: 206 holds 25, its complement 49 holds 6, and 6 is 31 - 25.
                        const COLORREF Inverted = Bits == 1 ? (Old == White ? Black : White)
                                                            : AtDepth(Bits, ~Old & 0xFFFFFFU);
                        const COLORREF Expected = !Inside ? Old : Step == 0 ? Inverted : AtDepth(Bits, RGB(250, 240, 230));
                        ASSERT_EQ(GetPixel(Owned.dc(), X, Y), Expected) << X << "," << Y << " step " << Step;
                    }
            }
        }
    }
}

} // namespace
} // namespace iconconv
