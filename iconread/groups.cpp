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
GroupFrame ClaimedFrame(std::span<const std::uint8_t> entryBytes, GroupKind kind)
{
    const iconformat::GRPICONDIRENTRY entry = *iconformat::ReadGrpIconDirEntry(entryBytes);
    GroupFrame frame;
    frame.Missing = true;
    frame.ResourceId = entry.nId;
    frame.Frame.BitCount = entry.wBitCount;
    if (kind == GroupKind::Icon) {
        frame.Frame.Width = entry.bWidth == 0 ? 256 : entry.bWidth;
        frame.Frame.Height = entry.bHeight == 0 ? 256 : entry.bHeight;
    } else {
        frame.Frame.Width = iconformat::U16(entryBytes, 0);
        frame.Frame.Height = iconformat::U16(entryBytes, 2) / 2;
    }
    frame.Frame.Size = 0;
    return frame;
}

// The frame a group's entry names, as the file holds it.
GroupFrame ReadGroupFrame(const ByteSource& source, const detail::ProgramResources& resources,
                          std::span<const std::uint8_t> entry, const KindTypes& types)
{
    GroupFrame frame = ClaimedFrame(entry, types.Kind);
    const std::optional<detail::ResourceBytes> bytes = resources.FindById(types.FrameType, frame.ResourceId);
    if (!bytes)
        return frame;
    std::uint64_t offset = bytes->Offset;
    std::uint64_t size = bytes->Size;
    std::array<std::uint8_t, HotSpotBytes> hotSpot{};
    if (types.Kind == GroupKind::Cursor) {
        if (size <= HotSpotBytes || !source.Read(offset, hotSpot))
            return frame;
        offset += HotSpotBytes;
        size -= HotSpotBytes;
    }
    const std::optional<FrameEntry> described = detail::DescribeFrame(source, offset, size);
    if (!described)
        return frame;
    frame.Frame = *described;
    frame.Missing = false;
    frame.HotSpotX = iconformat::U16(hotSpot, 0);
    frame.HotSpotY = iconformat::U16(hotSpot, 2);
    return frame;
}

// The entries of one group's directory, at most MaxDirectoryFrames and at most `budget`; `budget` is reduced by them.
std::vector<GroupFrame> ReadGroupFrames(const ByteSource& source, const detail::ProgramResources& resources,
                                        const detail::ResourceRef& group, const KindTypes& types, std::size_t& budget)
{
    const std::optional<detail::ResourceBytes> at = resources.Bytes(group);
    std::array<std::uint8_t, IconDirSize> head{};
    if (!at || at->Size < head.size() || !source.Read(at->Offset, head))
        return {};
    const iconformat::GRPICONDIR header = *iconformat::ReadIconDir(head);
    const std::uint16_t type =
        types.Kind == GroupKind::Icon ? iconformat::IconResourceType : iconformat::CursorResourceType;
    if (header.idReserved != 0 || header.idType != type)
        return {};
    // Entries past the group's bytes are not its entries.
    const std::size_t fitting = static_cast<std::size_t>((at->Size - IconDirSize) / GrpIconDirEntrySize);
    const std::size_t count = std::min({std::size_t{header.idCount}, fitting, MaxDirectoryFrames, budget});
    std::vector<std::uint8_t> entries(count * GrpIconDirEntrySize);
    if (!source.Read(at->Offset + IconDirSize, entries))
        return {};
    budget -= count;
    std::vector<GroupFrame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(ReadGroupFrame(
            source, resources, std::span<const std::uint8_t>(entries).subspan(i * GrpIconDirEntrySize, GrpIconDirEntrySize),
            types));
    return frames;
}

// The group listed `index`th of its kind; its frames reduce `budget`.
IconGroup ReadProgramGroup(const ByteSource& source, const detail::ProgramResources& resources,
                           const detail::ResourceRef& listed, std::size_t index, const KindTypes& types,
                           std::size_t& budget)
{
    IconGroup group;
    group.Kind = types.Kind;
    group.Index = index;
    group.Id = listed.Id;
    group.Name = listed.Name;
    group.Languages = resources.Languages(listed);
    group.Frames = ReadGroupFrames(source, resources, listed, types, budget);
    return group;
}

GroupListing ListProgramGroups(const ByteSource& source, const detail::ProgramResources& resources)
{
    GroupListing listing;
    listing.Carrier = GroupCarrier::Program;
    std::size_t budget = MaxListedFrames;
    for (const KindTypes& types : Kinds) {
        const std::vector<detail::ResourceRef> listed = resources.List(types.GroupType, MaxGroups);
        for (std::size_t i = 0; i < listed.size(); ++i)
            listing.Groups.push_back(ReadProgramGroup(source, resources, listed[i], i, types, budget));
    }
    return listing;
}

// Where the group an index means stands among the listed groups of its kind (FindGroup's rule).
std::optional<std::size_t> ListedPosition(const std::vector<detail::ResourceRef>& listed, std::int64_t index)
{
    if (index >= 0)
        return static_cast<std::uint64_t>(index) < listed.size() ? std::optional<std::size_t>(index) : std::nullopt;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].Id && std::int64_t{*listed[i].Id} == -index)
            return i;
    }
    return std::nullopt;
}

