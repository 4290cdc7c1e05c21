#pragma once
// Numbers of the Windows file formats (little-endian) and of PNG (big-endian), read out of and written into byte
// buffers.
//
// A read whose field does not fit yields 0, so a caller that forgot a size check reads a harmless zero rather than
// past the buffer; callers still check sizes first, as a zero is not a meaningful value in these formats. A write
// that does not fit is a programming error of the layout and throws std::logic_error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace iconformat {

inline bool FieldFits(std::size_t BufferSize, std::size_t Offset, std::size_t Count)
{
    return Offset <= BufferSize && BufferSize - Offset >= Count;
}

inline std::uint8_t U8(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    return Offset < Bytes.size() ? Bytes[Offset] : 0;
}

inline std::uint16_t U16(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    if (!FieldFits(Bytes.size(), Offset, 2))
        return 0;
    return static_cast<std::uint16_t>(Bytes[Offset] | Bytes[Offset + 1] << 8);
}

inline std::uint32_t U32(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    if (!FieldFits(Bytes.size(), Offset, 4))
        return 0;
    return static_cast<std::uint32_t>(Bytes[Offset]) | static_cast<std::uint32_t>(Bytes[Offset + 1]) << 8 |
           static_cast<std::uint32_t>(Bytes[Offset + 2]) << 16 | static_cast<std::uint32_t>(Bytes[Offset + 3]) << 24;
}

inline std::int32_t I32(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    return static_cast<std::int32_t>(U32(Bytes, Offset));
}

inline std::uint32_t U32BigEndian(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    if (!FieldFits(Bytes.size(), Offset, 4))
        return 0;
    return static_cast<std::uint32_t>(Bytes[Offset]) << 24 | static_cast<std::uint32_t>(Bytes[Offset + 1]) << 16 |
           static_cast<std::uint32_t>(Bytes[Offset + 2]) << 8 | static_cast<std::uint32_t>(Bytes[Offset + 3]);
}

// Writes the low Count bytes of Value at Offset, least significant first.
inline void PutLittleEndian(std::span<std::uint8_t> Bytes, std::size_t Offset, std::uint32_t Value, std::size_t Count)
{
    if (!FieldFits(Bytes.size(), Offset, Count))
        throw std::logic_error("file layout: a field lies outside its record");
    for (std::size_t I = 0; I < Count; ++I)
        Bytes[Offset + I] = static_cast<std::uint8_t>((Value >> (8 * I)) & 0xFFU);
}

inline void PutU8(std::span<std::uint8_t> Bytes, std::size_t Offset, std::uint8_t Value)
{
    PutLittleEndian(Bytes, Offset, Value, 1);
}
inline void PutU16(std::span<std::uint8_t> Bytes, std::size_t Offset, std::uint16_t Value)
{
    PutLittleEndian(Bytes, Offset, Value, 2);
}
inline void PutU32(std::span<std::uint8_t> Bytes, std::size_t Offset, std::uint32_t Value)
{
    PutLittleEndian(Bytes, Offset, Value, 4);
}
inline void PutI32(std::span<std::uint8_t> Bytes, std::size_t Offset, std::int32_t Value)
{
    PutLittleEndian(Bytes, Offset, static_cast<std::uint32_t>(Value), 4);
}

} // namespace iconformat
