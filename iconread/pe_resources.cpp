// The resources of a PE32 or PE32+ program: COFF header, optional header, the resource data directory, the
// section table to turn addresses into file offsets, then the three-level resource tree (type, name, language).
//
// The tree is walked to its fixed depth and only along the entries asked for, so an entry that points back up the
// tree costs one more bounded read, never a loop. Every address is mapped through a section and checked against
// that section's bytes in the file before anything is read.
#include "iconformat/limits.h"
#include "iconread/program_resources.h"

#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <map>

namespace iconread::detail {
namespace {

constexpr std::size_t CoffHeaderBytes = 20;
constexpr std::size_t SectionHeaderBytes = 40;
constexpr std::uint16_t Pe32Magic = 0x10b;
constexpr std::uint16_t Pe32PlusMagic = 0x20b;
constexpr std::uint32_t ResourceDirectoryIndex = 2;

constexpr std::size_t ResourceDirectoryBytes = 16;
constexpr std::size_t ResourceEntryBytes = 8;
constexpr std::size_t ResourceDataEntryBytes = 16;
constexpr std::uint32_t HighBit = 0x80000000U;
// Both u16 counts of a directory together: the most it can declare.
constexpr std::size_t AllEntries = 2 * 0xFFFF;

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

class ProgramImage final : public ProgramResources
{
  public:
    static std::unique_ptr<ProgramImage> Read(const ByteSource& source, std::uint64_t headerOffset);

    std::vector<ResourceRef> List(std::uint16_t type, std::size_t max) const override;
    std::vector<std::uint16_t> Languages(const ResourceRef& resource) const override;
    std::optional<ResourceBytes> Bytes(const ResourceRef& resource) const override;
    std::optional<ResourceBytes> FindById(std::uint16_t type, std::uint16_t id) const override;

    explicit ProgramImage(const ByteSource& source) : m_source(source) {}

  private:
    // The file offset of `length` bytes at the address, when one section holds them all.
    std::optional<std::uint64_t> FileOffset(std::uint32_t address, std::uint64_t length) const;
    // Likewise for `length` bytes at an offset in the resource tree.
    std::optional<std::uint64_t> TreeFileOffset(std::uint64_t offsetInTree, std::uint64_t length) const;
    // Up to `maxEntries` entries of the resource directory at `offset` in the tree, in stored order (named ones first,
    // as the format puts them).
    std::optional<std::vector<ResourceEntry>> Directory(std::uint32_t offset, std::size_t maxEntries) const;
    // The subdirectory of one type in the root, null when the program has none.
    std::optional<std::uint32_t> TypeDirectory(std::uint16_t type) const;
    // A named entry's name, as UTF-8.
    std::string EntryName(const ResourceEntry& entry) const;
    // Follows an entry two levels down (name, then its first language) to the resource's bytes.
    std::optional<ResourceBytes> FirstLanguage(std::uint32_t nameTarget) const;
    std::optional<ResourceBytes> DataEntry(std::uint32_t offset) const;

    const ByteSource& m_source;
    std::vector<Section> m_sections;
    std::uint32_t m_resourceAddress = 0;
    std::vector<ResourceEntry> m_types;
    // The numbered entries of each type FindById was asked about, sorted by ID; read once an object.
    mutable std::map<std::uint16_t, std::vector<ResourceEntry>> m_byId;
};

std::unique_ptr<ProgramImage> ProgramImage::Read(const ByteSource& source, std::uint64_t headerOffset)
{
    std::array<std::uint8_t, CoffHeaderBytes> coff{};
    if (!source.Read(headerOffset + 4, coff))
        return nullptr;
    const std::size_t sectionCount = std::min<std::size_t>(U16(coff, 2), limits::MaxSections);
    const std::uint16_t optionalBytes = U16(coff, 16);
    if (optionalBytes > limits::MaxOptionalHeaderBytes)
        return nullptr;
    const std::uint64_t optionalOffset = headerOffset + 4 + CoffHeaderBytes;
    std::vector<std::uint8_t> optional(optionalBytes);
    if (!source.Read(optionalOffset, optional))
        return nullptr;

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
        return nullptr;
    }
    const std::size_t resourceAt = directoriesAt + 8 * ResourceDirectoryIndex;
    if (U32(optional, directoryCountAt) <= ResourceDirectoryIndex || resourceAt + 8 > optional.size())
        return nullptr;

