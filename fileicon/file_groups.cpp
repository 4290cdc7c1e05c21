/*
 * Lists the icon and cursor groups of a file and draws, labels or exports them by position. Each
 * way of reading supplies a source and a lister and ends in ReadWith, which keeps the listing
 * together with the bytes it describes. Drawing then decodes frames from that source on demand.
 * The free functions at the end start from a path and a Windows-style index, and IconAtIndex falls
 * back to the file's ordinary icon.
 */
#include "fileicon/file_groups.h"

#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/picture.h"
#include "iconformat/limits.h"
#include "iconread/own_frames.h"


#include <QFile>

#include <algorithm>
#include <cstdio>

namespace fileicon {

FileGroups::FileGroups(std::shared_ptr<const iconread::ByteSource> source, iconread::GroupListing groupListing)
    : m_source(std::move(source)), m_listing(std::move(groupListing))
{
}

std::shared_ptr<const FileGroups> FileGroups::Read(const QString& path)
{
    // FileSource opens regular files only, so a FIFO or a device is never waited on.
    return Read(iconread::FileSource::Open(NativePath(path).c_str()));
}

std::shared_ptr<const FileGroups> FileGroups::Read(std::shared_ptr<const iconread::ByteSource> source)
{
    // Lists every group, where ReadGroup passes a lister for a single one.
    return ReadWith(std::move(source), [](const iconread::ByteSource& bytes) { return iconread::ListGroups(bytes); });
}

std::shared_ptr<const FileGroups> FileGroups::ReadGroup(const QString& path, iconread::GroupKind kind,
                                                        std::int64_t index)
{
    return ReadWith(iconread::FileSource::Open(NativePath(path).c_str()),
                    [kind, index](const iconread::ByteSource& bytes) { return iconread::ListGroup(bytes, kind, index); });
}

std::shared_ptr<const FileGroups> FileGroups::ReadWith(std::shared_ptr<const iconread::ByteSource> source,
                                                       const Lister& list)
{
    std::optional<iconread::GroupsInSource> read = iconread::ReadGroupsIn(std::move(source), list);
    if (!read)
        return nullptr;
    // The source kept is the one ReadGroupsIn returns, not the one passed in: for an animated
    // cursor it is the first step's bytes, which the listing describes. Plain `new` is used
    // because make_shared cannot reach the private constructor.
    return std::shared_ptr<const FileGroups>(new FileGroups(std::move(read->Source), std::move(read->Listing)));
}

std::optional<std::size_t> FileGroups::find(iconread::GroupKind kind, std::int64_t index) const
{
    const iconread::IconGroup* group = iconread::FindGroup(m_listing, kind, index);
    if (!group)
        return std::nullopt;
    // FindGroup's pointer is into m_listing.Groups, so subtracting the start gives the position:
    // the third element gives 2, whether it was asked for by number or by resource ID.
    return static_cast<std::size_t>(group - m_listing.Groups.data());
}

QImage FileGroups::frameImage(std::size_t group, std::size_t frame) const
{
    // The group is tested first, since the frame test indexes groups() with it.
    if (group >= groups().size() || frame >= groups()[group].Frames.size())
        return {};
    const std::optional<iconread::Picture> decoded = iconread::DecodeGroupFrame(*m_source, groups()[group].Frames[frame]);
    return decoded ? ImageFromPicture(*decoded) : QImage();
}

// Does not check `group`; image() and largestImage() do so before calling.
QImage FileGroups::firstDecoding(std::size_t group, const FrameChoice& choose, std::size_t* frameUsed) const
{
    const std::optional<iconread::DecodedGroupFrame> frame =
        iconread::FirstDecodedGroupFrame(*m_source, groups()[group], choose);
    if (!frame)
        return {};
    // Set on success alone: when nothing decodes, the caller's variable keeps its old value.
    if (frameUsed)
        *frameUsed = frame->Index;
    return ImageFromPicture(frame->Decoded);
}

QImage FileGroups::image(std::size_t group, int size, std::size_t* frameUsed) const
{
    if (group >= groups().size() || size < 1 || size > limits::MaxDrawnSide)
        return {};
    // The chooser sees the group passed to it as `remaining`, so after a frame that does not
    // decode it picks again by the same size rule.
    const QImage frame = firstDecoding(
        group, [size](const iconread::IconGroup& remaining) { return iconread::ChooseNearestGroupFrame(remaining, size); },
        frameUsed);
    if (frame.size() == QSize(size, size))
        return frame; // its own pixels, not premultiplied and back
    // For size 48, a 32×32 frame is fitted here, while a 48×48 one has already been returned
    // unchanged.
    return frame.isNull() ? QImage() : FitToSquare(frame, size);
}

QImage FileGroups::largestImage(std::size_t group, std::size_t* frameUsed) const
{
    if (group >= groups().size())
        return {};
    return firstDecoding(group, iconread::LargestGroupFrame, frameUsed);
}

FileIcon FileGroups::icon(std::size_t group) const
{
    if (group >= groups().size())
        return {};
    const FrameContainer container =
        m_listing.Carrier == iconread::GroupCarrier::Program ? FrameContainer::Program : FrameContainer::IconFile;
    // Takes the present frames alone, so an entry listed as missing is not offered for drawing.
    return FramesIcon(IconFrames::FromDirectory(m_source, iconread::PresentFrames(groups()[group]), container));
}

iconread::LosslessFile FileGroups::original(std::size_t group) const
{
    // A bad position is reported like a failed export: no bytes, and a reason.
    if (group >= groups().size())
        return {{}, "no such group"};
    return iconread::ExportGroup(*m_source, groups()[group]);
}

QString GroupLabel(const iconread::IconGroup& group)
{
    return QString::fromStdString(GroupLabelText(group));
}

QString FrameLabel(const iconread::GroupFrame& frame)
{
    return QString::fromStdString(FrameLabelText(frame));
}

FileIcon GroupIconAtIndex(const QString& path, std::int64_t index)
{
    const std::shared_ptr<const FileGroups> groups = FileGroups::ReadGroup(path, iconread::GroupKind::Icon, index);
    if (!groups)
        return {};
    // Position and index differ: for index −101 the listing holds just the group with ID 101, and
    // find() turns that index into its place in the listing.
    const std::optional<std::size_t> position = groups->find(iconread::GroupKind::Icon, index);
    return position ? groups->icon(*position) : FileIcon();
}

FileIcon IconAtIndex(const QString& path, std::int64_t index)
{
    // Index 0 is the first group, which IconForFile draws as well.
    if (index != 0) {
        // A null icon covers both a file without such a group and a group with no usable icon;
        // either way the file's own icon is used below.
        if (FileIcon icon = GroupIconAtIndex(path, index); !icon.isNull())
            return icon;
    }
    return IconForFile(path);
}

} // namespace fileicon
