#include "fileicon/file_groups.h"

#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/picture.h"

#include "iconread/animated_cursor.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace fileicon {

FileGroups::FileGroups(std::shared_ptr<const iconread::ByteSource> Source, iconread::GroupListing Listing)
    : m_source(std::move(Source)), m_listing(std::move(Listing))
{
}

std::shared_ptr<const FileGroups> FileGroups::Read(const QString& Path)
{
    // FileSource opens regular files only, so a FIFO or a device is never waited on.
    return Read(iconread::FileSource::Open(NativePath(Path).c_str()));
}

std::shared_ptr<const FileGroups> FileGroups::Read(std::shared_ptr<const iconread::ByteSource> Source)
{
    if (!Source)
        return nullptr;
    std::optional<iconread::GroupListing> listing = iconread::ListGroups(*Source);
    if (!listing) {
        // An animated cursor holds the icon or cursor file of its first step: that file's group is its own.
        const std::optional<iconread::ByteRange> step = iconread::ReadAnimatedCursorFirstFrame(*Source);
        if (!step)
            return nullptr;
        Source = std::make_shared<const iconread::SubrangeSource>(std::move(Source), *step);
        listing = iconread::ListGroups(*Source);
        if (!listing)
            return nullptr;
    }
    return std::shared_ptr<const FileGroups>(new FileGroups(std::move(Source), std::move(*listing)));
}

std::optional<std::size_t> FileGroups::find(iconread::GroupKind Kind, std::int64_t Index) const
{
    const iconread::IconGroup* group = iconread::FindGroup(m_listing, Kind, Index);
    if (!group)
        return std::nullopt;
    return static_cast<std::size_t>(group - m_listing.Groups.data());
}

QImage FileGroups::frameImage(std::size_t Group, std::size_t Frame) const
{
    if (Group >= groups().size() || Frame >= groups()[Group].Frames.size())
        return {};
    const iconread::GroupFrame& frame = groups()[Group].Frames[Frame];
    if (frame.Missing)
        return {};
    const std::optional<std::vector<std::uint8_t>> bytes = iconread::ReadFrameBytes(*m_source, frame.Frame);
    return bytes ? DecodeFrame(frame.Frame, *bytes) : QImage();
}

QImage FileGroups::image(std::size_t Group, int Size, std::size_t* FrameUsed) const
{
    if (Group >= groups().size() || Size < 1 || Size > MaxIconSize)
        return {};
    const std::optional<std::size_t> chosen = iconread::ChooseNearestGroupFrame(groups()[Group], Size);
    if (!chosen)
        return {};
    if (FrameUsed)
        *FrameUsed = *chosen;
    const QImage frame = frameImage(Group, *chosen);
    return frame.isNull() ? QImage() : FitToSquare(frame, Size);
}

QImage FileGroups::largestImage(std::size_t Group, std::size_t* FrameUsed) const
{
    if (Group >= groups().size())
        return {};
    const std::optional<std::size_t> largest = iconread::LargestGroupFrame(groups()[Group]);
    if (!largest)
        return {};
    if (FrameUsed)
        *FrameUsed = *largest;
    return frameImage(Group, *largest);
}

FileIcon FileGroups::icon(std::size_t Group) const
{
    if (Group >= groups().size())
        return {};
    const FrameContainer container =
        m_listing.Carrier == iconread::GroupCarrier::Program ? FrameContainer::Program : FrameContainer::IconFile;
    return FramesIcon(IconFrames::FromDirectory(m_source, iconread::PresentFrames(groups()[Group]), container));
}

iconread::LosslessFile FileGroups::original(std::size_t Group) const
{
    if (Group >= groups().size())
        return {{}, "no such group"};
    return iconread::ExportGroup(*m_source, groups()[Group]);
}

namespace {

// Labels are made with snprintf, not QString::arg: `--list` of a large library makes thousands of them, and the
// arg calls cost most of its time (callgrind: 11 of 14 million instructions for 184 groups of six frames).
std::string Formatted(const char* Format, auto... Values)
{
    char text[160];
    const int length = std::snprintf(text, sizeof text, Format, Values...);
    return std::string(text, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
}

std::string ByteCount(std::uint64_t Bytes)
{
    if (Bytes < 1024)
        return Formatted("%llu B", static_cast<unsigned long long>(Bytes));
    if (Bytes < 1024 * 1024)
        return Formatted("%.1f KB", static_cast<double>(Bytes) / 1024.0);
    return Formatted("%.1f MB", static_cast<double>(Bytes) / (1024.0 * 1024.0));
}

} // namespace

std::string GroupLabelText(const iconread::IconGroup& Group)
{
    std::string label = Formatted("%s %zu", Group.Kind == iconread::GroupKind::Icon ? "icon" : "cursor", Group.Index);
    if (Group.Id)
        label += Formatted(" (ID %u)", unsigned{*Group.Id});
    else if (!Group.Name.empty())
        label += " (" + Group.Name + ")";
    return label;
}

std::string FrameLabelText(const iconread::GroupFrame& Frame)
{
    std::string label = Formatted("%d\u00d7%d %d-bit", Frame.Frame.Width, Frame.Frame.Height, Frame.Frame.BitCount);
    if (Frame.Missing)
        return label + " missing";
    return label + (Frame.Frame.Encoding == iconread::FrameEncoding::Png ? " PNG " : " BMP ") +
           ByteCount(Frame.Frame.Size);
}

QString GroupLabel(const iconread::IconGroup& Group)
{
    return QString::fromStdString(GroupLabelText(Group));
}

QString FrameLabel(const iconread::GroupFrame& Frame)
{
    return QString::fromStdString(FrameLabelText(Frame));
}

QString FrameOrigin(const iconread::FrameEntry& Frame)
{
    const QString depth = Frame.Encoding == iconread::FrameEncoding::Png ? QStringLiteral("PNG")
                                                                          : QStringLiteral("%1 bit").arg(Frame.BitCount);
    return QStringLiteral("frame %1x%2, %3").arg(Frame.Width).arg(Frame.Height).arg(depth);
}

FileIcon IconAtIndex(const QString& Path, std::int64_t Index)
{
    if (Index != 0) {
        if (const std::shared_ptr<const FileGroups> groups = FileGroups::Read(Path)) {
            if (const std::optional<std::size_t> position = groups->find(iconread::GroupKind::Icon, Index)) {
                if (FileIcon icon = groups->icon(*position); !icon.isNull())
                    return icon;
            }
        }
    }
    return IconForFile(Path);
}

} // namespace fileicon
