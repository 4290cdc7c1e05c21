// The resources of a 16-bit NE program: the resource table that the NE header points to is one run of
// TYPEINFO records (type ID, count, then that many 12-byte NAMEINFO records), ended by a zero type ID. Offsets and
// lengths are in units of 1 << the table's alignment shift. The whole table lies within 64 KiB of the header and is
// read at once; the walk only moves forward through it, so it ends.
#include "iconformat/limits.h"
#include "iconread/program_resources.h"

#include "iconread/little_endian.h"

#include <algorithm>
#include <array>

namespace iconread::detail {
namespace {

constexpr std::size_t NeHeaderBytes = 64;
constexpr std::size_t TypeInfoBytes = 8;
constexpr std::size_t NameInfoBytes = 12;
constexpr std::uint16_t IntegerId = 0x8000;

struct NameInfo
{
    std::uint16_t Offset = 0; // in alignment units from the start of the file
    std::uint16_t Length = 0; // likewise
    std::uint16_t Id = 0;     // with IntegerId an integer ID, else the offset of a name string
};

struct TableEntry
{
    std::uint16_t Type = 0;
    NameInfo Info;
};

class NeResources final : public ProgramResources
{
  public:
    NeResources(std::vector<std::uint8_t> table, std::uint16_t shift, std::vector<TableEntry> entries,
                std::uint64_t fileSize)
        : m_table(std::move(table)), m_shift(shift), m_entries(std::move(entries)), m_byId(m_entries),
          m_fileSize(fileSize)
    {
        // The first stored of a type and ID wins should a file repeat one.
        std::stable_sort(m_byId.begin(), m_byId.end(), ById);
    }

    std::vector<ResourceRef> List(std::uint16_t type, std::size_t max) const override
    {
        std::vector<ResourceRef> listed;
        for (std::size_t i = 0; i < m_entries.size() && listed.size() < max; ++i) {
            const TableEntry& entry = m_entries[i];
            if (entry.Type != (IntegerId | type))
                continue;
            ResourceRef resource;
            if ((entry.Info.Id & IntegerId) != 0)
                resource.Id = static_cast<std::uint16_t>(entry.Info.Id & ~IntegerId);
            else
                resource.Name = Name(entry.Info.Id);
            resource.Handle = i;
            listed.push_back(std::move(resource));
        }
        SortInDesktopOrder(listed);
        return listed;
    }

    std::vector<std::uint16_t> Languages(const ResourceRef&) const override { return {}; }

    std::optional<ResourceBytes> Bytes(const ResourceRef& resource) const override
    {
        if (resource.Handle >= m_entries.size())
            return std::nullopt;
        return Locate(m_entries[resource.Handle].Info);
    }

    std::optional<ResourceBytes> FindById(std::uint16_t type, std::uint16_t id) const override
    {
        TableEntry wanted;
        wanted.Type = IntegerId | type;
        wanted.Info.Id = IntegerId | id;
        const auto found = std::lower_bound(m_byId.begin(), m_byId.end(), wanted, ById);
        if (found == m_byId.end() || found->Type != wanted.Type || found->Info.Id != wanted.Info.Id)
            return std::nullopt;
        return Locate(found->Info);
    }

  private:
    static bool ById(const TableEntry& a, const TableEntry& b)
    {
        return a.Type != b.Type ? a.Type < b.Type : a.Info.Id < b.Info.Id;
    }

    // Null when the resource starts past the file's end. Its length is in whole alignment units, so the last one of
    // a file that is not padded to a unit runs past the end: it is cut there.
    std::optional<ResourceBytes> Locate(const NameInfo& info) const
    {
        const std::uint64_t offset = std::uint64_t{info.Offset} << m_shift;
        const std::uint64_t length = std::uint64_t{info.Length} << m_shift;
        if (offset >= m_fileSize || length == 0)
            return std::nullopt;
        return ResourceBytes{offset, std::min(length, m_fileSize - offset)};
    }

    // A name is a length byte and that many bytes at an offset in the table; the bytes are taken as Latin-1.
    std::string Name(std::uint16_t offsetInTable) const
    {
        if (offsetInTable >= m_table.size())
            return {};
        const std::size_t length = std::min<std::size_t>(
            {m_table[offsetInTable], m_table.size() - offsetInTable - 1, limits::MaxResourceNameLength});
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(m_table[offsetInTable + 1 + i]);
        return Utf8FromUtf16(text);
    }

    std::vector<std::uint8_t> m_table;
    std::uint16_t m_shift = 0;
    std::vector<TableEntry> m_entries; // stored order
    std::vector<TableEntry> m_byId;    // sorted by type, then ID
    std::uint64_t m_fileSize = 0;
};

// The table's records in stored order; null when it is malformed (no end marker, a count past its end).
std::optional<std::vector<TableEntry>> ParseResourceTable(std::span<const std::uint8_t> table)
{
    std::vector<TableEntry> entries;
    std::size_t at = 2;
    while (at + 2 <= table.size()) {
        const std::uint16_t type = U16(table, at);
        if (type == 0)
            return entries;
        if (table.size() - at < TypeInfoBytes)
            return std::nullopt;
        const std::uint16_t count = U16(table, at + 2);
        at += TypeInfoBytes;
        if (std::uint64_t{count} * NameInfoBytes > table.size() - at)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i, at += NameInfoBytes)
            entries.push_back(TableEntry{type, NameInfo{U16(table, at), U16(table, at + 2), U16(table, at + 6)}});
    }
    return std::nullopt; // no end marker inside the table
}

} // namespace

std::unique_ptr<ProgramResources> OpenNewExecutableResources(const ByteSource& source, std::uint64_t headerOffset)
{
    std::array<std::uint8_t, NeHeaderBytes> header{};
    if (!source.Read(headerOffset, header))
        return nullptr;
    // The resource table runs from its own offset to the resident-name table that follows it.
    const std::uint16_t tableStart = U16(header, 0x24);
    const std::uint16_t tableEnd = U16(header, 0x26);
    if (tableStart == 0 || tableEnd <= tableStart)
        return nullptr;
    std::vector<std::uint8_t> table(tableEnd - tableStart);
    if (!source.Read(headerOffset + tableStart, table))
        return nullptr;
    const std::uint16_t shift = U16(table, 0);
    if (table.size() < 2 || shift > limits::MaxAlignmentShift)
        return nullptr;
    std::optional<std::vector<TableEntry>> entries = ParseResourceTable(table);
    if (!entries)
        return nullptr;
    return std::make_unique<NeResources>(std::move(table), shift, std::move(*entries), source.Size());
}

} // namespace iconread::detail
