/*
 * Runs whole icon conversions on several threads at the same time and compares the files with ones
 * made one after another. The expected bytes come first, on the test's own thread; then each
 * worker repeats its own picture and writes to its own outcome, which is read only after the
 * workers are joined. A second test takes a surface to another thread and expects the calls there
 * to refuse it.
 */
#include "test_support.h"

#include "iconconv/icon_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace iconconv {
namespace {

// At least two are needed, because the pictures of threads 0 and 1 are compared below.
constexpr std::size_t ThreadCount = 6;
constexpr int RoundsPerThread = 40;

// A different picture for each thread: the sample shifted, and for odd threads many colours, so that both the
// exact palette and the quantized one are exercised at once.
COLORREF PictureOf(std::size_t Thread, std::int32_t X, std::int32_t Y)
{
    const auto Shift = static_cast<std::int32_t>(Thread);
    if (Thread % 2 == 1 && X > 4 && Y > 4)
        return RGB(static_cast<std::uint8_t>(X * 8 + Shift), static_cast<std::uint8_t>(Y * 8),
                   static_cast<std::uint8_t>((X * Y + Shift * 17) & 0xFF));
    // The remainder wraps the shift round, so the sample is still asked for a column inside the
    // icon.
    return test::SamplePicture((X + Shift) % IconSide, Y);
}

IconFileBytes ConvertPicture(std::size_t Thread)
{
    const test::OwnedSurface Capture =
        test::MakeCapture([Thread](std::int32_t X, std::int32_t Y) { return PictureOf(Thread, X, Y); });
    return ConvertIconToBytes(Capture.dc(), IconSaveSettings{8, PreviewBackColour});
}

// What each thread saw; checked on the test's thread, since GoogleTest's assertions are for that one.
struct ThreadOutcome
{
    std::vector<IconFileBytes> Files;
    // One mismatch makes this false for good, since each round is combined with the result so far.
    bool MaskBitsMatchedEveryFile = true;
    // A worker that never stored its count leaves -1 here, which cannot pass for a count of
    // nothing.
    LiveObjects LeftOver{-1, -1, -1};
};

TEST(ParallelConversionTest, ThreadsConvertingAtOnceGiveTheSerialBytes)
{
    std::vector<IconFileBytes> Serial;
    for (std::size_t Thread = 0; Thread < ThreadCount; ++Thread)
        Serial.push_back(ConvertPicture(Thread));
    // If the pictures were alike, threads mixing up their data would go unnoticed.
    ASSERT_NE(Serial[0], Serial[1]);

    std::array<ThreadOutcome, ThreadCount> Outcomes;
    {
        // The workers join at the end of this block, before Outcomes is read and while it still
        // exists.
        std::vector<std::jthread> Workers;
        for (std::size_t Thread = 0; Thread < ThreadCount; ++Thread) {
            // The number is copied because the loop goes on changing it; the outcome is a
            // reference into a fixed array, so it stays valid.
            Workers.emplace_back([Thread, &Outcome = Outcomes[Thread]] {
                for (int Round = 0; Round < RoundsPerThread; ++Round) {
                    Outcome.Files.push_back(ConvertPicture(Thread));
                    // The mask buffer of this thread holds this thread's last mask, whatever the others wrote.
                    Outcome.MaskBitsMatchedEveryFile =
                        Outcome.MaskBitsMatchedEveryFile &&
                        std::equal(MaskBits.begin(), MaskBits.end(), Outcome.Files.back().begin() + MaskBitsOffset);
                }
                Outcome.LeftOver = CountLiveObjects();
            });
        }
    }

    for (std::size_t Thread = 0; Thread < ThreadCount; ++Thread) {
        const ThreadOutcome& Outcome = Outcomes[Thread];
        SCOPED_TRACE("thread " + std::to_string(Thread));
        // Checked first, because all_of holds for an empty list.
        ASSERT_EQ(Outcome.Files.size(), static_cast<std::size_t>(RoundsPerThread));
        EXPECT_TRUE(std::all_of(Outcome.Files.begin(), Outcome.Files.end(),
                                [&](const IconFileBytes& File) { return File == Serial[Thread]; }));
        EXPECT_TRUE(Outcome.MaskBitsMatchedEveryFile);
        EXPECT_EQ(Outcome.LeftOver, LiveObjects{});
    }
}

TEST(ParallelConversionTest, AnObjectOfAnotherThreadIsAnInvalidHandle)
{
    const test::OwnedSurface Capture = test::MakeCapture(test::SamplePicture);
    // Both starting values are the opposite of what is expected, so a thread that did nothing
    // would fail the test.
    COLORREF SeenElsewhere = 0;
    int CopiedElsewhere = 1;
    std::jthread([&] {
        SeenElsewhere = GetPixel(Capture.dc(), 0, 0);
        // The target belongs to the new thread, which leaves the source as the only foreign handle
        // in the copy.
        const test::OwnedSurface Own = test::MakeDibSurface(24);
        CopiedElsewhere = BitBlt(Own.dc(), 0, 0, IconSide, IconSide, Capture.dc(), 0, 0, SRCCOPY);
    }).join();
    EXPECT_EQ(SeenElsewhere, CLR_INVALID);
    EXPECT_EQ(CopiedElsewhere, 0);
    EXPECT_NE(GetPixel(Capture.dc(), 0, 0), CLR_INVALID);
}

} // namespace
} // namespace iconconv
