// Animated cursors: the walk to the first step's frame, on files built here from fixture icon and cursor files.
#include "icon_fixtures.h"

#include "iconread/animated_cursor.h"
#include "iconread/icon_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace iconread {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two cursor files told apart by their frame size.
Bytes SmallCursor()
{
    // The trailing 2 makes this a cursor file instead of an icon file. The one frame is 16 pixels
    // a side at 1 bit.
    return test::IconFile({{test::DibFrame(test::Pattern(16, 16, 2), 1), 16, 16, 1}}, 2);
}

Bytes LargeCursor()
{
    return test::IconFile({{test::DibFrame(test::Pattern(32, 32, 0, true), 32), 32, 32, 32}}, 2);
}

// The bytes the walk points at, or empty when it points nowhere.
Bytes FirstFrameBytes(const Bytes& File)
{
    const MemorySource source(File);
    const std::optional<ByteRange> range = ReadAnimatedCursorFirstFrame(source);
    // No range becomes an empty vector, so one equality check covers both found and refused files.
    if (!range)
        return {};
    EXPECT_LE(range->Offset + range->Size, File.size());
    return Bytes(File.begin() + static_cast<std::ptrdiff_t>(range->Offset),
                 File.begin() + static_cast<std::ptrdiff_t>(range->Offset + range->Size));
}

// Make is a function so that each file is built inside its own test body, while Expected is built
// along with the parameter list.
struct WalkCase
{
    // Becomes the test's name suffix, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* Name;
    std::function<Bytes()> Make;
    Bytes Expected; // empty: no frame
};

class AnimatedCursorWalk : public testing::TestWithParam<WalkCase>
{
};

TEST_P(AnimatedCursorWalk, FindsTheFirstStepsFrame)
{
    EXPECT_EQ(FirstFrameBytes(GetParam().Make()), GetParam().Expected);
}

// Takes the file by value and returns the patched copy, so a case can damage a fresh file in one
// expression.
Bytes WithU32(Bytes File, std::size_t Offset, std::uint32_t Value)
{
    test::Put32(File, Offset, Value);
    return File;
}

