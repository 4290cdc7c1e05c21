/*
 * Decodes, draws, scales and encodes pictures for the icon sources. DrawPictureBytes takes raw
 * bytes and sends them to the SVG renderer or the raster decoder, and both paths give a
 * premultiplied square of the size asked for. Between QImage and the iconconv functions pixels
 * travel as 32-bit words, one per pixel and row by row without padding. Scaling and PNG encoding
 * take straight alpha, while drawn results are premultiplied, so the format of an image must match
 * the form of its words. Failures come back as null images or empty optionals.
 */
#include "fileicon/picture.h"

#include "fileicon/file_name.h"
#include "iconconv/picture_scale.h"
#include "iconconv/premultiplied.h"
#include "iconconv/png_writer.h"
#include "iconformat/limits.h"

#include "iconformat/png.h"
#include "iconread/byte_source.h"
#include "iconread/png_frame.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace fileicon {
namespace {

// The size is compared first, so that std::equal does not read past the end of short input.
bool StartsWith(const QByteArray& bytes, const char* prefix, qsizetype length)
{
    return bytes.size() >= length && std::equal(prefix, prefix + length, bytes.constData());
}

bool IsGzip(const QByteArray& bytes)
{
    return StartsWith(bytes, "\x1f\x8b", 2);
}

bool IsPngSignature(const QByteArray& bytes)
{
    return iconformat::HasPngSignature(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

// The marker must be the very first bytes; an XPM with a blank or another comment before it is not
// recognised.
bool IsXpm(const QByteArray& bytes)
{
    return bytes.startsWith("/* XPM */");
}

// Unpacks one gzip stream in pieces of 64 KiB and gives null unless its end is reached. Cut or
// damaged input makes inflate return something other than Z_OK or Z_STREAM_END, which ends the
// loop and fails the last test.
std::optional<QByteArray> Gunzip(const QByteArray& packed)
{
    z_stream stream = {};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = static_cast<uInt>(packed.size());
    QByteArray unpacked;
    int status = Z_OK;
    while (status == Z_OK) {
        constexpr qsizetype chunk = 64 * 1024;
        const qsizetype filled = unpacked.size();
        // Bounds the memory a small packed file can claim. Room for a whole chunk must remain
        // under the limit; otherwise the loop stops with Z_OK, and the result is null rather than
        // a cut document.
        if (filled + chunk > limits::MaxSvgBytes)
            break;
        unpacked.resize(filled + chunk);
        stream.next_out = reinterpret_cast<Bytef*>(unpacked.data() + filled);
        stream.avail_out = static_cast<uInt>(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        // Gives back the part of the chunk that was not filled: with 10000 bytes written,
        // avail_out is 55536 and the array shrinks to filled + 10000. The next round continues
        // right after them.
        unpacked.resize(filled + chunk - static_cast<qsizetype>(stream.avail_out));
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return unpacked;
}

// Keeps the proportions: 200x100 in a square of 64 becomes 64x32. A document without a natural
// size fills the square.
QSizeF FittedSize(QSizeF natural, int size)
{
    if (natural.isEmpty())
        return QSizeF(size, size);
    return natural.scaled(QSizeF(size, size), Qt::KeepAspectRatio);
}

} // namespace

std::optional<QByteArray> ReadWholeSmallFile(const QString& path, qint64 limit)
{
    const std::string native = NativePath(path);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    const std::unique_ptr<iconread::FileSource> source = iconread::FileSource::Open(native.c_str());
    // The size is tested again on the opened file, since the path may have changed after stat;
    // this size is also the one allocated.
    if (!source || source->Size() > static_cast<std::uint64_t>(limit))
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(source->Size()), Qt::Uninitialized);
    if (!source->Read(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size()))))
        return std::nullopt;
    return bytes;
}

// Tells SVG by content or name, so that the raster decoder gets the rest. Packed bytes are not
// looked into: they count only under a name ending in .svgz. For plain bytes one of the usual
// openings in the first 512 is enough, and so is the suffix .svg.
bool LooksLikeSvg(const QByteArray& bytes, const QString& name)
{
    if (IsGzip(bytes))
        return name.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
    QByteArrayView head(bytes.constData(), std::min<qsizetype>(bytes.size(), 512));
    // Drops a UTF-8 byte order mark, which trimming would leave in place, so that the openings
    // below are compared with the first real character.
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<svg") || head.startsWith("<!--") ||
           head.startsWith("<!DOCTYPE") || name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

// `format` must have 32 bits per pixel, because each row is read as one word per pixel.
std::vector<std::uint32_t> ImageWords(const QImage& picture, QImage::Format format)
{
    const QImage converted = picture.convertToFormat(format);
    std::vector<std::uint32_t> words;
    words.reserve(static_cast<std::size_t>(converted.width()) * static_cast<std::size_t>(converted.height()));
    for (int y = 0; y < converted.height(); ++y) { // rows are padded only in images made from outside memory
        const auto* row = reinterpret_cast<const std::uint32_t*>(converted.constScanLine(y));
        words.insert(words.end(), row, row + converted.width());
    }
    return words;
}

std::vector<std::uint32_t> StraightWords(const QImage& picture)
{
    // Premultiplied images are turned straight by iconconv, the counterpart of the premultiplying
    // done in ScaledImage; other formats are converted by Qt.
    if (picture.format() == QImage::Format_ARGB32_Premultiplied)
        return iconconv::StraightPixels(ImageWords(picture, QImage::Format_ARGB32_Premultiplied));
    return ImageWords(picture, QImage::Format_ARGB32);
}

QImage ImageFromWords(std::span<const std::uint32_t> words, int width, int height, QImage::Format format)
{
    // A 3x2 picture needs exactly 6 words. A mismatch gives a null image, so the row copies below
    // cannot read past the end of `words`.
    if (width <= 0 || height <= 0 || words.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    QImage image(width, height, format);
    if (image.isNull())
        return {};
    // 0xAARRGGBB in native byte order is exactly QImage's 32-bit pixel.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    return image;
}

QImage ImageFromPicture(const iconread::Picture& picture)
{
    return ImageFromWords(picture.Pixels, picture.Width, picture.Height, QImage::Format_ARGB32);
}

// Accepts PNG and XPM only, known by their first bytes. PNG goes to the iconread decoder and XPM
// to Qt, both bound by `maxSide`. `problem` may be null; it is written only on refusal.
QImage DecodeRasterPicture(const QByteArray& bytes, int maxSide, QString* problem)
{
    const auto refuse = [problem](const QString& reason) {
        if (problem)
            *problem = reason;
        return QImage();
    };
    const bool png = IsPngSignature(bytes);
    const char* format = png ? "png" : IsXpm(bytes) ? "xpm" : nullptr;
    if (format == nullptr)
        return refuse(QStringLiteral("not a PNG or XPM picture"));
    if (png) {
        const std::span pngBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
        const iconread::PngDecoding decoded = iconread::DecodePng(pngBytes, maxSide);
        if (!decoded.Decoded)
            return refuse(QString::fromStdString(decoded.Problem));
        return ImageFromPicture(*decoded.Decoded);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The header's size is checked before a single pixel is allocated.
    if (!size.isValid() || size.isEmpty() || size.width() > maxSide || size.height() > maxSide)
        return refuse(QStringLiteral("the picture's size is not read or too large"));
    QImage picture;
    // A picture that comes out in another size than its header gave is refused, since only the
    // header's size was checked against the limit.
    if (!reader.read(&picture) || picture.size() != size)
        return refuse(reader.errorString());
    return picture.convertToFormat(QImage::Format_ARGB32);
}

// Draws the document centred on a transparent square, unpacking it first when it is gzipped. The
// size is checked at the start because it fixes the memory for the picture.
QImage RenderSvg(const QByteArray& bytes, int size)
{
    if (size < 1 || size > limits::MaxDrawnSide)
        return {};
    QByteArray document = bytes;
    if (IsGzip(bytes)) {
        std::optional<QByteArray> unpacked = Gunzip(bytes);
        if (!unpacked)
            return {};
        document = std::move(*unpacked);
    }
    QSvgRenderer renderer;
    if (!renderer.load(document) || !renderer.isValid())
        return {};
    const QSizeF fitted = FittedSize(renderer.defaultSize(), size);
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Half of the space left goes on each side: a 64x32 drawing in a square of 64 starts at (0,
    // 16).
    renderer.render(&painter, QRectF(QPointF((size - fitted.width()) / 2, (size - fitted.height()) / 2), fitted));
    // The painter still refers to `picture`, so painting ends before the image is returned.
    painter.end();
    return picture;
}

// Gives exactly `size`, without keeping the proportions; FitToSquare is the one that keeps to a
// square. The result is premultiplied in every case.
QImage ScaledImage(const QImage& picture, QSize size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    if (picture.size() == size && picture.format() == QImage::Format_ARGB32_Premultiplied)
        return picture;
    // Scaling works on straight pixels and premultiplying comes last. At equal size only the form
    // of the pixels changes.
    const std::vector<std::uint32_t> straight = StraightWords(picture);
    const std::vector<std::uint32_t> scaled =
        picture.size() == size ? straight
                               : iconconv::ScaleArgb(straight, picture.width(), picture.height(), size.width(),
                                                     size.height());
    return ImageFromWords(iconconv::PremultipliedPixels(scaled), size.width(), size.height(),
                          QImage::Format_ARGB32_Premultiplied);
}

QImage FitToSquare(const QImage& picture, int size)
{
    if (picture.isNull() || size < 1 || size > limits::MaxDrawnSide)
        return {};
    const bool ownSize = picture.size() == QSize(size, size);
    // Nothing to convert, so the image is returned as it is, with its device pixel ratio.
    if (ownSize && picture.format() == QImage::Format_ARGB32_Premultiplied)
        return picture;
    QImage square = ImageFromWords(
        iconconv::FitToSquare(StraightWords(picture), picture.width(), picture.height(), size), size, size,
        QImage::Format_ARGB32_Premultiplied);
    if (ownSize) // left as it is: only its pixels' form changes
        square.setDevicePixelRatio(picture.devicePixelRatio());
    return square;
}

// Finds the largest side without decoding pixels: a 300x200 picture gives 300, capped at the
// decoder's limit. An SVG has no largest size and gets ScalableSide; unreadable bytes give 0.
int PictureBytesSide(const QByteArray& bytes, const QString& name)
{
    if (LooksLikeSvg(bytes, name))
        return ScalableSide;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size(); // the header only
    return size.isValid() ? std::min(std::max(size.width(), size.height()), limits::MaxDecodedSide) : 0;
}

QImage DrawPictureBytes(const QByteArray& bytes, const QString& name, int size, QString* problem)
{
    if (LooksLikeSvg(bytes, name)) {
        QImage picture = RenderSvg(bytes, size);
        if (picture.isNull() && problem)
            *problem = QStringLiteral("the SVG document does not render");
        return picture;
    }
    // A refused picture is null, and FitToSquare passes null on, so the reason set by the decoder
    // is all that needs reporting.
    return FitToSquare(DecodeRasterPicture(bytes, limits::MaxDecodedSide, problem), size);
}

QByteArray EncodePngImage(const QImage& picture)
{
    if (picture.isNull())
        return {};
    // PNG stores straight alpha, so premultiplied images are converted back before encoding.
    const std::vector<std::uint8_t> bytes = iconconv::EncodePng(StraightWords(picture), picture.width(), picture.height());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace fileicon
