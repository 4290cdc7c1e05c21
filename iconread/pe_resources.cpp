// The first icon group of a PE32 or PE32+ program: COFF header, optional header, the resource data directory,
// the section table to turn addresses into file offsets, then the three-level resource tree (type, name,
// language).
//
// The tree is walked to a fixed depth and only along the entries needed (the first group, the icons it names), so
// an entry that points back up the tree costs one more bounded read, never a loop. Every address is mapped
// through a section and checked against that section's bytes in the file before anything is read.
#include "iconread/icon_group.h"

#include "iconread/little_endian.h"

#include <algorithm>
#include <array>

namespace iconread::detail {
namespace {

constexpr std::size_t CoffHeaderBytes = 20;
constexpr std::size_t SectionHeaderBytes = 40;
constexpr std::uint16_t Pe32Magic = 0x10b;
constexpr std::uint16_t Pe32PlusMagic = 0x20b;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
// Windows itself stops at 96 sections; a few more are allowed for odd linkers.
constexpr std::size_t MaxSections = 256;
// Optional headers are 224 (PE32) or 240 (PE32+) bytes; anything much longer is not one.
constexpr std::size_t MaxOptionalHeaderBytes = 4096;

constexpr std::size_t ResourceDirectoryBytes = 16;
constexpr std::size_t ResourceEntryBytes = 8;
constexpr std::size_t ResourceDataEntryBytes = 16;
constexpr std::uint32_t HighBit = 0x80000000U;

struct Section
{
    std::uint32_t VirtualAddress = 0;
    std::uint32_t Extent = 0; // bytes of the section that the file holds and the image maps
    std::uint32_t FileOffset = 0;
};

struct ResourceEntry
{
    std::uint32_t Name = 0;   // an ID, or with HighBit an offset to a name string
    std::uint32_t Target = 0; // with HighBit a subdirectory, else a data entry; an offset in the resource tree

    bool Named() const { return (Name & HighBit) != 0; }
    bool ToDirectory() const { return (Target & HighBit) != 0; }
    std::uint32_t TargetOffset() const { return Target & ~HighBit; }
};

class ProgramImage
{
  public:
    static std::optional<ProgramImage> Read(const ByteSource& Source, std::uint64_t HeaderOffset);

    std::optional<IconDirectory> FirstIconGroup() const;

  private:
    explicit ProgramImage(const ByteSource& Source) : m_source(Source) {}

    // The file offset of Length bytes at the address, when one section holds them all.
    std::optional<std::uint64_t> FileOffset(std::uint32_t Address, std::uint64_t Length) const;
    // Likewise for Length bytes at an offset in the resource tree.
    std::optional<std::uint64_t> TreeFileOffset(std::uint64_t OffsetInTree, std::uint64_t Length) const;
    // Up to MaxEntries entries of the resource directory at Offset in the tree, in stored order (named ones first,
    // as the format puts them).
    std::optional<std::vector<ResourceEntry>> Directory(std::uint32_t Offset, std::size_t MaxEntries) const;
    // Follows an entry two levels down (name, then its first language) to the resource's bytes.
    std::optional<ResourceBytes> FirstLanguage(const ResourceEntry& NameEntry) const;
    std::optional<ResourceBytes> DataEntry(std::uint32_t Offset) const;

