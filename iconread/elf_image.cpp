/*
 * Works out where the data described by an ELF file's own headers ends, which in a type 2 AppImage
 * is where the appended filesystem image begins. ElfImageEnd reads the file header, sets up an
 * ElfFields for its width and byte order, and picks the section table or, when there are no
 * sections, the program table. EndOfPieces loads that table through ReadTable and takes the
 * furthest end among the table and its pieces. A table or piece that does not fit in the file
 * makes the whole result null.
 */
#include "iconread/elf_image.h"

#include "iconformat/limits.h"

#include <algorithm>
#include <array>
#include <vector>

namespace iconread {
namespace {

// The values of header byte 4 (class) and, for the two byte orders, of header byte 5.
constexpr std::uint8_t Elf32 = 1;
constexpr std::uint8_t Elf64 = 2;
constexpr std::uint8_t LittleEndian = 1;
constexpr std::uint8_t BigEndian = 2;
constexpr std::uint32_t SectionWithoutBytes = 8; // SHT_NOBITS: .bss takes no room in the file

// Fields of one ELF file, whatever its width and byte order.
class ElfFields
{
public:
    ElfFields(bool wide, bool big) : m_wide(wide), m_big(big) {}
    bool wide() const { return m_wide; }

    // Shifts in the most significant byte first: little-endian bytes 34 12 are taken as 12, then
    // 34, giving 0x1234. A field that does not fit yields 0, the same as a stored zero, so callers
    // make sure of the length beforehand. The width may be at most 8.
    std::uint64_t unsignedAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) const
    {
        if (offset > bytes.size() || bytes.size() - offset < width)
            return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t at = m_big ? offset + i : offset + width - 1 - i;
            value = value << 8 | bytes[at];
        }
        return value;
    }
    // An address or offset: 4 bytes wide in ELF32, 8 in ELF64.
    std::uint64_t word(std::span<const std::uint8_t> bytes, std::size_t offset) const
    {
        return unsignedAt(bytes, offset, m_wide ? 8 : 4);
    }

private:
    bool m_wide;
    bool m_big;
};

// Holds the values as the file states them. Offset can be any 64-bit number, so end() may wrap
// until ReadTable has accepted the table.
struct Table
{
    std::uint64_t Offset = 0;
    std::uint64_t EntrySize = 0;
    std::uint64_t Count = 0;
    std::uint64_t end() const { return Offset + EntrySize * Count; }
};

// The entries of a header table, read in one piece; null when it does not fit or is too long.
std::optional<std::vector<std::uint8_t>> ReadTable(const ByteSource& source, const Table& entries,
                                                   std::uint64_t minimumEntrySize)
{
    // EntrySize and Count come from 16-bit fields, so their product cannot overflow. The two upper
    // limits bound the allocation below, and Offset is tested before it is subtracted. Entries
    // longer than the minimum are accepted and stepped over by their stated size.
    if (entries.Count > limits::MaxElfHeaders || entries.EntrySize < minimumEntrySize || entries.EntrySize > 256 ||
        entries.Offset > source.Size() || entries.EntrySize * entries.Count > source.Size() - entries.Offset)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entries.EntrySize * entries.Count));
    if (!source.Read(entries.Offset, bytes))
        return std::nullopt;
    return bytes;
}

