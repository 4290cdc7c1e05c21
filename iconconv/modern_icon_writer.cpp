/*
 * Builds a multi-size icon file in memory from frames given as 32-bit pixels or as finished PNG
 * files. ModernIconBytes first checks all frames and adds up their sizes, then appends the
 * directory, one entry per frame, and the frames themselves in the same order. FrameBytes links
 * the two halves: the offsets in the directory are computed from it before any frame is written,
 * so it must agree exactly with what is appended later.
 */
#include "iconconv/modern_icon_writer.h"

#include "iconconv/icon_layout.h"
#include "iconformat/png.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace iconconv {
namespace {

class ByteAppender
{
public:
    // Keeps a reference, so the vector must outlive the appender.
    explicit ByteAppender(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    void Append(std::span<const std::uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

private:
    std::vector<std::uint8_t>& m_bytes;
};

// Only meaningful once CheckFrame has accepted the range: a negative side would become a huge
// unsigned number here and in the sizes below.
std::size_t Side(const ModernIconFrame& frame) { return static_cast<std::size_t>(frame.Side); }

// One bit per pixel, rounded up to whole groups of 4 bytes: side 32 gives 4 bytes, side 48 gives
// (48 + 31) / 32 = 2 groups, so 8 bytes.
std::size_t MaskStride(const ModernIconFrame& frame) { return (Side(frame) + 31) / 32 * 4; }

std::size_t ColourBytes(const ModernIconFrame& frame) { return Side(frame) * Side(frame) * 4; }

std::size_t MaskBytes(const ModernIconFrame& frame) { return MaskStride(frame) * Side(frame); }

// For a bitmap frame of side 32 this is 40 + 4096 + 128 = 4264 bytes. A change to what
// AppendBitmapFrame writes has to be made here too, or later offsets point to the wrong place.
std::size_t FrameBytes(const ModernIconFrame& frame)
{
    return frame.Png.empty() ? BitmapInfoHeaderSize + ColourBytes(frame) + MaskBytes(frame) : frame.Png.size();
}

// The directory says 32 bits per pixel for every frame, so a PNG frame has to be the RGBA kind, of its side.
void CheckPng(const ModernIconFrame& frame)
{
    const std::span<const std::uint8_t> png = frame.Png;
    // The length is tested first, so the header is read only from bytes that are there.
    if (png.size() < iconformat::PngImageHeaderEnd || !iconformat::HasPngSignature(png))
        throw std::invalid_argument("modern icon: a PNG frame does not start with a PNG header");
    const std::optional<iconformat::PngImageHeader> header = iconformat::ReadPngImageHeader(png);
    if (!header)
        throw std::invalid_argument("modern icon: a PNG frame does not start with its image header");
    if (header->Width != Side(frame) || header->Height != Side(frame))
        throw std::invalid_argument("modern icon: a PNG frame is not " + std::to_string(frame.Side) + " pixels square");
    if (header->BitDepth != 8 || header->ColourType != iconformat::PngColourTypeRgba)
        throw std::invalid_argument("modern icon: a PNG frame is not 8-bit RGBA");
}

void CheckFrame(const ModernIconFrame& frame)
{
    // Comes before the size checks, which multiply the side and rely on its range.
    if (frame.Side < 1 || frame.Side > ModernIconMaxSide)
        throw std::invalid_argument("modern icon: a frame's side is outside 1 to 256");
    // Equal answers mean that both are empty or both are filled; either way the frame's kind would
    // be undecided.
    if (frame.Pixels.empty() == frame.Png.empty())
        throw std::invalid_argument("modern icon: a frame needs either pixels or a PNG");
    if (!frame.Png.empty())
        CheckPng(frame);
    else if (frame.Pixels.size() != ColourBytes(frame))
        throw std::invalid_argument("modern icon: a frame's pixels do not fill its side");
}

void AppendDirectoryEntry(ByteAppender& out, const ModernIconFrame& frame, std::size_t offset)
{
    ICONDIRENTRY entry;
    // 256 does not fit a byte; the format writes it as 0.
    entry.bWidth = static_cast<std::uint8_t>(frame.Side == 256 ? 0 : frame.Side);
    entry.bHeight = entry.bWidth;
    entry.bColorCount = 0; // no palette
    entry.wPlanes = 1;
    entry.wBitCount = 32;
    entry.dwBytesInRes = static_cast<std::uint32_t>(FrameBytes(frame));
    // Neither this cast nor the one for the size can lose bits, since ModernIconBytes has limited
    // the whole file to what 32 bits hold.
    entry.dwImageOffset = static_cast<std::uint32_t>(offset);
    out.Append(iconformat::SerializeIconDirEntry(entry));
}

void AppendBitmapFrame(ByteAppender& out, const ModernIconFrame& frame)
{
    BITMAPINFOHEADER header = BottomUpDibHeader(frame.Side, 2 * frame.Side, 32); // colour image and mask together
    header.biSizeImage = static_cast<std::uint32_t>(ColourBytes(frame) + MaskBytes(frame));
    out.Append(SerializeBitmapInfoHeader(header));

    const std::size_t stride = 4 * Side(frame);
    // Testing before decrementing lets an unsigned counter reach row 0 and stop: side 32 visits
    // rows 31 down to 0.
    for (std::size_t row = Side(frame); row-- > 0;) // bottom-up
        out.Append(frame.Pixels.subspan(row * stride, stride));

    std::vector<std::uint8_t> maskRow(MaskStride(frame));
    for (std::size_t row = Side(frame); row-- > 0;) {
        // The row buffer is reused, so bits of the row before must be cleared; this also keeps the
        // padding bits 0.
        std::fill(maskRow.begin(), maskRow.end(), std::uint8_t{0});
        for (std::size_t x = 0; x < Side(frame); ++x) {
            const std::uint8_t alpha = frame.Pixels[row * stride + 4 * x + 3];
            // Only fully transparent pixels are masked; alpha 1 to 255 leaves the bit 0. Pixel 10
            // sets 0x80 >> 2 = 0x20 in byte 1.
            if (alpha == 0)
                maskRow[x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
        }
        out.Append(maskRow);
    }
}

} // namespace

std::vector<std::uint8_t> ModernIconBytes(std::span<const ModernIconFrame> frames)
{
    // The directory stores the number of frames in 16 bits, so 65535 is the most it can hold.
    if (frames.empty() || frames.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::invalid_argument("modern icon: no frames, or too many");
    // All frames are checked before any size is computed, because FrameBytes trusts the side and
    // the choice between pixels and PNG.
    for (const ModernIconFrame& frame : frames)
        CheckFrame(frame);

    std::size_t total = IconDirSize + IconDirEntrySize * frames.size();
    for (const ModernIconFrame& frame : frames)
        total += FrameBytes(frame);
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("modern icon: larger than the format can address");

    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    ByteAppender out(bytes);
    out.Append(iconformat::SerializeIconDir(
        ICONDIR{0, iconformat::IconResourceType, static_cast<std::uint16_t>(frames.size())}));
    // The first frame starts right after the directory. With two bitmap frames, the first of side
    // 32, the offsets are 6 + 2 × 16 = 38 and 38 + 4264 = 4302.
    std::size_t offset = IconDirSize + IconDirEntrySize * frames.size();
    for (const ModernIconFrame& frame : frames) {
        AppendDirectoryEntry(out, frame, offset);
        offset += FrameBytes(frame);
    }
    // Must keep the order of the loop above, since each entry's offset assumes that the frames
    // before it are already written.
    for (const ModernIconFrame& frame : frames) {
        if (frame.Png.empty())
            AppendBitmapFrame(out, frame);
        else
            out.Append(frame.Png);
    }
    return bytes;
}

} // namespace iconconv
