#include "fileicon/animated_cursor_icon.h"

#include "fileicon/frame_icon.h"

#include "iconread/animated_cursor.h"
#include "iconread/own_frames.h"

#include <cstring>

namespace fileicon {

std::shared_ptr<const IconSource> AnimatedCursorIcon(const CarrierFile& file)
{
    if (iconread::OwnFramesKindOf(file.Head) != iconread::OwnFramesKind::AnimatedCursor)
        return nullptr;
    const std::optional<iconread::ByteRange> frame = iconread::ReadAnimatedCursorFirstFrame(*file.Source);
    if (!frame)
        return nullptr;
    auto step = std::make_shared<const iconread::SubrangeSource>(file.Source, *frame);
    // The frame file's own bytes decide: an icon or cursor file, nothing else (not a program, not another carrier).
    std::shared_ptr<const IconFrames> frames =
        IconFrames::Read(std::move(step), FrameContainer::IconFile, file.Identity);
    if (!frames)
        return nullptr;
    QString description = QStringLiteral("animated cursor, first step: ") + frames->describe(LargeIconSize);
    return MakeFramesSource(std::move(frames), IconOrigin::IconFile, std::move(description));
}

} // namespace fileicon
