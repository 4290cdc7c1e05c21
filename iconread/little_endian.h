#pragma once
// Little-endian fields of Windows file formats, read out of a buffer that the caller has already sized.
//
// Every reader takes the buffer and a byte offset; an offset whose field does not fit yields 0, so a caller that
// forgot a size check reads a harmless zero rather than past the buffer. Callers still check sizes first: a zero
// is not a meaningful value in these formats.

#include <cstddef>
#include <cstdint>
#include <span>

namespace iconread::detail {

inline std::uint8_t U8(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    return Offset < Bytes.size() ? Bytes[Offset] : 0;
}

inline std::uint16_t U16(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    if (Offset > Bytes.size() || Bytes.size() - Offset < 2)
        return 0;
    return static_cast<std::uint16_t>(Bytes[Offset] | Bytes[Offset + 1] << 8);
}

inline std::uint32_t U32(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    if (Offset > Bytes.size() || Bytes.size() - Offset < 4)
        return 0;
    return static_cast<std::uint32_t>(Bytes[Offset]) | static_cast<std::uint32_t>(Bytes[Offset + 1]) << 8 |
           static_cast<std::uint32_t>(Bytes[Offset + 2]) << 16 | static_cast<std::uint32_t>(Bytes[Offset + 3]) << 24;
}

inline std::int32_t I32(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    return static_cast<std::int32_t>(U32(Bytes, Offset));
}

// PNG stores its numbers big-endian.
inline std::uint32_t U32BigEndian(std::span<const std::uint8_t> Bytes, std::size_t Offset)
{
    if (Offset > Bytes.size() || Bytes.size() - Offset < 4)
        return 0;
    return static_cast<std::uint32_t>(Bytes[Offset]) << 24 | static_cast<std::uint32_t>(Bytes[Offset + 1]) << 16 |
           static_cast<std::uint32_t>(Bytes[Offset + 2]) << 8 | static_cast<std::uint32_t>(Bytes[Offset + 3]);
}

} // namespace iconread::detail
