#pragma once
// Key files: the line format of launchers (.desktop), folder settings (.directory) and icon theme indexes
// (index.theme). Plain C++ without Qt, so that the parser can be fuzzed.
//
// A line is a comment ('#' first), blank, a group header "[Name]" or "Key=Value" / "Key[locale]=Value". Leading
// white space of a line and white space around '=' and at the end of a value are ignored; "\r\n" ends a line as
// well as "\n".

#include "iconformat/limits.h"
#include "iconformat/utf8.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fileicon {

struct KeyFileLine
{
    enum class Kind { Blank, Comment, Group, Entry, Invalid };
    Kind LineKind = Kind::Invalid;
    std::string_view Text;   // the whole line, as read
    std::string_view Group;  // Kind::Group: the name between the brackets
    std::string_view Key;    // Kind::Entry: the key without its locale
    std::string_view Locale; // Kind::Entry: what was between '[' and ']' after the key; empty when none
    std::string_view Value;  // Kind::Entry: raw, escapes not yet resolved
};

// One line, without its line break.
KeyFileLine ParseKeyFileLine(std::string_view line);

// Calls `visit` for each line of `text` in order until it returns false. A last line without a line break is only
// visited when `complete` is true (`text` is the whole file); otherwise it may be cut and is left out.
void ForEachKeyFileLine(std::string_view text, bool complete, const std::function<bool(const KeyFileLine&)>& visit);

// A string value with its escapes (\s \n \t \r \\) resolved; null for an unknown escape or a lone backslash.
std::optional<std::string> UnescapeKeyFileValue(std::string_view value);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
using iconformat::IsUtf8;

// The unlocalized entries of a group, their values raw, by key.
using KeyFileGroup = std::map<std::string_view, std::string_view, std::less<>>;

// Where the group a file is read for may stand.
enum class GroupPlace
{
    First,    // it must be the file's first group (a launcher's [Desktop Entry])
    Anywhere, // other groups, which are not looked at, may come before it
};

// The first group named `group`, read strictly: the text must be UTF-8; nothing but comments and blank lines may come
// before the first group; every line of the group must be a valid entry and no key may appear twice in it; the group
// ends at the next group header, and what follows is not looked at. Null when a rule is broken or there is no such
// group. `complete` says whether `text` is the whole file: when it is not, the group must end inside `text`.
std::optional<KeyFileGroup> ReadKeyFileGroup(std::string_view text, bool complete, std::string_view group,
                                             GroupPlace place);

enum class DesktopEntryFile
{
    Launcher,       // a .desktop file: Type must be Application, Link or Directory
    FolderSettings, // a folder's .directory file: Type is not required
};

// The Icon= value of the first [Desktop Entry] group, unescaped; null for a malformed file, a launcher of another
// type, or no (or an empty) icon. Strict: the text must be UTF-8; nothing but comments and blank lines may come
// before the group; every line of the group must be a valid entry and no key may appear twice in it; the group
// ends at the next group header, and what follows is not looked at. `complete` says whether `text` is the whole file:
// when it is not, the group must end inside `text`. Localized keys (Icon[de]=) are other keys than Icon.
std::optional<std::string> DesktopEntryIcon(std::string_view text, bool complete, DesktopEntryFile kind);

} // namespace fileicon
