#pragma once
// Where an ELF program's own bytes end in a file, for formats that append data to a program (an AppImage's file
// system image follows its runtime). Read from untrusted bytes: only the ELF header and its section (or program)
// header table are read.

#include "iconformat/limits.h"
#include "iconread/byte_source.h"

#include <cstdint>
#include <optional>
#include <span>

namespace iconread {

// Bytes that say whether a file is an AppImage of type 2: the ELF magic and "AI", 2 in the header's padding.
inline constexpr std::size_t AppImageSniffBytes = 11;

bool IsAppImageType2Header(std::span<const std::uint8_t> head);

// The end of the ELF image: the larger of the section header table's end and the end of the last section holding
// bytes in the file; for a file without sections, the larger of the program header table's end and the end of
// the last segment. 32 and 64 bits, either byte order. Null when the header is not ELF, a table does not fit in
// the source or holds more than limits::MaxElfHeaders entries, or an end lies past the source.
std::optional<std::uint64_t> ElfImageEnd(const ByteSource& source);

} // namespace iconread
