#pragma once
// The preview's picture and how it becomes a file: shared by the Save command and the command line, so that both
// write the same bytes for the same icon.

#include "iconconv/picture_format.h"
#include "iconconv/raster.h"

#include <QColor>
#include <QImage>

#include <filesystem>

namespace fileicon {

// The preview's side in pixels.
inline constexpr int PreviewSide = 32;

// The light grey the preview shows behind an icon; a save turns it into transparency.
QColor PreviewBackground();

// What the preview shows for an icon: PreviewSide × PreviewSide over PreviewBackground(), the icon drawn at its own
// pixel size with its top-left corner at (0, 0), cut off at the edges. Format_RGB32.
QImage PreviewPicture(const QImage& Icon);

// The capture surface's bitmap description: PreviewSide square, 16 bits per pixel, rows bottom-up.
iconconv::BITMAPINFOHEADER CaptureHeader();

// Copies a preview picture into a capture surface (16 bits per pixel: 5 bits a channel).
void CopyPreviewInto(iconconv::HDC CaptureSurface, const QImage& Preview);

// Writes a preview picture (PreviewSide × PreviewSide) as the Save command writes it: captured at 16 bits, then
// for an icon the grey made transparent, 2238 bytes. Throws iconconv::IconFileError.
void SavePreviewFile(const QImage& Preview, const std::filesystem::path& Target,
                     iconconv::PictureFormat Format = iconconv::PictureFormat::Icon);

} // namespace fileicon
