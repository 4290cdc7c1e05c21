#include "test_support.h"

#include "iconconv/icon_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace iconconv {
namespace {

using test::OwnedSurface;

class IconWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { Before = CountLiveObjects(); }
    void TearDown() override
    {
        EXPECT_EQ(CountLiveObjects(), Before);
        EXPECT_EQ(Folder.Entries(), ExpectedEntries) << "a temporary file was left behind";
    }

    std::vector<std::uint8_t> Save(const std::string& Name)
    {
        SaveIconFile(Folder / Name, Capture.dc(), IconSaveSettings{8});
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
    const IconFileBytes Memory = ConvertIconToBytes(Capture.dc(), IconSaveSettings{8});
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
    test::WriteFileBytes(Folder / "old.ico", std::vector<std::uint8_t>(5000, 0x5A));
    ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0640), 0);
    EXPECT_EQ(Save("old.ico").size(), 2238U);
    struct stat Status{};
    ASSERT_EQ(::stat((Folder / "old.ico").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640U);
}

TEST_F(IconWriterTest, DepthOtherThanEightIsRefusedWithoutWritingAnything)
{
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
        EXPECT_FALSE(test::PixelOfIcon(File, 0, 0).Transparent);
        EXPECT_TRUE(test::PixelOfIcon(File, 10, 2).Transparent);
    }
    EXPECT_EQ(Catcher.Messages(), std::vector<std::string>{"In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0"});
}

TEST_F(IconWriterTest, ManySavesLeaveNoObjectAndNoTemporaryFile)
{
    ExpectedEntries = {"many.ico"};
    for (int Save = 0; Save < 50; ++Save) {
        SaveIconFile(Folder / "many.ico", Capture.dc(), IconSaveSettings{8});
        ConvertIconToBytes(Capture.dc(), IconSaveSettings{8});
    }
    EXPECT_EQ(CountLiveObjects(), Before);
}

// Independent readers of the written file must see the sample picture with the background transparent.
class IndependentDecoderTest : public IconWriterTest
{
protected:
    // One "rrggbbaa" word a pixel, rows from the top.
    void ExpectDecodedPixels(const std::string& Decoded)
    {
        std::istringstream Words(Decoded);
        for (std::int32_t Y = 0; Y < IconSide; ++Y) {
            for (std::int32_t X = 0; X < IconSide; ++X) {
                std::string Word;
                ASSERT_TRUE(Words >> Word) << "decoder gave too few pixels";
                const COLORREF Original = test::SamplePicture(X, Y);
                const bool Key = test::IsKeyAtCapturePrecision(Original);
                const unsigned long Value = std::stoul(Word, nullptr, 16);
                EXPECT_EQ(Value & 0xFF, Key ? 0U : 255U) << X << "," << Y;
                if (!Key) {
                    const COLORREF Expected = test::AtCapturePrecision(Original);
                    EXPECT_EQ(Value >> 8, (GetRValue(Expected) << 16U) | (GetGValue(Expected) << 8U) | GetBValue(Expected))
                        << X << "," << Y;
                }
            }
        }
    }

    static constexpr const char* Python = "/usr/bin/python3";
    static constexpr const char* PrintPixels =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nassert im.size == (32, 32), im.size\n"
        "im = im.convert('RGBA')\nprint(' '.join('%02x%02x%02x%02x' % im.getpixel((x, y)) for y in range(32) for x in "
        "range(32)))\n";

    bool HasPillow()
    {
        int Code = -1;
        test::RunCommand(std::string(Python) + " -c 'import PIL' 2>/dev/null", Code);
        return Code == 0;
    }

    std::string DecodeWithPillow(const std::filesystem::path& File)
    {
        test::WriteFileBytes(Script, std::span(reinterpret_cast<const std::uint8_t*>(PrintPixels),
                                               std::char_traits<char>::length(PrintPixels)));
        int Code = -1;
        const std::string Output =
            test::RunCommand(std::string(Python) + " '" + Script.string() + "' '" + File.string() + "'", Code);
        EXPECT_EQ(Code, 0) << Output;
        std::filesystem::remove(Script);
        return Output;
    }

    test::TemporaryFolder Scratch;
    std::filesystem::path Script = Scratch / "decode.py";
};

TEST_F(IndependentDecoderTest, PillowReadsPixelsAndTransparency)
{
    if (!HasPillow())
        GTEST_SKIP() << "Pillow is not installed for /usr/bin/python3";
    ExpectedEntries = {"pillow.ico"};
    Save("pillow.ico");
    ExpectDecodedPixels(DecodeWithPillow(Folder / "pillow.ico"));
}

TEST_F(IndependentDecoderTest, IcotoolListsAndExtractsTheImage)
{
    if (!test::HasProgram("/usr/bin/icotool") || !HasPillow())
        GTEST_SKIP() << "icotool or Pillow is not installed";
    ExpectedEntries = {"icotool.ico"};
    Save("icotool.ico");
    int Code = -1;
    const std::string Listing = test::RunCommand("/usr/bin/icotool -l '" + (Folder / "icotool.ico").string() + "'", Code);
    EXPECT_EQ(Code, 0);
    EXPECT_NE(Listing.find("--width=32 --height=32"), std::string::npos) << Listing;
    const std::filesystem::path Png = Scratch / "extracted.png";
    test::RunCommand("/usr/bin/icotool -x -o '" + Png.string() + "' '" + (Folder / "icotool.ico").string() + "'", Code);
    ASSERT_EQ(Code, 0);
    ExpectDecodedPixels(DecodeWithPillow(Png));
}

} // namespace
} // namespace iconconv
