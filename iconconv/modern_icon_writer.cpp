#include "iconconv/modern_icon_writer.h"

#include "iconconv/icon_layout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

namespace iconconv {
namespace {

constexpr std::size_t DirectoryEntrySize = 16;
constexpr std::size_t PngIhdrEnd = 8 + 8 + 13; // signature, chunk length and type, IHDR data
constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t PngColourTypeRgba = 6;

class ByteAppender
{
public:
    explicit ByteAppender(std::vector<std::uint8_t>& Bytes) : m_bytes(Bytes) {}
    void U8(std::uint8_t Value) { m_bytes.push_back(Value); }
    void U16(std::uint16_t Value) { Put(Value, 2); }
    void U32(std::uint32_t Value) { Put(Value, 4); }
    void Append(std::span<const std::uint8_t> Bytes) { m_bytes.insert(m_bytes.end(), Bytes.begin(), Bytes.end()); }

private:
    void Put(std::uint32_t Value, std::size_t Count)
    {
        for (std::size_t I = 0; I < Count; ++I)
            m_bytes.push_back(static_cast<std::uint8_t>((Value >> (8 * I)) & 0xFFU));
    }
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

std::uint32_t BigEndian32(std::span<const std::uint8_t> Bytes, std::size_t At)
{
    return (std::uint32_t{Bytes[At]} << 24) | (std::uint32_t{Bytes[At + 1]} << 16) |
           (std::uint32_t{Bytes[At + 2]} << 8) | std::uint32_t{Bytes[At + 3]};
}

// The directory says 32 bits per pixel for every frame, so a PNG frame has to be the RGBA kind, of its side.
void CheckPng(const ModernIconFrame& Frame)
{
    const std::span<const std::uint8_t> Png = Frame.Png;
    if (Png.size() < PngIhdrEnd || !std::equal(PngSignature.begin(), PngSignature.end(), Png.begin()))
        throw std::invalid_argument("modern icon: a PNG frame does not start with a PNG header");
    constexpr std::array<std::uint8_t, 4> Ihdr = {'I', 'H', 'D', 'R'};
    if (BigEndian32(Png, 8) != 13 || !std::equal(Ihdr.begin(), Ihdr.end(), Png.begin() + 12))
        throw std::invalid_argument("modern icon: a PNG frame does not start with its image header");
    if (BigEndian32(Png, 16) != Side(Frame) || BigEndian32(Png, 20) != Side(Frame))
        throw std::invalid_argument("modern icon: a PNG frame is not " + std::to_string(Frame.Side) + " pixels square");
    if (Png[24] != 8 || Png[25] != PngColourTypeRgba)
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
    // 256 does not fit a byte; the format writes it as 0.
    const auto SideByte = static_cast<std::uint8_t>(Frame.Side == 256 ? 0 : Frame.Side);
    Out.U8(SideByte);
    Out.U8(SideByte);
    Out.U8(0); // bColorCount: no palette
    Out.U8(0); // bReserved
    Out.U16(1);
    Out.U16(32);
    Out.U32(static_cast<std::uint32_t>(FrameBytes(Frame)));
    Out.U32(static_cast<std::uint32_t>(Offset));
}

void AppendBitmapFrame(ByteAppender& Out, const ModernIconFrame& Frame)
{
    BITMAPINFOHEADER Header{};
    Header.biSize = static_cast<std::uint32_t>(BitmapInfoHeaderSize);
    Header.biWidth = Frame.Side;
    Header.biHeight = 2 * Frame.Side;
    Header.biPlanes = 1;
    Header.biBitCount = 32;
    Header.biCompression = BI_RGB;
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

    std::size_t Total = IconDirSize + DirectoryEntrySize * Frames.size();
    for (const ModernIconFrame& Frame : Frames)
        Total += FrameBytes(Frame);
    if (Total > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("modern icon: larger than the format can address");

    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(Total);
    ByteAppender Out(Bytes);
    Out.U16(0);
    Out.U16(1); // icon
    Out.U16(static_cast<std::uint16_t>(Frames.size()));
    std::size_t Offset = IconDirSize + DirectoryEntrySize * Frames.size();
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
