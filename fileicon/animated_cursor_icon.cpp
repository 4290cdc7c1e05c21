#include "fileicon/animated_cursor_icon.h"

#include "fileicon/frame_icon.h"

#include "iconread/animated_cursor.h"

#include <cstring>

namespace fileicon {
namespace {

class AnimatedCursorSource final : public IconSource
{
public:
    explicit AnimatedCursorSource(std::shared_ptr<const IconFrames> Frames) : m_frames(std::move(Frames)) {}
    IconOrigin origin() const override { return IconOrigin::IconFile; }
    QString description() const override
    {
        return QStringLiteral("animated cursor, first step: ") + m_frames->describe(LargeIconSize);
    }
    QImage image(int Size) const override { return m_frames->image(Size); }

private:
    std::shared_ptr<const IconFrames> m_frames;
};

} // namespace

std::shared_ptr<const IconSource> AnimatedCursorIcon(const CarrierFile& File)
{
    if (File.Head.size() < 12 || std::memcmp(File.Head.data(), "RIFF", 4) != 0 ||
        std::memcmp(File.Head.data() + 8, "ACON", 4) != 0)
        return nullptr;
    const std::optional<iconread::ByteRange> frame = iconread::ReadAnimatedCursorFirstFrame(*File.Source);
    if (!frame)
        return nullptr;
    auto step = std::make_shared<const iconread::SubrangeSource>(File.Source, *frame);
    // The frame file's own bytes decide: an icon or cursor file, nothing else (not a program, not another carrier).
    std::shared_ptr<const IconFrames> frames =
        IconFrames::Read(std::move(step), FrameContainer::IconFile, File.Identity);
    return frames ? std::make_shared<AnimatedCursorSource>(std::move(frames)) : nullptr;
}

} // namespace fileicon
