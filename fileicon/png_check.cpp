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

ReadState& StateOf(png_structp Png)
{
    return *static_cast<ReadState*>(png_get_error_ptr(Png));
}

void ReadBytes(png_structp Png, png_bytep Out, std::size_t Length)
{
    ReadState& state = StateOf(Png);
    if (Length > state.bytes.size() - state.offset)
        png_error(Png, "the data ends early");
    std::memcpy(Out, state.bytes.data() + state.offset, Length);
    state.offset += Length;
}

[[noreturn]] void KeepError(png_structp Png, png_const_charp Message)
{
    ReadState& state = StateOf(Png);
    std::strncpy(state.error, Message ? Message : "unknown error", sizeof state.error - 1);
    png_longjmp(Png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

// Reads every row into Row and the chunks after them. False after an error, which is then in the state. Only
// trivially destructible objects live in this frame, since an error leaves it by longjmp.
bool ReadWhole(png_structp Png, png_infop Info, png_bytep Row, std::size_t RowCapacity, int MaxSide)
{
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_read_info(Png, Info);
    const auto limit = static_cast<png_uint_32>(MaxSide);
    if (png_get_image_width(Png, Info) > limit || png_get_image_height(Png, Info) > limit)
        png_error(Png, "the picture is larger than the program reads");
    const int passes = png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    const png_uint_32 height = png_get_image_height(Png, Info);
    if (png_get_rowbytes(Png, Info) > RowCapacity)
        png_error(Png, "the picture is larger than the program reads");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(Png, Row, nullptr);
    png_read_end(Png, nullptr);
    return true;
}

} // namespace

std::optional<std::string> PngProblem(std::span<const std::uint8_t> Bytes, int MaxSide)
{
    if (MaxSide < 1)
        return "no side allowed";
    ReadState state;
    state.bytes = Bytes;
    std::vector<png_byte> row(static_cast<std::size_t>(MaxSide) * MaxBytesPerPixel);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, DropWarning);
    if (!png)
        return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    png_set_read_fn(png, nullptr, ReadBytes);
    const bool clean = ReadWhole(png, info, row.data(), row.size(), MaxSide);
    png_destroy_read_struct(&png, &info, nullptr);
    if (clean)
        return std::nullopt;
    return std::string(state.error);
}

} // namespace fileicon
