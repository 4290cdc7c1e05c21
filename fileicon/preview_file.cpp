#include "fileicon/preview_file.h"

#include "iconconv/bitmap_writer.h"
#include "iconconv/icon_writer.h"

#include <QPainter>

#include <cstring>

namespace fileicon {

QColor PreviewBackground()
{
    using namespace iconconv;
    return QColor::fromRgb(GetRValue(PreviewBackColour), GetGValue(PreviewBackColour), GetBValue(PreviewBackColour));
}

QImage PreviewPicture(const QImage& Icon)
{
    QImage picture(PreviewSide, PreviewSide, QImage::Format_RGB32);
    picture.fill(PreviewBackground());
    if (!Icon.isNull()) {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Drawn at its own pixel size, whatever device pixel ratio the icon was made for.
        QImage unscaled = Icon;
        unscaled.setDevicePixelRatio(1.0);
        painter.drawImage(QPoint(0, 0), unscaled);
    }
    return picture;
}

iconconv::BITMAPINFOHEADER CaptureHeader()
{
    return iconconv::BottomUpDibHeader(PreviewSide, PreviewSide, 16);
}

// The preview's pixels go into a 24-bit bitmap first; the block transfer into the 16-bit capture then reduces them
// to 5 bits a channel.
void CopyPreviewInto(iconconv::HDC CaptureSurface, const QImage& Preview)
{
    using namespace iconconv;
    // Blue, green, red: the byte order of a 24-bit bitmap's pixels.
    const QImage picture = Preview.convertToFormat(QImage::Format_BGR888);

    UniqueBitmap sourceBitmap(
        CreateDIBSection(CaptureSurface, BottomUpDibHeader(PreviewSide, PreviewSide, 24), DIB_RGB_COLORS));
    UniqueDC sourceSurface(CreateCompatibleDC(CaptureSurface));
    SelectObject(sourceSurface.get(), sourceBitmap.get());

    const std::span<std::uint8_t> bits = DIBSectionBits(sourceBitmap.get());
    const std::size_t stride = DIBSectionFormat(sourceBitmap.get()).Stride;
    constexpr std::size_t rowBytes = 3 * PreviewSide;
    if (bits.size() < stride * PreviewSide || picture.width() < PreviewSide || picture.height() < PreviewSide)
        return; // no bitmap was made: the capture stays as it is, as a failed transfer would leave it
    for (int y = 0; y < PreviewSide; ++y) // the bitmap's rows run bottom-up
        std::memcpy(bits.data() + stride * static_cast<std::size_t>(PreviewSide - 1 - y), picture.constScanLine(y),
                    rowBytes);
    BitBlt(CaptureSurface, 0, 0, PreviewSide, PreviewSide, sourceSurface.get(), 0, 0, SRCCOPY);
}

PreviewCapture::PreviewCapture(const QImage& Preview)
{
    using namespace iconconv;
    m_surface.reset(CreateCompatibleDC(HDC{}));
    m_bitmap.reset(CreateDIBSection(m_surface.get(), CaptureHeader(), DIB_RGB_COLORS));
    SelectObject(m_surface.get(), m_bitmap.get());
    CopyPreviewInto(m_surface.get(), Preview);
}

void PreviewCapture::save(const std::filesystem::path& Target, iconconv::PictureFormat Format) const
{
    using namespace iconconv;
    IconSaveSettings settings{};
    settings.BitCount = 8;
    switch (Format) {
    case PictureFormat::Icon:
        SaveIconFile(Target, surface(), settings);
        return;
    case PictureFormat::Cursor:
        SaveCursorFile(Target, surface(), settings);
        return;
    case PictureFormat::Bitmap:
        SaveBitmapFile(Target, surface());
        return;
    }
    throw IconFileError(Target, std::make_error_code(std::errc::invalid_argument), "unknown picture format");
}

QByteArray PreviewCapture::bytes(iconconv::PictureFormat Format) const
{
    using namespace iconconv;
    const auto asBytes = [](const auto& converted) {
        return QByteArray(reinterpret_cast<const char*>(converted.data()), static_cast<qsizetype>(converted.size()));
    };
    IconSaveSettings settings{};
    settings.BitCount = 8;
    switch (Format) {
    case PictureFormat::Icon:
        return asBytes(ConvertIconToBytes(surface(), settings));
    case PictureFormat::Cursor:
        return asBytes(ConvertCursorToBytes(surface(), settings));
    case PictureFormat::Bitmap:
        return asBytes(ConvertBitmapToBytes(surface()));
    }
    throw IconFileError({}, std::make_error_code(std::errc::invalid_argument), "unknown picture format");
}

void SavePreviewFile(const QImage& Preview, const std::filesystem::path& Target, iconconv::PictureFormat Format)
{
    PreviewCapture(Preview).save(Target, Format);
}

QByteArray PreviewFileBytes(const QImage& Preview, iconconv::PictureFormat Format)
{
    return PreviewCapture(Preview).bytes(Format);
}

} // namespace fileicon
