// Icon and cursor files: the directory reader, the frame choice and the DIB decoder, on fixtures written here.
#include "icon_fixtures.h"

#include "iconread/frame_decoder.h"
#include "iconread/icon_frames.h"
#include "iconread/png_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>

namespace iconread {
namespace {

using test::FileFrame;
using test::Pixels;

// Alpha must match everywhere, colour wherever a pixel shows.
void ExpectSamePixels(const Pixels& Expected, const Picture& Actual)
{
    // These are ASSERTs because the loop below indexes both pixel vectors with one i; a length
    // mismatch has to stop here, before Actual.Pixels[i] could run past its end.
    ASSERT_EQ(Actual.Width, Expected.Width);
    ASSERT_EQ(Actual.Height, Expected.Height);
    ASSERT_EQ(Actual.Pixels.size(), Expected.Argb.size());
    int wrong = 0;
    // Reporting stops after five wrong pixels, so a decode that is wrong throughout doesn't print
    // a line for each pixel of the frame.
    for (std::size_t i = 0; i < Expected.Argb.size() && wrong < 5; ++i) {
        const std::uint32_t want = Expected.Argb[i];
        const std::uint32_t got = Actual.Pixels[i];
        // A fully transparent expected pixel asks only for zero alpha: 0x00FFFFFF accepts
        // 0x00000000. Any other alpha, such as 0x80 in 0x80FF0000, requires all 32 bits to be
        // equal.
        const bool same = (want >> 24) == 0 ? (got >> 24) == 0 : want == got;
        if (!same) {
            ++wrong;
            // The flat index is turned into column and row: in a picture 32 wide, index 70 prints
            // as 6,2 (70 % 32 and 70 / 32).
            ADD_FAILURE() << "pixel " << i % static_cast<std::size_t>(Expected.Width) << ","
                          << i / static_cast<std::size_t>(Expected.Width) << ": expected " << std::hex << want
                          << ", got " << got;
        }
    }
}

// Data goes through two files: the icon is written out, the Python script turns it into raw RGBA
// bytes, and those are packed into the pixel form the fixtures use. Width and Height come from the
// caller and are not read back from the script.
Pixels PillowDecode(const std::vector<std::uint8_t>& IconBytes, int Width, int Height)
{
    const test::ScratchFolder folder;
    const auto icon = folder.Path() / "frame.ico";
    const auto raw = folder.Path() / "frame.rgba";
    test::WriteFile(icon, IconBytes);
    // The paths are in single quotes so that spaces survive the shell, and stderr is merged into
    // stdout so that a Python traceback shows up in the failure message below.
    const test::CommandResult result =
        test::RunCommand("/usr/bin/python3 " ICONREAD_TEST_SOURCE_DIR "/pillow_decode.py '" + icon.string() + "' '" +
                         raw.string() + "' 2>&1");
    // This can't be an ASSERT: GoogleTest's fatal checks return void, and this function returns a
    // picture.
    EXPECT_EQ(result.Status, 0) << result.Output;
    const std::vector<std::uint8_t> rgba = test::ReadWholeFile(raw);
    Pixels picture{Width, Height, {}};
    // The bound i + 3 keeps a cut-off last pixel from being read past the end. Missing pixels
    // leave Argb short, which the length check in ExpectSamePixels reports.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Bytes arrive as R, G, B, A and are packed as 0xAARRGGBB, so 11 22 33 FF becomes
        // 0xFF112233. The casts come before the shifts because a byte of 128 or more promoted to
        // int and shifted left by 24 would not fit a signed int.
        picture.Argb.push_back(static_cast<std::uint32_t>(rgba[i + 3]) << 24 |
                               static_cast<std::uint32_t>(rgba[i]) << 16 |
                               static_cast<std::uint32_t>(rgba[i + 1]) << 8 | rgba[i + 2]);
    }
    return picture;
}

struct FrameKind
{
    // Used as the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* Name;
    // Serves as both width and height; each picture in this suite is square.
    int Side;
    int BitCount;
    int Colours;      // distinct colours of the picture; 0 for a smooth gradient
    bool Translucent; // an alpha ramp (32 bits only)
    bool ZeroAlpha;   // alpha bytes written as 0: the mask carries the transparency
    int Type;         // 1 icon, 2 cursor
};

class FrameKindTest : public ::testing::TestWithParam<FrameKind>
{
};

// One picture makes the whole round trip: encoded as a DIB frame, wrapped in a file, found through
// the directory, cut out by ReadFrameBytes and decoded. The comparison is against the original
// pixels, so an error in any of these steps shows.
TEST_P(FrameKindTest, DirectoryDescribesTheFrameAndTheDecodeMatchesThePicture)
{
    const FrameKind kind = GetParam();
    const Pixels picture = test::Pattern(kind.Side, kind.Side, kind.Colours, kind.Translucent);
    const std::vector<std::uint8_t> frame = test::DibFrame(picture, kind.BitCount, kind.ZeroAlpha);
    const std::vector<std::uint8_t> file =
        test::IconFile({FileFrame{frame, kind.Side, kind.Side, kind.BitCount}}, kind.Type);
    const MemorySource source(file);

    const std::optional<IconDirectory> directory = ReadIconFileDirectory(source);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->Cursor, kind.Type == 2);
    ASSERT_EQ(directory->Frames.size(), 1U);
    const FrameEntry& entry = directory->Frames[0];
    EXPECT_EQ(entry.Width, kind.Side);
    EXPECT_EQ(entry.Height, kind.Side);
    EXPECT_EQ(entry.BitCount, kind.BitCount);
    EXPECT_EQ(entry.Encoding, FrameEncoding::Dib);
    // With one frame the data starts right behind the 6-byte header and one 16-byte entry: 6 + 16
    // = 22.
    EXPECT_EQ(entry.Offset, 22U);
    EXPECT_EQ(entry.Size, frame.size());

