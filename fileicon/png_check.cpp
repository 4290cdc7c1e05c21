#include "fileicon/png_check.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace fileicon {
namespace {

// The widest row libpng can hand back untransformed: 16-bit RGBA.
constexpr std::size_t MaxBytesPerPixel = 8;

struct ReadState
{
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    char error[256] = {}; // a plain buffer: libpng leaves this function's frames by longjmp
};

ReadState& StateOf(png_structp png)
{
    return *static_cast<ReadState*>(png_get_error_ptr(png));
}

void ReadBytes(png_structp png, png_bytep out, std::size_t length)
{
    ReadState& state = StateOf(png);
    if (length > state.bytes.size() - state.offset)
        png_error(png, "the data ends early");
    std::memcpy(out, state.bytes.data() + state.offset, length);
    state.offset += length;
}

[[noreturn]] void KeepError(png_structp png, png_const_charp message)
{
    ReadState& state = StateOf(png);
    std::strncpy(state.error, message ? message : "unknown error", sizeof state.error - 1);
    png_longjmp(png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

// Reads every row into `row` and the chunks after them. False after an error, which is then in the state. Only
// trivially destructible objects live in this frame, since an error leaves it by longjmp.
bool ReadWhole(png_structp png, png_infop info, png_bytep row, std::size_t rowCapacity, int maxSide)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const auto limit = static_cast<png_uint_32>(maxSide);
    if (png_get_image_width(png, info) > limit || png_get_image_height(png, info) > limit)
        png_error(png, "the picture is larger than the program reads");
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) > rowCapacity)
        png_error(png, "the picture is larger than the program reads");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row, nullptr);
    png_read_end(png, nullptr);
    return true;
}

} // namespace

std::optional<std::string> PngProblem(std::span<const std::uint8_t> bytes, int maxSide)
{
    if (maxSide < 1)
        return "no side allowed";
    ReadState state;
    state.bytes = bytes;
    std::vector<png_byte> row(static_cast<std::size_t>(maxSide) * MaxBytesPerPixel);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, DropWarning);
    if (!png)
        return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    png_set_read_fn(png, nullptr, ReadBytes);
    const bool clean = ReadWhole(png, info, row.data(), row.size(), maxSide);
    png_destroy_read_struct(&png, &info, nullptr);
    if (clean)
        return std::nullopt;
    return std::string(state.error);
}

} // namespace fileicon
