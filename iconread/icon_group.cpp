#include "iconread/icon_group.h"

#include "iconread/groups.h"

#include "iconread/frame_check.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>

namespace iconread {
namespace detail {
namespace {

constexpr std::size_t GroupHeaderBytes = 6;
constexpr std::size_t GroupEntryBytes = 14;

} // namespace

std::optional<IconDirectory> ReadIconGroup(const ByteSource& Source, const ResourceBytes& Group,
                                           const IconFinder& FindIcon)
{
    std::array<std::uint8_t, GroupHeaderBytes> head{};
    if (Group.Size < head.size() || !Source.Read(Group.Offset, head))
        return std::nullopt;
    const std::uint16_t count = U16(head, 4);
    if (U16(head, 0) != 0 || U16(head, 2) != 1 || count == 0)
        return std::nullopt;
    if (GroupHeaderBytes + std::uint64_t{GroupEntryBytes} * count > Group.Size)
        return std::nullopt;
    const std::size_t examined = std::min<std::size_t>(count, MaxDirectoryFrames);
    std::vector<std::uint8_t> entries(examined * GroupEntryBytes);
    if (!Source.Read(Group.Offset + GroupHeaderBytes, entries))
        return std::nullopt;

    IconDirectory directory;
    for (std::size_t i = 0; i < examined; ++i) {
        const std::span<const std::uint8_t> entry(entries.data() + i * GroupEntryBytes, GroupEntryBytes);
        const std::optional<ResourceBytes> icon = FindIcon(U16(entry, 12));
        if (!icon)
            continue;
        const StoredFrame stored{entry[0], entry[1], icon->Offset, icon->Size};
        if (const std::optional<FrameEntry> frame = CheckFrame(Source, stored))
            directory.Frames.push_back(*frame);
    }
    if (directory.Frames.empty())
        return std::nullopt;
    return directory;
}

} // namespace detail

std::optional<IconDirectory> ReadProgramIconDirectory(const ByteSource& Source)
{
    // Icon index 0, exactly as the listing of every group numbers it.
    const std::unique_ptr<detail::ProgramResources> resources = detail::OpenProgramResources(Source);
    if (!resources)
        return std::nullopt;
    const std::vector<detail::ResourceRef> groups = resources->List(detail::RtGroupIcon, MaxGroups);
    if (groups.empty())
        return std::nullopt;
    const std::optional<detail::ResourceBytes> group = resources->Bytes(groups.front());
    if (!group)
        return std::nullopt;
    const detail::IconFinder findIcon = [&](std::uint16_t Id) { return resources->FindById(detail::RtIcon, Id); };
    return detail::ReadIconGroup(Source, *group, findIcon);
}

} // namespace iconread
