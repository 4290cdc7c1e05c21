#include "carriers/module/readers.h"

#include "iconformat/limits.h"

#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace carriers {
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
// entry count; entries: type, nominal size, position), at most limits::MaxNominalSizes, whose first image (the one
// libXcursor loads for the size) has sides within limits::MaxDecodedSide; libXcursor checks the rest again. It
// allocates an image's pixels from the sides its header gives, before reading one: a few bytes claiming
// 30000 × 30000 would have it allocate 3.6 GB.
std::vector<XcursorDim> NominalSizes(std::span<const std::uint8_t> bytes)
{
    const auto u32 = [&](std::uint64_t offset) -> std::optional<std::uint32_t> {
        if (offset > bytes.size() || bytes.size() - offset < 4)
            return std::nullopt;
        const auto at = static_cast<std::size_t>(offset);
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    const auto isSide = [](std::optional<std::uint32_t> side) {
        return side && *side >= 1 && *side <= static_cast<std::uint32_t>(limits::MaxDecodedSide);
    };
    std::vector<XcursorDim> seen;
    std::vector<XcursorDim> sizes;
    const std::optional<std::uint32_t> header = u32(4);
    const std::optional<std::uint32_t> count = u32(12);
    if (!header || !count)
        return sizes;
    // Each entry is read inside the bytes, so the loop ends at the file's end whatever the count says.
    for (std::uint64_t i = 0; i < *count && seen.size() < limits::MaxNominalSizes; ++i) {
        const std::uint64_t at = *header + i * 12;
        const std::optional<std::uint32_t> type = u32(at);
        const std::optional<std::uint32_t> nominal = u32(at + 4);
        const std::optional<std::uint32_t> position = u32(at + 8);
        if (!type || !nominal || !position)
            break;
        if (*type != XCURSOR_IMAGE_TYPE || !isSide(nominal) || std::find(seen.begin(), seen.end(), *nominal) != seen.end())
            continue;
        seen.push_back(*nominal);
        // The image chunk: header size, type, nominal size, version, then width and height.
        if (isSide(u32(std::uint64_t{*position} + 16)) && isSide(u32(std::uint64_t{*position} + 20)))
            sizes.push_back(*nominal);
    }
    return sizes;
}

} // namespace

std::vector<std::uint8_t> PackFirstImages(std::span<const std::uint8_t> bytes)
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

} // namespace carriers
