#include "ui/resource_pictures.h"

#include "fileicon/frame_icon.h"
#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"

#include <QPixmap>
#include <QResource>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace ui {
namespace {

// A resource's bytes with its frame directory. The bytes are the program's own mapped data when the resource is
// stored uncompressed, so reading them copies nothing.
struct ResourceFrames
{
    QByteArray bytes;
    iconread::MemorySource source;
    std::optional<iconread::IconDirectory> directory;

    explicit ResourceFrames(const QString& path)
        : bytes(QResource(path).uncompressedData())
        , source(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())))
        , directory(iconread::ReadIconFileDirectory(source))
    {
    }
    ResourceFrames(const ResourceFrames&) = delete;
    ResourceFrames& operator=(const ResourceFrames&) = delete;

    QImage decode(const iconread::FrameEntry& entry) const
    {
        const std::optional<std::vector<std::uint8_t>> frameBytes = iconread::ReadFrameBytes(source, entry);
        return frameBytes ? fileicon::DecodeFrame(entry, *frameBytes) : QImage();
    }
};

// The bytes of a resource in order, inflated as they are read when the resource is zlib-compressed: nothing holds
// the whole file at once.
class ResourceStream
{
public:
    explicit ResourceStream(const QResource& resource)
    {
        const auto* data = reinterpret_cast<const std::uint8_t*>(resource.data());
        const auto size = static_cast<std::size_t>(std::max<qint64>(resource.size(), 0));
        if (data == nullptr)
            return;
        if (resource.compressionAlgorithm() == QResource::NoCompression) {
            m_plain = std::span(data, size);
            m_usable = true;
        } else if (resource.compressionAlgorithm() == QResource::ZlibCompression && size > ZlibLengthBytes) {
            // Compressed as qCompress does: the length, 4 bytes big-endian, then a zlib stream.
            m_zlib.next_in = const_cast<Bytef*>(data + ZlibLengthBytes);
            m_zlib.avail_in = static_cast<uInt>(size - ZlibLengthBytes);
            m_inflating = inflateInit(&m_zlib) == Z_OK;
            m_usable = m_inflating;
        }
    }
    ~ResourceStream()
    {
        if (m_inflating)
            inflateEnd(&m_zlib);
    }
    ResourceStream(const ResourceStream&) = delete;
    ResourceStream& operator=(const ResourceStream&) = delete;

    // Fills all of Out with the next bytes; false when the resource ends first or cannot be read this way.
    bool read(std::span<std::uint8_t> Out)
    {
        if (!m_usable)
            return false;
        if (Out.empty())
            return true;
        if (!m_inflating) {
            if (m_plain.size() < Out.size())
                return false;
            std::memcpy(Out.data(), m_plain.data(), Out.size());
            m_plain = m_plain.subspan(Out.size());
            return true;
        }
        m_zlib.next_out = Out.data();
        m_zlib.avail_out = static_cast<uInt>(Out.size());
        while (m_zlib.avail_out > 0) {
            const int status = inflate(&m_zlib, Z_NO_FLUSH);
            if (status != Z_OK && !(status == Z_STREAM_END && m_zlib.avail_out == 0))
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t ZlibLengthBytes = 4;
    bool m_usable = false;
    bool m_inflating = false;
    std::span<const std::uint8_t> m_plain;
    z_stream m_zlib{};
};

bool sameSize(const iconread::FrameEntry& a, const iconread::FrameEntry& b)
{
    return a.Width == b.Width && a.Height == b.Height;
}

} // namespace

QIcon ResourceIcon(const QString& path)
{
    const ResourceFrames frames(path);
    if (!frames.directory)
        return {};
    // Per size the first frame stored, replaced only by a deeper one: an icon file keeps low-colour frames for old
    // screens beside the ones meant to be drawn. Only the frames kept are decoded.
    std::vector<iconread::FrameEntry> chosen;
    for (const iconread::FrameEntry& entry : frames.directory->Frames) {
        const auto kept = std::find_if(chosen.begin(), chosen.end(),
                                       [&](const iconread::FrameEntry& other) { return sameSize(other, entry); });
        if (kept == chosen.end())
            chosen.push_back(entry);
        else if (entry.BitCount > kept->BitCount)
            *kept = entry;
    }
    QIcon icon;
    for (const iconread::FrameEntry& entry : chosen) {
        QImage image = frames.decode(entry);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}

QImage ResourceBitmap(const QString& path)
{
    // BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40).
    constexpr std::size_t HeaderBytes = 54;
    constexpr int MaxSide = 4096;
    const QResource resource(path);
    ResourceStream stream(resource);
    std::array<std::uint8_t, HeaderBytes> header{};
    if (!stream.read(header) || header[0] != 'B' || header[1] != 'M')
        return {};
    const auto u32 = [&](std::size_t at) { return qFromLittleEndian<quint32>(header.data() + at); };
    const auto u16 = [&](std::size_t at) { return qFromLittleEndian<quint16>(header.data() + at); };
    const quint32 pixelsAt = u32(10);
    const auto width = static_cast<qint32>(u32(18));
    const auto height = static_cast<qint32>(u32(22)); // positive: rows stored bottom-up
    if (u32(14) != 40 || u16(26) != 1 || u16(28) != 24 || u32(30) != 0 || width < 1 || width > MaxSide ||
        height < 1 || height > MaxSide || pixelsAt < HeaderBytes)
        return {};
    std::vector<std::uint8_t> row(pixelsAt - HeaderBytes); // what lies between the header and the rows
    if (!stream.read(row))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    row.resize((static_cast<std::size_t>(width) * 3 + 3) / 4 * 4);
    for (int y = height - 1; y >= 0; --y) {
        if (!stream.read(row))
            return {};
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* bgr = &row[static_cast<std::size_t>(x) * 3];
            pixel[x] = qRgb(bgr[2], bgr[1], bgr[0]);
        }
    }
    return image;
}

QImage ResourcePicture(const QString& path)
{
    const ResourceFrames frames(path);
    return frames.directory ? frames.decode(frames.directory->Frames.front()) : QImage();
}

} // namespace ui
