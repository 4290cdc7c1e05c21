/*
 * Saves one sample picture as icon, cursor and bitmap files and compares them with the in-memory
 * conversions, with known header bytes and with what outside decoders read. The fixture counts
 * live objects before a test and, after it, requires the same count and a folder holding just the
 * names in ExpectedEntries. A test that leaves a file there must therefore list it, and one that
 * lists nothing proves that nothing was left. Decoder tests turn the file into one hex word a
 * pixel, check it against the sample picture, and are skipped when their program is not installed.
 */
#include "test_support.h"

#include "iconconv/bitmap_writer.h"
#include "iconconv/icon_writer.h"
#include "iconconv/picture_format.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace iconconv {
namespace {

using test::OwnedSurface;

class IconWriterTest : public ::testing::Test
{
protected:
    // Capture is a member, built before SetUp() runs and destroyed after TearDown(), so its own
    // objects are in both counts and do not show up as a leak.
    void SetUp() override { Before = CountLiveObjects(); }
    void TearDown() override
    {
        EXPECT_EQ(CountLiveObjects(), Before);
        EXPECT_EQ(Folder.Entries(), ExpectedEntries) << "a temporary file was left behind";
    }

    std::vector<std::uint8_t> Save(const std::string& Name)
    {
        SaveIconFile(Folder / Name, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
        return test::ReadFileBytes(Folder / Name);
    }

    const OwnedSurface Capture = test::MakeCapture(test::SamplePicture);
    test::TemporaryFolder Folder;
    std::vector<std::string> ExpectedEntries;
    LiveObjects Before;
};

TEST_F(IconWriterTest, FileHoldsTheSameBytesAsTheInMemoryConversion)
{
    ExpectedEntries = {"a.ico"};
    const IconFileBytes Memory = ConvertIconToBytes(Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    const std::vector<std::uint8_t> File = Save("a.ico");
    EXPECT_EQ(File, std::vector<std::uint8_t>(Memory.begin(), Memory.end()));
    EXPECT_EQ(GetBkColor(Capture.dc()), PreviewBackColour);
    EXPECT_TRUE(std::all_of(MaskBits.begin(), MaskBits.end(), [&, I = std::size_t{0}](std::uint8_t B) mutable {
        return B == File[MaskBitsOffset + I++];
    }));
}

TEST_F(IconWriterTest, ReplacesALongerFileAndKeepsItsPermissions)
{
    ExpectedEntries = {"old.ico"};
    // 5000 bytes are more than the 2238 of an icon, so a save that wrote over the old content
    // without cutting off the rest would show in the size.
    test::WriteFileBytes(Folder / "old.ico", std::vector<std::uint8_t>(5000, 0x5A));
    ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0640), 0);
    EXPECT_EQ(Save("old.ico").size(), 2238U);
    struct stat Status{};
    ASSERT_EQ(::stat((Folder / "old.ico").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640U);
}

TEST_F(IconWriterTest, DepthOtherThanEightIsRefusedWithoutWritingAnything)
{
    // Caught by hand because the path and the code are checked too. FAIL() returns from the test
    // instead of throwing, so the handler cannot swallow it. ExpectedEntries stays empty, which
    // makes TearDown() prove that no file appeared.
    try {
        SaveIconFile(Folder / "four.ico", Capture.dc(), IconSaveSettings{4});
        FAIL() << "no error";
    } catch (const IconFileError& Error) {
        EXPECT_EQ(Error.path(), Folder / "four.ico");
        EXPECT_EQ(Error.code(), std::errc::invalid_argument);
    }
    EXPECT_THROW(ConvertIconToBytes(Capture.dc(), IconSaveSettings{24}), IconFileError);
}

TEST_F(IconWriterTest, FileIsStillWrittenWhenChangePixelsFails)
{
    ExpectedEntries = {"kept.ico"};
    const test::MessageCatcher Catcher;
    {
        // SelectObject calls of a save: 1 the working bitmap, 2 ChangePixels' fill bitmap.
        const ScopedRasterFault Fault(RasterFault::SelectObject, 2);
        const std::vector<std::uint8_t> File = Save("kept.ico");
        ASSERT_EQ(File.size(), 2238U);
        // The working copy stayed as made (black), the mask still comes from the capture.
        EXPECT_EQ(test::PixelOfIcon(File, 0, 0).Colour, test::Black);
        // The sample is red here, so black in the file shows that the fill was lost, while the
        // opaque mask bit is still right.
        EXPECT_FALSE(test::PixelOfIcon(File, 0, 0).Transparent);
        EXPECT_TRUE(test::PixelOfIcon(File, 10, 2).Transparent);
    }
    EXPECT_EQ(Catcher.Messages(), std::vector<std::string>{"In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0"});
}

TEST_F(IconWriterTest, ManySavesLeaveNoObjectAndNoTemporaryFile)
{
    ExpectedEntries = {"many.ico"};
    for (int Save = 0; Save < 50; ++Save) {
        SaveIconFile(Folder / "many.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
        ConvertIconToBytes(Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    }
    EXPECT_EQ(CountLiveObjects(), Before);
}

// Two digits a byte, high half first, in file order: the size 2216 is 0x08A8, is stored low byte
// first and reads "a8080000".
std::string Hex(std::span<const std::uint8_t> Bytes)
{
    std::string Text;
    for (const std::uint8_t Byte : Bytes) {
        static constexpr char Digits[] = "0123456789abcdef";
        Text += Digits[Byte >> 4U];
        Text += Digits[Byte & 0xFU];
    }
    return Text;
}

TEST_F(IconWriterTest, CursorIsTheIconWithCursorTypeAndHotSpotZero)
{
    ExpectedEntries = {"a.cur"};
    const IconFileBytes Icon = ConvertIconToBytes(Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    const IconFileBytes Cursor = ConvertCursorToBytes(Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    // idReserved 0, idType 2, idCount 1; 32 × 32, 256 colours, reserved 0; hot spot x 0, y 0; 2216 bytes at 22.
    EXPECT_EQ(Hex(std::span(Cursor).first(22)), "000002000100" "20200000" "0000" "0000" "a8080000" "16000000");
    // The directory takes 6 + 16 = 22 bytes and differs only in the type, so everything behind it
    // must match byte for byte.
    EXPECT_TRUE(std::equal(Cursor.begin() + 22, Cursor.end(), Icon.begin() + 22)) << "the image differs";
    EXPECT_EQ(Hex(std::span(Icon).first(6)), "000001000100");

    SaveCursorFile(Folder / "a.cur", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    EXPECT_EQ(test::ReadFileBytes(Folder / "a.cur"), std::vector<std::uint8_t>(Cursor.begin(), Cursor.end()));
}

TEST_F(IconWriterTest, BitmapHoldsTheCaptureBottomUpWithItsGrey)
{
    ExpectedEntries = {"a.bmp"};
    const BitmapFileBytes Bitmap = ConvertBitmapToBytes(Capture.dc());
    // "BM", 3126 bytes, reserved 0, pixels at 54; 40-byte header, 32 × 32 bottom-up, 1 plane, 24 bits, BI_RGB,
    // 3072 bytes of pixels, no resolution, no colour table.
    EXPECT_EQ(Hex(std::span(Bitmap).first(54)), "424d" "360c0000" "00000000" "36000000"
                                                "28000000" "20000000" "20000000" "0100" "1800" "00000000" "000c0000"
                                                "00000000" "00000000" "00000000" "00000000");
    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        for (std::int32_t X = 0; X < IconSide; ++X) {
            // A row is 32 * 3 = 96 bytes, already a multiple of 4, so it has no padding. Row 0 is
            // stored last: the top-left pixel is at 54 + 31 * 96 = 3030, in the order blue, green,
            // red.
            const std::size_t At = BitmapPixelsOffset + static_cast<std::size_t>(IconSide - 1 - Y) * 96 +
                                   3 * static_cast<std::size_t>(X);
            // The key colour stays as the capture holds it: 197 kept at 5 bits reads back as 198.
            const COLORREF Expected = test::AtCapturePrecision(test::SamplePicture(X, Y));
            ASSERT_EQ(RGB(Bitmap[At + 2], Bitmap[At + 1], Bitmap[At]), Expected) << X << "," << Y;
        }
    }
    EXPECT_EQ(test::AtCapturePrecision(PreviewBackColour), RGB(198, 198, 198));

    SaveBitmapFile(Folder / "a.bmp", Capture.dc());
    EXPECT_EQ(test::ReadFileBytes(Folder / "a.bmp"), std::vector<std::uint8_t>(Bitmap.begin(), Bitmap.end()));
}

TEST(PictureFormatTest, TheNamesExtensionChoosesTheFormatInAnyCase)
{
    using F = PictureFormat;
    // An empty brace pair stands for no format. Only the last suffix of the last path component
    // counts, so "d.ico.bak" and "dir.ico/f" give none. A bare ".ico" does count, unlike with
    // std::filesystem::path::extension(), which treats it as a name without extension.
    const std::vector<std::pair<std::string, std::optional<F>>> Rows{
        {"a.ico", F::Icon},     {"A.ICO", F::Icon},        {"b.cur", F::Cursor}, {"/x/y/b.Cur", F::Cursor},
        {"c.bmp", F::Bitmap},   {"c.BMP", F::Bitmap},       {"photo.png", {}},    {"Icon", {}},
        {"d.ico.bak", {}},      {"e.bmp.ico", F::Icon},     {"dir.ico/f", {}},    {".ico", F::Icon},
        {"ico", {}},            {"", {}},
    };
    for (const auto& [Name, Format] : Rows)
        EXPECT_EQ(FormatForFileName(Name), Format) << Name;
    EXPECT_EQ(ExtensionOf(F::Icon), "ico");
    EXPECT_EQ(ExtensionOf(F::Cursor), "cur");
    EXPECT_EQ(ExtensionOf(F::Bitmap), "bmp");
}

// Independent readers of each written format must see the sample picture at the capture's precision, the key
// colour as the format keeps it.
enum class KeyShows { Transparent, Black, Grey };

struct DecoderCase
{
    const char* Name;
    const char* Decoder; // "pillow" or "imagemagick"
    PictureFormat Format;
    KeyShows Key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecoderCase; without it, failures would print the raw bytes of the struct.
void PrintTo(const DecoderCase& Case, std::ostream* Out) { *Out << Case.Name; }

// One "rrggbbaa" word a pixel, rows from the top.
void ExpectDecodedPixels(const std::string& Decoded, KeyShows KeyLooks)
{
    std::istringstream Words(Decoded);
    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        for (std::int32_t X = 0; X < IconSide; ++X) {
            std::string Word;
            // Extraction skips any white space, so Pillow's single line and ImageMagick's line per
            // pixel are read alike.
            ASSERT_TRUE(Words >> Word) << "decoder gave too few pixels";
            const COLORREF Original = test::SamplePicture(X, Y);
            const bool Key = test::IsKeyAtCapturePrecision(Original);
            const unsigned long Value = std::stoul(Word, nullptr, 16);
            const bool Transparent = Key && KeyLooks == KeyShows::Transparent;
            ASSERT_EQ(Value & 0xFF, Transparent ? 0U : 255U) << X << "," << Y;
            if (Transparent)
                continue;
            const COLORREF Expected =
                Key && KeyLooks == KeyShows::Black ? test::Black : test::AtCapturePrecision(Original);
            // The shift drops alpha and leaves rrggbb. A COLORREF keeps red in its lowest byte, so
            // the expected value is put together again channel by channel.
            ASSERT_EQ(Value >> 8, (GetRValue(Expected) << 16U) | (GetGValue(Expected) << 8U) | GetBValue(Expected))
                << X << "," << Y;
        }
    }
}

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* ImageMagick = "/usr/bin/convert";

bool HasPillow()
{
    int Code = -1;
    test::RunCommand(std::string(Python) + " -c 'import PIL' 2>/dev/null", Code);
    return Code == 0;
}

std::string DecodeWithPillow(const std::filesystem::path& File)
{
    // The script is passed to the shell in double quotes, so it may use only single quotes, and a
    // dollar sign or backtick would be changed before Python sees it. The RGBA conversion gives
    // images without alpha an alpha of 255.
    static constexpr const char* PrintPixels =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nassert im.size == (32, 32), im.size\n"
        "im = im.convert('RGBA')\nprint(' '.join('%02x%02x%02x%02x' % im.getpixel((x, y)) for y in range(32) for x in "
        "range(32)))\n";
    int Code = -1;
    const std::string Output = test::RunCommand(std::string(Python) + " -c \"" + PrintPixels + "\" '" + File.string() + "'", Code);
    EXPECT_EQ(Code, 0) << Output;
    return Output;
}

// The raw RGBA bytes, four to a line.
std::string DecodeWithImageMagick(const std::filesystem::path& File)
{
    int Code = -1;
    // -v keeps od from folding equal lines into an asterisk, which would lose pixels of the plain
    // background. -w4 puts one pixel on a line, -An leaves out the offsets, and tr joins the four
    // bytes into one word.
    const std::string Output = test::RunCommand(
        std::string(ImageMagick) + " '" + File.string() + "' -depth 8 rgba:- | od -An -v -tx1 -w4 | tr -d ' '", Code);
    EXPECT_EQ(Code, 0) << Output;
    return Output;
}

// Takes WithParamInterface and not TestWithParam, because IconWriterTest already derives from
// ::testing::Test and a second such base would be ambiguous. The leak and folder checks are
// inherited with it.
class IndependentDecoderTest : public IconWriterTest, public ::testing::WithParamInterface<DecoderCase>
{
protected:
    void Save(const std::filesystem::path& Target, PictureFormat Format)
    {
        switch (Format) {
        case PictureFormat::Icon:
            SaveIconFile(Target, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
            return;
        case PictureFormat::Cursor:
            SaveCursorFile(Target, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
            return;
        case PictureFormat::Bitmap:
            SaveBitmapFile(Target, Capture.dc());
            return;
        }
    }
};

TEST_P(IndependentDecoderTest, SeesThePictureAsTheFormatKeepsIt)
{
    const DecoderCase& Case = GetParam();
    const bool Pillow = std::string(Case.Decoder) == "pillow";
    // TearDown() still runs after a skip, so this comes before ExpectedEntries is set: the folder
    // and the list are then both empty.
    if (Pillow ? !HasPillow() : !test::HasProgram(ImageMagick))
        GTEST_SKIP() << Case.Decoder << " is not installed";
    const std::string Name = "decoded." + std::string(ExtensionOf(Case.Format));
    ExpectedEntries = {Name};
    Save(Folder / Name, Case.Format);
    ExpectDecodedPixels(Pillow ? DecodeWithPillow(Folder / Name) : DecodeWithImageMagick(Folder / Name), Case.Key);
}

// Pillow reads a cursor's colour image without its mask: the key pixels show as the black they are stored as.
INSTANTIATE_TEST_SUITE_P(
    Formats, IndependentDecoderTest,
    ::testing::Values(DecoderCase{"PillowIcon", "pillow", PictureFormat::Icon, KeyShows::Transparent},
                      DecoderCase{"PillowCursor", "pillow", PictureFormat::Cursor, KeyShows::Black},
                      DecoderCase{"PillowBitmap", "pillow", PictureFormat::Bitmap, KeyShows::Grey},
                      DecoderCase{"ImageMagickIcon", "imagemagick", PictureFormat::Icon, KeyShows::Transparent},
                      DecoderCase{"ImageMagickCursor", "imagemagick", PictureFormat::Cursor, KeyShows::Transparent},
                      DecoderCase{"ImageMagickBitmap", "imagemagick", PictureFormat::Bitmap, KeyShows::Grey}),
    [](const ::testing::TestParamInfo<DecoderCase>& Info) { return std::string(Info.param.Name); });

TEST_F(IconWriterTest, IcotoolListsIconAndCursorAndExtractsTheImage)
{
    if (!test::HasProgram("/usr/bin/icotool"))
        GTEST_SKIP() << "icotool is not installed";
    ExpectedEntries = {"icotool.cur", "icotool.ico"};
    SaveIconFile(Folder / "icotool.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    SaveCursorFile(Folder / "icotool.cur", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    int Code = -1;
    const std::string Icon = test::RunCommand("/usr/bin/icotool -l '" + (Folder / "icotool.ico").string() + "'", Code);
    EXPECT_EQ(Code, 0);
    EXPECT_NE(Icon.find("--icon --index=1 --width=32 --height=32"), std::string::npos) << Icon;
    const std::string Cursor = test::RunCommand("/usr/bin/icotool -l '" + (Folder / "icotool.cur").string() + "'", Code);
    EXPECT_EQ(Code, 0);
    EXPECT_NE(Cursor.find("--cursor --index=1 --width=32 --height=32"), std::string::npos) << Cursor;
    EXPECT_NE(Cursor.find("--hotspot-x=0 --hotspot-y=0"), std::string::npos) << Cursor;

    // The PNG files go into a second folder, as TearDown() would report them as unexpected entries
    // in the first.
    test::TemporaryFolder Scratch;
    for (const char* Name : {"icotool.ico", "icotool.cur"}) {
        const std::filesystem::path Png = Scratch / (std::string(Name) + ".png");
        test::RunCommand("/usr/bin/icotool -x -o '" + Png.string() + "' '" + (Folder / Name).string() + "'", Code);
        ASSERT_EQ(Code, 0) << Name;
        // The extraction itself is checked in any case, the pixels only where Pillow can read
        // them. Both PNGs must show transparency, the cursor's too, though Pillow reading the
        // cursor file directly sees black.
        if (HasPillow())
            ExpectDecodedPixels(DecodeWithPillow(Png), KeyShows::Transparent);
    }
}

} // namespace
} // namespace iconconv
