/*
 * Checks colour replacement and mask building on small surfaces by comparing pixels against
 * colours worked out from SamplePicture. The fixture gives each test a freshly drawn source and a
 * target filled with one marker colour, so a pixel that was written can be told from one left
 * alone. The parameterised test makes one chosen drawing call fail, then checks the result, the
 * reported message, the target, the source's background colour and the number of live objects.
 * That object count is compared again after each test.
 */
#include "test_support.h"

#include "iconconv/colour_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace iconconv {
namespace {

using test::Black;
using test::MakeCapture;
using test::MakeDibSurface;
using test::OwnedSurface;
using test::SamplePicture;

// A marker for pixels that nobody wrote. It is compared exactly, so it must survive being stored
// and read back unrounded, which the 24-bit target allows.
constexpr COLORREF Untouched = RGB(1, 2, 3);

// Every pixel of a surface, row by row from the top.
std::vector<COLORREF> PixelsOf(HDC Surface)
{
    std::vector<COLORREF> Pixels;
    for (std::int32_t Y = 0; Y < IconSide; ++Y)
        for (std::int32_t X = 0; X < IconSide; ++X)
            Pixels.push_back(GetPixel(Surface, X, Y));
    return Pixels;
}

class ColourKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::Paint(Target.dc(), [](std::int32_t, std::int32_t) { return Untouched; });
        // Counted once Capture and Target exist. As members they outlive TearDown, so both counts
        // include them and a difference comes from the test body.
        Before = CountLiveObjects();
    }
    void TearDown() override { EXPECT_EQ(CountLiveObjects(), Before); }

    const OwnedSurface Capture = MakeCapture(SamplePicture);
    const OwnedSurface Target = MakeDibSurface(24);
    LiveObjects Before;
};

TEST_F(ColourKeyTest, KeyPixelsBecomeNewColourAndOthersAreCopied)
{
    const std::vector<COLORREF> SourceBefore = PixelsOf(Capture.dc());
    // Set to something other than the default white, so a call that changes the source's
    // background colour and does not put it back shows up below.
    SetBkColor(Capture.dc(), RGB(9, 9, 9));

    ASSERT_TRUE(ChangePixels(Capture.dc(), 0, 0, IconSide, IconSide, PreviewBackColour, Black, Target.dc()));

    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        for (std::int32_t X = 0; X < IconSide; ++X) {
            const COLORREF Original = SamplePicture(X, Y);
            // Capture has already rounded the picture to its own precision, so both the key test
            // and the copied colour are judged on rounded values, not on what SamplePicture
            // returns.
            const COLORREF Expected = test::IsKeyAtCapturePrecision(Original) ? Black : test::AtCapturePrecision(Original);
            ASSERT_EQ(GetPixel(Target.dc(), X, Y), Expected) << X << "," << Y;
        }
    }
    EXPECT_EQ(PixelsOf(Capture.dc()), SourceBefore);
    EXPECT_EQ(GetBkColor(Capture.dc()), RGB(9, 9, 9));
}

TEST_F(ColourKeyTest, OnlyTheRectangleIsWrittenAtTheSamePlace)
{
    ASSERT_TRUE(ChangePixels(Capture.dc(), 4, 6, 10, 3, PreviewBackColour, RGB(0, 0, 255), Target.dc()));
    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        for (std::int32_t X = 0; X < IconSide; ++X) {
            // Half-open ranges: x 4 to 13 and y 6 to 8, so 10 by 3 pixels. The same X and Y index
            // source and target, which catches a copy shifted to the origin.
            const bool Inside = X >= 4 && X < 14 && Y >= 6 && Y < 9;
            const COLORREF Original = SamplePicture(X, Y);
            const COLORREF Expected = !Inside ? Untouched
                                      : test::IsKeyAtCapturePrecision(Original) ? RGB(0, 0, 255)
                                                                                : test::AtCapturePrecision(Original);
            ASSERT_EQ(GetPixel(Target.dc(), X, Y), Expected) << X << "," << Y;
        }
    }
}

TEST_F(ColourKeyTest, BuildColourMaskMarksKeyPixelsAtTheSourcePrecision)
{
    const OwnedSurface Mask = test::MakeMonochromeSurface();
    ASSERT_TRUE(BuildColourMask(Capture.dc(), 0, 0, IconSide, IconSide, Mask.dc(), PreviewBackColour));
    // 199, 198 and 196 each give 24 when divided by 8, while 205 in the next check gives 25: one
    // differing channel is enough to make a pixel not key.
    EXPECT_EQ(GetPixel(Mask.dc(), 5, 31), test::White);  // RGB(199, 198, 196): same 5 bits as the key
    EXPECT_EQ(GetPixel(Mask.dc(), 6, 31), Black);        // RGB(205, 197, 197): not
    EXPECT_EQ(GetPixel(Mask.dc(), 0, 0), Black);         // red
    EXPECT_EQ(GetPixel(Mask.dc(), 10, 2), test::White);  // background
}

