/*
 * Draws an icon over the preview's background and turns a preview picture into a file or its
 * bytes. PreviewPicture gets its pixels from iconconv::PreviewPixels and only wraps them in a
 * QImage. A PreviewCapture takes its words from such a picture once, in its constructor, and
 * save() and bytes() then convert that same capture to the format asked for. SavePreviewFile and
 * PreviewFileBytes each make a capture for a single call.
 */
#include "fileicon/preview_file.h"

#include "fileicon/picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fileicon {
namespace {

// A preview's pixels for the capture: its top-left PreviewSide square; none when it is smaller.
std::vector<std::uint32_t> CapturedWords(const QImage& preview)
{
    // QImage::copy fills whatever lies outside the picture with zero pixels, so without this check
    // a smaller or null preview would be captured with a black margin.
    if (preview.width() < PreviewSide || preview.height() < PreviewSide)
        return {};
    return ImageWords(preview.copy(0, 0, PreviewSide, PreviewSide), QImage::Format_RGB32);
}

} // namespace

QColor PreviewBackground()
{
    using namespace iconconv;
    return QColor::fromRgb(GetRValue(PreviewBackColour), GetGValue(PreviewBackColour), GetBValue(PreviewBackColour));
}

QImage PreviewPicture(const QImage& icon)
{
    // Drawn at its own pixel size, whatever device pixel ratio the icon was made for.
    const std::vector<std::uint32_t> preview =
        icon.isNull() ? iconconv::PreviewPixels({}, 0, 0)
                      : iconconv::PreviewPixels(ImageWords(icon, QImage::Format_ARGB32_Premultiplied), icon.width(),
                                                icon.height());
    // QImage leaves new pixels uninitialised; the loop below must write each row in full.
    QImage picture(PreviewSide, PreviewSide, QImage::Format_RGB32);
    for (int y = 0; y < PreviewSide; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        std::copy_n(preview.begin() + static_cast<std::ptrdiff_t>(y) * PreviewSide, PreviewSide, row);
    }
    return picture;
}

PreviewCapture::PreviewCapture(const QImage& preview)
    : m_capture(CapturedWords(preview))
{
}

void PreviewCapture::save(const std::filesystem::path& target, iconconv::PictureFormat format) const
{
    m_capture.save(target, format);
}

QByteArray PreviewCapture::bytes(iconconv::PictureFormat format) const
{
    const std::vector<std::uint8_t> converted = m_capture.bytes(format);
    // This constructor copies the bytes, which it must, since the vector is gone on return.
    return QByteArray(reinterpret_cast<const char*>(converted.data()), static_cast<qsizetype>(converted.size()));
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