    // The directory holds only offsets and sizes, so the frame's bytes are fetched from the same
    // source in a second step.
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(source, entry);
    ASSERT_TRUE(bytes);
    const std::optional<Picture> decoded = DecodeDibFrame(*bytes);
    ASSERT_TRUE(decoded);
    ExpectSamePixels(picture, *decoded);

    // A second opinion from a decoder written by others; it takes a 32-bit frame's alpha as it is, even when all
    // zero, so that kind is checked against the picture alone.
    if (kind.Type == 1 && !kind.ZeroAlpha)
        ExpectSamePixels(PillowDecode(file, kind.Side, kind.Side), *decoded);
}

// Side 20 exercises row padding to 4 bytes: 20 pixels take 2.5 bytes at 1 bit, stored as 4, and 10
// bytes at 4 bits, stored as 12. At 8 bits, side 32 fills its rows exactly, while the mask of side
// 48 needs 6 bytes and is stored in 8. The 40-colour row has a table shorter than the 256 entries
// that 8 bits allow.
INSTANTIATE_TEST_SUITE_P(Kinds, FrameKindTest,
                         ::testing::Values(FrameKind{"Mono20", 20, 1, 2, false, false, 1},
                                           FrameKind{"Nibble20", 20, 4, 16, false, false, 1},
                                           FrameKind{"Byte32ShortTable", 32, 8, 40, false, false, 1},
                                           FrameKind{"Byte48FullTable", 48, 8, 256, false, false, 1},
                                           FrameKind{"Rgb20", 20, 24, 0, false, false, 1},
                                           FrameKind{"Rgba32", 32, 32, 0, true, false, 1},
                                           FrameKind{"Rgb32ZeroAlphaWithMask", 32, 32, 0, false, true, 1},
                                           FrameKind{"Cursor8", 32, 8, 100, false, false, 2},
                                           FrameKind{"Cursor32", 48, 32, 0, true, false, 2}),
                         [](const ::testing::TestParamInfo<FrameKind>& Info) { return std::string(Info.param.Name); });

