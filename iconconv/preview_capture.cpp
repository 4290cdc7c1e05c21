/*
 * Composes an icon over the grey preview background, then turns a preview into icon, cursor or
 * bitmap data. PreviewPixels makes the 32-bit picture; PreviewCapture copies it through a
 * temporary 24-bit bitmap into a 16-bit surface, which it keeps for its lifetime. Both save() and
 * bytes() read that surface without changing it and hand it to the writer for the chosen format,
 * with the same settings for icons and cursors.
 */
#include "iconconv/preview_capture.h"

#include "iconconv/bitmap_writer.h"
#include "iconconv/icon_writer.h"
#include "iconconv/premultiplied.h"

#include <algorithm>

namespace iconconv {
namespace {

constexpr std::size_t PreviewPixelCount = static_cast<std::size_t>(PreviewSide) * PreviewSide;

// The capture surface's bitmap description: PreviewSide square, 16 bits per pixel, rows bottom-up.
BITMAPINFOHEADER CaptureHeader()
{
    return BottomUpDibHeader(PreviewSide, PreviewSide, 16);
}

// The preview's pixels go into a 24-bit bitmap first; the block transfer into the 16-bit capture then reduces them
// to 5 bits a channel.
void CopyPreviewInto(HDC captureSurface, std::span<const std::uint32_t> preview)
{
    UniqueBitmap sourceBitmap(
        CreateDIBSection(captureSurface, BottomUpDibHeader(PreviewSide, PreviewSide, 24), DIB_RGB_COLORS));
    // Declared after the bitmap so that it is destroyed first: the raster layer refuses to delete
    // a bitmap that a surface still holds.
    UniqueDC sourceSurface(CreateCompatibleDC(captureSurface));
    SelectObject(sourceSurface.get(), sourceBitmap.get());

    const std::span<std::uint8_t> bits = DIBSectionBits(sourceBitmap.get());
    const std::size_t stride = DIBSectionFormat(sourceBitmap.get()).Stride;
    if (bits.size() < stride * PreviewSide || preview.size() < PreviewPixelCount)
        return; // no bitmap was made: the capture stays as it is, as a failed transfer would leave it
    for (std::size_t y = 0; y < PreviewSide; ++y) { // the bitmap's rows run bottom-up
        // At 96 bytes a row, preview row 0 goes to offset 2976, the last stored row, and row 31 to
        // offset 0.
        std::uint8_t* row = bits.data() + stride * (PreviewSide - 1 - y);
        for (std::size_t x = 0; x < PreviewSide; ++x) {
            const std::uint32_t pixel = preview[y * PreviewSide + x];
            // Blue, green, red: the byte order of a 24-bit bitmap's pixels.
            row[3 * x] = static_cast<std::uint8_t>(pixel);
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
    // The transfer keeps the top five bits of each channel: the grey 197 is stored as 24 and
    // widens back to 198.
    BitBlt(captureSurface, 0, 0, PreviewSide, PreviewSide, sourceSurface.get(), 0, 0, SRCCOPY);
}

IconSaveSettings KeyedEightBitSettings()
{
    IconSaveSettings settings{};
    settings.BitCount = 8;
    settings.KeyColour = PreviewBackColour;
    return settings;
}

} // namespace

std::vector<std::uint32_t> PreviewPixels(std::span<const std::uint32_t> premultiplied, int width, int height)
{
    // COLORREF keeps red in its low byte while preview words keep blue there, so the channels are
    // placed one by one; the result is 0xffc5c5c5.
    const std::uint32_t grey = 0xff000000U | (std::uint32_t{GetRValue(PreviewBackColour)} << 16) |
                               (std::uint32_t{GetGValue(PreviewBackColour)} << 8) | GetBValue(PreviewBackColour);
    std::vector<std::uint32_t> preview(PreviewPixelCount, grey);
    // The signs are tested before the casts: -4 by -4 as unsigned sizes would wrap to a plausible
    // 16 pixels.
    if (width < 1 || height < 1 ||
        premultiplied.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return preview;
    // Only the copied columns are clipped; source rows still advance by the full width, so row 1
    // of a 48-pixel-wide icon starts at word 48.
    const int columns = std::min(width, PreviewSide);
    for (int y = 0; y < std::min(height, PreviewSide); ++y) {
        for (int x = 0; x < columns; ++x) {
            std::uint32_t& pixel = preview[static_cast<std::size_t>(y) * PreviewSide + static_cast<std::size_t>(x)];
            pixel = SourceOver(premultiplied[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x)],
                               pixel) |
                    0xff000000U;
        }
    }
    return preview;
}

struct PreviewCapture::Surface
{
    UniqueBitmap bitmap; // declared first: released after the surface that holds it
    UniqueDC surface;
};

// The bitmap must be selected before the copy, since a new surface holds only a 1 × 1 stock
// bitmap. The surface is filled through a local pointer because m_capture gives const access; if a
// step throws, that local releases what was made.
PreviewCapture::PreviewCapture(std::span<const std::uint32_t> preview)
{
    auto capture = std::make_unique<Surface>();
    capture->surface.reset(CreateCompatibleDC(HDC{}));
    capture->bitmap.reset(CreateDIBSection(capture->surface.get(), CaptureHeader(), DIB_RGB_COLORS));
    SelectObject(capture->surface.get(), capture->bitmap.get());
    CopyPreviewInto(capture->surface.get(), preview);
    m_capture = std::move(capture);
}

// Defined here, where Surface is complete, because unique_ptr needs the full type to delete it.
PreviewCapture::~PreviewCapture() = default;

void PreviewCapture::save(const std::filesystem::path& target, PictureFormat format) const
{
    const HDC surface = m_capture->surface.get();
    switch (format) {
    case PictureFormat::Icon:
        SaveIconFile(target, surface, KeyedEightBitSettings());
        return;
    case PictureFormat::Cursor:
        SaveCursorFile(target, surface, KeyedEightBitSettings());
        return;
    case PictureFormat::Bitmap:
        SaveBitmapFile(target, surface);
        return;
    }
    // Each known format returns above, so only an enum value outside the three gets here.
    throw IconFileError(target, std::make_error_code(std::errc::invalid_argument), "unknown picture format");
}

std::vector<std::uint8_t> PreviewCapture::bytes(PictureFormat format) const
{
    const auto asVector = [](const auto& converted) {
        return std::vector<std::uint8_t>(converted.begin(), converted.end());
    };
    const HDC surface = m_capture->surface.get();
    switch (format) {
    case PictureFormat::Icon:
        return asVector(ConvertIconToBytes(surface, KeyedEightBitSettings()));
    case PictureFormat::Cursor:
        return asVector(ConvertCursorToBytes(surface, KeyedEightBitSettings()));
    case PictureFormat::Bitmap:
        return asVector(ConvertBitmapToBytes(surface));
    }
    throw IconFileError({}, std::make_error_code(std::errc::invalid_argument), "unknown picture format");
}

std::vector<std::uint8_t> PreviewFileBytes(std::span<const std::uint32_t> preview, PictureFormat format)
{
    // The temporary capture lives until the full expression ends, and the returned vector owns its
    // bytes.
    return PreviewCapture(preview).bytes(format);
}

} // namespace iconconv
