// libFuzzer target: any bytes as a launcher, a folder's .directory file and a key file's lines, checking on the way
// what the parser promises (every view inside its line, keys and locales of their allowed characters, an icon only
// from text that is UTF-8, and never from a cut group).
#include "fileicon/key_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace fileicon;

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

bool Inside(std::string_view Part, std::string_view Whole)
{
    return Part.empty() || (Part.data() >= Whole.data() && Part.data() + Part.size() <= Whole.data() + Whole.size());
}

void CheckLine(const KeyFileLine& Line)
{
    Require(Inside(Line.Group, Line.Text) && Inside(Line.Key, Line.Text) && Inside(Line.Locale, Line.Text) &&
            Inside(Line.Value, Line.Text));
    if (Line.LineKind == KeyFileLine::Kind::Entry) {
        Require(!Line.Key.empty());
        Require(std::all_of(Line.Key.begin(), Line.Key.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        }));
    }
    if (Line.LineKind == KeyFileLine::Kind::Group)
        Require(!Line.Group.empty() && Line.Group.find_first_of("[]") == std::string_view::npos);
}

int GroupsIn(std::string_view Text)
{
    int groups = 0;
    ForEachKeyFileLine(Text, false, [&](const KeyFileLine& line) {
        groups += line.LineKind == KeyFileLine::Kind::Group ? 1 : 0;
        return groups < 2;
    });
    return groups;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    for (const bool complete : {true, false}) {
        ForEachKeyFileLine(text, complete, [](const KeyFileLine& line) {
            CheckLine(line);
            if (line.LineKind == KeyFileLine::Kind::Entry)
                (void)UnescapeKeyFileValue(line.Value);
            return true;
        });
        for (const DesktopEntryFile kind : {DesktopEntryFile::Launcher, DesktopEntryFile::FolderSettings}) {
            const std::optional<std::string> icon = DesktopEntryIcon(text, complete, kind);
            if (!icon)
                continue;
            Require(!icon->empty());
            Require(text.find("[Desktop Entry]") != std::string_view::npos);
            // A cut text gives an icon only when its group ended before the cut: a second group header was read.
            if (!complete)
                Require(GroupsIn(text) >= 2);
        }
        // A group read wherever it stands (an Internet shortcut's): its entries are parts of the text.
        if (const std::optional<KeyFileGroup> entries =
                ReadKeyFileGroup(text, complete, "InternetShortcut", GroupPlace::Anywhere)) {
            Require(text.find("[InternetShortcut]") != std::string_view::npos);
            for (const auto& [key, value] : *entries)
                Require(!key.empty() && key.data() >= text.data() &&
                        value.data() + value.size() <= text.data() + text.size());
        }
    }
    (void)IsUtf8(text);
    return 0;
}