TEST(IconFile, PngFramesAreListedWithTheirOwnSizeAndLeftToTheLayerAbove)
{
    // Side 256 is the case an entry can't state directly: a side has one byte there, and 0 stands
    // for 256.
    const std::vector<std::uint8_t> png = test::PngFrame(test::Pattern(256, 256, 0, true));
    const std::vector<std::uint8_t> dib = test::DibFrame(test::Pattern(32, 32, 16), 4);
    const std::vector<std::uint8_t> file = test::IconFile({{png, 256, 256, 32}, {dib, 32, 32, 4}});
    const MemorySource source(file);

    const std::optional<IconDirectory> directory = ReadIconFileDirectory(source);
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->Frames.size(), 2U);
    const FrameEntry& entry = directory->Frames[0];
    EXPECT_EQ(entry.Encoding, FrameEncoding::Png);
    EXPECT_EQ(entry.Width, 256);
    EXPECT_EQ(entry.Height, 256);
    EXPECT_EQ(entry.BitCount, 32);
    EXPECT_EQ(entry.Size, png.size());
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(source, entry);
    ASSERT_TRUE(bytes);
    // The PNG bytes must come back untouched, since whoever decodes them needs the complete
    // stream.
    EXPECT_EQ(*bytes, png);
    EXPECT_TRUE(IsPng(*bytes));
    // The DIB decoder has to turn a PNG down instead of reading its signature as a header size, so
    // a caller can tell which decoder to use.
    EXPECT_FALSE(DecodeDibFrame(*bytes));
}

// One side bound for every encoding: the largest frame that may be decoded is read and decodes, in either
// encoding, and one pixel more is left out of the directory.
TEST(IconFile, FramesAreReadUpToTheDecodedSideInEitherEncoding)
{
    for (const bool png : {true, false}) {
        for (const int side : {limits::MaxDecodedSide, limits::MaxDecodedSide + 1}) {
            // Names the encoding and side in each failure message, as all four combinations run
            // through the same checks.
            SCOPED_TRACE((png ? "PNG " : "DIB ") + std::to_string(side));
            const test::Pixels picture = test::Pattern(side, side, 0, true);
            const std::vector<std::uint8_t> frame = png ? test::PngFrame(picture) : test::DibFrame(picture, 32);
            const std::vector<std::uint8_t> small = test::DibFrame(test::Pattern(16, 16, 16), 4);
            // The entry gives 0 for both sides whatever side is being tested, so the bound can
            // only be applied to the size in the frame's own header.
            const std::vector<std::uint8_t> file = test::IconFile({{frame, 0, 0, 32}, {small, 16, 16, 4}});
            const MemorySource source(file);
            const std::optional<IconDirectory> directory = ReadIconFileDirectory(source);
            ASSERT_TRUE(directory);
            // Past the bound only the 16×16 frame remains, which shows that an oversized frame
            // costs its own entry and not the whole file.
            if (side > limits::MaxDecodedSide) {
                ASSERT_EQ(directory->Frames.size(), 1U);
                EXPECT_EQ(directory->Frames[0].Width, 16);
                continue;
            }
            ASSERT_EQ(directory->Frames.size(), 2U);
            const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(source, directory->Frames[0]);
            ASSERT_TRUE(bytes);
            const std::optional<Picture> decoded = png ? DecodePngFrame(*bytes) : DecodeDibFrame(*bytes);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->Width, side);
            EXPECT_EQ(decoded->Height, side);
        }
    }
}

