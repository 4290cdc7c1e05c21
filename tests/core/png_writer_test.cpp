#include "test_support.h"

#include "iconconv/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace iconconv {
namespace {

// Every pixel as Pillow reads it back, "rrggbbaa" separated by spaces, and the names of the file's chunks.
std::string ReadBackWithPillow(const std::filesystem::path& File)
{
    static constexpr const char* Script =
        "import sys, struct\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.mode, im.size)\n"
        "print(' '.join('%02x%02x%02x%02x' % p for p in im.getdata()))\n"
        "d = open(sys.argv[1], 'rb').read()\ni = 8\nnames = []\nwhile i < len(d):\n"
        "    n = struct.unpack('>I', d[i:i + 4])[0]\n    names.append(d[i + 4:i + 8].decode())\n    i += 12 + n\n"
        "print(' '.join(names))\n";
    int Code = -1;
    const std::string Output =
        test::RunCommand("/usr/bin/python3 -c \"" + std::string(Script) + "\" '" + File.string() + "'", Code);
    EXPECT_EQ(Code, 0) << Output;
    return Output;
}

// Straight alpha is stored as given, nearly clear colours included, from padded rows too, and nothing but the picture
// is written: no gamma or colour space for a reader to apply.
TEST(PngWriter, StoresStraightPixelsExactlyAndOnlyThePicture)
{
    constexpr int Width = 3;
    constexpr int Height = 2;
    constexpr std::size_t RowWords = 4; // one word of padding per row, never written
    const std::vector<std::uint32_t> Pixels = {0xFF102030, 0x014B80FF, 0x00000000, 0xDEADBEEF,
                                               0x80FF0000, 0x7F00FF00, 0xFF0000FF, 0xDEADBEEF};
    const std::vector<std::uint8_t> Bytes = EncodePng(Pixels, Width, Height, RowWords);
    ASSERT_FALSE(Bytes.empty());
    const test::TemporaryFolder Folder;
    const std::filesystem::path File = Folder.Path() / "picture.png";
    test::WriteFileBytes(File, Bytes);
    EXPECT_EQ(ReadBackWithPillow(File), "RGBA (3, 2)\n"
                                        "102030ff 4b80ff01 00000000 ff000080 00ff007f 0000ffff\n"
                                        "IHDR IDAT IEND\n");
}

TEST(PngWriter, RefusesSidesThePixelsDoNotHold)
{
    const std::vector<std::uint32_t> Pixels(6, 0xFF000000);
    EXPECT_TRUE(EncodePng(Pixels, 3, 3).empty());
    EXPECT_TRUE(EncodePng(Pixels, 0, 1).empty());
    EXPECT_TRUE(EncodePng(Pixels, 3, 2, 2).empty());
    EXPECT_FALSE(EncodePng(Pixels, 3, 2).empty());
}

} // namespace
} // namespace iconconv
