#include "app/command_line.h"
#include "app/extract_mode.h"
#include "app/icons_mode.h"
#include "app/list_mode.h"
#include "app/thumbnail_mode.h"
#include "app/window_mode.h"

#include <array>

namespace app {

// One line per mode; the window comes first, as the top-level --help lists it.
std::span<const Mode* const> Modes()
{
    static const std::array<const Mode*, 5> modes = {&WindowMode(), &ExtractMode(), &ListMode(), &IconsMode(),
                                                        &ThumbnailMode()};
    return modes;
}

} // namespace app
