/*
 * Turns an X cursor file into an icon source with one picture per nominal size. XCursorIcon checks
 * the head, converts each image the carrier reader returns through CursorPicture, and hands the
 * pictures over with a description listing their sizes. An image that cannot be converted is
 * dropped, and a file left without pictures gives null.
 */
#include "fileicon/x_cursor.h"

#include "carriers/x_cursor.h"

#include <algorithm>

namespace fileicon {
namespace {

// An image's pixels are premultiplied 0xAARRGGBB, QImage's own layout; a colour above its alpha (which no tool
// writes) is cut down to it, so that the picture is valid premultiplied.
QImage CursorPicture(const carriers::XCursorImage& image)
{
    QImage picture(static_cast<int>(image.Width), static_cast<int>(image.Height), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Pixels holds rows without padding, while the target row comes from scanLine. The
            // index is computed in size_t so that the product cannot wrap at 32 bits.
            const std::uint32_t pixel = image.Pixels[static_cast<std::size_t>(y) * image.Width + static_cast<std::size_t>(x)];
            const std::uint32_t alpha = pixel >> 24;
            // For 0x80FF4020 alpha is 0x80, so red drops from 0xFF to 0x80 and the result is
            // 0x80804020.
            const std::uint32_t red = std::min((pixel >> 16) & 0xff, alpha);
            const std::uint32_t green = std::min((pixel >> 8) & 0xff, alpha);
            const std::uint32_t blue = std::min(pixel & 0xff, alpha);
            line[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
    return picture;
}

} // namespace

std::shared_ptr<const IconSource> XCursorIcon(const CarrierFile& file)
{
    if (!carriers::IsXCursor(file.Head))
        return nullptr;
    std::vector<QImage> pictures;
    QStringList sizes;
    for (const auto& [nominal, image] : carriers::XCursorFirstImages(*file.Source)) {
        // The size is recorded only with its picture, so the description names no size that was
        // dropped.
        if (QImage picture = CursorPicture(image); !picture.isNull()) {
            sizes.append(QString::number(nominal));
            pictures.push_back(std::move(picture));
        }
    }
    if (pictures.empty())
        return nullptr;
    return std::make_shared<PicturesSource>(std::move(pictures), IconOrigin::IconFile,
                                            QStringLiteral("X cursor, sizes %1").arg(sizes.join(QLatin1String(", "))),
                                            file.Identity);
}

} // namespace fileicon
