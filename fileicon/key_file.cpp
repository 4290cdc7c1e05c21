#include "fileicon/key_file.h"

#include <algorithm>
#include <set>

namespace fileicon {
namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view Text)
{
    while (!Text.empty() && IsSpace(Text.front()))
        Text.remove_prefix(1);
    return Text;
}

std::string_view TrimRight(std::string_view Text)
{
    while (!Text.empty() && (IsSpace(Text.back()) || Text.back() == '\r'))
        Text.remove_suffix(1);
    return Text;
}

bool IsKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsLocaleChar(char c)
{
    return IsKeyChar(c) || c == '_' || c == '.' || c == '@';
}

bool IsGroupChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && c != '[' && c != ']';
}

KeyFileLine Invalid()
{
    return KeyFileLine{};
}

KeyFileLine GroupLine(std::string_view Line)
{
    if (Line.size() < 2 || Line.back() != ']')
        return Invalid();
    const std::string_view name = Line.substr(1, Line.size() - 2);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsGroupChar))
        return Invalid();
    KeyFileLine result;
    result.LineKind = KeyFileLine::Kind::Group;
    result.Group = name;
    return result;
}

KeyFileLine EntryLine(std::string_view Line)
{
    const std::size_t equals = Line.find('=');
    if (equals == std::string_view::npos)
        return Invalid();
    std::string_view name = TrimRight(Line.substr(0, equals));
    std::string_view locale;
    if (!name.empty() && name.back() == ']') {
        const std::size_t open = name.find('[');
        if (open == std::string_view::npos)
            return Invalid();
        locale = name.substr(open + 1, name.size() - open - 2);
        name = name.substr(0, open);
        if (locale.empty() || !std::all_of(locale.begin(), locale.end(), IsLocaleChar))
            return Invalid();
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsKeyChar))
        return Invalid();
    KeyFileLine result;
    result.LineKind = KeyFileLine::Kind::Entry;
    result.Key = name;
    result.Locale = locale;
    result.Value = TrimRight(TrimLeft(Line.substr(equals + 1)));
    return result;
}

KeyFileLine ParseTrimmedLine(std::string_view Line)
{
    KeyFileLine result;
    if (Line.empty()) {
        result.LineKind = KeyFileLine::Kind::Blank;
        return result;
    }
    if (Line.front() == '#') {
        result.LineKind = KeyFileLine::Kind::Comment;
        return result;
    }
    if (Line.front() == '[')
        return GroupLine(Line);
    return EntryLine(Line);
}

// Length of the UTF-8 sequence that starts with Lead, and the smallest code point it may encode; 0 when Lead
// cannot start one.
std::pair<int, char32_t> Utf8Sequence(unsigned char Lead)
{
    if (Lead < 0x80)
        return {1, 0};
    if (Lead >= 0xc2 && Lead <= 0xdf)
        return {2, 0x80};
    if (Lead >= 0xe0 && Lead <= 0xef)
        return {3, 0x800};
    if (Lead >= 0xf0 && Lead <= 0xf4)
        return {4, 0x10000};
    return {0, 0};
}

struct GroupKeys
{
    std::optional<std::string_view> Type;
    std::optional<std::string_view> Icon;
};

// The keys of the first group that the caller needs, or null when the group breaks a rule.
std::optional<GroupKeys> ReadDesktopEntryGroup(std::string_view Text, bool Complete)
{
    enum class Where { Before, Inside, After };
    Where where = Where::Before;
    bool valid = true;
    std::set<std::string> seen;
    GroupKeys keys;
    ForEachKeyFileLine(Text, Complete, [&](const KeyFileLine& line) {
        if (!IsUtf8(line.Text))
            return valid = false;
        switch (line.LineKind) {
        case KeyFileLine::Kind::Blank:
        case KeyFileLine::Kind::Comment:
            return true;
        case KeyFileLine::Kind::Group:
            if (where == Where::Inside) {
                where = Where::After;
                return false;
            }
            where = Where::Inside;
            valid = line.Group == "Desktop Entry";
            return valid;
        case KeyFileLine::Kind::Entry: {
            if (where != Where::Inside)
                return valid = false;
            // Icon and Icon[de] are different keys; Icon twice is an error.
            std::string name(line.Key);
            if (!line.Locale.empty())
                name.append("[").append(line.Locale).append("]");
            if (!seen.insert(std::move(name)).second)
                return valid = false;
            if (line.Locale.empty() && line.Key == "Type")
                keys.Type = line.Value;
            if (line.Locale.empty() && line.Key == "Icon")
                keys.Icon = line.Value;
            return true;
        }
        case KeyFileLine::Kind::Invalid:
            return valid = false;
        }
        return valid = false;
    });
    if (!valid || where == Where::Before)
        return std::nullopt;
    // A file cut at the reading limit is only usable when its group ended before the cut.
    if (!Complete && where != Where::After)
        return std::nullopt;
    return keys;
}

bool IsLauncherType(std::string_view Type)
{
    return Type == "Application" || Type == "Link" || Type == "Directory";
}

} // namespace

KeyFileLine ParseKeyFileLine(std::string_view Line)
{
    KeyFileLine result = ParseTrimmedLine(TrimRight(TrimLeft(Line)));
    result.Text = Line;
    return result;
}

void ForEachKeyFileLine(std::string_view Text, bool Complete, const std::function<bool(const KeyFileLine&)>& Visit)
{
    while (!Text.empty()) {
        const std::size_t end = Text.find('\n');
        if (end == std::string_view::npos && !Complete)
            return;
        const std::string_view line = Text.substr(0, end);
        if (!Visit(ParseKeyFileLine(line)))
            return;
        if (end == std::string_view::npos)
            return;
        Text.remove_prefix(end + 1);
    }
}

std::optional<std::string> UnescapeKeyFileValue(std::string_view Value)
{
    std::string result;
    result.reserve(Value.size());
    for (std::size_t i = 0; i < Value.size(); ++i) {
        if (Value[i] != '\\') {
            result += Value[i];
            continue;
        }
        if (++i == Value.size())
            return std::nullopt;
        switch (Value[i]) {
        case 's': result += ' '; break;
        case 'n': result += '\n'; break;
        case 't': result += '\t'; break;
        case 'r': result += '\r'; break;
        case '\\': result += '\\'; break;
        default: return std::nullopt;
        }
    }
    return result;
}

bool IsUtf8(std::string_view Text)
{
    for (std::size_t i = 0; i < Text.size();) {
        const auto [length, smallest] = Utf8Sequence(static_cast<unsigned char>(Text[i]));
        if (length == 0 || Text.size() - i < static_cast<std::size_t>(length))
            return false;
        char32_t code = static_cast<unsigned char>(Text[i]) & (0x7fu >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(Text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::optional<std::string> DesktopEntryIcon(std::string_view Text, bool Complete, DesktopEntryFile Kind)
{
    const std::optional<GroupKeys> keys = ReadDesktopEntryGroup(Text, Complete);
    if (!keys || !keys->Icon)
        return std::nullopt;
    if (Kind == DesktopEntryFile::Launcher && (!keys->Type || !IsLauncherType(*keys->Type)))
        return std::nullopt;
    std::optional<std::string> icon = UnescapeKeyFileValue(*keys->Icon);
    if (!icon || icon->empty())
        return std::nullopt;
    return icon;
}

} // namespace fileicon
