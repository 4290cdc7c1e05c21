#pragma once
// The preview's picture and how it becomes a file: shared by the Save command and the command line, so that both
// write the same bytes for the same icon.

#include "iconconv/picture_format.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <filesystem>
#include <memory>

namespace fileicon {

// The preview's side in pixels.
inline constexpr int PreviewSide = 32;

// The light grey the preview shows behind an icon (RGB 197, 197, 197); a save turns it into transparency.
QColor PreviewBackground();

// What the preview shows for an icon: PreviewSide × PreviewSide over PreviewBackground(), the icon drawn at its own
// pixel size with its top-left corner at (0, 0), cut off at the edges. Format_RGB32.
QImage PreviewPicture(const QImage& icon);

// The capture of a preview picture (PreviewSide × PreviewSide): a 16-bit capture surface (5 bits a channel) holding
// its bitmap, both released when the capture goes. Saving writes the capture in one of the three formats:
//  - Icon: the 2238-byte icon, the grey made transparent (icon_writer.h);
//  - Cursor: the same bytes as a cursor with the hot spot (0, 0) (icon_writer.h);
//  - Bitmap: the 3126-byte 24-bit bitmap, grey included (bitmap_writer.h).
// Each replaces the target as a whole or not at all (safefile/replacing_file.h) and throws iconconv::IconFileError.
class PreviewCapture
{
public:
    explicit PreviewCapture(const QImage& preview);
    ~PreviewCapture();
    PreviewCapture(const PreviewCapture&) = delete;
    PreviewCapture& operator=(const PreviewCapture&) = delete;

    void save(const std::filesystem::path& target, iconconv::PictureFormat format) const;
    // The bytes save() writes, converted by the same routines into memory.
    QByteArray bytes(iconconv::PictureFormat format) const;

private:
    struct Surface; // the raster layer's surface and bitmap
    std::unique_ptr<const Surface> m_capture;
};

// Captures a preview picture and saves it, as the Save command does. Throws iconconv::IconFileError.
void SavePreviewFile(const QImage& preview, const std::filesystem::path& target,
                     iconconv::PictureFormat format = iconconv::PictureFormat::Icon);

// The bytes SavePreviewFile writes for a preview picture, in memory, so that converting and writing can happen
// apart (the command line converts on its drawing threads and writes many files together).
QByteArray PreviewFileBytes(const QImage& preview, iconconv::PictureFormat format = iconconv::PictureFormat::Icon);

} // namespace fileicon