// Offset of the first occurrence of a chunk id.
std::size_t Find(const Bytes& File, const char* Id)
{
    // Id must have at least four characters. If the id is absent the result is File.size(), which
    // is not a usable offset.
    const auto at = std::search(File.begin(), File.end(), Id, Id + 4);
    return static_cast<std::size_t>(at - File.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AnimatedCursorWalk,
    testing::Values(
        WalkCase{"NoSequenceTakesFrameZero", [] { return test::AnimatedCursorFile({SmallCursor(), LargeCursor()}); },
                 SmallCursor()},
        WalkCase{"SequenceStartsAtItsFirstEntry",
                 [] { return test::AnimatedCursorFile({SmallCursor(), LargeCursor()}, {1, 0, 1}); }, LargeCursor()},
        WalkCase{"RiffSizePastTheEndIsBoundedByTheFile",
                 [] { return WithU32(test::AnimatedCursorFile({SmallCursor()}), 4, 0xfffffff0U); }, SmallCursor()},
        WalkCase{"RawBitmapFramesAreRefused",
                 [] { return test::AnimatedCursorFile({SmallCursor()}, {}, 0); }, {}},
        WalkCase{"SequenceBeyondTheFrameCount",
                 [] { return test::AnimatedCursorFile({SmallCursor(), LargeCursor()}, {2}); }, {}},
        WalkCase{"SequenceBeyondTheFramesPresent",
                 [] {
                     Bytes file = test::AnimatedCursorFile({SmallCursor()}, {1});
                     // The 8 skips the chunk's id and size, the 4 the header's first field. Step 1
                     // is within the claimed five frames, so the count cannot refuse it; only
                     // running out of frames in the list can.
                     return WithU32(file, Find(file, "anih") + 8 + 4, 5); // the header claims five frames
                 },
                 {}},
        WalkCase{"HugeFrameCountAndStep",
                 [] {
                     Bytes file = test::AnimatedCursorFile({SmallCursor()}, {0x7fffffffU});
                     // The step 0x7fffffff is below the claimed count 0xffffffff, so here too the
                     // walk has to end on the data present.
                     return WithU32(file, Find(file, "anih") + 8 + 4, 0xffffffffU);
                 },
                 {}},
        WalkCase{"FrameChunkPastItsList",
                 [] {
                     Bytes file = test::AnimatedCursorFile({SmallCursor()});
                     // Four bytes past the id is the chunk's size field, which now reaches far
                     // beyond the enclosing list.
                     return WithU32(file, Find(file, "icon") + 4, 0x7fffffffU);
                 },
                 {}},
        WalkCase{"FileCutInsideTheFrame",
                 [] {
                     Bytes file = test::AnimatedCursorFile({SmallCursor()});
                     // The sizes stored in the chunks stay as they were, so they still claim the
                     // full length.
                     file.resize(file.size() - 10);
                     return file;
                 },
                 {}},
        WalkCase{"NoHeader",
                 [] {
                     Bytes file = test::AnimatedCursorFile({SmallCursor()});
                     // Only the id changes. The chunk keeps its size, so a walk can still step
                     // over it to the frames.
                     std::copy_n("junk", 4, file.begin() + static_cast<std::ptrdiff_t>(Find(file, "anih")));
                     return file;
                 },
                 {}},
        WalkCase{"NotAnAnimatedCursor",
                 [] {
                     Bytes file = test::AnimatedCursorFile({SmallCursor()});
                     // Offset 8 follows the RIFF id and the size, 4 bytes each, and holds the form
                     // type.
                     std::copy_n("WAVE", 4, file.begin() + 8);
                     return file;
                 },
                 {}},
        WalkCase{"FrameListAfterTooManyChunks",
                 [] {
                     // 100 empty chunks before the header: the walk stops after its cap instead of reading them all.
                     Bytes file = test::AnimatedCursorFile({SmallCursor()});
                     Bytes junk;
                     for (int i = 0; i < 100; ++i)
                         junk.insert(junk.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
                     // Offset 12 is the first chunk's place, just after the form type. The 100
                     // chunks of 8 bytes push everything behind them back by 800.
                     file.insert(file.begin() + 12, junk.begin(), junk.end());
                     // The RIFF size excludes its own 8-byte head. Without this update the old
                     // size could cut off the shifted chunks, and the case would no longer test
                     // the cap.
                     return WithU32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
                 },
                 {}}),
    [](const testing::TestParamInfo<WalkCase>& Info) { return std::string(Info.param.Name); });

// The frame found is an icon file the icon-file reader takes as it is, through a source of its own.
TEST(AnimatedCursor, FrameReadsAsACursorFile)
{
    const Bytes file = test::AnimatedCursorFile({SmallCursor(), LargeCursor()}, {1});
    const auto whole = std::make_shared<const MemorySource>(file);
    const std::optional<ByteRange> range = ReadAnimatedCursorFirstFrame(*whole);
    ASSERT_TRUE(range);
    const SubrangeSource frame(whole, *range);
    const std::optional<IconDirectory> directory = ReadIconFileDirectory(frame);
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->Cursor);
    ASSERT_EQ(directory->Frames.size(), 1U);
    // A width of 32 shows that step 1, the large cursor, was followed; frame zero would give 16.
    EXPECT_EQ(directory->Frames[0].Width, 32);
    const std::optional<Bytes> bytes = ReadFrameBytes(frame, directory->Frames[0]);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::search(file.begin(), file.end(), bytes->begin(), bytes->end()) != file.end());
}

TEST(AnimatedCursor, SubrangeRefusesReadsOutsideItsRange)
{
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    auto whole = std::make_shared<const MemorySource>(bytes);
    const SubrangeSource middle(whole, {2, 4});
    std::array<std::uint8_t, 4> out = {};
    EXPECT_TRUE(middle.Read(0, out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{3, 4, 5, 6}));
    // Bytes 1 to 4 of a 4-byte range run one past its end. The parent does have that byte, so the
    // refusal must come from the subrange itself.
    EXPECT_FALSE(middle.Read(1, out));
    // The range would end at 10 in a parent of 8 bytes. It is not shortened to the 2 bytes that
    // exist.
    EXPECT_EQ(SubrangeSource(whole, {6, 4}).Size(), 0U); // a range past the parent's end is empty
}

} // namespace
} // namespace iconread
