#pragma once
// The resources of a Windows program as the icon readers need them: the names of one type's resources in the
// desktop's order, a resource's languages and bytes, and a frame found by its ID. PE (PE32, PE32+) and NE files
// each implement it over their own resource table; every read is checked against the source and bounded.

#include "iconformat/limits.h"
#include "iconread/byte_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iconread::detail {

inline constexpr std::uint16_t RtCursor = 1;
inline constexpr std::uint16_t RtIcon = 3;
inline constexpr std::uint16_t RtGroupCursor = 12;
inline constexpr std::uint16_t RtGroupIcon = 14;

// Where a resource's bytes lie in the file.
struct ResourceBytes
{
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
};

// A resource of the type asked for: its name (an integer ID, or a string) and the reader's own handle to it.
struct ResourceRef
{
    std::optional<std::uint16_t> Id; // set for an integer ID
    std::string Name;                // UTF-8, for a named resource
    std::uint64_t Handle = 0;        // for the reader that listed it
};

class ProgramResources
{
  public:
    virtual ~ProgramResources() = default;
    // The resources of a type in the desktop's order: named ones first, sorted by name, then IDs ascending. At most
    // `max` of them (the first in that order).
    virtual std::vector<ResourceRef> List(std::uint16_t type, std::size_t max) const = 0;
    // The languages a listed resource is stored in, in stored order (ascending in a valid file); empty for NE
    // files, which have none. The first is the one Bytes() reads.
    virtual std::vector<std::uint16_t> Languages(const ResourceRef& resource) const = 0;
    // The bytes of a listed resource in its first language; null when they do not lie in the file.
    virtual std::optional<ResourceBytes> Bytes(const ResourceRef& resource) const = 0;
    // The resource of a type with an integer ID (a frame an icon or cursor group names), first language.
    virtual std::optional<ResourceBytes> FindById(std::uint16_t type, std::uint16_t id) const = 0;
};

// The resources of a PE or NE program behind its MZ stub; null when the bytes are neither or have no resources.
std::unique_ptr<ProgramResources> OpenProgramResources(const ByteSource& source);

std::unique_ptr<ProgramResources> OpenPortableExecutableResources(const ByteSource& source,
                                                                  std::uint64_t headerOffset);
std::unique_ptr<ProgramResources> OpenNewExecutableResources(const ByteSource& source, std::uint64_t headerOffset);

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);

// Sorts resources into the desktop's order (named first by name, then by ID), keeping stored order among equals.
void SortInDesktopOrder(std::vector<ResourceRef>& resources);

} // namespace iconread::detail
