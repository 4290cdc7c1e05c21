/*
 * Reads a file's own frames and aborts through Require when the result contradicts itself; input
 * without frames passes.
 */
#include "checks.h"

#include "iconformat/limits.h"
#include "iconread/own_frames.h"

#include <algorithm>
#include <optional>

namespace fuzzchecks {

void CheckOwnFrames(const std::shared_ptr<const iconread::MemorySource>& source, std::span<const std::uint8_t> bytes)
{
    using namespace iconread;
    const std::optional<OwnFrames> frames = ReadOwnFrames(source);
    if (!frames)
        return;
    // The kind must follow from the head bytes alone; min keeps first() within a shorter input,
    // where it would be undefined.
    Require(OwnFramesKindOf(bytes.first(std::min(bytes.size(), OwnFramesHeadBytes))) == frames->Kind);
    Require(!frames->Directory.Frames.empty());
    Require(frames->Kind != OwnFramesKind::MacIcon || frames->MacImages.size() == frames->Directory.Frames.size());
    // A frame that does not decode is accepted; only a returned picture is checked.
    for (const int size : {16, 256}) {
        if (const std::optional<Picture> drawn = FirstDecodedOwnFrame(*frames, size))
            Require(drawn->Width >= 1 && drawn->Width <= limits::MaxDecodedSide && drawn->Height >= 1 &&
                    drawn->Height <= limits::MaxDecodedSide &&
                    drawn->Pixels.size() == static_cast<std::size_t>(drawn->Width) * drawn->Height);
    }
}

} // namespace fuzzchecks
