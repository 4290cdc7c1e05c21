/*
 * Builds icon, cursor and animated cursor files in memory from generated pictures, and gives tests
 * the folder, file and shell helpers to use them on disk. Pattern makes a picture, DibFrame or
 * PngFrame encodes it as one frame, IconFile puts a directory in front of such frames, and
 * AnimatedCursorFile wraps whole icon or cursor files in RIFF chunks. The encoders append to byte
 * vectors, so fields must be written in file order, while Put16 and Put32 overwrite bytes that
 * already exist. PNG numbers go in big-endian; the icon, DIB and RIFF ones go in little-endian.
 */
#include "icon_fixtures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace iconread::test {
namespace {

void Put8(std::vector<std::uint8_t>& Out, std::uint8_t Value)
{
    Out.push_back(Value);
}

void Append16(std::vector<std::uint8_t>& Out, std::uint16_t Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void Append32(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    for (int shift = 0; shift < 32; shift += 8)
        Out.push_back(static_cast<std::uint8_t>(Value >> shift));
}

void Append32BigEndian(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Out.push_back(static_cast<std::uint8_t>(Value >> shift));
}

// Bytes in one bitmap row, rounded up to a multiple of four as DIB rows must be: 16 pixels at 1
// bit give (16 + 31) / 32 * 4 = 4, and 33 pixels give 8.
std::size_t Stride(int Width, int BitCount)
{
    return static_cast<std::size_t>((Width * BitCount + 31) / 32 * 4);
}

bool Transparent(std::uint32_t Pixel)
{
    return (Pixel >> 24) == 0;
}

// The CRC-32 that PNG uses, bit by bit with the reflected polynomial. Subtracting the low bit from
// 0 gives a mask of all ones or all zeros, so the polynomial is applied just when a 1 is shifted
// out.
std::uint32_t Crc32(std::span<const std::uint8_t> Bytes)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : Bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

// Type is a four-letter literal, whose fifth element is the terminator and stays out of the file.
// The checksum covers type and data but not the length, hence typeStart is taken after the length
// is written.
void AppendChunk(std::vector<std::uint8_t>& Png, const char (&Type)[5], const std::vector<std::uint8_t>& Data)
{
    Append32BigEndian(Png, static_cast<std::uint32_t>(Data.size()));
    const std::size_t typeStart = Png.size();
    Png.insert(Png.end(), Type, Type + 4);
    Png.insert(Png.end(), Data.begin(), Data.end());
    Append32BigEndian(Png, Crc32(std::span(Png).subspan(typeStart)));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& Raw)
{
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    // The loop body runs once even for empty input, because a deflate stream needs a final block.
    // A 256×256 RGBA picture has 256 * 1025 = 262400 raw bytes and takes five blocks, the last of
    // 260 bytes.
    do {
        const std::size_t length = std::min<std::size_t>(Raw.size() - at, 65535);
        const bool last = at + length == Raw.size();
        // A stored block's header is three bits padded to a whole byte: the low bit marks the last
        // block and the two type bits are 0. A block always ends on a byte boundary, so one byte
        // suffices.
        out.push_back(last ? 1 : 0);
        Append16(out, static_cast<std::uint16_t>(length));
        // The length is repeated as its ones' complement, which inflaters check before they copy
        // the block.
        Append16(out, static_cast<std::uint16_t>(~length));
        out.insert(out.end(), Raw.begin() + static_cast<std::ptrdiff_t>(at),
                   Raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < Raw.size());
    // Adler-32 of the uncompressed bytes, which ends a zlib stream in big-endian order. Reducing
    // after each byte keeps both sums below 65521, so neither can overflow and each fits its
    // 16-bit half.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : Raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Append32BigEndian(out, b << 16 | a);
    return out;
}

} // namespace

Pixels Pattern(int Width, int Height, int ColourCount, bool Translucent)
{
    Pixels picture{Width, Height, {}};
    picture.Argb.reserve(static_cast<std::size_t>(Width * Height));
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Transparent pixels are wholly 0, colour included. In row 0 they fall at x = 4, 13,
            // 22, and each row below shifts them one to the left.
            if ((x + y) % 9 == 4) {
                picture.Argb.push_back(0);
                continue;
            }
            std::uint32_t rgb = 0;
            if (ColourCount > 0) {
                const auto index = static_cast<std::uint32_t>((x * 3 + y * 7) % ColourCount);
                // Red is the index itself, so different indices give different colours. The index
                // must stay at or below 255, or green would wrap and red would spill into the
                // alpha byte.
                rgb = index << 16 | (255 - index) << 8 | ((index * 7) & 0xFF);
            } else {
                rgb = static_cast<std::uint32_t>(x * 255 / Width) << 16 |
                      static_cast<std::uint32_t>(y * 255 / Height) << 8 | static_cast<std::uint32_t>((x ^ y) & 0xFF);
            }
            // The ramp starts at 1, not 0, so that it adds no fully transparent pixels: at width
            // 16 it runs from 1 at x = 0 to 255 at x = 15. The max keeps a one-pixel-wide picture
            // from dividing by zero.
            const std::uint32_t alpha =
                Translucent ? static_cast<std::uint32_t>(1 + 254 * x / std::max(1, Width - 1)) : 255U;
            picture.Argb.push_back(alpha << 24 | rgb);
        }
    }
    return picture;
}

