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

inline bool FieldFits(std::size_t bufferSize, std::size_t offset, std::size_t count)
{
    return offset <= bufferSize && bufferSize - offset >= count;
}

inline std::uint8_t U8(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return offset < bytes.size() ? bytes[offset] : 0;
}

inline std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (!FieldFits(bytes.size(), offset, 2))
        return 0;
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (!FieldFits(bytes.size(), offset, 4))
        return 0;
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline std::int32_t I32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(U32(bytes, offset));
}

inline std::uint32_t U32BigEndian(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (!FieldFits(bytes.size(), offset, 4))
        return 0;
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | static_cast<std::uint32_t>(bytes[offset + 3]);
}

// Writes the low `count` bytes of `value` at `offset`, least significant first.
inline void PutLittleEndian(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value, std::size_t count)
{
    if (!FieldFits(bytes.size(), offset, count))
        throw std::logic_error("file layout: a field lies outside its record");
    for (std::size_t i = 0; i < count; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU);
}

inline void PutU8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value)
{
    PutLittleEndian(bytes, offset, value, 1);
}
inline void PutU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value)
{
    PutLittleEndian(bytes, offset, value, 2);
}
inline void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    PutLittleEndian(bytes, offset, value, 4);
}
inline void PutI32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value)
{
    PutLittleEndian(bytes, offset, static_cast<std::uint32_t>(value), 4);
}

} // namespace iconformat
