#pragma once
// The icon group of a Windows program (GRPICONDIR, then one 14-byte GRPICONDIRENTRY per frame naming the RT_ICON
// resource that holds it), turned into a checked frame directory. Shared by the PE and NE readers, which differ
// only in how they find a resource's bytes.

#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace iconread::detail {

inline constexpr std::uint16_t RtIcon = 3;
inline constexpr std::uint16_t RtGroupIcon = 14;

// Where a resource's bytes lie in the file.
struct ResourceBytes
{
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
};

// The RT_ICON resource of the given ID, null when the program has none.
using IconFinder = std::function<std::optional<ResourceBytes>(std::uint16_t Id)>;

// The frames of the group stored at Group, each found through FindIcon and checked against its own header. Null
// when the group is malformed, declares more entries than its bytes hold, or no frame survives.
std::optional<IconDirectory> ReadIconGroup(const ByteSource& Source, const ResourceBytes& Group,
                                           const IconFinder& FindIcon);

// The readers of each executable format; null when the bytes are not one or have no icon group.
std::optional<IconDirectory> ReadPortableExecutableIcons(const ByteSource& Source, std::uint64_t HeaderOffset);
std::optional<IconDirectory> ReadNewExecutableIcons(const ByteSource& Source, std::uint64_t HeaderOffset);

} // namespace iconread::detail
