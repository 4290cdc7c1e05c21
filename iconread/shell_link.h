#pragma once
// Windows shortcuts (.lnk, the shell-link format): the fields that say where the shortcut's icon is, read from
// untrusted bytes.
//
// Only the fixed header, the link information, the string data and the extra-data blocks are looked at; the
// target's item-ID list is skipped by its size. Every count and offset is checked against the bytes read; a
// shortcut larger than limits::MaxShellLinkBytes is refused whole (real ones are a few KiB).

#include "iconformat/limits.h"
#include "iconread/byte_source.h"

#include <cstdint>
#include <optional>
#include <string>

namespace iconread {

// Bytes that say whether a file is a shortcut: the header size (76) and the shell-link class ID.
inline constexpr std::size_t ShellLinkSniffBytes = 20;

bool IsShellLinkHeader(std::span<const std::uint8_t> head);

// The shortcut's paths as stored, Windows paths in UTF-16 (ANSI strings taken as Windows-1252's Latin-1 part).
// Empty where the shortcut has none.
struct ShellLink
{
    std::u16string IconLocation;            // the icon's file (string data), may hold %VARIABLES%
    std::u16string IconEnvironmentLocation; // the icon's file with %VARIABLES% unexpanded (its own extra block)
    std::int32_t IconIndex = 0;             // >= 0: the n-th icon group; < 0: the group whose resource ID is -n
    std::u16string LocalTarget;             // the target: local base path plus common path suffix (link info)
    std::u16string EnvironmentTarget;       // the target with %VARIABLES% unexpanded (its own extra block)
    std::u16string RelativeTarget;          // the target relative to the shortcut's folder
    std::u16string WorkingDirectory;
};

// Null when the bytes are not a shortcut, or its header, link information or string data do not fit. An extra-data
// block that does not fit ends the list (the fields before it are kept).
std::optional<ShellLink> ReadShellLink(const ByteSource& source);

} // namespace iconread
