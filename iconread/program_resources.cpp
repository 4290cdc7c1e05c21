#include "iconread/program_resources.h"

#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace iconread::detail {
namespace {

void AppendUtf8(std::string& Out, char32_t CodePoint)
{
    if (CodePoint < 0x80) {
        Out.push_back(static_cast<char>(CodePoint));
    } else if (CodePoint < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | CodePoint >> 6));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else if (CodePoint < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | CodePoint >> 12));
        Out.push_back(static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | CodePoint >> 18));
        Out.push_back(static_cast<char>(0x80 | (CodePoint >> 12 & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

bool IsHighSurrogate(char16_t Unit)
{
    return Unit >= 0xD800 && Unit < 0xDC00;
}

bool IsLowSurrogate(char16_t Unit)
{
    return Unit >= 0xDC00 && Unit < 0xE000;
}

// Names compare as the resource compiler sorts them: letters without case, then as stored.
std::string SortKey(const std::string& Name)
{
    std::string key = Name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; });
    return key;
}

} // namespace

std::string Utf8FromUtf16(const std::u16string& Text)
{
    constexpr char32_t Replacement = 0xFFFD;
    std::string utf8;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char16_t unit = Text[i];
        if (IsHighSurrogate(unit) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
            AppendUtf8(utf8, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{Text[i + 1]} - 0xDC00));
            ++i;
        } else {
            AppendUtf8(utf8, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? Replacement : char32_t{unit});
        }
    }
    return utf8;
}

void SortInDesktopOrder(std::vector<ResourceRef>& Resources)
{
    std::stable_sort(Resources.begin(), Resources.end(), [](const ResourceRef& A, const ResourceRef& B) {
        if (A.Id.has_value() != B.Id.has_value())
            return !A.Id.has_value(); // named first
        if (A.Id)
            return *A.Id < *B.Id;
        const std::string keyA = SortKey(A.Name);
        const std::string keyB = SortKey(B.Name);
        return keyA != keyB ? keyA < keyB : A.Name < B.Name;
    });
}

std::unique_ptr<ProgramResources> OpenProgramResources(const ByteSource& Source)
{
    constexpr std::size_t DosHeaderBytes = 64;
    constexpr std::size_t NewHeaderPointer = 0x3C;
    std::array<std::uint8_t, DosHeaderBytes> dosHeader{};
    if (!Source.Read(0, dosHeader) || dosHeader[0] != 'M' || dosHeader[1] != 'Z')
        return nullptr;
    const std::uint32_t headerOffset = U32(dosHeader, NewHeaderPointer);
    std::array<std::uint8_t, 4> signature{};
    if (!Source.Read(headerOffset, signature))
        return nullptr;
    if (signature == std::array<std::uint8_t, 4>{'P', 'E', 0, 0})
        return OpenPortableExecutableResources(Source, headerOffset);
    if (signature[0] == 'N' && signature[1] == 'E')
        return OpenNewExecutableResources(Source, headerOffset);
    return nullptr;
}

} // namespace iconread::detail
