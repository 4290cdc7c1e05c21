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
    explicit ByteAppender(std::vector<std::uint8_t>& Bytes) : m_bytes(Bytes) {}
    void Append(std::span<const std::uint8_t> Bytes) { m_bytes.insert(m_bytes.end(), Bytes.begin(), Bytes.end()); }

private:
    std::vector<std::uint8_t>& m_bytes;
};

std::size_t Side(const ModernIconFrame& Frame) { return static_cast<std::size_t>(Frame.Side); }

std::size_t MaskStride(const ModernIconFrame& Frame) { return (Side(Frame) + 31) / 32 * 4; }

std::size_t ColourBytes(const ModernIconFrame& Frame) { return Side(Frame) * Side(Frame) * 4; }

std::size_t MaskBytes(const ModernIconFrame& Frame) { return MaskStride(Frame) * Side(Frame); }

std::size_t FrameBytes(const ModernIconFrame& Frame)
{
    return Frame.Png.empty() ? BitmapInfoHeaderSize + ColourBytes(Frame) + MaskBytes(Frame) : Frame.Png.size();
}

// The directory says 32 bits per pixel for every frame, so a PNG frame has to be the RGBA kind, of its side.
void CheckPng(const ModernIconFrame& Frame)
{
    const std::span<const std::uint8_t> Png = Frame.Png;
    if (Png.size() < iconformat::PngImageHeaderEnd || !iconformat::HasPngSignature(Png))
        throw std::invalid_argument("modern icon: a PNG frame does not start with a PNG header");
    const std::optional<iconformat::PngImageHeader> Header = iconformat::ReadPngImageHeader(Png);
    if (!Header)
        throw std::invalid_argument("modern icon: a PNG frame does not start with its image header");
    if (Header->Width != Side(Frame) || Header->Height != Side(Frame))
        throw std::invalid_argument("modern icon: a PNG frame is not " + std::to_string(Frame.Side) + " pixels square");
    if (Header->BitDepth != 8 || Header->ColourType != iconformat::PngColourTypeRgba)
        throw std::invalid_argument("modern icon: a PNG frame is not 8-bit RGBA");
}

void CheckFrame(const ModernIconFrame& Frame)
{
    if (Frame.Side < 1 || Frame.Side > ModernIconMaxSide)
        throw std::invalid_argument("modern icon: a frame's side is outside 1 to 256");
    if (Frame.Pixels.empty() == Frame.Png.empty())
        throw std::invalid_argument("modern icon: a frame needs either pixels or a PNG");
    if (!Frame.Png.empty())
        CheckPng(Frame);
    else if (Frame.Pixels.size() != ColourBytes(Frame))
        throw std::invalid_argument("modern icon: a frame's pixels do not fill its side");
}

void AppendDirectoryEntry(ByteAppender& Out, const ModernIconFrame& Frame, std::size_t Offset)
{
    ICONDIRENTRY Entry;
    // 256 does not fit a byte; the format writes it as 0.
    Entry.bWidth = static_cast<std::uint8_t>(Frame.Side == 256 ? 0 : Frame.Side);
    Entry.bHeight = Entry.bWidth;
    Entry.bColorCount = 0; // no palette
    Entry.wPlanes = 1;
    Entry.wBitCount = 32;
    Entry.dwBytesInRes = static_cast<std::uint32_t>(FrameBytes(Frame));
    Entry.dwImageOffset = static_cast<std::uint32_t>(Offset);
    Out.Append(iconformat::SerializeIconDirEntry(Entry));
}

void AppendBitmapFrame(ByteAppender& Out, const ModernIconFrame& Frame)
{
    BITMAPINFOHEADER Header = BottomUpDibHeader(Frame.Side, 2 * Frame.Side, 32); // colour image and mask together
    Header.biSizeImage = static_cast<std::uint32_t>(ColourBytes(Frame) + MaskBytes(Frame));
    Out.Append(SerializeBitmapInfoHeader(Header));

    const std::size_t Stride = 4 * Side(Frame);
    for (std::size_t Row = Side(Frame); Row-- > 0;) // bottom-up
        Out.Append(Frame.Pixels.subspan(Row * Stride, Stride));

    std::vector<std::uint8_t> MaskRow(MaskStride(Frame));
    for (std::size_t Row = Side(Frame); Row-- > 0;) {
        std::fill(MaskRow.begin(), MaskRow.end(), std::uint8_t{0});
        for (std::size_t X = 0; X < Side(Frame); ++X) {
            const std::uint8_t Alpha = Frame.Pixels[Row * Stride + 4 * X + 3];
            if (Alpha == 0)
                MaskRow[X / 8] |= static_cast<std::uint8_t>(0x80U >> (X % 8));
        }
        Out.Append(MaskRow);
    }
}

} // namespace

std::vector<std::uint8_t> ModernIconBytes(std::span<const ModernIconFrame> Frames)
{
    if (Frames.empty() || Frames.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::invalid_argument("modern icon: no frames, or too many");
    for (const ModernIconFrame& Frame : Frames)
        CheckFrame(Frame);

    std::size_t Total = IconDirSize + IconDirEntrySize * Frames.size();
    for (const ModernIconFrame& Frame : Frames)
        Total += FrameBytes(Frame);
    if (Total > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("modern icon: larger than the format can address");

    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(Total);
    ByteAppender Out(Bytes);
    Out.Append(iconformat::SerializeIconDir(
        ICONDIR{0, iconformat::IconResourceType, static_cast<std::uint16_t>(Frames.size())}));
    std::size_t Offset = IconDirSize + IconDirEntrySize * Frames.size();
    for (const ModernIconFrame& Frame : Frames) {
        AppendDirectoryEntry(Out, Frame, Offset);
        Offset += FrameBytes(Frame);
    }
    for (const ModernIconFrame& Frame : Frames) {
        if (Frame.Png.empty())
            AppendBitmapFrame(Out, Frame);
        else
            Out.Append(Frame.Png);
    }
    return Bytes;
}

} // namespace iconconv
