#pragma once
// The kinds of file a save can write from the 32 × 32 capture, and how a file name chooses one.

#include <algorithm>
#include <optional>
#include <string_view>

namespace iconconv {

enum class PictureFormat {
    Icon,   // .ico: the 2238-byte 8-bit icon
    Cursor, // .cur: the same image as a cursor, hot spot (0, 0)
    Bitmap, // .bmp: the capture over its grey, 24 bits, no transparency
};

// The extension that names the format, without its dot: "ico", "cur" or "bmp".
constexpr std::string_view ExtensionOf(PictureFormat Format)
{
    switch (Format) {
    case PictureFormat::Cursor:
        return "cur";
    case PictureFormat::Bitmap:
        return "bmp";
    case PictureFormat::Icon:
        break;
    }
    return "ico";
}

// The format that the last extension of a file name asks for, in any letter case (".ICO", ".Bmp"); nothing for a
// name without an extension or with another one. Only the last path component counts: "a.bmp/x" has none.
constexpr std::optional<PictureFormat> FormatForFileName(std::string_view Name)
{
    const std::size_t Slash = Name.find_last_of('/');
    const std::string_view Leaf = Slash == std::string_view::npos ? Name : Name.substr(Slash + 1);
    const std::size_t Dot = Leaf.find_last_of('.');
    if (Dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view Extension = Leaf.substr(Dot + 1);
    const auto SameLetters = [](std::string_view A, std::string_view B) {
        const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
        return A.size() == B.size() &&
               std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
    };
    for (const PictureFormat Format : {PictureFormat::Icon, PictureFormat::Cursor, PictureFormat::Bitmap})
        if (SameLetters(Extension, ExtensionOf(Format)))
            return Format;
    return std::nullopt;
}

} // namespace iconconv
