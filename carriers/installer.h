#pragma once
// The icon of a Windows Installer package (.msi): the product's icon, the Icon table's entry that the Property
// table's ARPPRODUCTICON names, read with libmsi (and GLib, libgsf below it) in a child process (isolated_call.h).
// The entry holds an icon file or a program, for the icon readers.

#include "confine/isolated_call.h"

#include "iconread/byte_source.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace carriers {

using confine::NamedBytes;

// A compound file (OLE2), the container of every Windows Installer database.
inline constexpr std::array<std::uint8_t, 8> CompoundFileSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
bool IsCompoundFile(const iconread::ByteSource& source);

// The product icon's name and bytes (at most limits::MaxPictureFileBytes) of the package at `path`, whose bytes are
// `source`; null when it does not start as a compound file, `path` is no regular file or not a Windows Installer
// database, it names no product icon, the icon is too large, libmsi's child failed or the carriers' module is
// missing (carrier_module.h).
std::optional<NamedBytes> InstallerIcon(const iconread::ByteSource& source, const std::filesystem::path& path);

// The same of the package open at `descriptor`, read in a child process that may read that file only (the work is
// the carriers' module's ReadProductIcon, module/readers.h).
std::optional<NamedBytes> ReadProductIconIsolated(int descriptor);

} // namespace carriers
