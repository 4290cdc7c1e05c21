#pragma once
// The listing of `--list`, for people and for scripts, in plain C++: the program and its light front (which answers
// `--list` of files that hold groups without loading Qt at all) make it with the same routines.

#include "iconread/groups.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The arguments of `--list`, read from the command line by app/list_mode.*.
struct ListOptions
{
    bool json = false; // JSON Lines: one object per file per line
    bool own = false;  // a file with no icon of its own is an error
    bool recursive = false; // -r: the files below each folder FILE instead of the folder
    bool help = false;
    std::vector<std::string> files;
    std::string error; // a usage error, one short sentence; empty when the arguments are fine
};

// A string as a JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// Why `input` (a path as given on the command line) cannot be read, in the system's words ("No such file or
// directory", also for a link to nothing; "Permission denied"); empty when it can, or when it is no regular file.
std::string InputProblem(const std::string& input);

// The groups the file at `path` holds (iconread::ReadGroupsIn over ListGroups); null when it is not a regular file
// that can be opened or holds no groups' kind of content. A program without groups gives an empty listing.
std::optional<iconread::GroupsInSource> ReadFileGroups(const std::string& path);
// The same over a file already open (null `source`: none).
std::optional<iconread::GroupsInSource> ReadSourceGroups(std::shared_ptr<const iconread::ByteSource> source);

// The files' listings read in a child process confined before it reads a byte (confine/isolated_call.h): a
// process that can open nothing but these files, write nothing and run nothing. One child reads them all, since a
// process costs more than most listings; should it fail (a fault, a bound reached), each file is read again in a
// child of its own, so that the failure is that one file's. For the command's light front, which answers --list
// alone only when every file holds groups: the reading stops at the first file that holds none.
struct ConfinedListing
{
    enum class Outcome { Listed, HoldsNoGroups, Failed } outcome = Outcome::Failed;
    std::string text;    // Listed: the file's listing (GroupsText or GroupsJson)
    std::string failure; // Failed: why, in the program's words ("No such file or directory", "it crashed ...")
};
// One answer per file, in order; fewer when a file holds no groups (it is the last answer then).
std::vector<ConfinedListing> ListInConfinedChild(const std::vector<std::string>& files, bool json);

// One group's line of the text listing, and its JSON object.
std::string GroupLine(const iconread::IconGroup& group, bool isDefault);
std::string GroupJson(const iconread::IconGroup& group);

// Where a file's icon comes from when its groups are not all it has: a shortcut's target, its own pictures (an X
// cursor, a Mac icon), its type.
struct IconSourceJson
{
    std::string source;
    std::string name;
};

// One file's line of --json: its name, its groups (JSON objects, comma-separated) and where its icon comes from,
// when that is said. The name is JSON text, so a parser gives back every UTF-8 name as it is; a name that is not
// UTF-8 cannot be JSON text, so its bytes come too, in base64, for a script to reach the file by.
std::string FileJson(const std::string& file, const std::string& groups, const std::optional<IconSourceJson>& icon);

// The listing of a file that holds groups: its heading and a line per group, or its line of --json.
std::string GroupsText(const std::string& file, const iconread::GroupListing& listing);
std::string GroupsJson(const std::string& file, const iconread::GroupListing& listing);

} // namespace cli
