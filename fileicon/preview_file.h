#pragma once
// The preview's picture and how it becomes a file, for QImages: shared by the Save command and the command line,
// so that both write the same bytes for the same icon. The sums are the plain ones of iconconv/preview_capture.h,
// which the command's light front uses without Qt.

#include "iconconv/picture_format.h"
#include "iconconv/preview_capture.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <filesystem>

namespace fileicon {

// The preview's side in pixels.
inline constexpr int PreviewSide = iconconv::PreviewSide;

// The light grey the preview shows behind an icon (RGB 197, 197, 197); a save turns it into transparency.
QColor PreviewBackground();

// What the preview shows for an icon: PreviewSide × PreviewSide over PreviewBackground(), the icon drawn at its own
// pixel size with its top-left corner at (0, 0), cut off at the edges (iconconv::PreviewPixels). Format_RGB32.
QImage PreviewPicture(const QImage& icon);

// The capture of a preview picture (PreviewSide × PreviewSide), as iconconv::PreviewCapture captures its pixels.
// Saving writes the capture as an icon, a cursor or a bitmap; it replaces the target as a whole or not at all and
// throws iconconv::IconFileError.
class PreviewCapture
{
public:
    explicit PreviewCapture(const QImage& preview);

    void save(const std::filesystem::path& target, iconconv::PictureFormat format) const;
    // The bytes save() writes, converted by the same routines into memory.
    QByteArray bytes(iconconv::PictureFormat format) const;

private:
    iconconv::PreviewCapture m_capture;
};

// Captures a preview picture and saves it, as the Save command does. Throws iconconv::IconFileError.
void SavePreviewFile(const QImage& preview, const std::filesystem::path& target,
                     iconconv::PictureFormat format = iconconv::PictureFormat::Icon);

// The bytes SavePreviewFile writes for a preview picture, in memory, so that converting and writing can happen
// apart (the command line converts on its drawing threads and writes many files together).
QByteArray PreviewFileBytes(const QImage& preview, iconconv::PictureFormat format = iconconv::PictureFormat::Icon);

} // namespace fileicon
