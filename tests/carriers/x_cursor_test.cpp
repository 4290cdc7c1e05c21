// The first images of an X cursor made by xcursorgen, as libXcursor reads them and the child packs them; a size
// whose image claims sides beyond the bound is left out before libXcursor allocates its pixels.
#include "carriers/module/readers.h"
#include "carriers/x_cursor.h"

#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t U32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class XCursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/x-cursor-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        for (const int side : {24, 32}) {
            const Bytes png = iconread::test::PngFrame(iconread::test::Pattern(side, side, 0, true));
            std::ofstream(m_folder / (std::to_string(side) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        std::ofstream(m_folder / "cursor.cfg") << "24 3 3 24.png\n32 4 4 32.png\n";
        const std::string command = "cd '" + m_folder.string() + "' && xcursorgen cursor.cfg cursor";
        ASSERT_EQ(std::system(command.c_str()), 0) << "xcursorgen";
        std::ifstream made(m_folder / "cursor", std::ios::binary);
        m_cursor.assign(std::istreambuf_iterator<char>(made), {});
        ASSERT_GT(m_cursor.size(), 16U);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Where the image of nominal size `nominal` starts, by the table of contents.
    std::size_t ImageOf(std::uint32_t nominal) const
    {
        for (std::uint32_t i = 0; i < U32(m_cursor, 12); ++i) {
            const std::size_t entry = U32(m_cursor, 4) + 12 * i;
            if (U32(m_cursor, entry + 4) == nominal)
                return U32(m_cursor, entry + 8);
        }
        ADD_FAILURE() << "no image of size " << nominal;
        return 0;
    }

    fs::path m_folder;
    Bytes m_cursor;
};

TEST_F(XCursorTest, FirstImageOfEachSizeComesBackWhole)
{
    const std::map<std::uint32_t, carriers::XCursorImage> images =
        carriers::UnpackFirstImages(carriers::PackFirstImages(m_cursor));
    ASSERT_EQ(images.size(), 2U);
    for (const auto& [nominal, image] : images) {
        EXPECT_EQ(image.Width, nominal);
        EXPECT_EQ(image.Height, nominal);
        EXPECT_EQ(image.Pixels.size(), std::size_t{nominal} * nominal);
    }
}

// libXcursor would allocate 30000 × 30000 pixels (3.6 GB) for the 32-pixel image before finding no pixels there.
TEST_F(XCursorTest, ASizeWhoseImageClaimsHugeSidesIsLeftOut)
{
    for (const std::size_t side : {std::size_t{16}, std::size_t{20}}) {
        Bytes hostile = m_cursor;
        PutU32(hostile, ImageOf(32) + side, 30000);
        const std::map<std::uint32_t, carriers::XCursorImage> images =
            carriers::UnpackFirstImages(carriers::PackFirstImages(hostile));
        ASSERT_EQ(images.size(), 1U);
        EXPECT_EQ(images.begin()->first, 24U);
    }
}

} // namespace
