#include "fileicon/carrier.h"

#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"

#include "iconread/icon_frames.h"

namespace fileicon {

std::optional<std::size_t> ChoosePictureSize(const std::vector<QSize>& Sizes, int Size)
{
    // The frames' own rule, so that every kind of file picks its picture alike.
    iconread::IconDirectory directory;
    directory.Frames.reserve(Sizes.size());
    for (const QSize& size : Sizes)
        directory.Frames.push_back({size.width(), size.height(), 32, iconread::FrameEncoding::Png, 0, 0});
    return iconread::ChooseFrame(directory, Size);
}

std::optional<std::vector<std::uint8_t>> ReadWholeSource(const iconread::ByteSource& Source, std::uint64_t Limit)
{
    if (Source.Size() > Limit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Source.Size()));
    if (!Source.Read(0, bytes))
        return std::nullopt;
    return bytes;
}

PicturesSource::PicturesSource(std::vector<QImage> Pictures, IconOrigin Origin, QString Description,
                               QString Identity)
    : m_pictures(std::move(Pictures)), m_origin(Origin), m_description(std::move(Description)),
      m_identity(std::move(Identity))
{
}

QImage PicturesSource::image(int Size) const
{
    const auto draw = [&]() -> QImage {
        std::vector<QSize> sizes;
        for (const QImage& picture : m_pictures)
            sizes.push_back(picture.size());
        const std::optional<std::size_t> chosen = ChoosePictureSize(sizes, Size);
        return chosen ? FitToSquare(m_pictures[*chosen], Size) : QImage();
    };
    if (m_identity.isEmpty())
        return draw();
    return CachedIcon(QStringLiteral("pictures:") + m_identity, Size, draw, CacheShare::OneFile);
}

int PicturesSource::largestSide() const
{
    int side = 0;
    for (const QImage& picture : m_pictures)
        side = std::max({side, picture.width(), picture.height()});
    return side;
}

QList<QSize> PicturesSource::pictureSizes() const
{
    QList<QSize> sizes;
    for (const QImage& picture : m_pictures)
        sizes.append(picture.size());
    return sizes;
}

} // namespace fileicon
