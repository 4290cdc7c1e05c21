#pragma once
// `icon-extractor --list [--json] [--own] FILE...`: every icon and cursor group each file holds, for people and for
// scripts. Files with groups are read without starting Qt's GUI side at all (the listing is plain reading); only a
// file without groups, whose icon then comes from a launcher or its type, needs the offscreen platform.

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

// Lists the files of `options` (read by app/list_mode.*, which answers --help and usage errors); `program` names the
// program in messages. Returns the exit status (0 all listed, 1 some failed).
int ListMain(const ListOptions& options, const std::string& program);

} // namespace cli
