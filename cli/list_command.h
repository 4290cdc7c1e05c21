#pragma once
// `icon-extractor --list [--json] [--own] FILE...`: every icon and cursor group each file holds, for people and for
// scripts. Files with groups are read without starting Qt's GUI side at all (the listing is plain reading); only a
// file without groups, whose icon then comes from a launcher or its type, needs the offscreen platform.

#include "cli/listing.h"

#include <string>

namespace cli {

// Lists the files of `options` (read by app/list_mode.*, which answers --help and usage errors); `program` names the
// program in messages. Returns the exit status (0 all listed, 1 some failed).
int ListMain(const ListOptions& options, const std::string& program);

} // namespace cli
