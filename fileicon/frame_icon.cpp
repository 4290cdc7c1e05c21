#include "fileicon/frame_icon.h"

#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"

#include "iconread/frame_decoder.h"

#include <array>
#include <cstring>

namespace fileicon {
namespace {

// Frames tried for one size before giving up: a file made of undecodable frames is not read whole.
constexpr int MaxFrameAttempts = 8;

QImage PictureToImage(const iconread::Picture& Picture)
{
    if (Picture.Width <= 0 || Picture.Height <= 0 ||
        Picture.Pixels.size() != static_cast<std::size_t>(Picture.Width) * static_cast<std::size_t>(Picture.Height))
        return {};
    QImage image(Picture.Width, Picture.Height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // 0xAARRGGBB in native byte order is exactly QImage's ARGB32 pixel.
    for (int y = 0; y < Picture.Height; ++y)
        std::memcpy(image.scanLine(y), Picture.Pixels.data() + static_cast<std::size_t>(y) * Picture.Width,
                    static_cast<std::size_t>(Picture.Width) * sizeof(std::uint32_t));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString Describe(const iconread::FrameEntry& Entry)
{
    const QString depth = Entry.Encoding == iconread::FrameEncoding::Png ? QStringLiteral("PNG")
                                                                          : QStringLiteral("%1 bit").arg(Entry.BitCount);
    return QStringLiteral("frame %1x%2, %3").arg(Entry.Width).arg(Entry.Height).arg(depth);
}

} // namespace

std::optional<FrameContainer> SniffFrameContainer(std::span<const std::uint8_t> Head)
{
    if (Head.size() >= 2 && Head[0] == 'M' && Head[1] == 'Z')
        return FrameContainer::Program;
    if (Head.size() >= 4 && Head[0] == 0 && Head[1] == 0 && (Head[2] == 1 || Head[2] == 2) && Head[3] == 0)
        return FrameContainer::IconFile;
    return std::nullopt;
}

QImage DecodeFrame(const iconread::FrameEntry& Entry, std::span<const std::uint8_t> Bytes, QString* Problem)
{
    QString reason;
    QImage picture;
    if (Entry.Encoding == iconread::FrameEncoding::Png) {
        // Only the frame's own bytes reach the PNG reader, so a frame cannot make it read the rest of the file.
        if (iconread::IsPng(Bytes))
            picture = DecodeRasterPicture(QByteArray::fromRawData(reinterpret_cast<const char*>(Bytes.data()),
                                                                  static_cast<qsizetype>(Bytes.size())),
                                          iconread::MaxFrameSide, &reason);
        else
            reason = QStringLiteral("not a PNG");
    } else {
        const std::optional<iconread::Picture> decoded = iconread::DecodeDibFrame(Bytes);
        if (decoded)
            picture = PictureToImage(*decoded);
        else
            reason = QStringLiteral("the bitmap does not decode");
    }
    if (!picture.isNull() && (picture.width() != Entry.Width || picture.height() != Entry.Height)) {
        picture = QImage();
        reason = QStringLiteral("its size disagrees with the directory");
    }
    if (picture.isNull() && Problem)
        *Problem = reason.isEmpty() ? QStringLiteral("it does not decode") : reason;
    return picture;
}

IconFrames::IconFrames(std::shared_ptr<const iconread::ByteSource> Source, iconread::IconDirectory Directory,
                       FrameContainer Kind, QString Identity)
    : m_source(std::move(Source)), m_directory(std::move(Directory)), m_container(Kind),
      m_identity(std::move(Identity))
{
}

std::shared_ptr<const IconFrames> IconFrames::Read(std::shared_ptr<const iconread::ByteSource> Source,
                                                   FrameContainer Kind, QString Identity)
{
    if (!Source)
        return nullptr;
    std::optional<iconread::IconDirectory> directory = Kind == FrameContainer::IconFile
                                                           ? iconread::ReadIconFileDirectory(*Source)
                                                           : iconread::ReadProgramIconDirectory(*Source);
    if (!directory || directory->Frames.empty())
        return nullptr;
    return std::shared_ptr<const IconFrames>(
        new IconFrames(std::move(Source), std::move(*directory), Kind, std::move(Identity)));
}

std::shared_ptr<const IconFrames> IconFrames::FromDirectory(std::shared_ptr<const iconread::ByteSource> Source,
                                                            iconread::IconDirectory Directory, FrameContainer Kind)
{
    if (!Source || Directory.Frames.empty())
        return nullptr;
    return std::shared_ptr<const IconFrames>(new IconFrames(std::move(Source), std::move(Directory), Kind, QString()));
}

QImage IconFrames::image(int Size) const
{
    if (Size < 1 || Size > MaxIconSize)
        return {};
    if (m_identity.isEmpty())
        return draw(Size);
    return CachedIcon(QStringLiteral("frames:") + m_identity, Size, [&] { return draw(Size); }, CacheShare::OneFile);
}

QImage IconFrames::draw(int Size, QString* Problem) const
{
    iconread::IconDirectory remaining = m_directory;
    for (int attempt = 0; attempt < MaxFrameAttempts && !remaining.Frames.empty(); ++attempt) {
        const std::optional<std::size_t> chosen = iconread::ChooseFrame(remaining, Size);
        if (!chosen || *chosen >= remaining.Frames.size())
            return {};
        const iconread::FrameEntry entry = remaining.Frames[*chosen];
        const std::optional<std::vector<std::uint8_t>> bytes = iconread::ReadFrameBytes(*m_source, entry);
        QString reason = QStringLiteral("its bytes cannot be read");
        if (bytes) {
            const QImage frame = DecodeFrame(entry, *bytes, &reason);
            // A frame that is not square is fitted into the square, as its size for the choice is its longer side.
            if (!frame.isNull())
                return FitToSquare(frame, Size);
        }
        if (Problem && Problem->isEmpty())
            *Problem = Describe(entry) + QStringLiteral(": ") + reason;
        remaining.Frames.erase(remaining.Frames.begin() + static_cast<std::ptrdiff_t>(*chosen));
    }
    return {};
}

int IconFrames::largestSide() const
{
    int side = 0;
    for (const iconread::FrameEntry& frame : m_directory.Frames)
        side = std::max({side, frame.Width, frame.Height});
    return side;
}

QString IconFrames::describe(int Size) const
{
    const std::optional<std::size_t> chosen = iconread::ChooseFrame(m_directory, Size);
    if (!chosen || *chosen >= m_directory.Frames.size())
        return {};
    return Describe(m_directory.Frames[*chosen]);
}

QString IconFrames::problem(int Size) const
{
    if (Size < 1 || Size > MaxIconSize)
        return QStringLiteral("no frame is drawn at that size");
    QString problem;
    if (!draw(Size, &problem).isNull())
        return {};
    return problem.isEmpty() ? QStringLiteral("no frame to draw") : problem;
}

std::shared_ptr<const IconFrames> ReadOwnFrames(const std::filesystem::path& Path)
{
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(Path);
    if (!source)
        return nullptr;
    std::array<std::uint8_t, FrameSniffBytes> head = {};
    if (source->Size() < head.size() || !source->Read(0, head))
        return nullptr;
    const std::optional<FrameContainer> container = SniffFrameContainer(head);
    return container ? IconFrames::Read(std::move(source), *container, QString()) : nullptr;
}

} // namespace fileicon
