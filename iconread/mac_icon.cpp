/*
 * Turns an icns file into a list of picture descriptions, and one description into pixels.
 * ReadMacIconDirectory first collects the element headers, then passes each element to ImageOf,
 * which looks at its leading bytes to settle encoding and size. A description holds byte ranges
 * rather than bytes, so it must be decoded against the source it was read from.
 * DecodeMacIconElement takes any encoding and hands all but PNG to DecodeMacIconImage, which
 * brings packed pictures to four planes in the order A, R, G, B before it builds the pixels.
 */
#include "iconread/mac_icon.h"

#include "iconformat/limits.h"
#include "iconread/icon_frames.h"
#include "iconread/jpeg2000.h"
#include "iconread/little_endian.h"
#include "iconread/png_frame.h"

#include "iconformat/png.h"

#include <cstring>

namespace iconread {
namespace {

using detail::U32BigEndian;

// Four type characters and a big-endian length that counts these 8 bytes too: 100 bytes of data
// are stored with length 108.
constexpr std::size_t ElementHeaderBytes = 8;

// What a type code promises before its bytes are looked at. ImageOf starts from these values and
// replaces the encoding, and for a PNG the sides, by what the bytes show.
struct KnownType
{
    const char* Type;
    int Side;
    MacIconEncoding Encoding; // RgbRuns or ArgbRuns when not PNG; PNG elements are told by their signature
    const char* Mask;         // RgbRuns: the type of its mask element
};

// The types read here; the ic* and icp* ones hold PNG (or JPEG 2000, not read), ic04 and ic05 also ARGB runs.
constexpr KnownType KnownTypes[] = {
    {"is32", 16, MacIconEncoding::RgbRuns, "s8mk"},  {"il32", 32, MacIconEncoding::RgbRuns, "l8mk"},
    {"ih32", 48, MacIconEncoding::RgbRuns, "h8mk"},  {"it32", 128, MacIconEncoding::RgbRuns, "t8mk"},
    {"ic04", 16, MacIconEncoding::ArgbRuns, nullptr}, {"ic05", 32, MacIconEncoding::ArgbRuns, nullptr},
    {"icp4", 16, MacIconEncoding::Png, nullptr},      {"icp5", 32, MacIconEncoding::Png, nullptr},
    {"icp6", 64, MacIconEncoding::Png, nullptr},      {"ic07", 128, MacIconEncoding::Png, nullptr},
    {"ic08", 256, MacIconEncoding::Png, nullptr},     {"ic09", 512, MacIconEncoding::Png, nullptr},
    {"ic10", 1024, MacIconEncoding::Png, nullptr},    {"ic11", 32, MacIconEncoding::Png, nullptr},
    {"ic12", 64, MacIconEncoding::Png, nullptr},      {"ic13", 256, MacIconEncoding::Png, nullptr},
    {"ic14", 512, MacIconEncoding::Png, nullptr},
};

// Compares exactly four bytes because the stored type has no terminating zero. Mask types such as
// s8mk are not in the table, so they yield null here and never become pictures of their own.
const KnownType* FindType(const std::array<char, 4>& type)
{
    for (const KnownType& known : KnownTypes) {
        if (std::memcmp(known.Type, type.data(), 4) == 0)
            return &known;
    }
    return nullptr;
}

// An element as stored, kept even when its type is unknown to the table, because ImageOf looks up
// masks in the same list.
struct Element
{
    std::array<char, 4> Type = {};
    ByteRange Data;
};

// The PNG's size from its IHDR, when the element is a PNG.
std::optional<std::pair<int, int>> PngSide(const ByteSource& source, const ByteRange& data)
{
    std::array<std::uint8_t, iconformat::PngImageHeaderEnd> head = {};
    if (data.Size < head.size() || !source.Read(data.Offset, head))
        return std::nullopt;
    const std::optional<iconformat::PngImageHeader> header = iconformat::ReadPngImageHeader(head);
    // The bounds are tested before the casts to int. A PNG outside them counts as no PNG; under a
    // PNG type it then fails the JPEG 2000 test too and is left out of the list.
    if (!header || header->Width < 1 || header->Height < 1 || header->Width > limits::MaxDecodedSide ||
        header->Height > limits::MaxDecodedSide)
        return std::nullopt;
    return std::pair{static_cast<int>(header->Width), static_cast<int>(header->Height)};
}

// Compares the first four bytes. The size is tested first, so that a shorter element is not
// matched with bytes of the element after it.
bool StartsWith(const ByteSource& source, const ByteRange& data, const char* magic)
{
    std::array<std::uint8_t, 4> head = {};
    return data.Size >= head.size() && source.Read(data.Offset, head) && std::memcmp(head.data(), magic, 4) == 0;
}

// Describes one element, or yields null to leave it out. Only a few leading bytes are read;
// whether the rest decodes shows later, in DecodeMacIconImage or DecodeMacIconElement.
std::optional<MacIconImage> ImageOf(const ByteSource& source, const Element& found,
                                    const std::vector<Element>& elements)
{
    const KnownType* known = FindType(found.Type);
    if (!known || found.Data.Size == 0 || found.Data.Size > limits::MaxFrameBytes)
        return std::nullopt;
    MacIconImage image{found.Type, known->Side, known->Side, known->Encoding, found.Data, std::nullopt};
    // Tested before the table's encoding is used, so an ic04 element that holds a PNG is listed as
    // a PNG with the sides from its IHDR.
    if (const auto png = PngSide(source, found.Data)) {
        image.Encoding = MacIconEncoding::Png;
        image.Width = png->first;
        image.Height = png->second;
        return image;
    }
    if (known->Encoding == MacIconEncoding::Png) {
        // Twelve bytes hold the whole signature box of a JP2 file. The sides stay those of the
        // type, since the picture's own are not read until it is decoded.
        std::array<std::uint8_t, 12> head = {};
        if (found.Data.Size < head.size() || !source.Read(found.Data.Offset, head) || !IsJpeg2000(head))
            return std::nullopt; // something unknown
        image.Encoding = MacIconEncoding::Jpeg2000;
        return image;
    }
    if (known->Encoding == MacIconEncoding::ArgbRuns)
        return StartsWith(source, found.Data, "ARGB") ? std::optional(image) : std::nullopt;
    // Only RgbRuns types get this far, and each of them names a mask, so known->Mask is not null.
    // The first element of that type wins; without one the picture stays opaque.
    for (const Element& other : elements) {
        if (std::memcmp(other.Type.data(), known->Mask, 4) == 0) {
            image.Mask = other.Data;
            break;
        }
    }
    return image;
}

// Unpacks runs into `out`: a byte below 0x80 copies that many plus one bytes, any other repeats the next byte that
// many minus 125 times. Returns where the input was left, or null when it ends early or overfills `out`.
std::optional<std::size_t> UnpackRuns(std::span<const std::uint8_t> in, std::size_t at, std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        // Also catches a start beyond the input, as when an it32 element is shorter than the four
        // bytes skipped before its runs.
        if (at >= in.size())
            return std::nullopt;
        const std::uint8_t control = in[at++];
        const bool literal = control < 0x80;
        // 0x02 copies the next 3 bytes; 0x80 repeats the next byte 128 - 125 = 3 times and 0xff
        // repeats it 130 times. The count is at least 1, so each turn makes progress and the loop
        // ends.
        const std::size_t count = literal ? control + 1U : control - 125U;
        // The subtraction cannot wrap, since filled is below out.size() here. A run that would
        // cross the end of a plane is refused, so each plane begins with a control byte of its
        // own.
        if (count > out.size() - filled || at + (literal ? count : 1) > in.size())
            return std::nullopt;
        if (literal)
            std::memcpy(out.data() + filled, in.data() + at, count);
        else
            std::memset(out.data() + filled, in[at], count);
        at += literal ? count : 1;
        filled += count;
    }
    return at;
}

std::optional<std::vector<std::uint8_t>> ReadRange(const ByteSource& source, const ByteRange& range)
{
    // Limits the allocation below. ImageOf checks the size of the picture's element but not of its
    // mask, so for a mask this is the only such test.
    if (range.Size > limits::MaxFrameBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(range.Size));
    if (!source.Read(range.Offset, bytes))
        return std::nullopt;
    return bytes;
}

// `planeCount` planes of `count` bytes each, unpacked one after another from `bytes` starting at `at`.
std::optional<std::vector<std::uint8_t>> UnpackPlanes(std::span<const std::uint8_t> bytes, std::size_t at,
                                                      std::size_t planeCount, std::size_t count)
{
    std::vector<std::uint8_t> planes(planeCount * count);
    for (std::size_t plane = 0; plane < planeCount; ++plane) {
        // The planes have no stored lengths: where one ends is known only once it is unpacked, so
        // they must be taken in order. Bytes left after the last plane are ignored.
        const std::optional<std::size_t> next =
            UnpackRuns(bytes, at, std::span(planes).subspan(plane * count, count));
        if (!next)
            return std::nullopt;
        at = *next;
    }
    return planes;
}

} // namespace