    const ByteSource& m_source;
    std::vector<Section> m_sections;
    std::uint32_t m_resourceAddress = 0;
};

std::optional<ProgramImage> ProgramImage::Read(const ByteSource& Source, std::uint64_t HeaderOffset)
{
    std::array<std::uint8_t, CoffHeaderBytes> coff{};
    if (!Source.Read(HeaderOffset + 4, coff))
        return std::nullopt;
    const std::size_t sectionCount = std::min<std::size_t>(U16(coff, 2), MaxSections);
    const std::uint16_t optionalBytes = U16(coff, 16);
    if (optionalBytes > MaxOptionalHeaderBytes)
        return std::nullopt;
    const std::uint64_t optionalOffset = HeaderOffset + 4 + CoffHeaderBytes;
    std::vector<std::uint8_t> optional(optionalBytes);
    if (!Source.Read(optionalOffset, optional))
        return std::nullopt;

    std::size_t directoriesAt = 0;
    std::size_t directoryCountAt = 0;
    switch (U16(optional, 0)) {
    case Pe32Magic:
        directoryCountAt = 92;
        directoriesAt = 96;
        break;
    case Pe32PlusMagic:
        directoryCountAt = 108;
        directoriesAt = 112;
        break;
    default:
        return std::nullopt;
    }
    const std::size_t resourceAt = directoriesAt + 8 * ResourceDirectoryIndex;
    if (U32(optional, directoryCountAt) <= ResourceDirectoryIndex || resourceAt + 8 > optional.size())
        return std::nullopt;

    ProgramImage image(Source);
    image.m_resourceAddress = U32(optional, resourceAt);
    if (image.m_resourceAddress == 0 || U32(optional, resourceAt + 4) == 0)
        return std::nullopt; // no resources at all

    std::vector<std::uint8_t> table(sectionCount * SectionHeaderBytes);
    if (!Source.Read(optionalOffset + optionalBytes, table))
        return std::nullopt;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::span<const std::uint8_t> header(table.data() + i * SectionHeaderBytes, SectionHeaderBytes);
        const std::uint32_t virtualSize = U32(header, 8);
        const std::uint32_t rawSize = U32(header, 16);
        // Past its virtual size a section is not mapped; past its raw size the file does not hold it.
        const std::uint32_t extent = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        image.m_sections.push_back(Section{U32(header, 12), extent, U32(header, 20)});
    }
    return image;
}

std::optional<std::uint64_t> ProgramImage::FileOffset(std::uint32_t Address, std::uint64_t Length) const
{
    for (const Section& section : m_sections) {
        if (Address < section.VirtualAddress)
            continue;
        const std::uint64_t into = Address - section.VirtualAddress;
        if (into < section.Extent && Length <= section.Extent - into) {
            const std::uint64_t offset = section.FileOffset + into;
            if (offset <= m_source.Size() && Length <= m_source.Size() - offset)
                return offset;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ProgramImage::TreeFileOffset(std::uint64_t OffsetInTree, std::uint64_t Length) const
{
    const std::uint64_t address = std::uint64_t{m_resourceAddress} + OffsetInTree;
    if (address > UINT32_MAX)
        return std::nullopt;
    return FileOffset(static_cast<std::uint32_t>(address), Length);
}

std::optional<std::vector<ResourceEntry>> ProgramImage::Directory(std::uint32_t Offset, std::size_t MaxEntries) const
{
    const auto headerAt = TreeFileOffset(Offset, ResourceDirectoryBytes);
    std::array<std::uint8_t, ResourceDirectoryBytes> header{};
    if (!headerAt || !m_source.Read(*headerAt, header))
        return std::nullopt;
    const std::size_t count = std::min<std::size_t>(std::size_t{U16(header, 12)} + U16(header, 14), MaxEntries);
    // Checked against the section before anything is allocated for the entries.
    const auto entriesAt = TreeFileOffset(std::uint64_t{Offset} + ResourceDirectoryBytes, count * ResourceEntryBytes);
    if (!entriesAt)
        return std::nullopt;
    std::vector<std::uint8_t> raw(count * ResourceEntryBytes);
    if (!m_source.Read(*entriesAt, raw))
        return std::nullopt;
    std::vector<ResourceEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i)
        entries[i] = ResourceEntry{U32(raw, i * ResourceEntryBytes), U32(raw, i * ResourceEntryBytes + 4)};
    return entries;
}

std::optional<ResourceBytes> ProgramImage::DataEntry(std::uint32_t Offset) const
{
    const auto at = TreeFileOffset(Offset, ResourceDataEntryBytes);
    std::array<std::uint8_t, ResourceDataEntryBytes> entry{};
    if (!at || !m_source.Read(*at, entry))
        return std::nullopt;
    // The data entry holds an address of the image, not an offset in the tree.
    const std::uint32_t size = U32(entry, 4);
    const auto dataAt = FileOffset(U32(entry, 0), size);
    if (!dataAt || size == 0)
        return std::nullopt;
    return ResourceBytes{*dataAt, size};
}

std::optional<ResourceBytes> ProgramImage::FirstLanguage(const ResourceEntry& NameEntry) const
{
    if (!NameEntry.ToDirectory())
        return std::nullopt;
    const auto languages = Directory(NameEntry.TargetOffset(), 1);
    if (!languages || languages->empty() || languages->front().ToDirectory())
        return std::nullopt; // the third level holds data, never a fourth
    return DataEntry(languages->front().TargetOffset());
}

std::optional<IconDirectory> ProgramImage::FirstIconGroup() const
{
    // Both u16 counts together: the most a directory can declare.
    constexpr std::size_t AllEntries = 2 * 0xFFFF;
    const auto types = Directory(0, AllEntries);
    if (!types)
        return std::nullopt;
    const auto typeEntry = [&](std::uint16_t Type) {
        return std::find_if(types->begin(), types->end(),
                            [Type](const ResourceEntry& E) { return !E.Named() && E.Name == Type && E.ToDirectory(); });
    };
    const auto groupType = typeEntry(RtGroupIcon);
    const auto iconType = typeEntry(RtIcon);
    if (groupType == types->end() || iconType == types->end())
        return std::nullopt;

    // Icon index 0: the first group in stored order, which puts named entries first, each kind sorted.
    const auto groups = Directory(groupType->TargetOffset(), 1);
    if (!groups || groups->empty())
        return std::nullopt;
    const std::optional<ResourceBytes> group = FirstLanguage(groups->front());
    if (!group)
        return std::nullopt;

    // The icons by ID; the first stored of an ID wins should a file repeat one.
    const auto icons = Directory(iconType->TargetOffset(), AllEntries);
    if (!icons)
        return std::nullopt;
    std::vector<ResourceEntry> byId;
    std::copy_if(icons->begin(), icons->end(), std::back_inserter(byId),
                 [](const ResourceEntry& E) { return !E.Named() && E.Name <= 0xFFFF; });
    std::stable_sort(byId.begin(), byId.end(),
                     [](const ResourceEntry& A, const ResourceEntry& B) { return A.Name < B.Name; });
    const IconFinder findIcon = [&](std::uint16_t Id) -> std::optional<ResourceBytes> {
        const auto found = std::lower_bound(
            byId.begin(), byId.end(), Id, [](const ResourceEntry& E, std::uint32_t Wanted) { return E.Name < Wanted; });
        if (found == byId.end() || found->Name != Id)
            return std::nullopt;
        return FirstLanguage(*found);
    };
    return ReadIconGroup(m_source, *group, findIcon);
}

} // namespace

std::optional<IconDirectory> ReadPortableExecutableIcons(const ByteSource& Source, std::uint64_t HeaderOffset)
{
    const std::optional<ProgramImage> image = ProgramImage::Read(Source, HeaderOffset);
    if (!image)
        return std::nullopt;
    return image->FirstIconGroup();
}

} // namespace iconread::detail
