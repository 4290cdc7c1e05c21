// Every group of a file: the resource lists of the program readers, each group's directory read entry by entry,
// each frame described by its own header; and the lossless export that rebuilds an icon or cursor directory.
#include "iconread/groups.h"

#include "iconformat/icon_directory.h"
#include "iconread/frame_check.h"
#include "iconread/icon_group.h"
#include "iconread/program_resources.h"

#include <algorithm>
#include <array>
#include <limits>

namespace iconread {
namespace {

using iconformat::GrpIconDirEntrySize;
using iconformat::IconDirEntrySize;
using iconformat::IconDirSize;
// A cursor resource starts with its hot spot, two u16, before the frame.
constexpr std::size_t HotSpotBytes = 4;

struct KindTypes
{
    GroupKind Kind;
    std::uint16_t GroupType;
    std::uint16_t FrameType;
};
constexpr std::array<KindTypes, 2> Kinds{{
    {GroupKind::Icon, detail::RtGroupIcon, detail::RtIcon},
    {GroupKind::Cursor, detail::RtGroupCursor, detail::RtCursor},
}};

// A frame as the group's entry claims it. An icon group's entry is a GRPICONDIRENTRY (byte sides, 0 for 256); a
// cursor group's has the same 14 bytes laid out as u16 width, u16 height (doubled, as in a DIB), planes, bit
// count, size and ID.
GroupFrame ClaimedFrame(std::span<const std::uint8_t> Entry, GroupKind Kind)
{
    const iconformat::GRPICONDIRENTRY entry = *iconformat::ReadGrpIconDirEntry(Entry);
    GroupFrame frame;
    frame.Missing = true;
    frame.ResourceId = entry.nId;
    frame.Frame.BitCount = entry.wBitCount;
    if (Kind == GroupKind::Icon) {
        frame.Frame.Width = entry.bWidth == 0 ? 256 : entry.bWidth;
        frame.Frame.Height = entry.bHeight == 0 ? 256 : entry.bHeight;
    } else {
        frame.Frame.Width = iconformat::U16(Entry, 0);
        frame.Frame.Height = iconformat::U16(Entry, 2) / 2;
    }
    frame.Frame.Size = 0;
    return frame;
}

// The frame a group's entry names, as the file holds it.
GroupFrame ReadGroupFrame(const ByteSource& Source, const detail::ProgramResources& Resources,
                          std::span<const std::uint8_t> Entry, const KindTypes& Types)
{
    GroupFrame frame = ClaimedFrame(Entry, Types.Kind);
    const std::optional<detail::ResourceBytes> bytes = Resources.FindById(Types.FrameType, frame.ResourceId);
    if (!bytes)
        return frame;
    std::uint64_t offset = bytes->Offset;
    std::uint64_t size = bytes->Size;
    std::array<std::uint8_t, HotSpotBytes> hotSpot{};
    if (Types.Kind == GroupKind::Cursor) {
        if (size <= HotSpotBytes || !Source.Read(offset, hotSpot))
            return frame;
        offset += HotSpotBytes;
        size -= HotSpotBytes;
    }
    const std::optional<FrameEntry> described = detail::DescribeFrame(Source, offset, size);
    if (!described)
        return frame;
    frame.Frame = *described;
    frame.Missing = false;
    frame.HotSpotX = iconformat::U16(hotSpot, 0);
    frame.HotSpotY = iconformat::U16(hotSpot, 2);
    return frame;
}

// The entries of one group's directory, at most MaxDirectoryFrames and at most Budget; Budget is reduced by them.
std::vector<GroupFrame> ReadGroupFrames(const ByteSource& Source, const detail::ProgramResources& Resources,
                                        const detail::ResourceRef& Group, const KindTypes& Types, std::size_t& Budget)
{
    const std::optional<detail::ResourceBytes> at = Resources.Bytes(Group);
    std::array<std::uint8_t, IconDirSize> head{};
    if (!at || at->Size < head.size() || !Source.Read(at->Offset, head))
        return {};
    const iconformat::GRPICONDIR header = *iconformat::ReadIconDir(head);
    const std::uint16_t type =
        Types.Kind == GroupKind::Icon ? iconformat::IconResourceType : iconformat::CursorResourceType;
    if (header.idReserved != 0 || header.idType != type)
        return {};
    // Entries past the group's bytes are not its entries.
    const std::size_t fitting = static_cast<std::size_t>((at->Size - IconDirSize) / GrpIconDirEntrySize);
    const std::size_t count = std::min({std::size_t{header.idCount}, fitting, MaxDirectoryFrames, Budget});
    std::vector<std::uint8_t> entries(count * GrpIconDirEntrySize);
    if (!Source.Read(at->Offset + IconDirSize, entries))
        return {};
    Budget -= count;
    std::vector<GroupFrame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(ReadGroupFrame(
            Source, Resources, std::span<const std::uint8_t>(entries).subspan(i * GrpIconDirEntrySize, GrpIconDirEntrySize),
            Types));
    return frames;
}

GroupListing ListProgramGroups(const ByteSource& Source, const detail::ProgramResources& Resources)
{
    GroupListing listing;
    listing.Carrier = GroupCarrier::Program;
    std::size_t budget = MaxListedFrames;
    for (const KindTypes& types : Kinds) {
        const std::vector<detail::ResourceRef> listed = Resources.List(types.GroupType, MaxGroups);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            IconGroup group;
            group.Kind = types.Kind;
            group.Index = i;
            group.Id = listed[i].Id;
            group.Name = listed[i].Name;
            group.Languages = Resources.Languages(listed[i]);
            group.Frames = ReadGroupFrames(Source, Resources, listed[i], types, budget);
            listing.Groups.push_back(std::move(group));
        }
    }
    return listing;
}

std::optional<GroupListing> ListFileGroup(const ByteSource& Source)
{
    std::vector<detail::HotSpot> hotSpots;
    const std::optional<IconDirectory> directory = detail::ReadIconFileDirectory(Source, &hotSpots);
    if (!directory)
        return std::nullopt;
    GroupListing listing;
    listing.Carrier = directory->Cursor ? GroupCarrier::CursorFile : GroupCarrier::IconFile;
    IconGroup group;
    group.Kind = directory->Cursor ? GroupKind::Cursor : GroupKind::Icon;
    for (std::size_t i = 0; i < directory->Frames.size(); ++i) {
        GroupFrame frame;
        frame.Frame = directory->Frames[i];
        if (directory->Cursor) {
            frame.HotSpotX = hotSpots[i].X;
            frame.HotSpotY = hotSpots[i].Y;
        }
        group.Frames.push_back(frame);
    }
    listing.Groups.push_back(std::move(group));
    return listing;
}

// The entry's width or height byte: 0 stands for 256 and more.
std::uint8_t SideByte(int Side)
{
    return Side >= 256 ? 0 : static_cast<std::uint8_t>(Side);
}

std::string FrameName(const IconGroup& Group, std::size_t Index)
{
    std::string name = "frame " + std::to_string(Index);
    if (Group.Frames[Index].ResourceId != 0)
        name += std::string(" (") + (Group.Kind == GroupKind::Icon ? "icon" : "cursor") + " ID " +
                std::to_string(Group.Frames[Index].ResourceId) + ")";
    return name;
}

// Why a group cannot be exported; empty when it can.
std::string ExportRefusal(const IconGroup& Group)
{
    if (Group.Frames.empty())
        return "the group has no frames";
    std::uint64_t total = IconDirSize + IconDirEntrySize * Group.Frames.size();
    for (std::size_t i = 0; i < Group.Frames.size(); ++i) {
        if (Group.Frames[i].Missing)
            return "the group names a missing frame: " + FrameName(Group, i);
        total += Group.Frames[i].Frame.Size;
    }
    if (total > MaxExportBytes)
        return "the group is larger than " + std::to_string(MaxExportBytes >> 20) + " MiB";
    return {};
}

} // namespace

