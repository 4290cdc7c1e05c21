/*
 * Tells by the first bytes which kind of icon-bearing file a source is, lists its frames and
 * decodes them. ReadOwnFrames picks the directory reader for the kind, and DecodeOwnFrame later
 * uses the stored Kind to find the matching decoder. For a Mac icon one index serves both
 * Directory.Frames and MacImages, so the two must keep the same order. The group functions work on
 * an IconGroup instead and meet the others in DecodeEntryFrame.
 */
#include "iconread/own_frames.h"

#include "iconformat/limits.h"
#include "iconread/animated_cursor.h"
#include "iconread/png_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace iconread {
namespace {

// A head too short for the text at that place does not match. "ACON" at 8 needs 12 bytes, which is
// OwnFramesHeadBytes.
bool Starts(std::span<const std::uint8_t> head, std::size_t at, const char* text)
{
    const std::size_t length = std::strlen(text);
    return head.size() >= at + length && std::memcmp(head.data() + at, text, length) == 0;
}

std::optional<Picture> Failed(std::string* problem, std::string reason)
{
    if (problem)
        *problem = std::move(reason);
    return std::nullopt;
}

} // namespace

std::optional<OwnFramesKind> OwnFramesKindOf(std::span<const std::uint8_t> head)
{
    // The order of these tests does not matter, since the kinds already differ in their first
    // byte: M, 0, R or i.
    if (Starts(head, 0, "MZ"))
        return OwnFramesKind::Program;
    if (head.size() >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0)
        return OwnFramesKind::IconFile;
    if (Starts(head, 0, "RIFF") && Starts(head, 8, "ACON"))
        return OwnFramesKind::AnimatedCursor;
    if (Starts(head, 0, "icns"))
        return OwnFramesKind::MacIcon;
    return std::nullopt;
}

std::optional<OwnFramesKind> OwnFramesKindOf(const ByteSource& source)
{
    std::array<std::uint8_t, OwnFramesHeadBytes> head{};
    // A file shorter than the head is read as far as it goes, so one of 4 bytes can still be told.
    // The minimum is taken in 64 bits, before the size is narrowed.
    const std::span<std::uint8_t> read =
        std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(source.Size(), head.size())));
    if (!source.Read(0, read))
        return std::nullopt;
    return OwnFramesKindOf(read);
}

std::optional<OwnFrames> ReadOwnFrames(std::shared_ptr<const ByteSource> source)
{
    if (!source)
        return std::nullopt;
    const std::optional<OwnFramesKind> kind = OwnFramesKindOf(*source);
    if (!kind)
        return std::nullopt;
    OwnFrames frames;
    frames.Kind = *kind;
    // Stays null when the reader for the kind finds nothing, which the test after the switch turns
    // into a null result.
    std::optional<IconDirectory> directory;
    switch (*kind) {
    case OwnFramesKind::Program:
        directory = ReadProgramIconDirectory(*source);
        break;
    case OwnFramesKind::IconFile:
        directory = ReadIconFileDirectory(*source);
        break;
    case OwnFramesKind::AnimatedCursor:
        // The frame file's own bytes decide: an icon or cursor file, nothing else (not a program, not another kind).
        if (const std::optional<ByteRange> first = ReadAnimatedCursorFirstFrame(*source)) {
            // The new source takes over the pointer to the file and replaces it, so from here on
            // offsets count from the start of the step's data.
            source = std::make_shared<const SubrangeSource>(std::move(source), *first);
            directory = ReadIconFileDirectory(*source);
        }
        break;
    case OwnFramesKind::MacIcon:
        if (std::optional<std::vector<MacIconImage>> images = ReadMacIconDirectory(*source); images && !images->empty()) {
            frames.MacImages = std::move(*images);
            directory.emplace();
            directory->Frames = MacIconFrameEntries(frames.MacImages);
        }
        break;
    }
    if (!directory || directory->Frames.empty())
        return std::nullopt;
    // For an animated cursor this is the subrange, which the offsets in the directory refer to.
    frames.Source = std::move(source);
    frames.Directory = std::move(*directory);
    return frames;
}

std::optional<Picture> DecodeEntryFrame(const FrameEntry& entry, std::span<const std::uint8_t> bytes,
                                        std::string* problem)
{
    std::optional<Picture> picture;
    if (entry.Encoding == FrameEncoding::Png) {
        PngDecoding decoded = DecodePng(bytes, limits::MaxDecodedSide);
        // The caller gets a reason even when the PNG decoder gave none.
        if (!decoded.Decoded)
            return Failed(problem, decoded.Problem.empty() ? "it does not decode" : decoded.Problem);
        picture = std::move(decoded.Decoded);
    } else {
        picture = DecodeDibFrame(bytes);
        if (!picture)
            return Failed(problem, "the bitmap does not decode");
    }
    // Holds for both encodings: a frame is chosen by the entry's sides, so a picture of another
    // size is refused rather than returned.
    if (picture->Width != entry.Width || picture->Height != entry.Height)
        return Failed(problem, "its size disagrees with the directory");
    return picture;
}

std::optional<Picture> DecodeOwnFrame(const OwnFrames& frames, std::size_t index, std::string* problem)
{
    if (index >= frames.Directory.Frames.size())
        return Failed(problem, "there is no such frame");
    // Must come before the entry is used, because a Mac icon's entries do not say where its bytes
    // are.
    if (frames.Kind == OwnFramesKind::MacIcon)
        return index < frames.MacImages.size() ? DecodeMacIconElement(*frames.Source, frames.MacImages[index], problem)
                                               : Failed(problem, "there is no such frame");
    const FrameEntry& entry = frames.Directory.Frames[index];
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(*frames.Source, entry);
    if (!bytes)
        return Failed(problem, "its bytes cannot be read");
    return DecodeEntryFrame(entry, *bytes, problem);
}

std::optional<Picture> FirstDecodedOwnFrame(const OwnFrames& frames, int size)
{
    // The reasons of frames that fail are dropped, since no `problem` is passed.
    return FirstDecodedFrame(frames.Directory.Frames, size,
                             [&](std::size_t index) { return DecodeOwnFrame(frames, index); });
}

std::optional<Picture> DecodeGroupFrame(const ByteSource& source, const GroupFrame& frame)
{
    if (frame.Missing)
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(source, frame.Frame);
    return bytes ? DecodeEntryFrame(frame.Frame, *bytes) : std::nullopt;
}

std::optional<DecodedGroupFrame> FirstDecodedGroupFrame(const ByteSource& source, const IconGroup& group,
                                                        const GroupFrameChoice& choose)
{
    // Failures are marked in this copy, so the caller's group is unchanged.
    IconGroup remaining = group;
    for (int attempt = 0; attempt < limits::MaxFrameAttempts; ++attempt) {
        const std::optional<std::size_t> chosen = choose(remaining);
        // `choose` comes from the caller, so its index is checked before it is used.
        if (!chosen || *chosen >= remaining.Frames.size())
            return std::nullopt;
        if (std::optional<Picture> decoded = DecodeGroupFrame(source, group.Frames[*chosen]))
            return DecodedGroupFrame{*chosen, std::move(*decoded)};
        // Without the mark, `choose` could pick the same frame again. Frames are marked and not
        // removed, so indexes stay valid for the caller's group: if frame 2 fails and frame 1
        // decodes next, Index is 1 in both.
        remaining.Frames[*chosen].Missing = true;
    }
    return std::nullopt;
}

} // namespace iconread