std::optional<std::vector<MacIconImage>> ReadMacIconDirectory(const ByteSource& source)
{
    std::array<std::uint8_t, ElementHeaderBytes> header = {};
    if (source.Size() < header.size() || !source.Read(0, header) || std::memcmp(header.data(), "icns", 4) != 0)
        return std::nullopt;
    // The length in the header covers the whole file; a shorter file ends the list at its end.
    const std::uint64_t end = std::min<std::uint64_t>(source.Size(), U32BigEndian(header, 4));
    std::vector<Element> elements;
    std::uint64_t offset = ElementHeaderBytes;
    // offset < end is tested before the subtraction, which would wrap otherwise.
    for (std::size_t i = 0; i < limits::MaxMacIconElements && offset < end && end - offset >= ElementHeaderBytes; ++i) {
        if (!source.Read(offset, header))
            break;
        const std::uint32_t length = U32BigEndian(header, 4);
        // A length below 8 would wrap the data size, and 0 would keep the walk in place. With the
        // end at 200 and an element at 150, a length of 60 exceeds the 50 bytes left: the walk
        // stops, and the elements found before it are kept.
        if (length < ElementHeaderBytes || length > end - offset)
            break;
        Element element;
        std::memcpy(element.Type.data(), header.data(), 4);
        element.Data = {offset + ElementHeaderBytes, length - ElementHeaderBytes};
        elements.push_back(element);
        offset += length;
    }
    // A second pass, because a mask may be stored after the picture it belongs to.
    std::vector<MacIconImage> images;
    for (const Element& element : elements) {
        if (std::optional<MacIconImage> image = ImageOf(source, element, elements))
            images.push_back(*image);
    }
    if (images.empty())
        return std::nullopt;
    return images;
}

