/*
 * Parses key files, the [Group] and Key=value format of desktop entries, strictly: one bad line
 * before the wanted group has ended discards the whole file. ForEachKeyFileLine cuts the text into
 * lines and ParseKeyFileLine classifies each one. ReadKeyFileGroup runs a small state machine over
 * them to collect one group, and DesktopEntryIcon takes the icon name from that. Parsed lines are
 * views into the caller's text, so the text must outlive them; values stay escaped until
 * UnescapeKeyFileValue is called.
 */
#include "fileicon/key_file.h"

#include "iconformat/limits.h"

#include <algorithm>
#include <set>
#include <string>

namespace fileicon {
namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view TrimRight(std::string_view text)
{
    // Dropping '\r' as well lets files with Windows line ends parse like others.
    while (!text.empty() && (IsSpace(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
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
    // Where char is signed, bytes from 0x80 up would compare as negative; as unsigned they fall
    // outside the printable ASCII range and are refused.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && c != '[' && c != ']';
}

KeyFileLine Invalid()
{
    return KeyFileLine{};
}

KeyFileLine GroupLine(std::string_view line)
{
    // The line arrives trimmed, so a ']' that is not last means text after the header, which makes
    // the line invalid.
    if (line.size() < 2 || line.back() != ']')
        return Invalid();
    const std::string_view name = line.substr(1, line.size() - 2);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsGroupChar))
        return Invalid();
    KeyFileLine result;
    result.LineKind = KeyFileLine::Kind::Group;
    result.Group = name;
    return result;
}

KeyFileLine EntryLine(std::string_view line)
{
    // Split at the first '=', so a value may contain more of them: "Exec=a b=c" has the key Exec
    // and the value "a b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return Invalid();
    std::string_view name = TrimRight(line.substr(0, equals));
    std::string_view locale;
    if (!name.empty() && name.back() == ']') {
        const std::size_t open = name.find('[');
        if (open == std::string_view::npos)
            return Invalid();
        // For "Icon[de]" the length is 8 and `open` is 4, so the locale is the 8 - 4 - 2 = 2
        // characters from position 5, "de", and the name becomes "Icon".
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
    result.Value = TrimRight(TrimLeft(line.substr(equals + 1)));
    return result;
}

KeyFileLine ParseTrimmedLine(std::string_view line)
{
    KeyFileLine result;
    if (line.empty()) {
        result.LineKind = KeyFileLine::Kind::Blank;
        return result;
    }
    if (line.front() == '#') {
        result.LineKind = KeyFileLine::Kind::Comment;
        return result;
    }
    if (line.front() == '[')
        return GroupLine(line);
    return EntryLine(line);
}

bool IsLauncherType(std::string_view type)
{
    return type == "Application" || type == "Link" || type == "Directory";
}

} // namespace

KeyFileLine ParseKeyFileLine(std::string_view line)
{
    KeyFileLine result = ParseTrimmedLine(TrimRight(TrimLeft(line)));
    // Text keeps the line as it stood before trimming, and is set for invalid lines too, so that a
    // visitor can check every byte of it.
    result.Text = line;
    return result;
}

void ForEachKeyFileLine(std::string_view text, bool complete, const std::function<bool(const KeyFileLine&)>& visit)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // In a text cut short, a last line without a line break may be only half there, so it is
        // not passed on.
        if (end == std::string_view::npos && !complete)
            return;
        const std::string_view line = text.substr(0, end);
        if (!visit(ParseKeyFileLine(line)))
            return;
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

// Each escape is a backslash and one of s, n, t, r or a second backslash: "a\sb" gives "a b". An
// unknown escape, or a backslash at the very end, rejects the whole value.
std::optional<std::string> UnescapeKeyFileValue(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            result += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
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

// `where` moves from Before through Other to Inside and ends at After. The visitor returns false
// to stop reading, and clears `valid` first when the reason is an error, so that a normal end of
// the group can be told from a malformed file.
std::optional<KeyFileGroup> ReadKeyFileGroup(std::string_view text, bool complete, std::string_view group,
                                             GroupPlace place)
{
    enum class Where { Before, Other, Inside, After };
    Where where = Where::Before;
    bool valid = true;
    std::set<std::string, std::less<>> seen;
    KeyFileGroup entries;
    ForEachKeyFileLine(text, complete, [&](const KeyFileLine& line) {
        // Checked for comments and for lines of other groups too, up to the point where reading
        // stops.
        if (!IsUtf8(line.Text))
            return valid = false;
        switch (line.LineKind) {
        case KeyFileLine::Kind::Blank:
        case KeyFileLine::Kind::Comment:
            return true;
        case KeyFileLine::Kind::Group:
            // Any next header ends the group and the reading, so later lines are not validated and
            // a second group of the same name is not merged in.
            if (where == Where::Inside) {
                where = Where::After;
                return false;
            }
            if (line.Group == group) {
                where = Where::Inside;
                return true;
            }
            where = Where::Other;
            // With GroupPlace::First, another group ahead of the wanted one makes the file
            // invalid; with Anywhere, reading goes on.
            return valid = place == GroupPlace::Anywhere;
        case KeyFileLine::Kind::Entry: {
            if (where == Where::Before)
                return valid = false;
            if (where != Where::Inside)
                return true;
            // Icon and Icon[de] are different keys; Icon twice is an error.
            std::string name(line.Key);
            if (!line.Locale.empty())
                name.append("[").append(line.Locale).append("]");
            if (!seen.insert(std::move(name)).second)
                return valid = false;
            // Localised entries count for the duplicate check but are left out of the result, so a
            // lookup of "Icon" finds only the plain key.
            if (line.Locale.empty())
                entries.emplace(line.Key, line.Value);
            return true;
        }
        case KeyFileLine::Kind::Invalid:
            return valid = false;
        }
        return valid = false;
    });
    // Before or Other at the end means the wanted group did not occur. Inside is fine for a
    // complete text, whose last group has no header after it.
    if (!valid || where == Where::Before || where == Where::Other)
        return std::nullopt;
    // A file cut at the reading limit is only usable when its group ended before the cut.
    if (!complete && where != Where::After)
        return std::nullopt;
    return entries;
}

std::optional<std::string> DesktopEntryIcon(std::string_view text, bool complete, DesktopEntryFile kind)
{
    const std::optional<KeyFileGroup> entries = ReadKeyFileGroup(text, complete, "Desktop Entry", GroupPlace::First);
    if (!entries)
        return std::nullopt;
    const auto iconEntry = entries->find("Icon");
    if (iconEntry == entries->end())
        return std::nullopt;
    // Only a launcher needs a known Type=; for other kinds the Icon entry alone is enough.
    if (kind == DesktopEntryFile::Launcher) {
        const auto type = entries->find("Type");
        if (type == entries->end() || !IsLauncherType(type->second))
            return std::nullopt;
    }
    // Measured while still escaped. Unescaping turns two bytes into one and adds none, so the
    // result keeps within the limit as well.
    if (iconEntry->second.size() > limits::MaxIconNameBytes)
        return std::nullopt;
    std::optional<std::string> icon = UnescapeKeyFileValue(iconEntry->second);
    if (!icon || icon->empty())
        return std::nullopt;
    return icon;
}

} // namespace fileicon