    auto image = std::make_unique<ProgramImage>(source);
    image->m_resourceAddress = U32(optional, resourceAt);
    if (image->m_resourceAddress == 0 || U32(optional, resourceAt + 4) == 0)
        return nullptr; // no resources at all

    std::vector<std::uint8_t> table(sectionCount * SectionHeaderBytes);
    if (!source.Read(optionalOffset + optionalBytes, table))
        return nullptr;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::span<const std::uint8_t> header(table.data() + i * SectionHeaderBytes, SectionHeaderBytes);
        const std::uint32_t virtualSize = U32(header, 8);
        const std::uint32_t rawSize = U32(header, 16);
        // Past its virtual size a section is not mapped; past its raw size the file does not hold it.
        const std::uint32_t extent = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        image->m_sections.push_back(Section{U32(header, 12), extent, U32(header, 20)});
    }
    std::optional<std::vector<ResourceEntry>> types = image->Directory(0, AllEntries);
    if (!types)
        return nullptr;
    image->m_types = std::move(*types);
    return image;
}

std::optional<std::uint64_t> ProgramImage::FileOffset(std::uint32_t address, std::uint64_t length) const
{
    for (const Section& section : m_sections) {
        if (address < section.VirtualAddress)
            continue;
        const std::uint64_t into = address - section.VirtualAddress;
        if (into < section.Extent && length <= section.Extent - into) {
            const std::uint64_t offset = section.FileOffset + into;
            if (offset <= m_source.Size() && length <= m_source.Size() - offset)
                return offset;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ProgramImage::TreeFileOffset(std::uint64_t offsetInTree, std::uint64_t length) const
{
    const std::uint64_t address = std::uint64_t{m_resourceAddress} + offsetInTree;
    if (address > UINT32_MAX)
        return std::nullopt;
    return FileOffset(static_cast<std::uint32_t>(address), length);
}

std::optional<std::vector<ResourceEntry>> ProgramImage::Directory(std::uint32_t offset, std::size_t maxEntries) const
{
    const auto headerAt = TreeFileOffset(offset, ResourceDirectoryBytes);
    std::array<std::uint8_t, ResourceDirectoryBytes> header{};
    if (!headerAt || !m_source.Read(*headerAt, header))
        return std::nullopt;
    const std::size_t count = std::min<std::size_t>(std::size_t{U16(header, 12)} + U16(header, 14), maxEntries);
    // Checked against the section before anything is allocated for the entries.
    const auto entriesAt = TreeFileOffset(std::uint64_t{offset} + ResourceDirectoryBytes, count * ResourceEntryBytes);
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

std::optional<ResourceBytes> ProgramImage::DataEntry(std::uint32_t offset) const
{
    const auto at = TreeFileOffset(offset, ResourceDataEntryBytes);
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

std::optional<ResourceBytes> ProgramImage::FirstLanguage(std::uint32_t nameTarget) const
{
    if ((nameTarget & HighBit) == 0)
        return std::nullopt;
    const auto languages = Directory(nameTarget & ~HighBit, 1);
    if (!languages || languages->empty() || languages->front().ToDirectory())
        return std::nullopt; // the third level holds data, never a fourth
    return DataEntry(languages->front().TargetOffset());
}

std::optional<std::uint32_t> ProgramImage::TypeDirectory(std::uint16_t type) const
{
    const auto found = std::find_if(m_types.begin(), m_types.end(), [type](const ResourceEntry& e) {
        return !e.Named() && e.Name == type && e.ToDirectory();
    });
    if (found == m_types.end())
        return std::nullopt;
    return found->TargetOffset();
}

std::string ProgramImage::EntryName(const ResourceEntry& entry) const
{
    // A length in UTF-16 units, then the units; no terminator.
    const std::uint32_t at = entry.Name & ~HighBit;
    std::array<std::uint8_t, 2> lengthBytes{};
    const auto lengthAt = TreeFileOffset(at, lengthBytes.size());
    if (!lengthAt || !m_source.Read(*lengthAt, lengthBytes))
        return {};
    const std::size_t length = std::min<std::size_t>(U16(lengthBytes, 0), limits::MaxResourceNameLength);
    std::vector<std::uint8_t> units(2 * length);
    const auto unitsAt = TreeFileOffset(std::uint64_t{at} + 2, units.size());
    if (!unitsAt || !m_source.Read(*unitsAt, units))
        return {};
    std::u16string text(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(U16(units, 2 * i));
    return Utf8FromUtf16(text);
}

std::vector<ResourceRef> ProgramImage::List(std::uint16_t type, std::size_t max) const
{
    const std::optional<std::uint32_t> typeDirectory = TypeDirectory(type);
    if (!typeDirectory)
        return {};
    // A valid file stores its entries in the desktop's order already: the first `max` stored are the first `max`.
    const auto entries = Directory(*typeDirectory, max);
    if (!entries)
        return {};
    std::vector<ResourceRef> listed;
    listed.reserve(entries->size());
    for (const ResourceEntry& entry : *entries) {
        if (!entry.ToDirectory())
            continue; // the second level names a language directory, never data
        ResourceRef resource;
        if (entry.Named())
            resource.Name = EntryName(entry);
        else if (entry.Name <= 0xFFFF)
            resource.Id = static_cast<std::uint16_t>(entry.Name);
        else
            continue;
        resource.Handle = entry.Target;
        listed.push_back(std::move(resource));
    }
    SortInDesktopOrder(listed);
    return listed;
}

std::vector<std::uint16_t> ProgramImage::Languages(const ResourceRef& resource) const
{
    std::vector<std::uint16_t> languages;
    const auto entries = Directory(static_cast<std::uint32_t>(resource.Handle) & ~HighBit, limits::MaxLanguages);
    if (!entries)
        return languages;
    for (const ResourceEntry& entry : *entries) {
        if (!entry.Named() && entry.Name <= 0xFFFF)
            languages.push_back(static_cast<std::uint16_t>(entry.Name));
    }
    return languages;
}

std::optional<ResourceBytes> ProgramImage::Bytes(const ResourceRef& resource) const
{
    return FirstLanguage(static_cast<std::uint32_t>(resource.Handle));
}

std::optional<ResourceBytes> ProgramImage::FindById(std::uint16_t type, std::uint16_t id) const
{
    auto cached = m_byId.find(type);
    if (cached == m_byId.end()) {
        std::vector<ResourceEntry> byId;
        if (const std::optional<std::uint32_t> typeDirectory = TypeDirectory(type)) {
            if (const auto entries = Directory(*typeDirectory, AllEntries))
                std::copy_if(entries->begin(), entries->end(), std::back_inserter(byId),
                             [](const ResourceEntry& e) { return !e.Named() && e.Name <= 0xFFFF; });
        }
        // The first stored of an ID wins should a file repeat one.
        std::stable_sort(byId.begin(), byId.end(),
                         [](const ResourceEntry& a, const ResourceEntry& b) { return a.Name < b.Name; });
        cached = m_byId.emplace(type, std::move(byId)).first;
    }
    const std::vector<ResourceEntry>& byId = cached->second;
    const auto found = std::lower_bound(byId.begin(), byId.end(), id,
                                        [](const ResourceEntry& e, std::uint32_t wanted) { return e.Name < wanted; });
    if (found == byId.end() || found->Name != id)
        return std::nullopt;
    return FirstLanguage(found->Target);
}

} // namespace

std::unique_ptr<ProgramResources> OpenPortableExecutableResources(const ByteSource& source,
                                                                  std::uint64_t headerOffset)
{
    return ProgramImage::Read(source, headerOffset);
}

} // namespace iconread::detail
