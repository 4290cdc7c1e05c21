/*
 * Turns an X cursor file into a map of pictures keyed by nominal size. The first four bytes are
 * checked before the whole file is read into memory; the bytes then go to the module in a child
 * process, which hands back one flat buffer. That buffer is parsed here with its sides and lengths
 * checked, and a record that does not fit empties the whole result rather than leaving part of it.
 */
#include "carriers/x_cursor.h"

#include "carriers/carrier_module.h"
#include "confine/isolated_call.h"
#include "iconformat/limits.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace carriers {
namespace {

// Whole bytes for libXcursor, which reads from memory; null for a larger file or a failed read.
std::optional<std::vector<std::uint8_t>> ReadWholeSource(const iconread::ByteSource& source, std::uint64_t limit)
{
    // Checked before the allocation below, so that an oversized file costs no memory.
    if (source.Size() > limit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source.Size()));
    if (!source.Read(0, bytes))
        return std::nullopt;
    return bytes;
}

} // namespace

std::map<std::uint32_t, XCursorImage> UnpackFirstImages(std::span<const std::uint8_t> packed)
{
    std::map<std::uint32_t, XCursorImage> images;
    std::size_t at = 0;
    // No step moves the offset past the end, so this subtraction cannot wrap below zero.
    while (packed.size() - at >= 3 * sizeof(std::uint32_t)) {
        std::uint32_t header[3] = {};
        std::memcpy(header, packed.data() + at, sizeof header);
        at += sizeof header;
        if (header[1] < 1 || header[2] < 1 || header[1] > static_cast<std::uint32_t>(limits::MaxDecodedSide) ||
            header[2] > static_cast<std::uint32_t>(limits::MaxDecodedSide))
            return {};
        // A 32 × 32 picture has 1024 pixels, so its record takes 12 + 4096 = 4108 bytes.
        const std::size_t count = std::size_t{header[1]} * header[2];
        if (packed.size() - at < count * sizeof(std::uint32_t))
            return {};
        std::vector<std::uint32_t> pixels(count);
        std::memcpy(pixels.data(), packed.data() + at, count * sizeof(std::uint32_t));
        at += count * sizeof(std::uint32_t);
        images.emplace(header[0], XCursorImage{header[1], header[2], std::move(pixels)});
    }
    // One to eleven bytes left over are too short for a header, so the pictures read before them
    // are dropped too.
    return at == packed.size() ? images : std::map<std::uint32_t, XCursorImage>();
}

bool IsXCursor(std::span<const std::uint8_t> head)
{
    return head.size() >= 4 && std::memcmp(head.data(), "Xcur", 4) == 0;
}

std::map<std::uint32_t, XCursorImage> XCursorFirstImages(const iconread::ByteSource& source)
{
    std::array<std::uint8_t, 4> head = {};
    if (source.Size() < head.size() || !source.Read(0, head) || !IsXCursor(head))
        return {};
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeSource(source, limits::MaxXCursorFileBytes);
    const CarrierModule* const module = bytes ? ProgramCarrierModule() : nullptr;
    if (!module)
        return {};
    // libXcursor reads the file in a child process: a fault there costs this cursor only.
    const confine::IsolatedResult packed = confine::RunIsolated(
        [&]() -> std::optional<std::vector<std::uint8_t>> { return module->XCursorFirstImages(*bytes); },
        limits::MaxXCursorPackedBytes);
    return packed.Bytes ? UnpackFirstImages(*packed.Bytes) : std::map<std::uint32_t, XCursorImage>();
}

} // namespace carriers
