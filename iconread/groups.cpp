// Every group of a file: the resource lists of the program readers, each group's directory read entry by entry,
// each frame described by its own header; and the lossless export that rebuilds an icon or cursor directory.
#include "iconread/groups.h"

#include "iconread/animated_cursor.h"

#include "iconformat/icon_directory.h"
#include "iconformat/limits.h"
#include "iconread/frame_check.h"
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
    frame.Mended = types.Kind == GroupKind::Icon
                       ? detail::SidesMend(entry[0], entry[1], *described)
                       : detail::SidesMend(iconformat::U16(entry, 0), iconformat::U16(entry, 2) / 2, *described);
    frame.Frame = *described;
    frame.Missing = false;
    frame.HotSpotX = iconformat::U16(hotSpot, 0);
    frame.HotSpotY = iconformat::U16(hotSpot, 2);
    return frame;
}

// "directory says 5 frames, holds 3" when a directory's count runs past the entries it holds.
std::string CountMend(std::size_t declared, std::size_t held)
{
    return "directory says " + std::to_string(declared) + " frames, holds " + std::to_string(held);
}

// The entries of one group's directory, at most limits::MaxDirectoryFrames and at most `budget`; `budget` is reduced by
// them. A count past the group's bytes is cut to the entries there, and said in `mended`.
std::vector<GroupFrame> ReadGroupFrames(const ByteSource& source, const detail::ProgramResources& resources,
                                        const detail::ResourceRef& group, const KindTypes& types, std::size_t& budget,
                                        std::string& mended)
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
    if (header.idCount > fitting)
        mended = CountMend(header.idCount, fitting);
    const std::size_t count = std::min({std::size_t{header.idCount}, fitting, limits::MaxDirectoryFrames, budget});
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
    group.Frames = ReadGroupFrames(source, resources, listed, types, budget, group.Mended);
    return group;
}

