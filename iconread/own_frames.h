#pragma once
// The frames a file carries itself, recognised by content whatever its name: an icon or cursor file, a Windows
// program's or library's first icon group, an animated cursor's first step, a Mac icon's elements. The one place
// that tells these kinds apart by their first bytes, for every path that draws a file's own frames: Browse, the
// icons window's carriers and the thumbnailer. Re-entrant, no state.

#include "iconread/byte_source.h"
#include "iconread/frame_decoder.h"
#include "iconread/groups.h"
#include "iconread/icon_frames.h"
#include "iconread/mac_icon.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace iconread {

enum class OwnFramesKind { IconFile, Program, AnimatedCursor, MacIcon };

// Bytes at the start of a file that OwnFramesKindOf looks at.
inline constexpr std::size_t OwnFramesHeadBytes = 12;

// What the first bytes say: an icon or cursor directory (reserved 0, type 1 or 2), an MZ executable, a RIFF file of
// form ACON, a Mac icon ("icns"); null for anything else. Only a shorter head than needed for a kind rules it out.
std::optional<OwnFramesKind> OwnFramesKindOf(std::span<const std::uint8_t> head);
// The same of the first bytes of `source`; null too when they cannot be read.
std::optional<OwnFramesKind> OwnFramesKindOf(const ByteSource& source);

struct OwnFrames
{
    OwnFramesKind Kind = OwnFramesKind::IconFile;
    // Where the frames are read from: the file, or for an animated cursor its first step's icon or cursor file.
    std::shared_ptr<const ByteSource> Source;
    // The frames for the choice of one: an icon file's, a program's icon group 0, a step's; a Mac icon's elements
    // (MacIconFrameEntries), in the order of MacImages. Never empty.
    IconDirectory Directory;
    std::vector<MacIconImage> MacImages;
};

// The frames `source` carries by content; null when it is none of the kinds or holds no frame that can be read.
// Reads the first bytes and the directory only.
std::optional<OwnFrames> ReadOwnFrames(std::shared_ptr<const ByteSource> source);

// A frame of an icon or cursor directory decoded from its bytes (a DIB by the icon readers, a PNG by libpng, only
// the frame's own bytes, so it cannot make the decoder read the rest of the file); null when it does not decode or
// disagrees with the entry's size, with the reason in `problem` when given ("IHDR: CRC error").
std::optional<Picture> DecodeEntryFrame(const FrameEntry& entry, std::span<const std::uint8_t> bytes,
                                        std::string* problem = nullptr);

// One frame decoded at its own size, straight alpha; null when its bytes cannot be read or do not decode to the
// size its header gives, with the reason in `problem` when given.
std::optional<Picture> DecodeOwnFrame(const OwnFrames& frames, std::size_t index, std::string* problem = nullptr);

// The first frame that decodes, as FirstDecodedFrame takes them for `size`.
std::optional<Picture> FirstDecodedOwnFrame(const OwnFrames& frames, int size);

// A frame of a group (groups.h) decoded at its own size, straight alpha; null when it is missing, its bytes cannot
// be read or it does not decode.
std::optional<Picture> DecodeGroupFrame(const ByteSource& source, const GroupFrame& frame);

// The frame `choose` picks (ChooseNearestGroupFrame for a size, LargestGroupFrame) among a group's frames that
// decode: one that does not is taken as missing and the choice made again, limits::MaxFrameAttempts times at most.
// Null when the choice finds none or none of those tried decodes.
struct DecodedGroupFrame
{
    std::size_t Index = 0; // into the group's Frames
    Picture Decoded;
};
using GroupFrameChoice = std::function<std::optional<std::size_t>(const IconGroup&)>;
std::optional<DecodedGroupFrame> FirstDecodedGroupFrame(const ByteSource& source, const IconGroup& group,
                                                        const GroupFrameChoice& choose);

} // namespace iconread
