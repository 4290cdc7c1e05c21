#pragma once
// The icon group of a Windows program (GRPICONDIR, then one 14-byte GRPICONDIRENTRY per frame naming the RT_ICON
// resource that holds it), turned into a checked frame directory, and the icon file's entries with their cursor
// hot spots. Shared by the readers of the first group and of all groups.

#include "iconread/byte_source.h"
#include "iconread/icon_frames.h"
#include "iconread/program_resources.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace iconread::detail {

// The resource of the given ID that holds a frame, null when the program has none.
using IconFinder = std::function<std::optional<ResourceBytes>(std::uint16_t id)>;

// The frames of the group stored at `group`, each found through `findIcon` and checked against its own header and
// the group's entry. Null when the group is malformed, declares more entries than its bytes hold, or no frame
// survives.
std::optional<IconDirectory> ReadIconGroup(const ByteSource& source, const ResourceBytes& group,
                                           const IconFinder& findIcon);

struct HotSpot
{
    std::uint16_t X = 0;
    std::uint16_t Y = 0;
};

// ReadIconFileDirectory, also giving each frame's cursor hot spot (an icon file's planes and bit count fields) in
// `hotSpots` when it is not null, one per frame.
std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource& source, std::vector<HotSpot>* hotSpots);

} // namespace iconread::detail
