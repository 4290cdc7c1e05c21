#pragma once
// The work the libraries we do not own do on a hostile file, as the carriers' module runs it in the confined child
// (entries.cpp puts the C interface of carrier_module_abi.h over it). Linked into the module only, and straight into
// the executables that try this code itself: the fuzz target and the tests of the X cursor's packing.

#include "carriers/appimage.h"

#include "iconread/byte_source.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace carriers {

// The first image of each nominal size, as libXcursor reads them from `bytes`, packed for the pipe (each: nominal
// size, width and height, 4 bytes each in native order, then the pixels), at most limits::MaxXCursorPackedBytes;
// x_cursor.h's UnpackFirstImages reads them back.
std::vector<std::uint8_t> PackFirstImages(std::span<const std::uint8_t> bytes);

// The icon of the SquashFS image that starts at `imageOffset` of `source` (libsquashfs): its .DirIcon, else the
// picture its top-level .desktop file names (beside it, or in hicolor).
std::optional<NamedBytes> SquashfsImageIcon(const iconread::ByteSource& source, std::uint64_t imageOffset,
                                            const LauncherIconReader& launcherIcon);

// The product icon of the Windows Installer package at `path`, which libmsi opens by name. The caller makes sure that
// no other thread is inside libmsi.
std::optional<NamedBytes> ReadProductIcon(const std::string& path);

} // namespace carriers
