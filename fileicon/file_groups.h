#pragma once
// What a file holds, group by group: every icon and cursor group of a Windows program or library, or an icon or
// cursor file as one group (iconread/groups.h), for listing them, drawing one, and copying one byte for byte.
//
// Reading lists the directories and each frame's header only; pixels are read when a frame is drawn. A FileGroups
// is immutable once read: every method is const and safe to call from any thread, also at the same time (frames
// are read with pread through the object's own open file). Nothing here touches the window's thread or blocks on
// FIFOs and devices, so a window reads and draws on a worker thread and hands the QImage over.

#include "fileicon/file_icon.h"

#include "iconread/byte_source.h"
#include "iconread/group_labels.h"
#include "safefile/numbered_name.h"
#include "iconread/groups.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fileicon {

class FileGroups
{
public:
    // The groups of the file at `path`; null when it is not a regular file that can be opened, or holds no groups'
    // kind of content (neither an icon or cursor file nor a program; a program with no group gives an empty list).
    // An animated cursor holds the one group of the icon or cursor file its first step shows.
    static std::shared_ptr<const FileGroups> Read(const QString& path);
    // The same over bytes already open (tests, other carriers).
    static std::shared_ptr<const FileGroups> Read(std::shared_ptr<const iconread::ByteSource> source);
    // Only the group an index means (iconread::ListGroup), for drawing or listing one group without reading the
    // others: groups() holds it alone, find() finds it by the same index. Null when the file holds no such group.
    static std::shared_ptr<const FileGroups> ReadGroup(const QString& path, iconread::GroupKind kind,
                                                       std::int64_t index);

    const iconread::GroupListing& listing() const { return m_listing; }
    // The bytes the groups are in: the file's, or an animated cursor's first step's.
    const std::shared_ptr<const iconread::ByteSource>& source() const { return m_source; }
    // Icon groups by index, then cursor groups by index. A position in this vector is what the methods take.
    const std::vector<iconread::IconGroup>& groups() const { return m_listing.Groups; }
    std::size_t count(iconread::GroupKind kind) const { return m_listing.Count(kind); }
    // The position of the group an index means: N the Nth of its kind, −N the one of resource ID N.
    std::optional<std::size_t> find(iconread::GroupKind kind, std::int64_t index) const;

    // One frame at its own size, exactly as decoded: Format_ARGB32, straight alpha; null when it is missing or does
    // not decode.
    QImage frameImage(std::size_t group, std::size_t frame) const;
    // The group at size × size from the frame the desktop picks for `size` (iconread::ChooseNearestGroupFrame; one
    // that does not decode is passed over for the next), scaled smoothly and fitted only when that frame is not
    // size × size (Format_ARGB32_Premultiplied); a frame of
    // that size comes as frameImage gives it. frameUsed, when given, is set to the
    // frame drawn. Null when no frame is present or the chosen one does not decode.
    QImage image(std::size_t group, int size, std::size_t* frameUsed = nullptr) const;
    // The largest frame (iconread::LargestGroupFrame) at its own size, not resampled.
    QImage largestImage(std::size_t group, std::size_t* frameUsed = nullptr) const;
    // The group as Browse draws a file's first group: image(LargeIconSize) is what Browse would have shown for it,
    // description() names the frame. Null when the group has no present frame.
    FileIcon icon(std::size_t group) const;
    // The group as an .ico or .cur file, byte for byte (iconread::ExportGroup): bytes, or the reason there are none.
    iconread::LosslessFile original(std::size_t group) const;

private:
    FileGroups(std::shared_ptr<const iconread::ByteSource> source, iconread::GroupListing groupListing);
    using Lister = iconread::GroupLister;
    using FrameChoice = std::function<std::optional<std::size_t>(const iconread::IconGroup&)>;
    // The frame `choose` picks among those that decode, decoded; frameUsed set to it. Null when none of the few
    // tried decodes.
    QImage firstDecoding(std::size_t group, const FrameChoice& choose, std::size_t* frameUsed) const;
    static std::shared_ptr<const FileGroups> ReadWith(std::shared_ptr<const iconread::ByteSource> source,
                                                      const Lister& list);

    std::shared_ptr<const iconread::ByteSource> m_source;
    iconread::GroupListing m_listing;
};

// Icon group `index` of the file (−N the group of resource ID N), drawn as --icon draws it; null when the file holds
// no such group or it does not draw.
FileIcon GroupIconAtIndex(const QString& path, std::int64_t index);

// The icon a Windows icon location names (a shortcut's "file, index"): GroupIconAtIndex where the file holds such a
// group; else, index 0 included, the file's icon as IconForFile finds it.
FileIcon IconAtIndex(const QString& path, std::int64_t index);

using iconread::GroupFileSuffix;

// The numbering of clashing output names (safefile/numbered_name.h).
using safefile::NumberedName;

// How the command line and the window name a group: "icon 3 (ID 101)", "cursor 0 (HAND)", "icon 0" for a file.
QString GroupLabel(const iconread::IconGroup& group);
// One frame: "16×16 32-bit PNG 1.2 KB", "32×32 4-bit BMP 744 B", "48×48 32-bit missing".
QString FrameLabel(const iconread::GroupFrame& frame);
// The same as UTF-8 (iconread/group_labels.h).
using iconread::FrameLabelText;
using iconread::GroupLabelText;

} // namespace fileicon
