#include "iconconv/icon_layout.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace iconconv {
namespace {

// Appends little-endian values to a fixed-size buffer; going past its end is a programming error.
template <std::size_t Size>
class LittleEndianWriter
{
public:
    void U8(std::uint8_t Value) { Put(Value, 1); }
    void U16(std::uint16_t Value) { Put(Value, 2); }
    void U32(std::uint32_t Value) { Put(Value, 4); }
    void I32(std::int32_t Value) { Put(static_cast<std::uint32_t>(Value), 4); }

    const std::array<std::uint8_t, Size>& Finished() const
    {
        if (m_position != Size)
            throw std::logic_error("icon layout: record written with the wrong size");
        return m_bytes;
    }

private:
    void Put(std::uint32_t Value, std::size_t Count)
    {
        if (m_position + Count > Size)
            throw std::logic_error("icon layout: record overflows its size");
        for (std::size_t I = 0; I < Count; ++I)
            m_bytes[m_position++] = static_cast<std::uint8_t>((Value >> (8 * I)) & 0xFFU);
    }

    std::array<std::uint8_t, Size> m_bytes{};
    std::size_t m_position = 0;
};

} // namespace

std::array<std::uint8_t, IconHeaderSize> SerializeIconHeader(const IconHeaderRecord& Header)
{
    LittleEndianWriter<IconHeaderSize> Out;
    Out.U16(Header.Directory.idReserved);
    Out.U16(Header.Directory.idType);
    Out.U16(Header.Directory.idCount);
    Out.U8(Header.Entry.bWidth);
    Out.U8(Header.Entry.bHeight);
    Out.U8(Header.Entry.bColorCount);
    Out.U8(Header.Entry.bReserved);
    Out.U16(Header.Entry.wPlanes);
    Out.U16(Header.Entry.wBitCount);
    Out.U32(Header.Entry.dwBytesInRes);
    Out.U32(Header.Entry.dwImageOffset);
    return Out.Finished();
}

std::array<std::uint8_t, BitmapInfoHeaderSize> SerializeBitmapInfoHeader(const BITMAPINFOHEADER& Header)
{
    LittleEndianWriter<BitmapInfoHeaderSize> Out;
    Out.U32(Header.biSize);
    Out.I32(Header.biWidth);
    Out.I32(Header.biHeight);
    Out.U16(Header.biPlanes);
    Out.U16(Header.biBitCount);
    Out.U32(Header.biCompression);
    Out.U32(Header.biSizeImage);
    Out.I32(Header.biXPelsPerMeter);
    Out.I32(Header.biYPelsPerMeter);
    Out.U32(Header.biClrUsed);
    Out.U32(Header.biClrImportant);
    return Out.Finished();
}

std::array<std::uint8_t, PaletteSize> SerializePalette(std::span<const RGBQUAD, 256> Palette)
{
    // An entry in memory is already its four bytes in the file (blue, green, red, reserved), so the table is
    // copied whole.
    static_assert(sizeof(RGBQUAD) == 4 && offsetof(RGBQUAD, rgbBlue) == 0 && offsetof(RGBQUAD, rgbGreen) == 1 &&
                  offsetof(RGBQUAD, rgbRed) == 2 && offsetof(RGBQUAD, rgbReserved) == 3);
    static_assert(std::is_trivially_copyable_v<RGBQUAD> && PaletteSize == 256 * sizeof(RGBQUAD));
    std::array<std::uint8_t, PaletteSize> Bytes;
    std::memcpy(Bytes.data(), Palette.data(), PaletteSize);
    return Bytes;
}

} // namespace iconconv
