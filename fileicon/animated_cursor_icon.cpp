#include "fileicon/animated_cursor_icon.h"

#include "fileicon/frame_icon.h"

#include "iconread/animated_cursor.h"

#include <cstring>

namespace fileicon {
namespace {

class AnimatedCursorSource final : public IconSource
{
public:
    explicit AnimatedCursorSource(std::shared_ptr<const IconFrames> frames) : m_frames(std::move(frames)) {}
    IconOrigin origin() const override { return IconOrigin::IconFile; }
    QString description() const override
    {
        return QStringLiteral("animated cursor, first step: ") + m_frames->describe(LargeIconSize);
    }
    QImage image(int size) const override { return m_frames->image(size); }
    int largestSide() const override { return m_frames->largestSide(); }
    QString problem(int size) const override { return m_frames->problem(size); }

private:
    std::shared_ptr<const IconFrames> m_frames;
};

} // namespace

std::shared_ptr<const IconSource> AnimatedCursorIcon(const CarrierFile& file)
{
    if (file.Head.size() < 12 || std::memcmp(file.Head.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.Head.data() + 8, "ACON", 4) != 0)
        return nullptr;
    const std::optional<iconread::ByteRange> frame = iconread::ReadAnimatedCursorFirstFrame(*file.Source);
    if (!frame)
        return nullptr;
    auto step = std::make_shared<const iconread::SubrangeSource>(file.Source, *frame);
    // The frame file's own bytes decide: an icon or cursor file, nothing else (not a program, not another carrier).
    std::shared_ptr<const IconFrames> frames =
        IconFrames::Read(std::move(step), FrameContainer::IconFile, file.Identity);
    return frames ? std::make_shared<AnimatedCursorSource>(std::move(frames)) : nullptr;
}

} // namespace fileicon
