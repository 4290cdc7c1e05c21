#include "fileicon/picture.h"

#include "fileicon/file_name.h"
#include "fileicon/png_check.h"

#include "iconformat/png.h"
#include "iconread/byte_source.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <sys/stat.h>
#include <zlib.h>

namespace fileicon {
namespace {

// An SVG document unpacked from gzip is allowed this many bytes: far more than any icon needs, and a bound on a
// file made to unpack without end.
constexpr qsizetype MaxSvgBytes = 16 * 1024 * 1024;

bool StartsWith(const QByteArray& Bytes, const char* Prefix, qsizetype Length)
{
    return Bytes.size() >= Length && std::equal(Prefix, Prefix + Length, Bytes.constData());
}

bool IsGzip(const QByteArray& Bytes)
{
    return StartsWith(Bytes, "\x1f\x8b", 2);
}

bool IsPngSignature(const QByteArray& Bytes)
{
    return iconformat::HasPngSignature(
        std::span(reinterpret_cast<const std::uint8_t*>(Bytes.constData()), static_cast<std::size_t>(Bytes.size())));
}

bool IsXpm(const QByteArray& Bytes)
{
    return Bytes.startsWith("/* XPM */");
}

std::optional<QByteArray> Gunzip(const QByteArray& Packed)
{
    z_stream stream = {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.constData()));
    stream.avail_in = static_cast<uInt>(Packed.size());
    QByteArray unpacked;
    int status = Z_OK;
    while (status == Z_OK) {
        constexpr qsizetype Chunk = 64 * 1024;
        const qsizetype filled = unpacked.size();
        if (filled + Chunk > MaxSvgBytes)
            break;
        unpacked.resize(filled + Chunk);
        stream.next_out = reinterpret_cast<Bytef*>(unpacked.data() + filled);
        stream.avail_out = static_cast<uInt>(Chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        unpacked.resize(filled + Chunk - static_cast<qsizetype>(stream.avail_out));
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return unpacked;
}

QSizeF FittedSize(QSizeF Natural, int Size)
{
    if (Natural.isEmpty())
        return QSizeF(Size, Size);
    return Natural.scaled(QSizeF(Size, Size), Qt::KeepAspectRatio);
}

} // namespace

std::optional<QByteArray> ReadWholeSmallFile(const QString& Path, qint64 Limit)
{
    const std::string native = NativePath(Path);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > Limit)
        return std::nullopt;
    const std::unique_ptr<iconread::FileSource> source = iconread::FileSource::Open(native.c_str());
    if (!source || source->Size() > static_cast<std::uint64_t>(Limit))
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(source->Size()), Qt::Uninitialized);
    if (!source->Read(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size()))))
        return std::nullopt;
    return bytes;
}

bool LooksLikeSvg(const QByteArray& Bytes, const QString& Name)
{
    if (IsGzip(Bytes))
        return Name.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
    QByteArrayView head(Bytes.constData(), std::min<qsizetype>(Bytes.size(), 512));
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<svg") || head.startsWith("<!--") ||
           head.startsWith("<!DOCTYPE") || Name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

QImage DecodeRasterPicture(const QByteArray& Bytes, int MaxSide, QString* Problem)
{
    const auto refuse = [Problem](const QString& reason) {
        if (Problem)
            *Problem = reason;
        return QImage();
    };
    const bool png = IsPngSignature(Bytes);
    const char* format = png ? "png" : IsXpm(Bytes) ? "xpm" : nullptr;
    if (format == nullptr)
        return refuse(QStringLiteral("not a PNG or XPM picture"));
    if (png) {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(Bytes.constData()), static_cast<std::size_t>(Bytes.size()));
        if (const std::optional<std::string> problem = PngProblem(bytes, MaxSide))
            return refuse(QString::fromStdString(*problem));
    }
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The header's size is checked before a single pixel is allocated.
    if (!size.isValid() || size.isEmpty() || size.width() > MaxSide || size.height() > MaxSide)
        return refuse(QStringLiteral("the picture's size is not read or too large"));
    QImage picture;
    if (!reader.read(&picture) || picture.size() != size)
        return refuse(reader.errorString());
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage RenderSvg(const QByteArray& Bytes, int Size)
{
    if (Size < 1 || Size > MaxIconSize)
        return {};
    QByteArray document = Bytes;
    if (IsGzip(Bytes)) {
        std::optional<QByteArray> unpacked = Gunzip(Bytes);
        if (!unpacked)
            return {};
        document = std::move(*unpacked);
    }
    QSvgRenderer renderer;
    if (!renderer.load(document) || !renderer.isValid())
        return {};
    const QSizeF fitted = FittedSize(renderer.defaultSize(), Size);
    QImage picture(Size, Size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF((Size - fitted.width()) / 2, (Size - fitted.height()) / 2), fitted));
    painter.end();
    return picture;
}

QImage FitToSquare(const QImage& Picture, int Size)
{
    if (Picture.isNull() || Size < 1 || Size > MaxIconSize)
        return {};
    const QImage source = Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.size() == QSize(Size, Size))
        return source;
    if (source.width() == source.height())
        return source.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage scaled = source.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(Size, Size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint((Size - scaled.width()) / 2, (Size - scaled.height()) / 2), scaled);
    painter.end();
    return square;
}

int PictureBytesSide(const QByteArray& Bytes, const QString& Name)
{
    if (LooksLikeSvg(Bytes, Name))
        return ScalableSide;
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size(); // the header only
    return size.isValid() ? std::min(std::max(size.width(), size.height()), MaxPictureSide) : 0;
}

QImage DrawPictureBytes(const QByteArray& Bytes, const QString& Name, int Size, QString* Problem)
{
    if (LooksLikeSvg(Bytes, Name)) {
        QImage picture = RenderSvg(Bytes, Size);
        if (picture.isNull() && Problem)
            *Problem = QStringLiteral("the SVG document does not render");
        return picture;
    }
    return FitToSquare(DecodeRasterPicture(Bytes, MaxPictureSide, Problem), Size);
}

} // namespace fileicon
