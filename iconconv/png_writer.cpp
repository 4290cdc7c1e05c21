#include "iconconv/png_writer.h"

#include "iconformat/limits.h"

#include <png.h>

#include <bit>
#include <csetjmp>

namespace iconconv {
namespace {

// libpng's row transforms turn the 0xAARRGGBB words into R, G, B, A bytes only in this byte order.
static_assert(std::endian::native == std::endian::little);

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// Errors end the write through longjmp back into Write; warnings are dropped, so nothing is printed.
[[noreturn]] void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) {}

// Owns libpng's write state.
class PngWrite
{
public:
    PngWrite() : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore))
    {
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngWrite() { png_destroy_write_struct(&m_png, &m_info); }
    PngWrite(const PngWrite&) = delete;
    PngWrite& operator=(const PngWrite&) = delete;

    bool ready() const { return m_png && m_info; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Nothing here has a destructor that a longjmp out of libpng would skip: the rows are the caller's, and the output
// vector belongs to the caller.
bool Write(const PngWrite& write, std::span<const std::uint32_t> pixels, int width, int height,
           std::size_t rowWords, std::vector<std::uint8_t>& out)
{
    png_structp png = write.png();
    png_infop info = write.info();
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, AppendBytes, FlushNothing);
    // Only the picture: no gamma, colour space or time chunks, so that a reader takes the colours as stored, as
    // the program's decoders do.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One filter for every row, the previous row's: libpng's default tries all five on each row and spends more
    // time choosing than compressing (three times the instructions of a 256-pixel thumbnail in all), for files a
    // few per cent smaller or, on flat icon art, several times larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    png_set_bgr(png); // the words' bytes are B, G, R, A in memory
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * rowWords;
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng(std::span<const std::uint32_t> pixels, int width, int height, std::size_t rowWords)
{
    if (width < 1 || height < 1 || width > limits::MaxDecodedSide || height > limits::MaxDecodedSide ||
        rowWords < static_cast<std::size_t>(width) ||
        pixels.size() < rowWords * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width))
        return {};
    const PngWrite write;
    std::vector<std::uint8_t> bytes;
    if (!write.ready() || !Write(write, pixels, width, height, rowWords, bytes))
        return {};
    return bytes;
}

} // namespace iconconv