TEST(IconFile, FileSourceReadsOnlyWhatItNeedsOfAHugeFile)
{
    const test::ScratchFolder folder;
    const auto path = folder.Path() / "huge.ico";
    // A 2 GiB file, sparse: its one frame sits at the very end, the rest is a hole.
    const std::vector<std::uint8_t> frame = test::DibFrame(test::Pattern(32, 32, 0, true), 32);
    std::vector<std::uint8_t> file = test::IconFile({{frame, 32, 32, 32}});
    // The frame is placed so that it ends exactly at 2 GiB. It takes 40 + 32 × 32 × 4 + 32 × 4 =
    // 4264 bytes, so it starts at 2147479384, which still fits the entry's 32-bit offset field.
    const std::uint64_t frameOffset = (std::uint64_t{2} << 30) - frame.size();
    // Byte 18 is the offset field of the only entry: 6 bytes of file header plus 12 into the
    // entry.
    test::Put32(file, 18, static_cast<std::uint32_t>(frameOffset));
    // Only the header and the entry (6 + 16 bytes) are written here; the frame that IconFile put
    // behind them is left out and appended later at its new offset.
    test::WriteFile(path, std::span(file).first(22));
    // This must come before the append: it extends the file to frameOffset, so that the bytes
    // written at the end land where the entry points.
    std::filesystem::resize_file(path, frameOffset);
    {
        // Append mode keeps the existing content, which a plain output stream would truncate. The
        // inner block closes the stream, and so flushes the frame, before FileSource opens the
        // file.
        std::ofstream tail(path, std::ios::binary | std::ios::app);
        tail.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    ASSERT_TRUE(source);
    // 2 GiB is one more than a signed 32-bit integer can hold, so this also checks that sizes are
    // carried in a wider type.
    ASSERT_EQ(source->Size(), std::uint64_t{2} << 30);

    const std::optional<IconDirectory> directory = ReadIconFileDirectory(*source);
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->Frames.size(), 1U);
    EXPECT_EQ(directory->Frames[0].Offset, frameOffset);
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(*source, directory->Frames[0]);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, frame);
}

struct Shape
{
    int Width;
    int Height;
    int BitCount;
};

// Expected is an index into Frames in stored order, so reordering a row's frames means changing
// its Expected too.
struct ChoiceCase
{
    const char* Name;
    std::vector<Shape> Frames;
    int Size;
    std::size_t Expected;
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ChoiceTest, PicksAsALargeIconIsPicked)
{
    IconDirectory directory;
    // ChooseFrame gets no source, so it can go only by what the entries say; offset 0 and size 1
    // merely fill the fields.
    for (const Shape& shape : GetParam().Frames)
        directory.Frames.push_back(FrameEntry{shape.Width, shape.Height, shape.BitCount, FrameEncoding::Dib, 0, 1});
    EXPECT_EQ(ChooseFrame(directory, GetParam().Size), GetParam().Expected);
}

// The rules apply in order: size first, then depth, then stored position. Asked for 32 among 256,
// 16, 48 and 64, index 2 wins because 48 is the nearest larger size, although it has only 8 bits.
// In the longer-side case 32×16, 32×32 and 16×32 all count as 32, and the square at index 1 beats
// the strip stored before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceTest,
    ::testing::Values(
        ChoiceCase{
            "ExactSizeOfGreatestDepth", {{16, 16, 32}, {32, 32, 8}, {32, 32, 32}, {32, 32, 4}, {48, 48, 32}}, 32, 2},
        ChoiceCase{"ExactBeatsDeeperOtherSizes", {{48, 48, 32}, {32, 32, 1}, {16, 16, 32}}, 32, 1},
        ChoiceCase{"NearestLargerWhenNoExact", {{256, 256, 32}, {16, 16, 32}, {48, 48, 8}, {64, 64, 32}}, 32, 2},
        ChoiceCase{"NearestLargerThenDeepest", {{48, 48, 8}, {48, 48, 32}, {16, 16, 32}}, 32, 1},
        ChoiceCase{"LargestSmallerWhenNothingLarger", {{16, 16, 32}, {24, 24, 4}, {20, 20, 32}}, 32, 1},
        ChoiceCase{"FullTieGoesToTheFirstStored", {{32, 32, 32}, {32, 32, 32}}, 32, 0},
        ChoiceCase{"LongerSideCountsAndSquareWinsATie", {{32, 16, 32}, {32, 32, 32}, {16, 32, 32}}, 32, 1},
        ChoiceCase{"OneFrame", {{256, 256, 32}}, 32, 0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& Info) { return std::string(Info.param.Name); });

