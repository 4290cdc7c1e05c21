/*
 * Draws an icon whose bytes are already in memory, by one of two ways. EmbeddedIconSource sniffs
 * the head: a known frame container is read through a byte source that owns its data, and anything
 * else is treated as a picture decoded when drawn. Either result must pass a trial draw before it
 * is handed out.
 */
#include "fileicon/embedded_icon.h"

#include "fileicon/frame_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"
#include "iconformat/limits.h"

#include <array>
#include <vector>

namespace fileicon {
namespace {

// Bytes held by the source itself, so that frames are read from them as long as the icon lives.
class OwnedBytesSource final : public iconread::ByteSource
{
public:
    explicit OwnedBytesSource(QByteArray bytes)
        : m_bytes(std::move(bytes)),
          m_view(std::span(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()), static_cast<std::size_t>(m_bytes.size())))
    {
    }
    std::uint64_t Size() const override { return m_view.Size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override { return m_view.Read(offset, out); }

private:
    // Must stay declared before m_view: members are initialised in declaration order, and the view
    // points into this array's data.
    QByteArray m_bytes;
    iconread::MemorySource m_view;
};

class EmbeddedPictureSource final : public IconSource
{
public:
    explicit EmbeddedPictureSource(EmbeddedIcon icon) : m_icon(std::move(icon)) {}
    IconOrigin origin() const override { return m_icon.Origin; }
    QString description() const override { return m_icon.Description; }
    QImage image(int size) const override
    {
        const auto draw = [&] { return DrawPictureBytes(m_icon.Bytes, m_icon.Name, size); };
        if (m_icon.Identity.isEmpty())
            return draw();
        return CachedIcon(QStringLiteral("embedded:") + m_icon.Identity, size, draw, CacheShare::OneFile);
    }
    // Measured from the bytes on each call, without drawing.
    int largestSide() const override { return PictureBytesSide(m_icon.Bytes); }

private:
    EmbeddedIcon m_icon;
};

} // namespace

std::shared_ptr<const IconSource> EmbeddedIconSource(EmbeddedIcon icon)
{
    if (icon.Bytes.isEmpty() || icon.Bytes.size() > limits::MaxPictureFileBytes)
        return nullptr;
    std::shared_ptr<const IconSource> source;
    // Shorter than FrameSniffBytes when the icon itself is shorter, so the span stays inside the
    // bytes.
    const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(icon.Bytes.constData()),
                                             std::min<std::size_t>(FrameSniffBytes, static_cast<std::size_t>(icon.Bytes.size())));
    if (const std::optional<FrameContainer> container = SniffFrameContainer(head)) {
        auto bytes = std::make_shared<const OwnedBytesSource>(icon.Bytes);
        // The prefix is added to a non-empty identity alone; by itself it would be one shared key
        // for unrelated icons.
        std::shared_ptr<const IconFrames> frames =
            IconFrames::Read(std::move(bytes), *container, icon.Identity.isEmpty() ? QString() : QStringLiteral("embedded:") + icon.Identity);
        // Bytes sniffed as a container whose frames cannot be read leave `source` null; they are
        // not tried as a picture.
        if (frames)
            source = MakeFramesSource(std::move(frames), icon.Origin, icon.Description);
    } else {
        source = std::make_shared<EmbeddedPictureSource>(std::move(icon));
    }
    // The trial draw finds bytes that were accepted by kind but do not decode. For a picture with
    // an identity it goes through the cache.
    return source && !source->image(LargeIconSize).isNull() ? source : nullptr;
}

} // namespace fileicon
