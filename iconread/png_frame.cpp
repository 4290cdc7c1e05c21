#include "iconread/png_frame.h"

#include "iconread/icon_frames.h"

#include <png.h>

#include <bit>

namespace iconread {
namespace {

// PNG_FORMAT_BGRA bytes are the 0xAARRGGBB words of a Picture only in this byte order.
static_assert(std::endian::native == std::endian::little);

// Frees what libpng's simplified reader holds, on every way out.
class PngImage
{
  public:
    PngImage() { m_image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&m_image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    png_image* get() { return &m_image; }

  private:
    png_image m_image{};
};

} // namespace

std::optional<Picture> DecodePngFrame(std::span<const std::uint8_t> bytes)
{
    if (!IsPng(bytes))
        return std::nullopt;
    PngImage png;
    png_image* image = png.get();
    if (!png_image_begin_read_from_memory(image, bytes.data(), bytes.size()))
        return std::nullopt;
    if (image->width < 1 || image->height < 1 || image->width > static_cast<png_uint_32>(MaxFrameSide) ||
        image->height > static_cast<png_uint_32>(MaxFrameSide))
        return std::nullopt;
    // Blue, green, red, alpha bytes: a little-endian word of them is the 0xAARRGGBB pixel.
    image->format = PNG_FORMAT_BGRA;
    Picture picture;
    picture.Width = static_cast<int>(image->width);
    picture.Height = static_cast<int>(image->height);
    picture.Pixels.assign(static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height), 0);
    if (!png_image_finish_read(image, nullptr, picture.Pixels.data(), 0, nullptr))
        return std::nullopt;
    return picture;
}

} // namespace iconread
