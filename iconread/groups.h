#pragma once
// Every icon and cursor group a file holds, as the desktop numbers them, and each group copied byte for byte into
// an icon or cursor file.
//
// A Windows program or library (PE32, PE32+, NE) holds RT_GROUP_ICON and RT_GROUP_CURSOR resources: each a small
// directory naming the RT_ICON or RT_CURSOR resources that hold its frames. An icon or cursor file is one group.
// Listing looks at the directories and each frame's header only, never at a frame's pixels, and takes them from the
// file in blocks (BlockCachedSource), not a read a record; the bytes of one frame are read on demand
// (ReadFrameBytes). All routines are re-entrant and keep no state: a listing may be made on one
// thread and used on another, and several threads may read frames of the same listing through their own sources.

#include "iconformat/limits.h"
#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iconread {

enum class GroupKind { Icon, Cursor };

struct GroupFrame
{
    // Present: the frame as its own header describes it (sides, depth, PNG or DIB), Offset and Size its bytes in
    // the source (for a cursor, those after the hot spot; for a DIB, those its header accounts for). Missing: the sides and depth the group's
    // entry claims, Size 0.
    FrameEntry Frame;
    // The group names a frame the file does not hold, or whose bytes are neither a PNG nor a DIB this program draws.
    bool Missing = false;
    std::uint16_t ResourceId = 0; // the RT_ICON / RT_CURSOR ID the group names; 0 in an icon or cursor file
    std::uint16_t HotSpotX = 0;   // cursors only: the hot spot, from the frame's leading 4 bytes (a program) or
    std::uint16_t HotSpotY = 0;   // its directory entry (a cursor file)
    // What the reading mended where the directory entry disagreed with the frame ("entry says 64×32, frame is
    // 64×64"; "entry says 2220 bytes, frame has 2216"); empty when they agree.
    std::string Mended;
};

struct IconGroup
{
    GroupKind Kind = GroupKind::Icon;
    std::size_t Index = 0;             // among the groups of its kind, in the desktop's order
    std::optional<std::uint16_t> Id;   // an integer resource ID; unset for a named group and for a file
    std::string Name;                  // a named group's name (UTF-8); empty otherwise
    std::vector<std::uint16_t> Languages; // as stored (ascending); the frames are the first one's. Empty for NE
                                          // programs and files, which have none
    std::vector<GroupFrame> Frames;       // in the group's order; empty when the group's directory is unreadable
    std::string Mended; // "directory says 5 frames, holds 3" when its count runs past its entries; empty otherwise

    // True when the group has frames and none is missing: it can be exported and drawn in full.
    bool Complete() const;
};

enum class GroupCarrier { IconFile, CursorFile, Program };

struct GroupListing
{
    GroupCarrier Carrier = GroupCarrier::Program;
    // The icon groups by index, then the cursor groups by index. A program may have neither; a file is one group.
    std::vector<IconGroup> Groups;

    std::size_t Count(GroupKind kind) const;
};

// Every group of an icon or cursor file (one group of its valid frames) or of a Windows program (named groups
// first, sorted by name, then IDs ascending; the frames of each group's first language, each frame its ID's first
// language). Icon index 0 is the group ReadProgramIconDirectory reads. Null when the bytes are neither a program
// nor an icon or cursor file.
std::optional<GroupListing> ListGroups(const ByteSource& source);

// The one group FindGroup would find in ListGroups' listing, read alone: a program's other groups are neither read
// nor counted against limits::MaxListedFrames. The listing holds that group, numbered as in the whole listing; null
// when the bytes are neither a program nor an icon or cursor file, or hold no such group.
std::optional<GroupListing> ListGroup(const ByteSource& source, GroupKind kind, std::int64_t index);

// The groups of a file's bytes together with the bytes they are in: the file's own, or, for an animated cursor, those
// of the icon or cursor file its first step holds. `list` is ListGroups or a ListGroup. Null when neither holds
// groups.
struct GroupsInSource
{
    std::shared_ptr<const ByteSource> Source;
    GroupListing Listing;
};
using GroupLister = std::function<std::optional<GroupListing>(const ByteSource&)>;
std::optional<GroupsInSource> ReadGroupsIn(std::shared_ptr<const ByteSource> source, const GroupLister& list);

// The group the desktop means by an index: N ≥ 0 the Nth group of its kind, N < 0 the group whose resource ID is −N
// (the `library.dll,-101` convention). Null when there is none.
const IconGroup* FindGroup(const GroupListing& listing, GroupKind kind, std::int64_t index);

// The present frames as a directory, for drawing with ChooseFrame; Frames may be empty.
IconDirectory PresentFrames(const IconGroup& group);

// Index into group.Frames of the frame ChooseNearestFrame picks for `size` among the present frames; null when none is.
std::optional<std::size_t> ChooseNearestGroupFrame(const IconGroup& group, int size);
// Index into group.Frames of the largest present frame (longest side, then the greatest depth, then the larger
// area, then the first); null when none is present.
std::optional<std::size_t> LargestGroupFrame(const IconGroup& group);

// A group as an icon (.ico) or cursor (.cur) file: the frames' bytes unchanged in the group's order, the directory
// rebuilt from the frames themselves (sides, depth, sizes, offsets; a cursor's hot spot). Refusal says why there
// are no bytes (a missing frame, no frames, a read that failed, over limits::MaxExportBytes); then Bytes is empty.
struct LosslessFile
{
    std::vector<std::uint8_t> Bytes;
    std::string Refusal;
};
LosslessFile ExportGroup(const ByteSource& source, const IconGroup& group);

} // namespace iconread