TEST(IconFile, EmptyDirectoryHasNoChoice)
{
    // The result is an empty optional, not index 0, which would point past the end of an empty
    // list.
    EXPECT_FALSE(ChooseFrame(IconDirectory{}, 32));
}

// The desktop's pick at a requested size: each source against the sizes a thumbnail or `--size` asks for.
struct NearestCase
{
    const char* Name;
    std::vector<Shape> Frames;
    // Positions pair with the Sizes array in the test body, so the two must be changed together.
    std::array<std::size_t, 4> Expected; // at 48, 128, 256 and 512
};

class NearestChoiceTest : public ::testing::TestWithParam<NearestCase>
{
};

// Distance decides first, then the larger size, then depth. For MixedDepths at 48, sizes 32 and 64
// are both 16 away, so 64 wins, and of its two frames index 3 has 32 bits. At 128, size 192 wins
// the tie at index 4 although it has only 8 bits, because depth is compared only within one size.
TEST_P(NearestChoiceTest, PicksTheNearestSizePreferringToShrinkThenTheDeepest)
{
    std::vector<FrameEntry> frames;
    for (const Shape& shape : GetParam().Frames)
        frames.push_back(FrameEntry{shape.Width, shape.Height, shape.BitCount, FrameEncoding::Dib, 0, 1});
    constexpr std::array<int, 4> Sizes{48, 128, 256, 512};
    for (std::size_t i = 0; i < Sizes.size(); ++i)
        EXPECT_EQ(ChooseNearestFrame(frames, Sizes[i]), GetParam().Expected[i]) << "at " << Sizes[i];
}

INSTANTIATE_TEST_SUITE_P(
    Sources, NearestChoiceTest,
    ::testing::Values(
        // Only small frames: the largest is enlarged for every size.
        NearestCase{"Only16And32", {{16, 16, 32}, {32, 32, 32}}, {1, 1, 1, 1}},
        NearestCase{"Only256", {{256, 256, 32}}, {0, 0, 0, 0}},
        // 128 is nearer 48 (80) than 256 (128): the small frame is enlarged, the large one not shrunk.
        NearestCase{"EightBitOnly", {{16, 16, 8}, {32, 32, 8}, {48, 48, 8}, {256, 256, 8}}, {2, 2, 3, 3}},
        // 48 lies as far from 32 as from 64, 128 as far from 64 as from 192: the larger wins, then the deepest.
        NearestCase{"MixedDepths",
                    {{32, 32, 4}, {32, 32, 32}, {64, 64, 8}, {64, 64, 32}, {192, 192, 8}, {256, 256, 8}, {256, 256, 32}},
                    {3, 4, 6, 6}},
        // A strip's longer side is its size; a square wins over it at the same size and depth.
        NearestCase{"StripAndSquare", {{48, 24, 32}, {48, 48, 32}, {24, 48, 32}}, {1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<NearestCase>& Info) { return std::string(Info.param.Name); });

TEST(IconFile, NearestChoiceOfNothingIsNothingAndChooseFrameKeepsItsOwnRule)
{
    EXPECT_FALSE(ChooseNearestFrame(std::vector<FrameEntry>{}, 48));
    // Where the two rules part: ChooseFrame takes the nearest larger frame, the desktop's pick the nearest one.
    IconDirectory directory;
    // Asked for 48, the 16 is 32 away and the 256 is 208 away. ChooseFrame still takes the 256 as
    // the only larger frame, while ChooseNearestFrame enlarges the 16.
    directory.Frames = {FrameEntry{16, 16, 32, FrameEncoding::Dib, 0, 1}, FrameEntry{256, 256, 32, FrameEncoding::Dib, 0, 1}};
    EXPECT_EQ(ChooseFrame(directory, 48), 1U);
    EXPECT_EQ(ChooseNearestFrame(directory, 48), 0U);
}

// A good two-frame file (32×32 at 8 bits, 16×16 at 4 bits) to break one field at a time.
std::vector<std::uint8_t> GoodFile()
{
    // The first frame takes 40 bytes of header, 4 × 200 of colour table, 32 × 32 of pixels and 32
    // × 4 of mask: 1992 in all. The cases below count on this layout.
    return test::IconFile({{test::DibFrame(test::Pattern(32, 32, 200), 8), 32, 32, 8},
                           {test::DibFrame(test::Pattern(16, 16, 16), 4), 16, 16, 4}});
}
// The entries follow the 6-byte header at 16 bytes each, giving 6, 22 and then 38 for the first
// frame. Inside an entry, width is at 0, height at 1, size at 8 and offset at 12. Adding a frame
// to GoodFile would move FirstFrame by 16.
constexpr std::size_t FirstEntry = 6;
constexpr std::size_t SecondEntry = 22;
// Offsets added to this one are fields of the frame's own header: width at 4, height at 8, bit
// count at 14, compression at 16 and colour count at 32.
constexpr std::size_t FirstFrame = 38;

struct HostileCase
{
    const char* Name;
    // Edits the good file's bytes in place, and may shorten or lengthen them, before a source is
    // made from them.
    std::function<void(std::vector<std::uint8_t>&)> Break;
    std::size_t FramesLeft; // 0: no directory at all
};

class HostileIconTest : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileIconTest, BrokenPartsAreSkippedWithoutHarm)
{
    std::vector<std::uint8_t> file = GoodFile();
    GetParam().Break(file);
    const MemorySource source(file);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<IconDirectory> directory = ReadIconFileDirectory(source);
    // The time limit guards against work that grows with a claimed count or size instead of with
    // the data present.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // When no frame is left the reader returns no directory at all, not an empty one, so callers
    // need not handle an empty frame list from it.
    if (GetParam().FramesLeft == 0) {
        EXPECT_FALSE(directory);
        return;
    }
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->Frames.size(), GetParam().FramesLeft);
    // Whatever survives the directory decodes.
    for (const FrameEntry& entry : directory->Frames) {
        const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(source, entry);
        ASSERT_TRUE(bytes);
        // PNG frames are exempt because the directory looks no further than their header: in the
        // case with garbage behind the header the frame is listed although its stream is broken.
        EXPECT_TRUE(entry.Encoding == FrameEncoding::Png || DecodeDibFrame(*bytes));
    }
}

