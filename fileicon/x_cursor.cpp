#include "fileicon/x_cursor.h"

#include "fileicon/isolated_call.h"
#include "iconformat/limits.h"

#include "iconread/icon_frames.h"

#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

namespace fileicon {
namespace {

// libXcursor reads through these calls from the file's bytes in memory: it asks for four bytes at a time, which
// from the file itself would be one system call each.
struct MemoryCursorFile
{
    std::span<const std::uint8_t> Bytes;
    std::size_t Position = 0;
};

int ReadCursorBytes(XcursorFile* file, unsigned char* out, int length)
{
    auto* memory = static_cast<MemoryCursorFile*>(file->closure);
    if (length <= 0 || memory->Position >= memory->Bytes.size())
        return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(length), memory->Bytes.size() - memory->Position);
    std::memcpy(out, memory->Bytes.data() + memory->Position, count);
    memory->Position += count;
    return static_cast<int>(count);
}

int RefuseWrite(XcursorFile*, unsigned char*, int)
{
    return -1;
}

int SeekCursorBytes(XcursorFile* file, long offset, int whence)
{
    auto* memory = static_cast<MemoryCursorFile*>(file->closure);
    // libXcursor seeks only from the start, to offsets read from the file.
    if (whence != SEEK_SET || offset < 0 || static_cast<unsigned long>(offset) > memory->Bytes.size())
        return -1;
    memory->Position = static_cast<std::size_t>(offset);
    return static_cast<int>(std::min<long>(offset, INT_MAX));
}

struct ImageDeleter
{
    void operator()(XcursorImage* image) const { XcursorImageDestroy(image); }
};
using OwnedImage = std::unique_ptr<XcursorImage, ImageDeleter>;

// The distinct nominal sizes of the image entries in the table of contents (header: "Xcur", header size, version,
// entry count; entries: type, nominal size, position), at most limits::MaxNominalSizes; libXcursor checks the rest
// again.
std::vector<XcursorDim> NominalSizes(std::span<const std::uint8_t> bytes)
{
    const auto u32 = [&](std::size_t offset) -> std::optional<std::uint32_t> {
        if (offset > bytes.size() || bytes.size() - offset < 4)
            return std::nullopt;
        return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    };
    std::vector<XcursorDim> sizes;
    const std::optional<std::uint32_t> header = u32(4);
    const std::optional<std::uint32_t> count = u32(12);
    if (!header || !count)
        return sizes;
    // Each entry is read inside the bytes, so the loop ends at the file's end whatever the count says.
    for (std::uint64_t i = 0; i < *count && sizes.size() < limits::MaxNominalSizes; ++i) {
        const std::uint64_t at = *header + i * 12;
        if (at > bytes.size())
            break;
        const std::optional<std::uint32_t> type = u32(static_cast<std::size_t>(at));
        const std::optional<std::uint32_t> nominal = u32(static_cast<std::size_t>(at) + 4);
        if (!type || !nominal)
            break;
        if (*type == XCURSOR_IMAGE_TYPE && *nominal > 0 &&
            *nominal <= static_cast<std::uint32_t>(limits::MaxDecodedSide) &&
            std::find(sizes.begin(), sizes.end(), *nominal) == sizes.end())
            sizes.push_back(*nominal);
    }
    return sizes;
}

// An image's pixels are premultiplied 0xAARRGGBB, QImage's own layout; a colour above its alpha (which no tool
// writes) is cut down to it, so that the picture is valid premultiplied.
QImage CursorPicture(int width, int height, const std::uint32_t* pixels)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            const std::uint32_t alpha = pixel >> 24;
            const std::uint32_t red = std::min((pixel >> 16) & 0xff, alpha);
            const std::uint32_t green = std::min((pixel >> 8) & 0xff, alpha);
            const std::uint32_t blue = std::min(pixel & 0xff, alpha);
            line[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
    return picture;
}

// The first image of each nominal size, as libXcursor reads them, packed as a child hands them back: for each, its
// nominal size, width and height (4 bytes each, native order), then its pixels. Runs in a child process.
std::optional<std::vector<std::uint8_t>> PackFirstImages(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> packed;
    const auto put = [&packed](const void* data, std::size_t size) {
        const auto* from = static_cast<const std::uint8_t*>(data);
        packed.insert(packed.end(), from, from + size);
    };
    // Only the first image of each nominal size is decoded: libXcursor would otherwise decode every frame of every
    // animation (the DMZ watch: 93 images). The nominal sizes are read from the table of contents.
    for (const XcursorDim nominal : NominalSizes(bytes)) {
        MemoryCursorFile memory{bytes, 0};
        XcursorFile cursorFile{&memory, ReadCursorBytes, RefuseWrite, SeekCursorBytes};
        const OwnedImage image(XcursorXcFileLoadImage(&cursorFile, static_cast<int>(nominal)));
        if (!image || image->size != nominal || image->width < 1 || image->height < 1 ||
            image->width > limits::MaxDecodedSide || image->height > limits::MaxDecodedSide)
            continue;
        const std::size_t pixelBytes = std::size_t{image->width} * image->height * sizeof(std::uint32_t);
        if (packed.size() + 3 * sizeof(std::uint32_t) + pixelBytes > limits::MaxXCursorPackedBytes)
            break;
        const std::uint32_t header[3] = {nominal, image->width, image->height};
        put(header, sizeof header);
        put(image->pixels, pixelBytes);
    }
    return packed;
}

// The pictures PackFirstImages packed, by nominal size; empty when the packing is not whole.
std::map<std::uint32_t, QImage> UnpackFirstImages(const std::vector<std::uint8_t>& packed)
{
    std::map<std::uint32_t, QImage> pictures;
    std::size_t at = 0;
    while (packed.size() - at >= 3 * sizeof(std::uint32_t)) {
        std::uint32_t header[3] = {};
        std::memcpy(header, packed.data() + at, sizeof header);
        at += sizeof header;
        if (header[1] < 1 || header[2] < 1 || header[1] > static_cast<std::uint32_t>(limits::MaxDecodedSide) ||
            header[2] > static_cast<std::uint32_t>(limits::MaxDecodedSide))
            return {};
        const std::size_t count = std::size_t{header[1]} * header[2];
        if (packed.size() - at < count * sizeof(std::uint32_t))
            return {};
        std::vector<std::uint32_t> pixels(count);
        std::memcpy(pixels.data(), packed.data() + at, count * sizeof(std::uint32_t));
        at += count * sizeof(std::uint32_t);
        if (QImage picture = CursorPicture(static_cast<int>(header[1]), static_cast<int>(header[2]), pixels.data());
            !picture.isNull())
            pictures.emplace(header[0], std::move(picture));
    }
    return at == packed.size() ? pictures : std::map<std::uint32_t, QImage>();
}

bool IsXCursor(std::span<const std::uint8_t> head)
{
    return head.size() >= 4 && std::memcmp(head.data(), "Xcur", 4) == 0;
}

} // namespace

std::shared_ptr<const IconSource> XCursorIcon(const CarrierFile& file)
{
    if (!IsXCursor(file.Head))
        return nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeSource(*file.Source, limits::MaxXCursorFileBytes);
    if (!bytes)
        return nullptr;
    // libXcursor reads the file in a child process (isolated_call.h): a fault there costs this cursor only.
    const IsolatedResult packed = RunIsolated([&] { return PackFirstImages(*bytes); }, limits::MaxXCursorPackedBytes);
    std::map<std::uint32_t, QImage> firstOfSize = packed.Bytes ? UnpackFirstImages(*packed.Bytes)
                                                               : std::map<std::uint32_t, QImage>();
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
                                            file.Identity);
}

} // namespace fileicon
