#include "iconconv/icon_layout.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace iconconv {
std::array<std::uint8_t, IconHeaderSize> SerializeIconHeader(const IconHeaderRecord& Header)
{
    std::array<std::uint8_t, IconHeaderSize> Bytes{};
    const auto Directory = iconformat::SerializeIconDir(Header.Directory);
    const auto Entry = iconformat::SerializeIconDirEntry(Header.Entry);
    std::copy(Directory.begin(), Directory.end(), Bytes.begin());
    std::copy(Entry.begin(), Entry.end(), Bytes.begin() + IconDirSize);
    return Bytes;
}

std::array<std::uint8_t, PaletteSize> SerializePalette(std::span<const RGBQUAD, 256> Palette)
{
    // An entry in memory is already its four bytes in the file (iconformat/dib.h), so the table is copied whole.
    static_assert(std::is_trivially_copyable_v<RGBQUAD> && PaletteSize == 256 * sizeof(RGBQUAD));
    std::array<std::uint8_t, PaletteSize> Bytes;
    std::memcpy(Bytes.data(), Palette.data(), PaletteSize);
    return Bytes;
}

} // namespace iconconv
