#pragma once
// `icon-extractor --list [--json] [--own] FILE...`: every icon and cursor group each file holds, for people and for
// scripts. Files with groups are read without starting Qt's GUI side at all (the listing is plain reading); only a
// file without groups, whose icon then comes from a launcher or its type, needs the offscreen platform.

#include <string>
#include <vector>

namespace cli {

// The arguments of `--list`, read from the command line by app/command_line.*.
struct ListOptions
{
    bool json = false; // JSON Lines: one object per file per line
    bool own = false;  // a file with no icon of its own is an error
    bool help = false;
    std::vector<std::string> files;
    std::string error; // a usage error, one short sentence; empty when the arguments are fine
};

std::string ListUsage(const std::string& program);
std::string ListHelp(const std::string& program);

// A string as a JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// Runs `--list` with its arguments read (by app/command_line.*); `program` names the program in messages. Returns the exit status (0 all listed, 1 some
// failed, 2 usage).
int ListMain(const ListOptions& options, const std::string& program);

} // namespace cli
