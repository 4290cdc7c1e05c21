#include "fileicon/x_cursor.h"

#include "iconread/icon_frames.h"

#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

namespace fileicon {
namespace {

// libXcursor reads through these calls from the file's bytes in memory: it asks for four bytes at a time, which
// from the file itself would be one system call each.
struct MemoryCursorFile
{
    std::span<const std::uint8_t> Bytes;
    std::size_t Position = 0;
};

int ReadCursorBytes(XcursorFile* File, unsigned char* Out, int Length)
{
    auto* file = static_cast<MemoryCursorFile*>(File->closure);
    if (Length <= 0 || file->Position >= file->Bytes.size())
        return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(Length), file->Bytes.size() - file->Position);
    std::memcpy(Out, file->Bytes.data() + file->Position, count);
    file->Position += count;
    return static_cast<int>(count);
}

int RefuseWrite(XcursorFile*, unsigned char*, int)
{
    return -1;
}

int SeekCursorBytes(XcursorFile* File, long Offset, int Whence)
{
    auto* file = static_cast<MemoryCursorFile*>(File->closure);
    // libXcursor seeks only from the start, to offsets read from the file.
    if (Whence != SEEK_SET || Offset < 0 || static_cast<unsigned long>(Offset) > file->Bytes.size())
        return -1;
    file->Position = static_cast<std::size_t>(Offset);
    return static_cast<int>(std::min<long>(Offset, INT_MAX));
}

struct ImagesDeleter
{
    void operator()(XcursorImages* Images) const { XcursorImagesDestroy(Images); }
};
using OwnedImages = std::unique_ptr<XcursorImages, ImagesDeleter>;

// An image's pixels are premultiplied 0xAARRGGBB, QImage's own layout; a colour above its alpha (which no tool
// writes) is cut down to it, so that the picture is valid premultiplied.
QImage CursorPicture(const XcursorImage& Image)
{
    const int width = static_cast<int>(Image.width);
    const int height = static_cast<int>(Image.height);
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = Image.pixels[static_cast<std::size_t>(y) * Image.width + x];
            const std::uint32_t alpha = pixel >> 24;
            const std::uint32_t red = std::min((pixel >> 16) & 0xff, alpha);
            const std::uint32_t green = std::min((pixel >> 8) & 0xff, alpha);
            const std::uint32_t blue = std::min(pixel & 0xff, alpha);
            line[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
    return picture;
}

bool IsXCursor(std::span<const std::uint8_t> Head)
{
    return Head.size() >= 4 && std::memcmp(Head.data(), "Xcur", 4) == 0;
}

} // namespace

std::shared_ptr<const IconSource> XCursorIcon(const CarrierFile& File)
{
    if (!IsXCursor(File.Head))
        return nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeSource(*File.Source, MaxXCursorFileBytes);
    if (!bytes)
        return nullptr;
    MemoryCursorFile memory{*bytes, 0};
    XcursorFile file{&memory, ReadCursorBytes, RefuseWrite, SeekCursorBytes};
    const OwnedImages images(XcursorXcFileLoadAllImages(&file));
    if (!images || images->nimage <= 0)
        return nullptr;
    // The first image of each nominal size is the still one; the rest of that size animate it.
    std::map<XcursorDim, QImage> firstOfSize;
    for (int i = 0; i < images->nimage; ++i) {
        const XcursorImage* image = images->images[i];
        if (!image || firstOfSize.contains(image->size) || image->width > iconread::MaxFrameSide ||
            image->height > iconread::MaxFrameSide)
            continue;
        if (QImage picture = CursorPicture(*image); !picture.isNull())
            firstOfSize.emplace(image->size, std::move(picture));
    }
    if (firstOfSize.empty())
        return nullptr;
    std::vector<QImage> pictures;
    QStringList sizes;
    for (auto& [nominal, picture] : firstOfSize) {
        sizes.append(QString::number(nominal));
        pictures.push_back(std::move(picture));
    }
    return std::make_shared<PicturesSource>(std::move(pictures), IconOrigin::IconFile,
                                            QStringLiteral("X cursor, sizes %1").arg(sizes.join(QLatin1String(", "))),
                                            File.Identity);
}

} // namespace fileicon
