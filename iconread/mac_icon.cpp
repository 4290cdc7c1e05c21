#include "iconread/mac_icon.h"

#include "iconread/icon_frames.h"
#include "iconread/little_endian.h"

#include "iconformat/png.h"

#include <cstring>

namespace iconread {
namespace {

using detail::U32BigEndian;

constexpr std::size_t ElementHeaderBytes = 8;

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

const KnownType* FindType(const std::array<char, 4>& Type)
{
    for (const KnownType& known : KnownTypes) {
        if (std::memcmp(known.Type, Type.data(), 4) == 0)
            return &known;
    }
    return nullptr;
}

struct Element
{
    std::array<char, 4> Type = {};
    ByteRange Data;
};

// The PNG's size from its IHDR, when the element is a PNG.
std::optional<std::pair<int, int>> PngSide(const ByteSource& Source, const ByteRange& Data)
{
    std::array<std::uint8_t, iconformat::PngImageHeaderEnd> head = {};
    if (Data.Size < head.size() || !Source.Read(Data.Offset, head))
        return std::nullopt;
    const std::optional<iconformat::PngImageHeader> header = iconformat::ReadPngImageHeader(head);
    if (!header || header->Width < 1 || header->Height < 1 || header->Width > MaxFrameSide ||
        header->Height > MaxFrameSide)
        return std::nullopt;
    return std::pair{static_cast<int>(header->Width), static_cast<int>(header->Height)};
}

bool StartsWith(const ByteSource& Source, const ByteRange& Data, const char* Magic)
{
    std::array<std::uint8_t, 4> head = {};
    return Data.Size >= head.size() && Source.Read(Data.Offset, head) && std::memcmp(head.data(), Magic, 4) == 0;
}

std::optional<MacIconImage> ImageOf(const ByteSource& Source, const Element& Found,
                                    const std::vector<Element>& Elements)
{
    const KnownType* known = FindType(Found.Type);
    if (!known || Found.Data.Size == 0 || Found.Data.Size > MaxFrameBytes)
        return std::nullopt;
    MacIconImage image{Found.Type, known->Side, known->Side, known->Encoding, Found.Data, std::nullopt};
    if (const auto png = PngSide(Source, Found.Data)) {
        image.Encoding = MacIconEncoding::Png;
        image.Width = png->first;
        image.Height = png->second;
        return image;
    }
    if (known->Encoding == MacIconEncoding::Png)
        return std::nullopt; // JPEG 2000, or something unknown
    if (known->Encoding == MacIconEncoding::ArgbRuns)
        return StartsWith(Source, Found.Data, "ARGB") ? std::optional(image) : std::nullopt;
    for (const Element& other : Elements) {
        if (std::memcmp(other.Type.data(), known->Mask, 4) == 0) {
            image.Mask = other.Data;
            break;
        }
    }
    return image;
}

// Unpacks runs into Out: a byte below 0x80 copies that many plus one bytes, any other repeats the next byte that
// many minus 125 times. Returns where the input was left, or null when it ends early or overfills Out.
std::optional<std::size_t> UnpackRuns(std::span<const std::uint8_t> In, std::size_t At, std::span<std::uint8_t> Out)
{
    std::size_t filled = 0;
    while (filled < Out.size()) {
        if (At >= In.size())
            return std::nullopt;
        const std::uint8_t control = In[At++];
        const bool literal = control < 0x80;
        const std::size_t count = literal ? control + 1U : control - 125U;
        if (count > Out.size() - filled || At + (literal ? count : 1) > In.size())
            return std::nullopt;
        if (literal)
            std::memcpy(Out.data() + filled, In.data() + At, count);
        else
            std::memset(Out.data() + filled, In[At], count);
        At += literal ? count : 1;
        filled += count;
    }
    return At;
}

std::optional<std::vector<std::uint8_t>> ReadRange(const ByteSource& Source, const ByteRange& Range)
{
    if (Range.Size > MaxFrameBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Range.Size));
    if (!Source.Read(Range.Offset, bytes))
        return std::nullopt;
    return bytes;
}

// Planes of Count bytes each, unpacked one after another from Bytes starting at At.
std::optional<std::vector<std::uint8_t>> UnpackPlanes(std::span<const std::uint8_t> Bytes, std::size_t At,
                                                      std::size_t Planes, std::size_t Count)
{
    std::vector<std::uint8_t> planes(Planes * Count);
    for (std::size_t plane = 0; plane < Planes; ++plane) {
        const std::optional<std::size_t> next =
            UnpackRuns(Bytes, At, std::span(planes).subspan(plane * Count, Count));
        if (!next)
            return std::nullopt;
        At = *next;
    }
    return planes;
}

} // namespace

