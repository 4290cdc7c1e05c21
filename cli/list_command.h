#pragma once
// `icon-extractor --list [--json] [--own] FILE...`: every icon and cursor group each file holds, for people and for
// scripts. Files with groups are read without starting Qt's GUI side at all (the listing is plain reading); only a
// file without groups, whose icon then comes from a launcher or its type, needs the offscreen platform.

#include <string>
#include <vector>

namespace cli {

struct ListOptions
{
    bool json = false; // JSON Lines: one object per file per line
    bool own = false;  // a file with no icon of its own is an error
    bool help = false;
    std::vector<std::string> files;
    std::string error; // a usage error, one short sentence; empty when the arguments are fine
};

// The arguments after `--list`. Options may stand before or after the files; `--` ends them.
ListOptions ParseListArguments(const std::vector<std::string>& arguments);

std::string ListUsage(const std::string& program);
std::string ListHelp(const std::string& program);

// A string as a JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// The entry from main() when argv[1] is "--list"; returns the exit status (0 all listed, 1 some failed, 2 usage).
int ListMain(int argc, char* argv[]);

} // namespace cli
