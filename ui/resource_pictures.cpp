#include "ui/resource_pictures.h"

#include "fileicon/frame_icon.h"
#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"

#include <QPixmap>
#include <QResource>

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

QImage ResourcePicture(const QString& path)
{
    const ResourceFrames frames(path);
    return frames.directory ? frames.decode(frames.directory->Frames.front()) : QImage();
}

} // namespace ui
