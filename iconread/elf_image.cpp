#include "iconread/elf_image.h"

#include <algorithm>
#include <array>
#include <vector>

namespace iconread {
namespace {

constexpr std::size_t IdentBytes = 16;
constexpr std::uint8_t Elf32 = 1;
constexpr std::uint8_t Elf64 = 2;
constexpr std::uint8_t LittleEndian = 1;
constexpr std::uint8_t BigEndian = 2;
constexpr std::uint32_t SectionWithoutBytes = 8; // SHT_NOBITS: .bss takes no room in the file

// Fields of one ELF file, whatever its width and byte order.
class ElfFields
{
public:
    ElfFields(bool Wide, bool Big) : m_wide(Wide), m_big(Big) {}
    bool wide() const { return m_wide; }

    std::uint64_t unsignedAt(std::span<const std::uint8_t> Bytes, std::size_t Offset, std::size_t Width) const
    {
        if (Offset > Bytes.size() || Bytes.size() - Offset < Width)
            return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < Width; ++i) {
            const std::size_t at = m_big ? Offset + i : Offset + Width - 1 - i;
            value = value << 8 | Bytes[at];
        }
        return value;
    }
    // An address or offset: 4 bytes wide in ELF32, 8 in ELF64.
    std::uint64_t word(std::span<const std::uint8_t> Bytes, std::size_t Offset) const
    {
        return unsignedAt(Bytes, Offset, m_wide ? 8 : 4);
    }

private:
    bool m_wide;
    bool m_big;
};

struct Table
{
    std::uint64_t Offset = 0;
    std::uint64_t EntrySize = 0;
    std::uint64_t Count = 0;
    std::uint64_t end() const { return Offset + EntrySize * Count; }
};

// The entries of a header table, read in one piece; null when it does not fit or is too long.
std::optional<std::vector<std::uint8_t>> ReadTable(const ByteSource& Source, const Table& Entries,
                                                   std::uint64_t MinimumEntrySize)
{
    if (Entries.Count > MaxElfHeaders || Entries.EntrySize < MinimumEntrySize || Entries.EntrySize > 256 ||
        Entries.Offset > Source.Size() || Entries.EntrySize * Entries.Count > Source.Size() - Entries.Offset)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Entries.EntrySize * Entries.Count));
    if (!Source.Read(Entries.Offset, bytes))
        return std::nullopt;
    return bytes;
}

// The larger of the table's end and the end of every piece it describes (offset and size at the given fields).
std::optional<std::uint64_t> EndOfPieces(const ByteSource& Source, const ElfFields& Elf, const Table& Entries,
                                         std::uint64_t MinimumEntrySize, std::size_t OffsetField,
                                         std::size_t SizeField, bool SkipEmptySections)
{
    const std::optional<std::vector<std::uint8_t>> table = ReadTable(Source, Entries, MinimumEntrySize);
    if (!table)
        return std::nullopt;
    std::uint64_t end = Entries.end();
    for (std::uint64_t i = 0; i < Entries.Count; ++i) {
        const std::span<const std::uint8_t> entry =
            std::span<const std::uint8_t>(*table).subspan(static_cast<std::size_t>(i * Entries.EntrySize),
                                                          static_cast<std::size_t>(Entries.EntrySize));
        if (SkipEmptySections && Elf.unsignedAt(entry, 4, 4) == SectionWithoutBytes)
            continue;
        const std::uint64_t offset = Elf.word(entry, OffsetField);
        const std::uint64_t size = Elf.word(entry, SizeField);
        if (offset > Source.Size() || size > Source.Size() - offset)
            return std::nullopt;
        end = std::max(end, offset + size);
    }
    return end;
}

} // namespace

bool IsAppImageType2Header(std::span<const std::uint8_t> Head)
{
    return Head.size() >= AppImageSniffBytes && Head[0] == 0x7F && Head[1] == 'E' && Head[2] == 'L' &&
           Head[3] == 'F' && Head[8] == 'A' && Head[9] == 'I' && Head[10] == 2;
}

std::optional<std::uint64_t> ElfImageEnd(const ByteSource& Source)
{
    std::array<std::uint8_t, 64> header = {};
    if (Source.Size() < 52 || !Source.Read(0, std::span(header).first(std::min<std::uint64_t>(64, Source.Size()))))
        return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return std::nullopt;
    if ((header[4] != Elf32 && header[4] != Elf64) || (header[5] != LittleEndian && header[5] != BigEndian))
        return std::nullopt;
    const ElfFields elf(header[4] == Elf64, header[5] == BigEndian);
    const std::size_t headerSize = elf.wide() ? 64 : 52;
    if (Source.Size() < headerSize)
        return std::nullopt;
    // e_phoff, e_shoff; then e_phentsize, e_phnum, e_shentsize, e_shnum after e_flags and e_ehsize.
    const std::size_t tables = elf.wide() ? 32 : 28;
    const std::size_t word = elf.wide() ? 8 : 4;
    const std::size_t counts = tables + 2 * word + 6;
    const Table programs{elf.word(header, tables), elf.unsignedAt(header, counts, 2), elf.unsignedAt(header, counts + 2, 2)};
    const Table sections{elf.word(header, tables + word), elf.unsignedAt(header, counts + 4, 2),
                         elf.unsignedAt(header, counts + 6, 2)};
    std::optional<std::uint64_t> end;
    if (sections.Count > 0) // sh_type at 4; sh_offset and sh_size after sh_flags and sh_addr
        end = EndOfPieces(Source, elf, sections, elf.wide() ? 64 : 40, elf.wide() ? 24 : 16, elf.wide() ? 32 : 20,
                          true);
    else if (programs.Count > 0) // p_offset at 8 (ELF64) or 4; p_filesz at 32 or 16
        end = EndOfPieces(Source, elf, programs, elf.wide() ? 56 : 32, elf.wide() ? 8 : 4, elf.wide() ? 32 : 16,
                          false);
    if (!end)
        return std::nullopt;
    return std::max<std::uint64_t>(*end, headerSize);
}

} // namespace iconread