bool IconGroup::Complete() const
{
    return !Frames.empty() &&
           std::none_of(Frames.begin(), Frames.end(), [](const GroupFrame& Frame) { return Frame.Missing; });
}

std::size_t GroupListing::Count(GroupKind Kind) const
{
    return static_cast<std::size_t>(
        std::count_if(Groups.begin(), Groups.end(), [Kind](const IconGroup& Group) { return Group.Kind == Kind; }));
}

std::optional<GroupListing> ListGroups(const ByteSource& Source)
{
    if (const std::unique_ptr<detail::ProgramResources> resources = detail::OpenProgramResources(Source))
        return ListProgramGroups(Source, *resources);
    return ListFileGroup(Source);
}

const IconGroup* FindGroup(const GroupListing& Listing, GroupKind Kind, std::int64_t Index)
{
    for (const IconGroup& group : Listing.Groups) {
        if (group.Kind != Kind)
            continue;
        const bool wanted = Index >= 0 ? group.Index == static_cast<std::uint64_t>(Index)
                                       : group.Id && std::int64_t{*group.Id} == -Index;
        if (wanted)
            return &group;
    }
    return nullptr;
}

IconDirectory PresentFrames(const IconGroup& Group)
{
    IconDirectory directory;
    directory.Cursor = Group.Kind == GroupKind::Cursor;
    for (const GroupFrame& frame : Group.Frames) {
        if (!frame.Missing)
            directory.Frames.push_back(frame.Frame);
    }
    return directory;
}