// One injected fault and what ChangePixels must do about it.
struct FaultCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits or underscores.
    const char* Name;
    RasterFault Operation;
    // Counted from 1, separately for each kind of operation.
    int WhichCall;
    bool Result;
    // True where the single CopyBitmap message is expected; otherwise no message at all may
    // appear.
    bool Message;
};

class ChangePixelsFaultTest : public ColourKeyTest, public ::testing::WithParamInterface<FaultCase>
{};

TEST_P(ChangePixelsFaultTest, ReleasesEverythingAndReportsAsDescribed)
{
    const FaultCase& Case = GetParam();
    const test::MessageCatcher Catcher;
    std::optional<bool> Result;
    {
        // The fault lives only in this block, so the checks after it read pixels with drawing
        // calls working normally again.
        const ScopedRasterFault Fault(Case.Operation, Case.WhichCall);
        Result = ChangePixels(Capture.dc(), 0, 0, IconSide, IconSide, PreviewBackColour, Black, Target.dc());
        // Guards the table itself: with a call number that is never reached, a case expecting true
        // would pass without testing anything.
        EXPECT_EQ(Fault.Failures(), 1) << "the chosen call was never made";
    }
    EXPECT_EQ(Result, Case.Result);
    if (Case.Message) {
        EXPECT_EQ(Catcher.Messages(), std::vector<std::string>{"In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0"});
    } else {
        EXPECT_TRUE(Catcher.Messages().empty());
    }
    if (!Case.Result) {
        // A failed call must leave the target wholly unpainted, even when the eighth BitBlt is the
        // one that fails.
        EXPECT_EQ(PixelsOf(Target.dc()), std::vector<COLORREF>(IconSide * IconSide, Untouched));
    }
    EXPECT_EQ(GetBkColor(Capture.dc()), test::White);
    EXPECT_EQ(CountLiveObjects(), Before);
}

// Calls in order. SelectObject: 1 CopyBitmap, 2 KeyMaskBitmap, 3 TempMaskBitmap, 4 CompositeBitmap,
// 5 SourceCopyBitmap. BitBlt: 1-2 in BuildColourMask (2 decides), 3-8 in ReplaceMaskedPixels (8 decides).
INSTANTIATE_TEST_SUITE_P(
    ColourKey, ChangePixelsFaultTest,
    ::testing::Values(FaultCase{"CopyBitmapSelection", RasterFault::SelectObject, 1, false, true},
                      FaultCase{"CopyDCCreation", RasterFault::CreateCompatibleDC, 1, false, true},
                      FaultCase{"CopyBitmapCreation", RasterFault::CreateDIBSection, 1, false, true},
                      FaultCase{"Fill", RasterFault::FillRect, 1, false, false},
                      FaultCase{"BrushCreation", RasterFault::CreateSolidBrush, 1, false, false},
                      FaultCase{"KeyMaskSelection", RasterFault::SelectObject, 2, false, false},
                      FaultCase{"TempMaskSelection", RasterFault::SelectObject, 3, false, false},
                      FaultCase{"TempMaskCreation", RasterFault::CreateBitmap, 2, false, false},
                      FaultCase{"CompositeSelection", RasterFault::SelectObject, 4, false, false},
                      FaultCase{"SourceCopySelection", RasterFault::SelectObject, 5, false, false},
                      FaultCase{"MaskHandOver", RasterFault::BitBlt, 2, false, false},
                      FaultCase{"FinalTransfer", RasterFault::BitBlt, 8, false, false},
                      FaultCase{"IgnoredTransfer", RasterFault::BitBlt, 5, true, false},
                      FaultCase{"IgnoredInvert", RasterFault::InvertRect, 1, true, false}),
    [](const ::testing::TestParamInfo<FaultCase>& Info) { return std::string(Info.param.Name); });

TEST_F(ColourKeyTest, ManyCallsLeaveNoObjectBehind)
{
    const test::MessageCatcher Catcher;
    for (int Call = 1; Call <= 40; ++Call) {
        // The remainder runs 1 to 6 and then 0, so 40 calls make five full rounds plus 1 to 5.
        // Results are ignored because many of these calls are meant to fail; only the object count
        // matters.
        const ScopedRasterFault Fault(RasterFault::SelectObject, Call % 7); // fails at every step, and never
        ChangePixels(Capture.dc(), 0, 0, IconSide, IconSide, PreviewBackColour, Black, Target.dc());
    }
    EXPECT_EQ(CountLiveObjects(), Before);
}

} // namespace
} // namespace iconconv
