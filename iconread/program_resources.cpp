/*
 * Tells PE programs from NE ones by the signature their MZ header points to, and hands the source
 * to the matching reader with the offset of that signature. The name conversion and the sort serve
 * the readers: the PE one turns stored UTF-16 names into UTF-8 before it sorts, since the sort
 * compares the UTF-8 text. No state is kept between calls.
 */
#include "iconread/program_resources.h"

#include "iconformat/utf8.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace iconread::detail {
namespace {

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit < 0xDC00;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit < 0xE000;
}

// Names compare as the resource compiler sorts them: letters without case, then as stored.
std::string SortKey(const std::string& name)
{
    std::string key = name;
    // Folding to upper case puts an underscore (0x5F) after the letters, so AB sorts before A_.
    // Bytes outside a to z stay as they are.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return key;
}

} // namespace

std::string Utf8FromUtf16(const std::u16string& text)
{
    constexpr char32_t replacement = 0xFFFD;
    std::string utf8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i keeps the
            // low half from being taken for an unpaired one.
            iconformat::AppendUtf8(utf8, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else {
            iconformat::AppendUtf8(utf8, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? replacement : char32_t{unit});
        }
    }
    return utf8;
}

void SortInDesktopOrder(std::vector<ResourceRef>& resources)
{
    std::stable_sort(resources.begin(), resources.end(), [](const ResourceRef& a, const ResourceRef& b) {
        if (a.Id.has_value() != b.Id.has_value())
            return !a.Id.has_value(); // named first
        // Here both have an ID or neither does, so one test covers both.
        if (a.Id)
            return *a.Id < *b.Id;
        const std::string keyA = SortKey(a.Name);
        const std::string keyB = SortKey(b.Name);
        // Names that differ only in case fall back to byte order: APP before app.
        return keyA != keyB ? keyA < keyB : a.Name < b.Name;
    });
}

std::unique_ptr<ProgramResources> OpenProgramResources(const ByteSource& source)
{
    constexpr std::size_t dosHeaderBytes = 64;
    constexpr std::size_t newHeaderPointer = 0x3C;
    std::array<std::uint8_t, dosHeaderBytes> dosHeader{};
    if (!source.Read(0, dosHeader) || dosHeader[0] != 'M' || dosHeader[1] != 'Z')
        return nullptr;
    const std::uint32_t headerOffset = U32(dosHeader, newHeaderPointer);
    std::array<std::uint8_t, 4> signature{};
    if (!source.Read(headerOffset, signature))
        return nullptr;
    if (signature == std::array<std::uint8_t, 4>{'P', 'E', 0, 0})
        return OpenPortableExecutableResources(source, headerOffset);
    // This signature is two bytes long, so the other two read are not compared.
    if (signature[0] == 'N' && signature[1] == 'E')
        return OpenNewExecutableResources(source, headerOffset);
    return nullptr;
}

} // namespace iconread::detail