std::optional<GroupListing> ListFileGroup(const ByteSource& source)
{
    std::vector<detail::HotSpot> hotSpots;
    const std::optional<IconDirectory> directory = detail::ReadIconFileDirectory(source, &hotSpots);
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
std::uint8_t SideByte(int side)
{
    return side >= 256 ? 0 : static_cast<std::uint8_t>(side);
}

std::string FrameName(const IconGroup& group, std::size_t index)
{
    std::string name = "frame " + std::to_string(index);
    if (group.Frames[index].ResourceId != 0)
        name += std::string(" (") + (group.Kind == GroupKind::Icon ? "icon" : "cursor") + " ID " +
                std::to_string(group.Frames[index].ResourceId) + ")";
    return name;
}

// Why a group cannot be exported; empty when it can.
std::string ExportRefusal(const IconGroup& group)
{
    if (group.Frames.empty())
        return "the group has no frames";
    std::uint64_t total = IconDirSize + IconDirEntrySize * group.Frames.size();
    for (std::size_t i = 0; i < group.Frames.size(); ++i) {
        if (group.Frames[i].Missing)
            return "the group names a missing frame: " + FrameName(group, i);
        total += group.Frames[i].Frame.Size;
    }
    if (total > MaxExportBytes)
        return "the group is larger than " + std::to_string(MaxExportBytes >> 20) + " MiB";
    return {};
}

} // namespace

bool IconGroup::Complete() const
{
    return !Frames.empty() &&
           std::none_of(Frames.begin(), Frames.end(), [](const GroupFrame& frame) { return frame.Missing; });
}

std::size_t GroupListing::Count(GroupKind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(Groups.begin(), Groups.end(), [kind](const IconGroup& group) { return group.Kind == kind; }));
}

std::optional<GroupListing> ListGroups(const ByteSource& source)
{
    // A listing reads a few small records a frame: from cached blocks, not one system call each.
    const BlockCachedSource cached(source);
    if (const std::unique_ptr<detail::ProgramResources> resources = detail::OpenProgramResources(cached))
        return ListProgramGroups(cached, *resources);
    return ListFileGroup(cached);
}

std::optional<GroupListing> ListGroup(const ByteSource& bytes, GroupKind kind, std::int64_t index)
{
    const BlockCachedSource source(bytes);
    const std::unique_ptr<detail::ProgramResources> resources = detail::OpenProgramResources(source);
    if (!resources) {
        std::optional<GroupListing> listing = ListFileGroup(source);
        return listing && FindGroup(*listing, kind, index) ? listing : std::nullopt;
    }
    const KindTypes& types = kind == GroupKind::Icon ? Kinds[0] : Kinds[1];
    const std::vector<detail::ResourceRef> listed = resources->List(types.GroupType, MaxGroups);
    const std::optional<std::size_t> position = ListedPosition(listed, index);
    if (!position)
        return std::nullopt;
    GroupListing listing;
    listing.Carrier = GroupCarrier::Program;
    std::size_t budget = MaxListedFrames;
    listing.Groups.push_back(ReadProgramGroup(source, *resources, listed[*position], *position, types, budget));
    return listing;
}

const IconGroup* FindGroup(const GroupListing& listing, GroupKind kind, std::int64_t index)
{
    for (const IconGroup& group : listing.Groups) {
        if (group.Kind != kind)
            continue;
        const bool wanted = index >= 0 ? group.Index == static_cast<std::uint64_t>(index)
                                       : group.Id && std::int64_t{*group.Id} == -index;
        if (wanted)
            return &group;
    }
    return nullptr;
}

IconDirectory PresentFrames(const IconGroup& group)
{
    IconDirectory directory;
    directory.Cursor = group.Kind == GroupKind::Cursor;
    for (const GroupFrame& frame : group.Frames) {
        if (!frame.Missing)
            directory.Frames.push_back(frame.Frame);
    }
    return directory;
}

std::optional<std::size_t> ChooseNearestGroupFrame(const IconGroup& group, int size)
{
    std::vector<FrameEntry> present;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < group.Frames.size(); ++i) {
        if (!group.Frames[i].Missing) {
            present.push_back(group.Frames[i].Frame);
            indices.push_back(i);
        }
    }
    const std::optional<std::size_t> chosen = ChooseNearestFrame(present, size);
    if (!chosen)
        return std::nullopt;
    return indices[*chosen];
}

std::optional<std::size_t> LargestGroupFrame(const IconGroup& group)
{
    // Nearest to a size beyond every frame is the largest; its ties go to depth, then area, as wanted.
    return ChooseNearestGroupFrame(group, std::numeric_limits<int>::max() / 2);
}

LosslessFile ExportGroup(const ByteSource& source, const IconGroup& group)
{
    LosslessFile file;
    file.Refusal = ExportRefusal(group);
    if (!file.Refusal.empty())
        return file;
    const bool cursor = group.Kind == GroupKind::Cursor;
    const std::size_t count = group.Frames.size();
    std::vector<std::uint8_t> bytes(IconDirSize + IconDirEntrySize * count);
    const auto header = iconformat::SerializeIconDir(
        {0, cursor ? iconformat::CursorResourceType : iconformat::IconResourceType, static_cast<std::uint16_t>(count)});
    std::copy(header.begin(), header.end(), bytes.begin());
    for (std::size_t i = 0; i < count; ++i) {
        const GroupFrame& frame = group.Frames[i];
        const FrameEntry& entry = frame.Frame;
        const std::optional<std::vector<std::uint8_t>> frameBytes = ReadFrameBytes(source, entry);
        if (!frameBytes)
            return LosslessFile{{}, "cannot read " + FrameName(group, i)};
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