GroupListing ListProgramGroups(const ByteSource& source, const detail::ProgramResources& resources)
{
    GroupListing listing;
    listing.Carrier = GroupCarrier::Program;
    std::size_t budget = limits::MaxListedFrames;
    for (const KindTypes& types : Kinds) {
        const std::vector<detail::ResourceRef> listed = resources.List(types.GroupType, limits::MaxGroups);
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

// One entry of an icon or cursor file's directory, as the frame it points to is: its sides, depth and encoding from
// the frame's own header; an entry size past the file's end cut at the end (a tool that counted a cursor's hot spot
// in it). Null when the frame's own bytes cannot be read inside the file.
std::optional<GroupFrame> ReadFileFrame(const ByteSource& source, const iconformat::ICONDIRENTRY& entry, bool cursor,
                                        std::uint64_t entriesEnd)
{
    const std::uint64_t sourceSize = source.Size();
    if (entry.dwImageOffset < entriesEnd || entry.dwImageOffset >= sourceSize)
        return std::nullopt; // a frame inside the directory is no frame
    const std::uint64_t inFile = std::min<std::uint64_t>(entry.dwBytesInRes, sourceSize - entry.dwImageOffset);
    const std::optional<FrameEntry> described = detail::DescribeFrame(source, entry.dwImageOffset, inFile);
    if (!described)
        return std::nullopt;
    GroupFrame frame;
    frame.Frame = *described;
    frame.Mended = detail::SidesMend(entry.bWidth, entry.bHeight, *described);
    if (described->Size < entry.dwBytesInRes) {
        frame.Mended += frame.Mended.empty() ? "" : "; ";
        frame.Mended += "entry says " + std::to_string(entry.dwBytesInRes) + " bytes, frame has " +
                        std::to_string(described->Size);
    }
    if (cursor) { // a cursor's entry holds its hot spot where an icon's holds planes and bit count
        frame.HotSpotX = entry.wPlanes;
        frame.HotSpotY = entry.wBitCount;
    }
    return frame;
}

// An icon or cursor file as one group of the frames it holds. The directory's count is a hint too: entries are read
// while they fit before the file's end and before the first frame found, so a count past the entries present stops
// at them.
std::optional<GroupListing> ListFileGroup(const ByteSource& source)
{
    std::array<std::uint8_t, IconDirSize> head{};
    if (!source.Read(0, head))
        return std::nullopt;
    const iconformat::ICONDIR header = *iconformat::ReadIconDir(head);
    const std::uint16_t type = header.idType;
    if (header.idReserved != 0 || (type != iconformat::IconResourceType && type != iconformat::CursorResourceType) ||
        header.idCount == 0)
        return std::nullopt;
    const bool cursor = type == iconformat::CursorResourceType;
    const std::uint64_t fitting = (source.Size() - std::min<std::uint64_t>(source.Size(), IconDirSize)) / IconDirEntrySize;
    const std::size_t readable =
        static_cast<std::size_t>(std::min<std::uint64_t>({header.idCount, fitting, limits::MaxDirectoryFrames}));
    std::vector<std::uint8_t> entries(readable * IconDirEntrySize);
    if (!source.Read(IconDirSize, entries))
        return std::nullopt;

    IconGroup group;
    group.Kind = cursor ? GroupKind::Cursor : GroupKind::Icon;
    std::uint64_t firstFrame = source.Size();
    std::size_t held = 0;
    for (; held < readable; ++held) {
        const std::uint64_t entriesEnd = IconDirSize + IconDirEntrySize * (held + 1);
        if (entriesEnd > firstFrame)
            break; // this "entry" is a frame's bytes
        const iconformat::ICONDIRENTRY entry =
            *iconformat::ReadIconDirEntry(std::span(entries).subspan(held * IconDirEntrySize, IconDirEntrySize));
        if (std::optional<GroupFrame> frame = ReadFileFrame(source, entry, cursor, entriesEnd)) {
            firstFrame = std::min(firstFrame, frame->Frame.Offset);
            group.Frames.push_back(std::move(*frame));
        }
    }
    if (group.Frames.empty())
        return std::nullopt;
    if (held < header.idCount && held < limits::MaxDirectoryFrames)
        group.Mended = CountMend(header.idCount, held);
    GroupListing listing;
    listing.Carrier = cursor ? GroupCarrier::CursorFile : GroupCarrier::IconFile;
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
    if (total > limits::MaxExportBytes)
        return "the group is larger than " + std::to_string(limits::MaxExportBytes >> 20) + " MiB";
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
    const std::vector<detail::ResourceRef> listed = resources->List(types.GroupType, limits::MaxGroups);
    const std::optional<std::size_t> position = ListedPosition(listed, index);
    if (!position)
        return std::nullopt;
    GroupListing listing;
    listing.Carrier = GroupCarrier::Program;
    std::size_t budget = limits::MaxListedFrames;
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

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& source)
{
    const std::optional<GroupListing> listing = ListFileGroup(BlockCachedSource(source));
    if (!listing)
        return std::nullopt;
    return PresentFrames(listing->Groups.front());
}

std::optional<IconDirectory> ReadProgramIconDirectory(const ByteSource& source)
{
    const std::optional<GroupListing> listing = ListGroup(source, GroupKind::Icon, 0);
    if (!listing || listing->Carrier != GroupCarrier::Program)
        return std::nullopt;
    IconDirectory directory = PresentFrames(listing->Groups.front());
    if (directory.Frames.empty())
        return std::nullopt;
    return directory;
}

std::optional<GroupsInSource> ReadGroupsIn(std::shared_ptr<const ByteSource> source, const GroupLister& list)
{
    if (!source)
        return std::nullopt;
    std::optional<GroupListing> listing = list(*source);
    if (!listing) {
        // An animated cursor holds the icon or cursor file of its first step: that file's group is its own.
        const std::optional<ByteRange> step = ReadAnimatedCursorFirstFrame(*source);
        if (!step)
            return std::nullopt;
        source = std::make_shared<const SubrangeSource>(std::move(source), *step);
        listing = list(*source);
        if (!listing)
            return std::nullopt;
    }
    return GroupsInSource{std::move(source), std::move(*listing)};
}

} // namespace iconread
