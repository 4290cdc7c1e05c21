/*
 * Finds the icon file that an animated cursor shows first and lets such a part be read as a source
 * of its own. ReadAnimatedCursorFirstFrame checks the RIFF header, has ReadLayout gather the
 * header fields, first step and frame list from the top-level chunks, then steps through that list
 * to the wanted frame. Both walks go through ReadChunk, which holds a chunk against its parent's
 * end before handing it out. SubrangeSource takes a ByteRange like the one returned and shifts
 * reads into the parent.
 */
#include "iconread/animated_cursor.h"

#include "iconformat/limits.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace iconread {
namespace {

using detail::U32;

constexpr std::size_t ChunkHeaderBytes = 8;
constexpr std::size_t AnimationHeaderBytes = 36;
// The header's flag that says the frames are icon or cursor files rather than raw bitmaps.
constexpr std::uint32_t FramesAreIconFiles = 1;

struct Chunk
{
    std::array<char, 4> Id = {};
    std::uint64_t DataOffset = 0;
    std::uint32_t Size = 0;
    std::uint64_t Next = 0; // the next chunk, after the padding byte of an odd size
};

// Compares exactly four bytes, so `expected` needs at least four characters: "seq " keeps its
// trailing space.
bool IdIs(const std::array<char, 4>& id, const char* expected)
{
    return std::memcmp(id.data(), expected, id.size()) == 0;
}

// The chunk at `offset`, whose data must end at or before `end`.
std::optional<Chunk> ReadChunk(const ByteSource& source, std::uint64_t offset, std::uint64_t end)
{
    // The first test keeps `end - offset` from wrapping. An offset past `end` does occur: Next can
    // be one beyond it when an odd-sized last chunk lacks its padding byte.
    if (offset > end || end - offset < ChunkHeaderBytes)
        return std::nullopt;
    std::array<std::uint8_t, ChunkHeaderBytes> header = {};
    if (!source.Read(offset, header))
        return std::nullopt;
    Chunk chunk;
    std::memcpy(chunk.Id.data(), header.data(), chunk.Id.size());
    chunk.Size = U32(header, 4);
    chunk.DataOffset = offset + ChunkHeaderBytes;
    // DataOffset is at most `end` here, so comparing against the room left cannot overflow, even
    // for a size of 0xFFFFFFFF.
    if (chunk.Size > end - chunk.DataOffset)
        return std::nullopt;
    // Data at 20 with size 5 ends at 25, so the next chunk starts at 26.
    chunk.Next = chunk.DataOffset + chunk.Size + (chunk.Size & 1U);
    return chunk;
}

std::optional<std::uint32_t> ReadU32(const ByteSource& source, std::uint64_t offset)
{
    std::array<std::uint8_t, 4> bytes = {};
    if (!source.Read(offset, bytes))
        return std::nullopt;
    return U32(bytes, 0);
}

// An empty optional means "not found yet", which is how ReadLayout keeps the first appearance and
// how a missing chunk differs from a stored zero.
struct Layout
{
    std::optional<std::uint32_t> FrameCount; // from the header
    std::uint32_t Flags = 0;
    std::optional<std::uint32_t> FirstStep; // the sequence's first frame
    std::optional<Chunk> Frames;            // the LIST of type fram
};

// The top-level chunks that matter, each taken from its first appearance.
std::optional<Layout> ReadLayout(const ByteSource& source, std::uint64_t end)
{
    Layout layout;
    std::uint64_t offset = 12;
    for (std::size_t i = 0; i < limits::MaxAnimationChunks; ++i) {
        const std::optional<Chunk> chunk = ReadChunk(source, offset, end);
        // A chunk that does not fit ends the walk without failing it; the caller decides whether
        // what was found so far is enough.
        if (!chunk)
            break;
        // A header chunk under 36 bytes is passed over, since the flags read below take up its
        // bytes 32 to 35.
        if (IdIs(chunk->Id, "anih") && !layout.FrameCount && chunk->Size >= AnimationHeaderBytes) {
            layout.FrameCount = ReadU32(source, chunk->DataOffset + 4);
            const std::optional<std::uint32_t> flags = ReadU32(source, chunk->DataOffset + 32);
            if (!layout.FrameCount || !flags)
                return std::nullopt;
            layout.Flags = *flags;
        } else if (IdIs(chunk->Id, "seq ") && !layout.FirstStep && chunk->Size >= 4) {
            layout.FirstStep = ReadU32(source, chunk->DataOffset);
        } else if (IdIs(chunk->Id, "LIST") && !layout.Frames && chunk->Size >= 4) {
            // A LIST of another type leaves Frames empty, so a later LIST can still be taken.
            std::array<std::uint8_t, 4> type = {};
            if (source.Read(chunk->DataOffset, type) && std::memcmp(type.data(), "fram", 4) == 0)
                layout.Frames = chunk;
        }
        offset = chunk->Next;
    }
    return layout;
}

} // namespace

std::optional<ByteRange> ReadAnimatedCursorFirstFrame(const ByteSource& source)
{
    std::array<std::uint8_t, 12> header = {};
    if (source.Size() < header.size() || !source.Read(0, header) || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, "ACON", 4) != 0)
        return std::nullopt;
    // A RIFF size past the end is common in files cut by careless tools: the file's end bounds the walk then.
    const std::uint64_t end = std::min<std::uint64_t>(source.Size(), std::uint64_t{8} + U32(header, 4));
    const std::optional<Layout> layout = ReadLayout(source, end);
    if (!layout || !layout->FrameCount || !layout->Frames || (layout->Flags & FramesAreIconFiles) == 0)
        return std::nullopt;
    const std::uint32_t wanted = layout->FirstStep.value_or(0);
    if (wanted >= *layout->FrameCount || wanted >= limits::MaxAnimationFrames)
        return std::nullopt;
    // ReadChunk has already placed the list inside `end`. Its first four bytes are the type, so
    // the frames start after them.
    const std::uint64_t listEnd = layout->Frames->DataOffset + layout->Frames->Size;
    std::uint64_t offset = layout->Frames->DataOffset + 4;
    // Frames have varying sizes and no index here, so reaching frame 2 means reading the headers
    // of frames 0 and 1 first; one that is not an "icon" chunk ends the search.
    for (std::uint32_t index = 0; index <= wanted; ++index) {
        const std::optional<Chunk> frame = ReadChunk(source, offset, listEnd);
        if (!frame || !IdIs(frame->Id, "icon"))
            return std::nullopt;
        if (index == wanted)
            return ByteRange{frame->DataOffset, frame->Size};
        offset = frame->Next;
    }
    return std::nullopt;
}

SubrangeSource::SubrangeSource(std::shared_ptr<const ByteSource> parent, ByteRange range)
    : m_parent(std::move(parent)), m_range(range)
{
    // Once this holds, Offset + Size cannot wrap or pass the parent's end, which Read relies on
    // when it adds the offsets.
    if (!m_parent || m_range.Offset > m_parent->Size() || m_range.Size > m_parent->Size() - m_range.Offset)
        m_range = {};
}

bool SubrangeSource::Read(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    // Checked against the range and not the parent, so a read cannot run on into the bytes after
    // the frame.
    if (!m_parent || offset > m_range.Size || out.size() > m_range.Size - offset)
        return false;
    return m_parent->Read(m_range.Offset + offset, out);
}

} // namespace iconread
