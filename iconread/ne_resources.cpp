// The first icon group of a 16-bit NE program: the resource table that the NE header points to is one run of
// TYPEINFO records (type ID, count, then that many 12-byte NAMEINFO records), ended by a zero type ID. Offsets and
// lengths are in units of 1 << the table's alignment shift. The whole table lies within 64 KiB of the header and is
// read at once; the walk only moves forward through it, so it ends.
#include "iconread/icon_group.h"

#include "iconread/little_endian.h"

#include <array>

namespace iconread::detail {
namespace {

constexpr std::size_t NeHeaderBytes = 64;
constexpr std::size_t TypeInfoBytes = 8;
constexpr std::size_t NameInfoBytes = 12;
constexpr std::uint16_t IntegerId = 0x8000;
// Real tables shift by 4 to 9; beyond 16 a u16 offset times the unit would pass any file this program reads.
constexpr std::uint16_t MaxAlignmentShift = 16;

struct NameInfo
{
    std::uint16_t Offset = 0; // in alignment units from the start of the file
    std::uint16_t Length = 0; // likewise
    std::uint16_t Id = 0;     // with IntegerId an integer ID, else the offset of a name string
};

struct ResourceTable
{
    std::uint16_t Shift = 0;
    std::optional<NameInfo> FirstGroup;
    std::vector<NameInfo> Icons; // stored order
};

std::optional<ResourceTable> ParseResourceTable(std::span<const std::uint8_t> Table)
{
    ResourceTable parsed;
    parsed.Shift = U16(Table, 0);
    if (Table.size() < 2 || parsed.Shift > MaxAlignmentShift)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 2 <= Table.size()) {
        const std::uint16_t type = U16(Table, at);
        if (type == 0)
            return parsed;
        if (Table.size() - at < TypeInfoBytes)
            return std::nullopt;
        const std::uint16_t count = U16(Table, at + 2);
        at += TypeInfoBytes;
        if (std::uint64_t{count} * NameInfoBytes > Table.size() - at)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i, at += NameInfoBytes) {
            const NameInfo info{U16(Table, at), U16(Table, at + 2), U16(Table, at + 6)};
            if (type == (IntegerId | RtGroupIcon) && !parsed.FirstGroup)
                parsed.FirstGroup = info;
            else if (type == (IntegerId | RtIcon))
                parsed.Icons.push_back(info);
        }
    }
    return std::nullopt; // no end marker inside the table
}

ResourceBytes Locate(const NameInfo& Info, std::uint16_t Shift)
{
    return ResourceBytes{std::uint64_t{Info.Offset} << Shift, std::uint64_t{Info.Length} << Shift};
}

} // namespace

std::optional<IconDirectory> ReadNewExecutableIcons(const ByteSource& Source, std::uint64_t HeaderOffset)
{
    std::array<std::uint8_t, NeHeaderBytes> header{};
    if (!Source.Read(HeaderOffset, header))
        return std::nullopt;
    // The resource table runs from its own offset to the resident-name table that follows it.
    const std::uint16_t tableStart = U16(header, 0x24);
    const std::uint16_t tableEnd = U16(header, 0x26);
    if (tableStart == 0 || tableEnd <= tableStart)
        return std::nullopt;
    std::vector<std::uint8_t> table(tableEnd - tableStart);
    if (!Source.Read(HeaderOffset + tableStart, table))
        return std::nullopt;
    const std::optional<ResourceTable> resources = ParseResourceTable(table);
    if (!resources || !resources->FirstGroup)
        return std::nullopt;

    const std::uint16_t shift = resources->Shift;
    const IconFinder findIcon = [&](std::uint16_t Id) -> std::optional<ResourceBytes> {
        for (const NameInfo& icon : resources->Icons) {
            if (icon.Id == (IntegerId | Id))
                return Locate(icon, shift);
        }
        return std::nullopt;
    };
    return ReadIconGroup(Source, Locate(*resources->FirstGroup, shift), findIcon);
}

} // namespace iconread::detail