std::optional<Picture> DecodeMacIconImage(const ByteSource& source, const MacIconImage& image)
{
    if (image.Encoding == MacIconEncoding::Png || image.Width < 1 || image.Height < 1 ||
        image.Width > limits::MaxDecodedSide || image.Height > limits::MaxDecodedSide)
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadRange(source, image.Data);
    if (!bytes)
        return std::nullopt;
    if (image.Encoding == MacIconEncoding::Jpeg2000) {
        std::optional<Picture> picture = DecodeJpeg2000(*bytes, limits::MaxDecodedSide);
        // The sides came from the element's type, so this is where they are first compared with
        // the picture's own.
        if (!picture || picture->Width != image.Width || picture->Height != image.Height)
            return std::nullopt;
        return picture;
    }
    const std::size_t count = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    std::optional<std::vector<std::uint8_t>> planes; // A, R, G, B
    if (image.Encoding == MacIconEncoding::ArgbRuns) {
        // Starts after the four bytes "ARGB" that ImageOf checked. The planes are stored in the
        // order wanted here, alpha included.
        planes = UnpackPlanes(*bytes, 4, 4, count);
    } else if (bytes->size() == count * 3) {
        // Stored without runs, as RGB triples.
        planes = std::vector<std::uint8_t>(count * 4, 0xff);
        // Spreads the triples over planes 1 to 3 and leaves plane 0 at 0xff, opaque. For a 16 × 16
        // picture, count is 256 and the green of pixel 1 moves from byte 4 to 2 * 256 + 1 = 513.
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t channel = 0; channel < 3; ++channel)
                (*planes)[(channel + 1) * count + i] = (*bytes)[i * 3 + channel];
        }
    } else {
        // it32 starts with four zero bytes before its runs.
        const std::size_t skip = std::memcmp(image.Type.data(), "it32", 4) == 0 ? 4 : 0;
        // Only R, G and B are stored, so an opaque alpha plane is put before them.
        if (const std::optional<std::vector<std::uint8_t>> rgb = UnpackPlanes(*bytes, skip, 3, count)) {
            planes = std::vector<std::uint8_t>(count, 0xff);
            planes->insert(planes->end(), rgb->begin(), rgb->end());
        }
    }
    if (!planes)
        return std::nullopt;
    // A mask is stored without runs, one byte a pixel, so for 16 × 16 it must have exactly 256
    // bytes. It overwrites the opaque plane 0; one of another size fails the whole picture.
    if (image.Mask) {
        const std::optional<std::vector<std::uint8_t>> mask = ReadRange(source, *image.Mask);
        if (!mask || mask->size() != count)
            return std::nullopt;
        std::memcpy(planes->data(), mask->data(), count);
    }
    Picture picture{image.Width, image.Height, std::vector<std::uint32_t>(count)};
    // Gathers one byte from each plane into 0xAARRGGBB: A 0xff, R 0x12, G 0x34 and B 0x56 give
    // 0xff123456.
    for (std::size_t i = 0; i < count; ++i) {
        picture.Pixels[i] = static_cast<std::uint32_t>((*planes)[i]) << 24 |
                            static_cast<std::uint32_t>((*planes)[count + i]) << 16 |
                            static_cast<std::uint32_t>((*planes)[2 * count + i]) << 8 | (*planes)[3 * count + i];
    }
    return picture;
}