// Damage to the file header loses the whole file, while damage to one frame loses that frame
// alone. SizeShortOfTheMask declares 40 + 800 + 1024 = 1864 bytes, 128 short of the full frame.
// EntryHeightDisagrees writes 0, which means 256, and the 16 in the frame's header still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileIconTest,
    ::testing::Values(
        HostileCase{"Untouched", [](auto&) {}, 2}, HostileCase{"Empty", [](auto& F) { F.clear(); }, 0},
        HostileCase{"TruncatedDirectoryHeader", [](auto& F) { F.resize(5); }, 0},
        HostileCase{"TruncatedEntries", [](auto& F) { F.resize(30); }, 0},
        HostileCase{"ReservedNotZero", [](auto& F) { test::Put16(F, 0, 1); }, 0},
        HostileCase{"UnknownType", [](auto& F) { test::Put16(F, 2, 3); }, 0},
        HostileCase{"NoFrames", [](auto& F) { test::Put16(F, 4, 0); }, 0},
        // A count past the entries present is cut to them: entries stop where the first frame starts.
        HostileCase{"HugeCount", [](auto& F) { test::Put16(F, 4, 0xFFFF); }, 2},
        HostileCase{"HugeCountThatFits",
                    [](auto& F) {
                        test::Put16(F, 4, 0xFFFF);
                        // The file grows to 6 + 16 × 65535 + 16 = 1048582 bytes, so the claimed
                        // entries would fit and file length alone can't refute the count. The
                        // first frame's offset does: (38 - 6) / 16 = 2.
                        F.resize(6 + 16 * 0xFFFF + 16, 0);
                    },
                    2},
        HostileCase{"OffsetPastTheEnd", [](auto& F) { test::Put32(F, FirstEntry + 12, 0x7FFFFFF0); }, 1},
        // An entry's size is a hint: cut at the file's end, the frame is whole.
        HostileCase{"SizePastTheEnd", [](auto& F) { test::Put32(F, SecondEntry + 8, 0xFFFFFFFF); }, 2},
        HostileCase{"TruncatedLastFrame", [](auto& F) { F.resize(F.size() - 1); }, 1},
        HostileCase{"ZeroSize", [](auto& F) { test::Put32(F, FirstEntry + 8, 0); }, 1},
        HostileCase{"OffsetInsideTheDirectory", [](auto& F) { test::Put32(F, FirstEntry + 12, 6); }, 1},
        // Sides come from the frame's own header, whatever the entry says.
        HostileCase{"EntryWidthDisagrees", [](auto& F) { F[FirstEntry] = 31; }, 2},
        HostileCase{"EntryHeightDisagrees", [](auto& F) { F[SecondEntry + 1] = 0; }, 2},
        // The header says 32 rows with the mask: a 32×16 frame.
        HostileCase{"HeaderHeightNotDoubled", [](auto& F) { test::Put32(F, FirstFrame + 8, 32); }, 2},
        HostileCase{"TopDownHeader", [](auto& F) { test::Put32(F, FirstFrame + 8, static_cast<std::uint32_t>(-64)); },
                    1},
        HostileCase{"HeaderTooWide", [](auto& F) { test::Put32(F, FirstFrame + 4, 0x7FFFFFFF); }, 1},
        HostileCase{"UnknownBitCount", [](auto& F) { test::Put16(F, FirstFrame + 14, 16); }, 1},
        HostileCase{"RunLengthCompressed", [](auto& F) { test::Put32(F, FirstFrame + 16, 1); }, 1},
        HostileCase{"ColourCountAboveTheBitCount", [](auto& F) { test::Put32(F, FirstFrame + 32, 300); }, 1},
        HostileCase{"UnknownHeaderSize", [](auto& F) { test::Put32(F, FirstFrame, 0xFFFFFF00); }, 1},
        HostileCase{"SizeShortOfTheMask", [](auto& F) { test::Put32(F, FirstEntry + 8, 40 + 4 * 200 + 32 * 32); }, 1},
        HostileCase{"NotAPngButSignature",
                    [](auto& F) {
                        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
                        // Only the first 8 bytes change. What follows is still the DIB's data and
                        // not a PNG header chunk, so a matching signature must not be enough to
                        // list the frame.
                        std::copy(std::begin(signature), std::end(signature), F.begin() + FirstFrame);
                    },
                    1},
        HostileCase{"PngHeaderWithGarbageBehind",
                    [](auto& F) {
                        const std::vector<std::uint8_t> png = test::PngFrame(test::Pattern(32, 32, 0));
                        // 33 bytes are the 8-byte signature plus the complete IHDR chunk: 4 of
                        // length, 4 of type, 13 of data and 4 of checksum. That is enough for the
                        // directory to learn the frame's size.
                        std::copy(png.begin(), png.begin() + 33, F.begin() + FirstFrame);
                    },
                    2}),
    [](const ::testing::TestParamInfo<HostileCase>& Info) { return std::string(Info.param.Name); });

