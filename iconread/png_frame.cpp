#include "iconread/png_frame.h"

#include "iconformat/limits.h"
#include "iconread/icon_frames.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace iconread {
namespace {

// PNG's B, G, R, A bytes are the 0xAARRGGBB words of a Picture only in this byte order.
static_assert(std::endian::native == std::endian::little);

// Every ancillary chunk libpng knows but tRNS: skipped as unknown ones are, their data never inflated or kept.
constexpr png_byte IgnoredChunks[] = {
    'b', 'K', 'G', 'D', '\0', 'c', 'H', 'R', 'M', '\0', 'e', 'X', 'I', 'f', '\0', 'g', 'A', 'M', 'A', '\0',
    'h', 'I', 'S', 'T', '\0', 'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 'o', 'F', 'F', 's', '\0',
    'p', 'C', 'A', 'L', '\0', 'p', 'H', 'Y', 's', '\0', 's', 'B', 'I', 'T', '\0', 's', 'C', 'A', 'L', '\0',
    's', 'P', 'L', 'T', '\0', 's', 'R', 'G', 'B', '\0', 't', 'E', 'X', 't', '\0', 't', 'I', 'M', 'E', '\0',
    'z', 'T', 'X', 't', '\0',
};

// What libpng's callbacks reach. Plain data only: an error leaves the reading functions by longjmp.
struct ReadState
{
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    char error[256] = {};
};

ReadState& StateOf(png_structp png)
{
    return *static_cast<ReadState*>(png_get_io_ptr(png));
}

void ReadBytes(png_structp png, png_bytep out, std::size_t length)
{
    ReadState& state = StateOf(png);
    if (length > state.size - state.offset)
        png_error(png, "the data ends early");
    std::memcpy(out, state.bytes + state.offset, length);
    state.offset += length;
}

[[noreturn]] void KeepError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::strncpy(state->error, message ? message : "unknown error", sizeof state->error - 1);
    png_longjmp(png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

// Frees libpng's read and info structures on every way out.
class PngReader
{
  public:
    explicit PngReader(ReadState& state)
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, DropWarning))
    {
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngReader() { png_destroy_read_struct(m_png ? &m_png : nullptr, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

  private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Reads the header and sets the conversions to 8-bit B, G, R, A. False after an error (then in the state's text).
bool ReadHeader(png_structp png, png_infop info, int maxSide, png_uint_32& width, png_uint_32& height, int& passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks,
                                static_cast<int>(sizeof IgnoredChunks / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (width < 1 || height < 1 || width > static_cast<png_uint_32>(maxSide) ||
        height > static_cast<png_uint_32>(maxSide))
        png_error(png, "the picture is larger than the program reads");
    const int colourType = png_get_color_type(png, info);
    png_set_expand(png); // palettes to colours, grey under 8 bits to 8, tRNS to alpha
    if (png_get_bit_depth(png, info) == 16)
        png_set_scale_16(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4)
        png_error(png, "the picture's rows are not what was asked for");
    return true;
}

// Reads every pass of every row into `pixels` (width × height words), and not a byte after them.
bool ReadRows(png_structp png, std::uint32_t* pixels, png_uint_32 width, png_uint_32 height, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width), nullptr);
    return true;
}

} // namespace

PngDecoding DecodePng(std::span<const std::uint8_t> bytes, int maxSide)
{
    if (!IsPng(bytes))
        return {std::nullopt, "not a PNG"};
    if (maxSide < 1)
        return {std::nullopt, "no side allowed"};
    ReadState state;
    state.bytes = bytes.data();
    state.size = bytes.size();
    const PngReader reader(state);
    if (!reader.png() || !reader.info())
        return {std::nullopt, "out of memory"};
    png_set_read_fn(reader.png(), &state, ReadBytes);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
    if (!ReadHeader(reader.png(), reader.info(), maxSide, width, height, passes))
        return {std::nullopt, state.error};
    Picture picture;
    picture.Width = static_cast<int>(width);
    picture.Height = static_cast<int>(height);
    picture.Pixels.assign(static_cast<std::size_t>(width) * height, 0);
    if (!ReadRows(reader.png(), picture.Pixels.data(), width, height, passes))
        return {std::nullopt, state.error};
    return {std::move(picture), {}};
}

std::optional<Picture> DecodePngFrame(std::span<const std::uint8_t> bytes)
{
    return DecodePng(bytes, limits::MaxDecodedSide).Decoded;
}

} // namespace iconread
