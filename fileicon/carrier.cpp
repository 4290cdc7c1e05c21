/*
 * Chooses among a file's already decoded pictures and draws the chosen one at the size asked for.
 * PicturesSource owns the pictures and goes through the icon cache when it has an identity;
 * without one it draws anew on each call. The size rule is the one icon frames use, reached
 * through the ChoosePictureSize wrapper.
 */
#include "fileicon/carrier.h"

#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"

#include "carriers/carrier_module.h"
#include "iconread/icon_frames.h"

namespace fileicon {

void OpenCarrierLibraries()
{
    carriers::ProgramCarrierModule();
}

std::optional<std::size_t> ChoosePictureSize(const std::vector<QSize>& sizes, int size)
{
    // Same order as `sizes`, so the index that comes back is valid for the caller's vector.
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(sizes.size());
    for (const QSize& pictureSize : sizes)
        pairs.emplace_back(pictureSize.width(), pictureSize.height());
    return iconread::ChoosePictureSize(pairs, size);
}

PicturesSource::PicturesSource(std::vector<QImage> pictures, IconOrigin iconOrigin, QString iconDescription,
                               QString identity)
    : m_pictures(std::move(pictures)), m_origin(iconOrigin), m_description(std::move(iconDescription)),
      m_identity(std::move(identity))
{
}

QImage PicturesSource::image(int size) const
{
    const auto draw = [&]() -> QImage {
        std::vector<QSize> sizes;
        for (const QImage& picture : m_pictures)
            sizes.push_back(picture.size());
        const std::optional<std::size_t> chosen = ChoosePictureSize(sizes, size);
        return chosen ? FitToSquare(m_pictures[*chosen], size) : QImage();
    };
    if (m_identity.isEmpty())
        return draw();
    // The prefix keeps these keys apart from those other sources make from the same identity.
    return CachedIcon(QStringLiteral("pictures:") + m_identity, size, draw, CacheShare::OneFile);
}

int PicturesSource::largestSide() const
{
    int side = 0;
    for (const QImage& picture : m_pictures)
        side = std::max({side, picture.width(), picture.height()});
    return side;
}

QImage PicturesSource::ownPicture(int side) const
{
    for (const QImage& picture : m_pictures) {
        // Needs an exact square: a 48×32 picture is no match for side 48, although image(48) may
        // choose it and fit it.
        if (picture.size() == QSize(side, side))
            return picture.convertToFormat(QImage::Format_ARGB32);
    }
    return {};
}

QList<QSize> PicturesSource::pictureSizes() const
{
    QList<QSize> sizes;
    for (const QImage& picture : m_pictures)
        sizes.append(picture.size());
    return sizes;
}

} // namespace fileicon