std::vector<std::uint8_t> DibFrame(const Pixels& Picture, int BitCount, bool ZeroAlpha)
{
    std::vector<std::uint32_t> palette;
    // Colours enter the table in the order they are first met, without their alpha. Transparent
    // pixels are left out, so they cannot push a picture over the limit of 2^BitCount colours.
    if (BitCount <= 8) {
        for (const std::uint32_t pixel : Picture.Argb) {
            const std::uint32_t rgb = pixel & 0xFFFFFF;
            if (!Transparent(pixel) && std::find(palette.begin(), palette.end(), rgb) == palette.end())
                palette.push_back(rgb);
        }
        // A wholly transparent picture still gets one entry, since its pixels are written with
        // index 0.
        if (palette.empty())
            palette.push_back(0);
        if (palette.size() > (std::size_t{1} << BitCount))
            throw std::logic_error("too many colours for the bit count");
    }
    const std::size_t colourStride = Stride(Picture.Width, BitCount);
    const std::size_t maskStride = Stride(Picture.Width, 1);
    const bool fullTable = palette.size() == (std::size_t{1} << BitCount);

    std::vector<std::uint8_t> out;
    Append32(out, 40);
    Append32(out, static_cast<std::uint32_t>(Picture.Width));
    // The header's height counts the colour rows and the mask rows together, so a 32-pixel-high
    // frame says 64.
    Append32(out, static_cast<std::uint32_t>(2 * Picture.Height));
    Append16(out, 1);
    Append16(out, static_cast<std::uint16_t>(BitCount));
    Append32(out, 0); // BI_RGB
    Append32(out, static_cast<std::uint32_t>((colourStride + maskStride) * static_cast<std::size_t>(Picture.Height)));
    Append32(out, 0);
    Append32(out, 0);
    Append32(out, fullTable ? 0 : static_cast<std::uint32_t>(palette.size())); // a short table says how long it is
    Append32(out, 0);
    for (const std::uint32_t rgb : palette)
        Append32(out, rgb); // blue, green, red, 0: the same bytes as 0x00RRGGBB little-endian

    for (int y = Picture.Height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(colourStride, 0);
        for (int x = 0; x < Picture.Width; ++x) {
            const std::uint32_t pixel = Picture.At(x, y);
            const auto ux = static_cast<std::size_t>(x);
            if (BitCount <= 8) {
                const auto found = std::find(palette.begin(), palette.end(), pixel & 0xFFFFFF);
                // For a transparent pixel the search may end at palette.end(), so its result is
                // dropped and index 0 is used; the mask hides the colour.
                const auto index = Transparent(pixel) ? 0U : static_cast<unsigned>(found - palette.begin());
                const std::size_t bit = ux * static_cast<std::size_t>(BitCount);
                // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 shifts by
                // 4 and x = 1 by 0, both in byte 0; the OR keeps the neighbours already packed
                // there.
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | index << (8 - BitCount - bit % 8));
            } else {
                row[ux * static_cast<std::size_t>(BitCount / 8)] = static_cast<std::uint8_t>(pixel);
                row[ux * static_cast<std::size_t>(BitCount / 8) + 1] = static_cast<std::uint8_t>(pixel >> 8);
                row[ux * static_cast<std::size_t>(BitCount / 8) + 2] = static_cast<std::uint8_t>(pixel >> 16);
                if (BitCount == 32)
                    row[ux * 4 + 3] = ZeroAlpha ? 0 : static_cast<std::uint8_t>(pixel >> 24);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    // The mask has its own row stride and is written at every bit depth. A set bit means
    // transparent, leftmost pixel highest: x = 10 sets 0x20 in byte 1.
    for (int y = Picture.Height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskStride, 0);
        for (int x = 0; x < Picture.Width; ++x) {
            if (Transparent(Picture.At(x, y)))
                row[static_cast<std::size_t>(x / 8)] =
                    static_cast<std::uint8_t>(row[static_cast<std::size_t>(x / 8)] | 0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<std::uint8_t> PngFrame(const Pixels& Picture)
{
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    std::vector<std::uint8_t> header;
    Append32BigEndian(header, static_cast<std::uint32_t>(Picture.Width));
    Append32BigEndian(header, static_cast<std::uint32_t>(Picture.Height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace
    AppendChunk(png, "IHDR", header);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < Picture.Height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < Picture.Width; ++x) {
            const std::uint32_t pixel = Picture.At(x, y);
            raw.insert(raw.end(), {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                   static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 24)});
        }
    }
    AppendChunk(png, "IDAT", StoredZlib(raw));
    AppendChunk(png, "IEND", {});
    return png;
}

std::vector<std::uint8_t> IconFile(const std::vector<FileFrame>& Frames, int Type)
{
    std::vector<std::uint8_t> out;
    Append16(out, 0);
    Append16(out, static_cast<std::uint16_t>(Type));
    Append16(out, static_cast<std::uint16_t>(Frames.size()));
    // The first frame follows the 6-byte header and the 16-byte entries: two frames of 176 bytes
    // start at 38 and 214. The second loop must append the frames in the same order for these
    // offsets to hold.
    std::size_t offset = 6 + 16 * Frames.size();
    for (const FileFrame& frame : Frames) {
        Put8(out, static_cast<std::uint8_t>(frame.Width));
        Put8(out, static_cast<std::uint8_t>(frame.Height));
        // The count is one byte, so 4 bits give 16, while 8 bits give 256, which wraps to 0;
        // deeper frames write 0 as well.
        Put8(out, frame.BitCount <= 8 ? static_cast<std::uint8_t>(1U << frame.BitCount) : 0);
        Put8(out, 0);
        Append16(out, Type == 2 ? 3 : 1);                                          // planes, or hot spot x
        Append16(out, Type == 2 ? 5 : static_cast<std::uint16_t>(frame.BitCount)); // bit count, or hot spot y
        Append32(out, static_cast<std::uint32_t>(frame.Bytes.size()));
        Append32(out, static_cast<std::uint32_t>(offset));
        offset += frame.Bytes.size();
    }
    for (const FileFrame& frame : Frames)
        out.insert(out.end(), frame.Bytes.begin(), frame.Bytes.end());
    return out;
}

// Overwrites in place and never grows the vector: at() throws std::out_of_range when the offset
// lies past the end.
void Put16(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint16_t Value)
{
    Bytes.at(Offset) = static_cast<std::uint8_t>(Value);
    Bytes.at(Offset + 1) = static_cast<std::uint8_t>(Value >> 8);
}

void Put32(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint32_t Value)
{
    Put16(Bytes, Offset, static_cast<std::uint16_t>(Value));
    Put16(Bytes, Offset + 2, static_cast<std::uint16_t>(Value >> 16));
}

void WriteFile(const std::filesystem::path& Path, std::span<const std::uint8_t> Bytes)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    // One check covers both steps, since a failed open leaves the stream in a failed state and the
    // write then does nothing.
    if (!out)
        throw std::runtime_error("cannot write " + Path.string());
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& Path)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + Path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "iconread-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer and creates the folder, so the final
    // name is known only after the call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Captures standard output only, unless the command redirects more into it. If the pipe cannot be
// opened, the result keeps Status -1 and an empty Output.
CommandResult RunCommand(const std::string& Command)
{
    CommandResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(Command.c_str(), "r"), ::pclose);
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        result.Output.append(buffer.data(), got);
    // pclose gives the command's status, so it is called here rather than by the owner.
    const int status = ::pclose(pipe.release());
    // A command ended by a signal has no exit status and is reported as -1, like one that never
    // started.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// The size field counts the data alone, without the zero that pads odd data to an even length: the
// three-byte title says 3 but takes 4 bytes. Id must have at least four characters.
void AppendRiffChunk(std::vector<std::uint8_t>& Out, const char* Id, const std::vector<std::uint8_t>& Data)
{
    Out.insert(Out.end(), Id, Id + 4);
    const std::size_t at = Out.size();
    Out.resize(at + 4);
    Put32(Out, at, static_cast<std::uint32_t>(Data.size()));
    Out.insert(Out.end(), Data.begin(), Data.end());
    if (Data.size() % 2 != 0)
        Out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> AnimatedCursorFile(const std::vector<std::vector<std::uint8_t>>& Frames,
                                             const std::vector<std::uint32_t>& Sequence, std::uint32_t Flags)
{
    std::vector<std::uint8_t> body = {'A', 'C', 'O', 'N'};
    std::vector<std::uint8_t> info = {'I', 'N', 'F', 'O'};
    AppendRiffChunk(info, "INAM", {'o', 'd', 'd'});
    AppendRiffChunk(body, "LIST", info);
    std::vector<std::uint8_t> header(36, 0);
    Put32(header, 0, 36);
    Put32(header, 4, static_cast<std::uint32_t>(Frames.size()));
    // Steps are counted apart from frames: two frames with the sequence 0, 1, 0 give 2 and 3.
    // Without a sequence each frame is one step.
    Put32(header, 8, static_cast<std::uint32_t>(Sequence.empty() ? Frames.size() : Sequence.size()));
    Put32(header, 28, 10); // ten jiffies a step
    // Bit 1 announces the sequence chunk, so it is set exactly when that chunk is written below,
    // whatever else Flags holds.
    Put32(header, 32, Flags | (Sequence.empty() ? 0U : 2U));
    AppendRiffChunk(body, "anih", header);
    if (!Sequence.empty()) {
        std::vector<std::uint8_t> steps(Sequence.size() * 4);
        for (std::size_t i = 0; i < Sequence.size(); ++i)
            Put32(steps, i * 4, Sequence[i]);
        AppendRiffChunk(body, "seq ", steps);
    }
    std::vector<std::uint8_t> frames = {'f', 'r', 'a', 'm'};
    for (const std::vector<std::uint8_t>& frame : Frames)
        AppendRiffChunk(frames, "icon", frame);
    AppendRiffChunk(body, "LIST", frames);
    std::vector<std::uint8_t> file;
    // The whole body becomes the data of one outer chunk, so its size can be known only after all
    // inner chunks are in place. The form type at the body's start is counted in it.
    AppendRiffChunk(file, "RIFF", body);
    return file;
}

} // namespace iconread::test