std::optional<std::vector<MacIconImage>> ReadMacIconDirectory(const ByteSource& Source)
{
    std::array<std::uint8_t, ElementHeaderBytes> header = {};
    if (Source.Size() < header.size() || !Source.Read(0, header) || std::memcmp(header.data(), "icns", 4) != 0)
        return std::nullopt;
    // The length in the header covers the whole file; a shorter file ends the list at its end.
    const std::uint64_t end = std::min<std::uint64_t>(Source.Size(), U32BigEndian(header, 4));
    std::vector<Element> elements;
    std::uint64_t offset = ElementHeaderBytes;
    for (std::size_t i = 0; i < MaxMacIconElements && offset < end && end - offset >= ElementHeaderBytes; ++i) {
        if (!Source.Read(offset, header))
            break;
        const std::uint32_t length = U32BigEndian(header, 4);
        if (length < ElementHeaderBytes || length > end - offset)
            break;
        Element element;
        std::memcpy(element.Type.data(), header.data(), 4);
        element.Data = {offset + ElementHeaderBytes, length - ElementHeaderBytes};
        elements.push_back(element);
        offset += length;
    }
    std::vector<MacIconImage> images;
    for (const Element& element : elements) {
        if (std::optional<MacIconImage> image = ImageOf(Source, element, elements))
            images.push_back(*image);
    }
    if (images.empty())
        return std::nullopt;
    return images;
}

std::optional<Picture> DecodeMacIconImage(const ByteSource& Source, const MacIconImage& Image)
{
    if (Image.Encoding == MacIconEncoding::Png || Image.Width < 1 || Image.Height < 1 ||
        Image.Width > MaxFrameSide || Image.Height > MaxFrameSide)
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadRange(Source, Image.Data);
    if (!bytes)
        return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height);
    std::optional<std::vector<std::uint8_t>> planes; // A, R, G, B
    if (Image.Encoding == MacIconEncoding::ArgbRuns) {
        planes = UnpackPlanes(*bytes, 4, 4, count);
    } else if (bytes->size() == count * 3) {
        // Stored without runs, as RGB triples.
        planes = std::vector<std::uint8_t>(count * 4, 0xff);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t channel = 0; channel < 3; ++channel)
                (*planes)[(channel + 1) * count + i] = (*bytes)[i * 3 + channel];
        }
    } else {
        // it32 starts with four zero bytes before its runs.
        const std::size_t skip = std::memcmp(Image.Type.data(), "it32", 4) == 0 ? 4 : 0;
        if (const std::optional<std::vector<std::uint8_t>> rgb = UnpackPlanes(*bytes, skip, 3, count)) {
            planes = std::vector<std::uint8_t>(count, 0xff);
            planes->insert(planes->end(), rgb->begin(), rgb->end());
        }
    }
    if (!planes)
        return std::nullopt;
    if (Image.Mask) {
        const std::optional<std::vector<std::uint8_t>> mask = ReadRange(Source, *Image.Mask);
        if (!mask || mask->size() != count)
            return std::nullopt;
        std::memcpy(planes->data(), mask->data(), count);
    }
    Picture picture{Image.Width, Image.Height, std::vector<std::uint32_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        picture.Pixels[i] = static_cast<std::uint32_t>((*planes)[i]) << 24 |
                            static_cast<std::uint32_t>((*planes)[count + i]) << 16 |
                            static_cast<std::uint32_t>((*planes)[2 * count + i]) << 8 | (*planes)[3 * count + i];
    }
    return picture;
}

} // namespace iconread
