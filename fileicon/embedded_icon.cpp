#include "fileicon/embedded_icon.h"

#include "fileicon/frame_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"

#include <array>
#include <vector>

namespace fileicon {
namespace {

// Bytes held by the source itself, so that frames are read from them as long as the icon lives.
class OwnedBytesSource final : public iconread::ByteSource
{
public:
    explicit OwnedBytesSource(QByteArray Bytes)
        : m_bytes(std::move(Bytes)),
          m_view(std::span(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()), static_cast<std::size_t>(m_bytes.size())))
    {
    }
    std::uint64_t Size() const override { return m_view.Size(); }
    bool Read(std::uint64_t Offset, std::span<std::uint8_t> Out) const override { return m_view.Read(Offset, Out); }

private:
    QByteArray m_bytes;
    iconread::MemorySource m_view;
};

class EmbeddedFramesSource final : public IconSource
{
public:
    EmbeddedFramesSource(EmbeddedIcon Icon, std::shared_ptr<const IconFrames> Frames)
        : m_icon(std::move(Icon)), m_frames(std::move(Frames))
    {
        m_icon.Bytes.clear(); // the frames keep their own copy
    }
    IconOrigin origin() const override { return m_icon.Origin; }
    QString description() const override { return m_icon.Description; }
    QImage image(int Size) const override { return m_frames->image(Size); }
    int largestSide() const override { return m_frames->largestSide(); }

private:
    EmbeddedIcon m_icon;
    std::shared_ptr<const IconFrames> m_frames;
};

class EmbeddedPictureSource final : public IconSource
{
public:
    explicit EmbeddedPictureSource(EmbeddedIcon Icon) : m_icon(std::move(Icon)) {}
    IconOrigin origin() const override { return m_icon.Origin; }
    QString description() const override { return m_icon.Description; }
    QImage image(int Size) const override
    {
        const auto draw = [&] { return DrawPictureBytes(m_icon.Bytes, m_icon.Name, Size); };
        if (m_icon.Identity.isEmpty())
            return draw();
        return CachedIcon(QStringLiteral("embedded:") + m_icon.Identity, Size, draw, CacheShare::OneFile);
    }
    int largestSide() const override { return PictureBytesSide(m_icon.Bytes); }

private:
    EmbeddedIcon m_icon;
};

} // namespace

std::shared_ptr<const IconSource> EmbeddedIconSource(EmbeddedIcon Icon)
{
    if (Icon.Bytes.isEmpty() || Icon.Bytes.size() > MaxPictureFileBytes)
        return nullptr;
    std::shared_ptr<const IconSource> source;
    const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(Icon.Bytes.constData()),
                                             std::min<std::size_t>(FrameSniffBytes, static_cast<std::size_t>(Icon.Bytes.size())));
    if (const std::optional<FrameContainer> container = SniffFrameContainer(head)) {
        auto bytes = std::make_shared<const OwnedBytesSource>(Icon.Bytes);
        std::shared_ptr<const IconFrames> frames =
            IconFrames::Read(std::move(bytes), *container, Icon.Identity.isEmpty() ? QString() : QStringLiteral("embedded:") + Icon.Identity);
        if (frames)
            source = std::make_shared<EmbeddedFramesSource>(std::move(Icon), std::move(frames));
    } else {
        source = std::make_shared<EmbeddedPictureSource>(std::move(Icon));
    }
    return source && !source->image(LargeIconSize).isNull() ? source : nullptr;
}

} // namespace fileicon
