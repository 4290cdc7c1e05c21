#include "iconread/frame_decoder.h"

#include <algorithm>
#include <array>

namespace iconread {

bool IsPng(std::span<const std::uint8_t> Bytes)
{
    static constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    return Bytes.size() >= Signature.size() && std::equal(Signature.begin(), Signature.end(), Bytes.begin());
}

std::optional<Picture> DecodeDibFrame(std::span<const std::uint8_t>)
{
    return std::nullopt;
}

} // namespace iconread
