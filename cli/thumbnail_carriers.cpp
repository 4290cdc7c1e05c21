#include "cli/thumbnail_carriers.h"

#include "cli/headless_gui.h"
#include "iconformat/limits.h"

#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace cli {
namespace {

iconread::Picture PictureOf(const QImage& image)
{
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    iconread::Picture picture;
    picture.Width = straight.width();
    picture.Height = straight.height();
    picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height));
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(&picture.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width)],
                    straight.constScanLine(y), static_cast<std::size_t>(picture.Width) * sizeof(std::uint32_t));
    return picture;
}

} // namespace

std::optional<iconread::Picture> CarrierIconPicture(const std::string& input, int side)
{
    // SVG documents and text need a Gui application. It lives for the one reading (the picture leaves it as plain
    // pixels), so it is gone before the process's own exit.
    const HeadlessGui application("icon-extractor");
    const fileicon::FileIcon icon = fileicon::OwnIconForFile(fileicon::PathFromNative(input));
    // A theme's icon (a shortcut to a file without one of its own) is the file manager's to show, not ours.
    const int largest = icon.largestSide();
    if (icon.isNull() || largest <= 0)
        return std::nullopt;
    const QImage image = icon.image(std::clamp(std::min(side, largest), 1, limits::MaxDrawnSide));
    if (image.isNull())
        return std::nullopt;
    return PictureOf(image);
}

} // namespace cli
