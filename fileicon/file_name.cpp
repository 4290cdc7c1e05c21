#include "fileicon/file_name.h"

#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace fileicon {
namespace {

// Lone surrogates from U+DC80 stand for the bytes 0x80 .. 0xFF that are not part of valid UTF-8.
constexpr char16_t EscapedByteBase = 0xDC00;

struct CodePoint
{
    char32_t value = 0;
    std::size_t length = 0; // bytes taken; 0: the first byte starts no valid sequence
};

bool IsContinuation(std::uint8_t Byte)
{
    return (Byte & 0xC0) == 0x80;
}

// The well-formed UTF-8 sequence at the start of Bytes (no overlong forms, no surrogates, nothing past U+10FFFF).
CodePoint DecodeUtf8(std::string_view Bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(Bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    std::uint8_t low = 0x80; // the range allowed for the second byte
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    if (Bytes.size() < length || byte(1) < low || byte(1) > high)
        return {};
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return {};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, length};
}

void AppendUtf8(std::string& Out, char32_t Value)
{
    if (Value < 0x80) {
        Out += static_cast<char>(Value);
    } else if (Value < 0x800) {
        Out += static_cast<char>(0xC0 | (Value >> 6));
        Out += static_cast<char>(0x80 | (Value & 0x3F));
    } else if (Value < 0x10000) {
        Out += static_cast<char>(0xE0 | (Value >> 12));
        Out += static_cast<char>(0x80 | ((Value >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Value & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Value >> 18));
        Out += static_cast<char>(0x80 | ((Value >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Value >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Value & 0x3F));
    }
}

void AppendHex(std::string& Out, const char* Prefix, unsigned Value, int Digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*x", Prefix, Digits, Value);
    Out += text;
}

// Characters that a terminal or a text field would act on or not show: a newline splits a message, a direction
// override reverses the text after it.
bool IsInvisibleControl(char32_t Value)
{
    return (Value >= 0x80 && Value <= 0x9F) || Value == 0x061C || (Value >= 0x200B && Value <= 0x200F) ||
           (Value >= 0x2028 && Value <= 0x202E) || (Value >= 0x2060 && Value <= 0x2064) ||
           (Value >= 0x2066 && Value <= 0x206F) || Value == 0xFEFF;
}

void AppendControl(std::string& Out, char32_t Value)
{
    switch (Value) {
    case '\a': Out += "\\a"; return;
    case '\b': Out += "\\b"; return;
    case '\t': Out += "\\t"; return;
    case '\n': Out += "\\n"; return;
    case '\v': Out += "\\v"; return;
    case '\f': Out += "\\f"; return;
    case '\r': Out += "\\r"; return;
    default: AppendHex(Out, "\\x", static_cast<unsigned>(Value), 2);
    }
}

// The entry of Folder that Qt's listing shows as Name: the name itself when it exists so, else the one entry that
// Qt decodes to Name; nothing when none or several do.
std::optional<std::string> EntryShownAs(const std::string& Folder, const QString& Name)
{
    const std::string asGiven = NativePath(Name);
    struct stat status = {};
    if (::lstat((Folder + "/" + asGiven).c_str(), &status) == 0)
        return asGiven;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Folder.empty() ? "/" : Folder.c_str()), ::closedir);
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) != Name)
            continue;
        if (found)
            return std::nullopt; // two names look the same in the dialog: which one was meant cannot be told
        found = entry->d_name;
    }
    return found;
}

} // namespace

QString PathFromNative(std::string_view Native)
{
    QString path;
    path.reserve(static_cast<qsizetype>(Native.size()));
    while (!Native.empty()) {
        const CodePoint decoded = DecodeUtf8(Native);
        if (decoded.length == 0) {
            path += QChar(static_cast<char16_t>(EscapedByteBase + static_cast<std::uint8_t>(Native.front())));
            Native.remove_prefix(1);
            continue;
        }
        if (decoded.value >= 0x10000) {
            path += QChar(QChar::highSurrogate(decoded.value));
            path += QChar(QChar::lowSurrogate(decoded.value));
        } else {
            path += QChar(static_cast<char16_t>(decoded.value));
        }
        Native.remove_prefix(decoded.length);
    }
    return path;
}

std::string NativePath(const QString& Path)
{
    std::string native;
    native.reserve(static_cast<std::size_t>(Path.size()));
    for (qsizetype i = 0; i < Path.size(); ++i) {
        const char16_t unit = Path[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < Path.size() && QChar::isLowSurrogate(Path[i + 1].unicode())) {
            AppendUtf8(native, QChar::surrogateToUcs4(unit, Path[i + 1].unicode()));
            ++i;
        } else if (unit >= EscapedByteBase + 0x80 && unit <= EscapedByteBase + 0xFF) {
            native += static_cast<char>(unit - EscapedByteBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(native, QChar::ReplacementCharacter);
        } else {
            AppendUtf8(native, unit);
        }
    }
    return native;
}

std::string ReadableName(std::string_view Native)
{
    std::string shown;
    shown.reserve(Native.size());
    while (!Native.empty()) {
        const CodePoint decoded = DecodeUtf8(Native);
        if (decoded.length == 0) {
            AppendHex(shown, "\\x", static_cast<std::uint8_t>(Native.front()), 2);
            Native.remove_prefix(1);
            continue;
        }
        if (decoded.value < 0x20 || decoded.value == 0x7F)
            AppendControl(shown, decoded.value);
        else if (IsInvisibleControl(decoded.value))
            AppendHex(shown, "\\u", static_cast<unsigned>(decoded.value), 4);
        else
            shown.append(Native.substr(0, decoded.length));
        Native.remove_prefix(decoded.length);
    }
    return shown;
}

QString ReadableName(const QString& Path)
{
    return QString::fromStdString(ReadableName(NativePath(Path)));
}

bool OpenForReading(QFile& File, const QString& Path)
{
    const int descriptor = ::open(NativePath(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    if (File.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
}

QString AbsolutePathFromNative(std::string_view Native)
{
    std::error_code ignored;
    const std::filesystem::path given{std::string(Native)};
    std::string absolute = std::filesystem::absolute(given, ignored).lexically_normal().native();
    if (absolute.empty())
        absolute = given.native();
    if (absolute.size() > 1 && absolute.ends_with('/'))
        absolute.pop_back();
    return PathFromNative(absolute);
}

QString PathFromQtFileName(const QString& Path)
{
    if (!Path.startsWith(QLatin1Char('/')) || !Path.contains(QChar::ReplacementCharacter))
        return Path;
    std::string native;
    for (const QString& component : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::optional<std::string> entry =
            component.contains(QChar::ReplacementCharacter) ? EntryShownAs(native, component) : std::nullopt;
        native += '/';
        native += entry ? *entry : NativePath(component);
    }
    return PathFromNative(native);
}

} // namespace fileicon