std::optional<std::size_t> ChooseNearestGroupFrame(const IconGroup& Group, int Size)
{
    std::vector<FrameEntry> present;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < Group.Frames.size(); ++i) {
        if (!Group.Frames[i].Missing) {
            present.push_back(Group.Frames[i].Frame);
            indices.push_back(i);
        }
    }
    const std::optional<std::size_t> chosen = ChooseNearestFrame(present, Size);
    if (!chosen)
        return std::nullopt;
    return indices[*chosen];
}

std::optional<std::size_t> LargestGroupFrame(const IconGroup& Group)
{
    // Nearest to a size beyond every frame is the largest; its ties go to depth, then area, as wanted.
    return ChooseNearestGroupFrame(Group, std::numeric_limits<int>::max() / 2);
}

LosslessFile ExportGroup(const ByteSource& Source, const IconGroup& Group)
{
    LosslessFile file;
    file.Refusal = ExportRefusal(Group);
    if (!file.Refusal.empty())
        return file;
    const bool cursor = Group.Kind == GroupKind::Cursor;
    const std::size_t count = Group.Frames.size();
    std::vector<std::uint8_t> bytes(IconDirSize + IconDirEntrySize * count);
    const auto header = iconformat::SerializeIconDir(
        {0, cursor ? iconformat::CursorResourceType : iconformat::IconResourceType, static_cast<std::uint16_t>(count)});
    std::copy(header.begin(), header.end(), bytes.begin());
    for (std::size_t i = 0; i < count; ++i) {
        const GroupFrame& frame = Group.Frames[i];
        const FrameEntry& entry = frame.Frame;
        const std::optional<std::vector<std::uint8_t>> frameBytes = ReadFrameBytes(Source, entry);
        if (!frameBytes)
            return LosslessFile{{}, "cannot read " + FrameName(Group, i)};
        iconformat::ICONDIRENTRY stored;
        stored.bWidth = SideByte(entry.Width);
        stored.bHeight = SideByte(entry.Height);
        // A palette's colour count, as icon files give it for fewer than 256 colours.
        const bool paletted = entry.Encoding == FrameEncoding::Dib && entry.BitCount < 8;
        stored.bColorCount = paletted ? static_cast<std::uint8_t>(1U << entry.BitCount) : 0;
        stored.wPlanes = cursor ? frame.HotSpotX : std::uint16_t{1};
        stored.wBitCount = cursor ? frame.HotSpotY : static_cast<std::uint16_t>(entry.BitCount);
        stored.dwBytesInRes = entry.Size;
        stored.dwImageOffset = static_cast<std::uint32_t>(bytes.size());
        const auto serialized = iconformat::SerializeIconDirEntry(stored);
        std::copy(serialized.begin(), serialized.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(IconDirSize + IconDirEntrySize * i));
        bytes.insert(bytes.end(), frameBytes->begin(), frameBytes->end());
    }
    file.Bytes = std::move(bytes);
    return file;
}

} // namespace iconread
