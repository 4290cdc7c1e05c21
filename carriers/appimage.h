#pragma once
// The icon of an AppImage (type 2): its .DirIcon, else the icon its top-level .desktop file names, read from the
// SquashFS image that follows the ELF runtime (libsquashfs). The AppImage is never run or mounted; only the
// superblock, the directory and inode blocks on the way and the one picture are read.

#include "confine/isolated_call.h"

#include "iconread/byte_source.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace carriers {

using confine::NamedBytes;

// The icon name a launcher's whole text gives (its [Desktop Entry]'s Icon=); null when it gives none. The key-file
// parser of the layer above (fileicon/key_file.h) is handed in, so that launchers are read by one parser.
using LauncherIconReader = std::function<std::optional<std::string>(std::string_view text)>;

// The icon's path inside the image and its bytes (at most limits::MaxPictureFileBytes), read in a child process (the
// work is the carriers' module's SquashfsImageIcon, module/readers.h); null when `source` is not an AppImage of type
// 2, its image cannot be read, it has no icon, the child failed or the module is missing (carrier_module.h).
std::optional<NamedBytes> AppImageIcon(const iconread::ByteSource& source, const LauncherIconReader& launcherIcon);

} // namespace carriers