struct DecodeCase
{
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Break;
    bool Decodes;
};

class HostileDibTest : public ::testing::TestWithParam<DecodeCase>
{
};

// The bytes go straight to the decoder with no directory read before them, so nothing else has
// filtered out a bad header or a short buffer.
TEST_P(HostileDibTest, DecoderChecksEverySizeItself)
{
    std::vector<std::uint8_t> frame = test::DibFrame(test::Pattern(32, 32, 200), 8);
    GetParam().Break(frame);
    EXPECT_EQ(DecodeDibFrame(frame).has_value(), GetParam().Decodes);
}

// The good frame is 1992 bytes. Declaring 256 colours raises the need to 40 + 1024 + 1024 + 128 =
// 2216, so it no longer fits, whereas 100 extra bytes do no harm. The huge height is even, so it
// passes a parity check and must fail on size instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDibTest,
    ::testing::Values(DecodeCase{"Untouched", [](auto&) {}, true},
                      DecodeCase{"Empty", [](auto& F) { F.clear(); }, false},
                      DecodeCase{"HeaderOnly", [](auto& F) { F.resize(40); }, false},
                      DecodeCase{"OneByteShortOfTheMask", [](auto& F) { F.pop_back(); }, false},
                      DecodeCase{"TrailingBytes", [](auto& F) { F.resize(F.size() + 100, 0xAB); }, true},
                      DecodeCase{"ShortTableDeclared", [](auto& F) { test::Put32(F, 32, 256); }, false},
                      DecodeCase{"OddHeight", [](auto& F) { test::Put32(F, 8, 63); }, false},
                      DecodeCase{"ZeroWidth", [](auto& F) { test::Put32(F, 4, 0); }, false},
                      DecodeCase{"HugeHeight", [](auto& F) { test::Put32(F, 8, 0x7FFFFFFE); }, false}),
    [](const ::testing::TestParamInfo<DecodeCase>& Info) { return std::string(Info.param.Name); });

