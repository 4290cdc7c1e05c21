/*
 * Turns the first icon group of a Windows program into a directory of frames that can be drawn.
 * ReadProgramIconDirectory picks the group and supplies a lookup by resource ID; ReadIconGroup
 * parses the group's bytes and passes each frame it finds through CheckFrame. Frames that are not
 * found or fail the check are dropped, so the result may be shorter than the group declares.
 */
#include "iconread/icon_group.h"

#include "iconformat/icon_directory.h"
#include "iconread/groups.h"
#include "iconread/frame_check.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>

namespace iconread {
namespace detail {
namespace {

using iconformat::GrpIconDirEntrySize;
using iconformat::IconDirSize;

} // namespace

std::optional<IconDirectory> ReadIconGroup(const ByteSource& source, const ResourceBytes& group,
                                           const IconFinder& findIcon)
{
    std::array<std::uint8_t, IconDirSize> head{};
    if (group.Size < head.size() || !source.Read(group.Offset, head))
        return std::nullopt;
    const iconformat::GRPICONDIR header = *iconformat::ReadIconDir(head);
    const std::uint16_t count = header.idCount;
    if (header.idReserved != 0 || header.idType != iconformat::IconResourceType || count == 0)
        return std::nullopt;
    // The declared count is tested, not the capped one below: 3 entries need 6 + 14 × 3 = 48
    // bytes. Widening to 64 bits comes before the multiplication.
    if (IconDirSize + std::uint64_t{GrpIconDirEntrySize} * count > group.Size)
        return std::nullopt;
    const std::size_t examined = std::min<std::size_t>(count, MaxDirectoryFrames);
    std::vector<std::uint8_t> entries(examined * GrpIconDirEntrySize);
    if (!source.Read(group.Offset + IconDirSize, entries))
        return std::nullopt;

    IconDirectory directory;
    for (std::size_t i = 0; i < examined; ++i) {
        const iconformat::GRPICONDIRENTRY entry =
            *iconformat::ReadGrpIconDirEntry(std::span(entries).subspan(i * GrpIconDirEntrySize, GrpIconDirEntrySize));
        const std::optional<ResourceBytes> icon = findIcon(entry.nId);
        if (!icon)
            continue;
        // Only the sides come from the group's entry; offset and size are those of the resource
        // found, so the entry's own byte count is not used.
        const StoredFrame stored{entry.bWidth, entry.bHeight, icon->Offset, icon->Size};
        if (const std::optional<FrameEntry> frame = CheckFrame(source, stored))
            directory.Frames.push_back(*frame);
    }
    if (directory.Frames.empty())
        return std::nullopt;
    return directory;
}

} // namespace detail

std::optional<IconDirectory> ReadProgramIconDirectory(const ByteSource& source)
{
    // Icon index 0, exactly as the listing of every group numbers it.
    const std::unique_ptr<detail::ProgramResources> resources = detail::OpenProgramResources(source);
    if (!resources)
        return std::nullopt;
    const std::vector<detail::ResourceRef> groups = resources->List(detail::RtGroupIcon, MaxGroups);
    if (groups.empty())
        return std::nullopt;
    // Only the first group is tried: if its bytes cannot be had or no frame survives, the result
    // is null, even when later groups are intact.
    const std::optional<detail::ResourceBytes> group = resources->Bytes(groups.front());
    if (!group)
        return std::nullopt;
    const detail::IconFinder findIcon = [&](std::uint16_t id) { return resources->FindById(detail::RtIcon, id); };
    return detail::ReadIconGroup(source, *group, findIcon);
}

} // namespace iconread
