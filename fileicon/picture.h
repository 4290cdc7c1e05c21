#pragma once
// Pictures read from untrusted files and drawn at an icon size: PNG and XPM through Qt's image readers, SVG (also
// gzip-compressed) through Qt's SVG renderer. Every routine here is safe in any thread.

#include "fileicon/file_icon.h"
#include "iconformat/limits.h"

#include "iconread/frame_decoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fileicon {

// All bytes of a regular file of at most `limit` bytes; null for anything else (never opens a FIFO or device in a
// way that could wait), an unreadable file, or a larger one.
std::optional<QByteArray> ReadWholeSmallFile(const QString& path, qint64 limit);

// The picture as a PNG file's bytes, by the program's one encoder (iconconv/png_writer.h): 8-bit RGBA, straight
// alpha (StraightWords), whatever the picture's format. Empty for a null picture or when encoding fails.
QByteArray EncodePngImage(const QImage& picture);

// True for the bytes of an SVG document, plain or gzip-compressed (by content, then by the name's suffix).
bool LooksLikeSvg(const QByteArray& bytes, const QString& name = QString());

// The picture's pixels converted to `format` (one of 32 bits a pixel), as words, rows top first without padding: the
// form the plain routines of iconconv take.
std::vector<std::uint32_t> ImageWords(const QImage& picture, QImage::Format format);
// The picture's pixels with straight alpha as words; a premultiplied picture is converted by the plain sums
// (iconconv/premultiplied.h) that the command's light front draws with.
std::vector<std::uint32_t> StraightWords(const QImage& picture);
// Such words as a QImage of `format`; null when they do not fill width × height.
QImage ImageFromWords(std::span<const std::uint32_t> words, int width, int height, QImage::Format format);

// A picture decoded by the readers as a QImage, Format_ARGB32 with straight alpha, exactly as decoded; null when its
// pixels do not fill its size.
QImage ImageFromPicture(const iconread::Picture& picture);

// A PNG or XPM picture (chosen by content) decoded as is; null for anything else, a broken one, or one larger than
// maxSide on a side. Format_ARGB32, straight alpha: the file's own pixels, exactly, so that a picture written out at
// its own size is the one read (a premultiplied round trip would change nearly transparent colours); drawing goes
// through FitToSquare, which premultiplies. A PNG is decoded by the readers' one PNG decoder
// (iconread/png_frame.h: bounded, prints nothing); `problem`, when given, receives libpng's reason.
QImage DecodeRasterPicture(const QByteArray& bytes, int maxSide = limits::MaxDecodedSide, QString* problem = nullptr);

// An SVG document rendered to fit size × size, keeping its proportions, centred; null when it does not render.
QImage RenderSvg(const QByteArray& bytes, int size);

// The picture made size × size as the desktop draws an icon: left as is at that size, else scaled (down or up) to
// fit, keeping its proportions, centred (iconconv::FitToSquare). Format_ARGB32_Premultiplied.
QImage FitToSquare(const QImage& picture, int size);

// The picture scaled to `size` (not kept in proportion) by the one scaler (iconconv/picture_scale.h), which every
// drawing of an icon at another size goes through. Format_ARGB32_Premultiplied; null for a null picture or size.
QImage ScaledImage(const QImage& picture, QSize size);

// A picture file of any of these kinds drawn at size × size; null when it cannot be, with the reason in `problem` when
// given.
QImage DrawPictureBytes(const QByteArray& bytes, const QString& name, int size, QString* problem = nullptr);

// The largest side of what DrawPictureBytes draws from these bytes at its own size: ScalableSide for an SVG, the
// raster picture's from its header, 0 when it cannot be read.
int PictureBytesSide(const QByteArray& bytes, const QString& name = QString());

} // namespace fileicon