TEST(DibDecoder, ThirtyTwoBitFrameWithoutMaskDecodes)
{
    const Pixels translucent = test::Pattern(16, 16, 0, true);
    std::vector<std::uint8_t> frame = test::DibFrame(translucent, 32);
    // A mask row of 16 pixels is 2 bytes padded to 4, so 64 bytes go and the frame ends right
    // after its colour rows.
    frame.resize(frame.size() - 4 * 16); // the mask, 4 bytes a row
    const std::optional<Picture> decoded = DecodeDibFrame(frame);
    ASSERT_TRUE(decoded);
    ExpectSamePixels(translucent, *decoded);

    // Without alpha and without mask there is nothing transparent.
    std::vector<std::uint8_t> opaque = test::DibFrame(test::Pattern(16, 16, 0), 32, true);
    opaque.resize(opaque.size() - 4 * 16);
    const std::optional<Picture> plain = DecodeDibFrame(opaque);
    ASSERT_TRUE(plain);
    // Zero alpha in each pixel has to be read as no alpha given. Taken literally, it would make
    // the whole picture invisible.
    for (const std::uint32_t pixel : plain->Pixels)
        EXPECT_EQ(pixel >> 24, 255U);
}

TEST(DibDecoder, BitfieldsFrameTakesItsChannelMasks)
{
    // A 2×1 frame, BI_BITFIELDS with blue and red swapped and no alpha mask: the mask gives transparency.
    std::vector<std::uint8_t> frame(40 + 12 + 8 + 8, 0);
    test::Put32(frame, 0, 40);
    test::Put32(frame, 4, 2);
    // The header height counts the colour rows and the mask rows together, so 2 means a picture
    // one row high.
    test::Put32(frame, 8, 2);
    test::Put16(frame, 12, 1);
    test::Put16(frame, 14, 32);
    test::Put32(frame, 16, 3);
    // The three channel masks sit directly behind the 40-byte header, which moves the pixels to 52
    // and the mask row to 60.
    test::Put32(frame, 40, 0x000000FF); // red
    test::Put32(frame, 44, 0x0000FF00); // green
    test::Put32(frame, 48, 0x00FF0000); // blue
    // With red in the low byte, 0x00332211 gives red 11, green 22 and blue 33, hence 0xFF112233
    // below. A decoder that ignored the channel masks would return 0xFF332211.
    test::Put32(frame, 52, 0x00332211);
    test::Put32(frame, 56, 0x00665544);
    // The leftmost pixel is the highest bit of a mask byte, so 0x40 (binary 01000000) marks column
    // 1.
    frame[60] = 0x40; // second pixel transparent
    const std::optional<Picture> decoded = DecodeDibFrame(frame);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->Pixels.size(), 2U);
    EXPECT_EQ(decoded->Pixels[0], 0xFF112233U);
    // Only alpha is checked, as the colour of a fully transparent pixel doesn't matter.
    EXPECT_EQ(decoded->Pixels[1] >> 24, 0U);
}

} // namespace
} // namespace iconread
