#include "fileicon/preview_file.h"

#include "iconconv/bitmap_writer.h"
#include "iconconv/icon_writer.h"
#include "iconconv/raster.h"

#include <QPainter>

#include <cstring>

namespace fileicon {
namespace {

// The preview's background, and the key colour that a save turns into transparency.
constexpr iconconv::COLORREF PreviewBackColour = iconconv::RGB(197, 197, 197);

} // namespace

QColor PreviewBackground()
{
    using namespace iconconv;
    return QColor::fromRgb(GetRValue(PreviewBackColour), GetGValue(PreviewBackColour), GetBValue(PreviewBackColour));
}

QImage PreviewPicture(const QImage& icon)
{
    QImage picture(PreviewSide, PreviewSide, QImage::Format_RGB32);
    picture.fill(PreviewBackground());
    if (!icon.isNull()) {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Drawn at its own pixel size, whatever device pixel ratio the icon was made for.
        QImage unscaled = icon;
        unscaled.setDevicePixelRatio(1.0);
        painter.drawImage(QPoint(0, 0), unscaled);
    }
    return picture;
}

namespace {

// The capture surface's bitmap description: PreviewSide square, 16 bits per pixel, rows bottom-up.
iconconv::BITMAPINFOHEADER CaptureHeader()
{
    return iconconv::BottomUpDibHeader(PreviewSide, PreviewSide, 16);
}

// The preview's pixels go into a 24-bit bitmap first; the block transfer into the 16-bit capture then reduces them
// to 5 bits a channel.
void CopyPreviewInto(iconconv::HDC captureSurface, const QImage& preview)
{
    using namespace iconconv;
    // Blue, green, red: the byte order of a 24-bit bitmap's pixels.
    const QImage picture = preview.convertToFormat(QImage::Format_BGR888);

    UniqueBitmap sourceBitmap(
        CreateDIBSection(captureSurface, BottomUpDibHeader(PreviewSide, PreviewSide, 24), DIB_RGB_COLORS));
    UniqueDC sourceSurface(CreateCompatibleDC(captureSurface));
    SelectObject(sourceSurface.get(), sourceBitmap.get());

    const std::span<std::uint8_t> bits = DIBSectionBits(sourceBitmap.get());
    const std::size_t stride = DIBSectionFormat(sourceBitmap.get()).Stride;
    constexpr std::size_t rowBytes = 3 * PreviewSide;
    if (bits.size() < stride * PreviewSide || picture.width() < PreviewSide || picture.height() < PreviewSide)
        return; // no bitmap was made: the capture stays as it is, as a failed transfer would leave it
    for (int y = 0; y < PreviewSide; ++y) // the bitmap's rows run bottom-up
        std::memcpy(bits.data() + stride * static_cast<std::size_t>(PreviewSide - 1 - y), picture.constScanLine(y),
                    rowBytes);
    BitBlt(captureSurface, 0, 0, PreviewSide, PreviewSide, sourceSurface.get(), 0, 0, SRCCOPY);
}

iconconv::IconSaveSettings KeyedEightBitSettings()
{
    iconconv::IconSaveSettings settings{};
    settings.BitCount = 8;
    settings.KeyColour = PreviewBackColour;
    return settings;
}

} // namespace

struct PreviewCapture::Surface
{
    iconconv::UniqueBitmap bitmap; // declared first: released after the surface that holds it
    iconconv::UniqueDC surface;
};

PreviewCapture::PreviewCapture(const QImage& preview)
{
    using namespace iconconv;
    auto capture = std::make_unique<Surface>();
    capture->surface.reset(CreateCompatibleDC(HDC{}));
    capture->bitmap.reset(CreateDIBSection(capture->surface.get(), CaptureHeader(), DIB_RGB_COLORS));
    SelectObject(capture->surface.get(), capture->bitmap.get());
    CopyPreviewInto(capture->surface.get(), preview);
    m_capture = std::move(capture);
}

PreviewCapture::~PreviewCapture() = default;

void PreviewCapture::save(const std::filesystem::path& target, iconconv::PictureFormat format) const
{
    using namespace iconconv;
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
    throw IconFileError(target, std::make_error_code(std::errc::invalid_argument), "unknown picture format");
}

QByteArray PreviewCapture::bytes(iconconv::PictureFormat format) const
{
    using namespace iconconv;
    const auto asBytes = [](const auto& converted) {
        return QByteArray(reinterpret_cast<const char*>(converted.data()), static_cast<qsizetype>(converted.size()));
    };
    const HDC surface = m_capture->surface.get();
    switch (format) {
    case PictureFormat::Icon:
        return asBytes(ConvertIconToBytes(surface, KeyedEightBitSettings()));
    case PictureFormat::Cursor:
        return asBytes(ConvertCursorToBytes(surface, KeyedEightBitSettings()));
    case PictureFormat::Bitmap:
        return asBytes(ConvertBitmapToBytes(surface));
    }
    throw IconFileError({}, std::make_error_code(std::errc::invalid_argument), "unknown picture format");
}

void SavePreviewFile(const QImage& preview, const std::filesystem::path& target, iconconv::PictureFormat format)
{
    PreviewCapture(preview).save(target, format);
}

QByteArray PreviewFileBytes(const QImage& preview, iconconv::PictureFormat format)
{
    return PreviewCapture(preview).bytes(format);
}

} // namespace fileicon