// Only the sides differ between entries. The encoding and the two zeros do not describe the
// element: DecodeOwnFrame uses a Mac frame's index to find its MacIconImage instead.
std::vector<FrameEntry> MacIconFrameEntries(std::span<const MacIconImage> images)
{
    std::vector<FrameEntry> entries;
    entries.reserve(images.size());
    for (const MacIconImage& image : images)
        entries.push_back({image.Width, image.Height, 32, FrameEncoding::Png, 0, 0});
    return entries;
}

namespace {

// Lets a failing path store its reason and return in one statement. Without a `problem` the reason
// is dropped.
std::optional<Picture> Refused(std::string* problem, std::string reason)
{
    if (problem)
        *problem = std::move(reason);
    return std::nullopt;
}

} // namespace

std::optional<Picture> DecodeMacIconElement(const ByteSource& source, const MacIconImage& image, std::string* problem)
{
    if (image.Encoding != MacIconEncoding::Png) {
        std::optional<Picture> picture = DecodeMacIconImage(source, image);
        return picture ? picture : Refused(problem, "the picture does not decode");
    }
    // Tested before the buffer is allocated, whatever the origin of `image`.
    if (image.Data.Size > limits::MaxFrameBytes)
        return Refused(problem, "it is too large");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.Data.Size));
    if (!source.Read(image.Data.Offset, bytes))
        return Refused(problem, "its bytes cannot be read");
    PngDecoding decoded = DecodePng(bytes, limits::MaxDecodedSide);
    if (!decoded.Decoded)
        return Refused(problem, decoded.Problem);
    if (decoded.Decoded->Width != image.Width || decoded.Decoded->Height != image.Height)
        return Refused(problem, "its size disagrees with the directory");
    // The move is needed: a member of a local is not moved by a plain return, and the pixels would
    // be copied.
    return std::move(decoded.Decoded);
}

} // namespace iconread
