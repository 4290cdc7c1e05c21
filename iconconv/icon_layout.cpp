#include "iconconv/icon_layout.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace iconconv {
std::array<std::uint8_t, IconHeaderSize> SerializeIconHeader(const IconHeaderRecord& header)
{
    std::array<std::uint8_t, IconHeaderSize> bytes{};
    const auto directory = iconformat::SerializeIconDir(header.Directory);
    const auto entry = iconformat::SerializeIconDirEntry(header.Entry);
    std::copy(directory.begin(), directory.end(), bytes.begin());
    std::copy(entry.begin(), entry.end(), bytes.begin() + IconDirSize);
    return bytes;
}

std::array<std::uint8_t, PaletteSize> SerializePalette(std::span<const RGBQUAD, 256> palette)
{
    // An entry in memory is already its four bytes in the file (iconformat/dib.h), so the table is copied whole.
    static_assert(std::is_trivially_copyable_v<RGBQUAD> && PaletteSize == 256 * sizeof(RGBQUAD));
    std::array<std::uint8_t, PaletteSize> bytes;
    std::memcpy(bytes.data(), palette.data(), PaletteSize);
    return bytes;
}

} // namespace iconconv