// The larger of the table's end and the end of every piece it describes (offset and size at the given fields).
std::optional<std::uint64_t> EndOfPieces(const ByteSource& source, const ElfFields& elf, const Table& entries,
                                         std::uint64_t minimumEntrySize, std::size_t offsetField,
                                         std::size_t sizeField, bool skipEmptySections)
{
    const std::optional<std::vector<std::uint8_t>> table = ReadTable(source, entries, minimumEntrySize);
    if (!table)
        return std::nullopt;
    // The table counts too, as it often lies after the pieces it describes: pieces ending at 150
    // and 420 with three 64-byte entries at 500 give 692.
    std::uint64_t end = entries.end();
    for (std::uint64_t i = 0; i < entries.Count; ++i) {
        const std::span<const std::uint8_t> entry =
            std::span<const std::uint8_t>(*table).subspan(static_cast<std::size_t>(i * entries.EntrySize),
                                                          static_cast<std::size_t>(entries.EntrySize));
        // Such a section still states a size, which would push the end too far or fail the bounds
        // test. The check is for sections alone, because a program header keeps other fields at
        // offset 4.
        if (skipEmptySections && elf.unsignedAt(entry, 4, 4) == SectionWithoutBytes)
            continue;
        const std::uint64_t offset = elf.word(entry, offsetField);
        const std::uint64_t size = elf.word(entry, sizeField);
        if (offset > source.Size() || size > source.Size() - offset)
            return std::nullopt;
        end = std::max(end, offset + size);
    }
    return end;
}

} // namespace

// The length test comes first so that the indexing stays inside `head`. Class and byte order are
// not looked at here; ElfImageEnd checks those.
bool IsAppImageType2Header(std::span<const std::uint8_t> head)
{
    return head.size() >= AppImageSniffBytes && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
           head[3] == 'F' && head[8] == 'A' && head[9] == 'I' && head[10] == 2;
}

std::optional<std::uint64_t> ElfImageEnd(const ByteSource& source)
{
    // An ELF32 header takes 52 bytes and an ELF64 one 64. A file between the two sizes is read as
    // far as it goes, and is refused further down if it claims to be ELF64.
    std::array<std::uint8_t, 64> header = {};
    if (source.Size() < 52 || !source.Read(0, std::span(header).first(std::min<std::uint64_t>(64, source.Size()))))
        return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return std::nullopt;
    if ((header[4] != Elf32 && header[4] != Elf64) || (header[5] != LittleEndian && header[5] != BigEndian))
        return std::nullopt;
    const ElfFields elf(header[4] == Elf64, header[5] == BigEndian);
    const std::size_t headerSize = elf.wide() ? 64 : 52;
    if (source.Size() < headerSize)
        return std::nullopt;
    // e_phoff, e_shoff; then e_phentsize, e_phnum, e_shentsize, e_shnum after e_flags and e_ehsize.
    const std::size_t tables = elf.wide() ? 32 : 28;
    const std::size_t word = elf.wide() ? 8 : 4;
    // In ELF64 this is 32 + 16 + 6 = 54, in ELF32 28 + 8 + 6 = 42. The four 2-byte fields follow
    // one another from there.
    const std::size_t counts = tables + 2 * word + 6;
    const Table programs{elf.word(header, tables), elf.unsignedAt(header, counts, 2), elf.unsignedAt(header, counts + 2, 2)};
    const Table sections{elf.word(header, tables + word), elf.unsignedAt(header, counts + 4, 2),
                         elf.unsignedAt(header, counts + 6, 2)};
    std::optional<std::uint64_t> end;
    // Sections come first because they also cover bytes that no segment loads, such as symbol
    // tables. A section table that fails is not replaced by the program table.
    if (sections.Count > 0) // sh_type at 4; sh_offset and sh_size after sh_flags and sh_addr
        end = EndOfPieces(source, elf, sections, elf.wide() ? 64 : 40, elf.wide() ? 24 : 16, elf.wide() ? 32 : 20,
                          true);
    else if (programs.Count > 0) // p_offset at 8 (ELF64) or 4; p_filesz at 32 or 16
        end = EndOfPieces(source, elf, programs, elf.wide() ? 56 : 32, elf.wide() ? 8 : 4, elf.wide() ? 32 : 16,
                          false);
    if (!end)
        return std::nullopt;
    // The header itself belongs to the image: an ELF32 table at offset 0 with one 40-byte entry
    // could end at 40, and the result is then 52.
    return std::max<std::uint64_t>(*end, headerSize);
}

} // namespace iconread
