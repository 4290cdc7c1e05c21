// The one PNG decoder: what a hostile PNG costs is what its pixels cost, and nothing reaches standard error.
#include "iconread/png_frame.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <ctime>
#include <string_view>

namespace iconread {
namespace {

void AppendBig32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendChunk(std::vector<std::uint8_t>& png, std::string_view type, const std::vector<std::uint8_t>& data)
{
    AppendBig32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeStart, static_cast<uInt>(png.size() - typeStart));
    AppendBig32(png, static_cast<std::uint32_t>(crc));
}

// A zlib stream of `raw` followed by `zeros` zero bytes, made without holding the zeros.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& raw, std::size_t zeros = 0)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(1 << 16);
    const std::vector<std::uint8_t> block(1 << 20, 0);
    const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.insert(out.end(), buffer.data(), stream.next_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    };
    feed(raw.data(), raw.size(), Z_NO_FLUSH);
    for (std::size_t left = zeros; left > 0; left -= std::min(left, block.size()))
        feed(block.data(), std::min(left, block.size()), Z_NO_FLUSH);
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A 1×1 RGBA picture of (10, 20, 30, 40): its one row is a filter byte and four samples.
const std::vector<std::uint8_t> Row{0, 10, 20, 30, 40};
constexpr std::uint32_t Pixel = 40U << 24 | 10U << 16 | 20U << 8 | 30U;

std::vector<std::uint8_t> OnePixelPng(const std::vector<std::vector<std::uint8_t>>& textChunks,
                                      const std::vector<std::uint8_t>& imageData)
{
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    std::vector<std::uint8_t> header;
    AppendBig32(header, 1);
    AppendBig32(header, 1);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    AppendChunk(png, "IHDR", header);
    for (const std::vector<std::uint8_t>& text : textChunks)
        AppendChunk(png, "zTXt", text);
    AppendChunk(png, "IDAT", imageData);
    AppendChunk(png, "IEND", {});
    return png;
}

double ProcessorSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Sixty-four compressed comments of 64 MiB each: 4 GiB to inflate, were they read.
TEST(PngDecoder, CompressedTextIsSkippedWithoutBeingInflated)
{
    std::vector<std::uint8_t> text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const std::vector<std::uint8_t> bomb = Deflated({}, 64U << 20);
    text.insert(text.end(), bomb.begin(), bomb.end());
    const std::vector<std::uint8_t> png = OnePixelPng(std::vector(64, text), Deflated(Row));
    const double start = ProcessorSeconds();
    const PngDecoding decoded = DecodePng(png, 16);
    EXPECT_LT(ProcessorSeconds() - start, 1.0); // inflating them all takes several seconds
    ASSERT_TRUE(decoded.Decoded) << decoded.Problem;
    EXPECT_EQ(decoded.Decoded->Pixels, std::vector<std::uint32_t>{Pixel});
}

// Image data past the rows (16 MiB of zeros behind a 1×1 picture) does not make the picture fail, nor print
// libpng's "Too much image data": the picture is its rows.
TEST(PngDecoder, ImageDataPastTheRowsIsNotRead)
{
    const std::vector<std::uint8_t> data = Deflated(Row, 16U << 20);
    const PngDecoding longStream = DecodePng(OnePixelPng({}, data), 16);
    ASSERT_TRUE(longStream.Decoded) << longStream.Problem;
    EXPECT_EQ(longStream.Decoded->Pixels, std::vector<std::uint32_t>{Pixel});
}

TEST(PngDecoder, ProblemsAreSaidNotPrinted)
{
    std::vector<std::uint8_t> png = OnePixelPng({}, Deflated(Row));
    png[29] ^= 0xFF; // IHDR's checksum
    const PngDecoding broken = DecodePng(png, 16);
    EXPECT_FALSE(broken.Decoded);
    EXPECT_EQ(broken.Problem, "IHDR: CRC error");
    const PngDecoding large = DecodePng(OnePixelPng({}, Deflated(Row)), 0);
    EXPECT_FALSE(large.Decoded);
    EXPECT_EQ(DecodePng({}, 16).Problem, "not a PNG");
}

} // namespace
} // namespace iconread
