#pragma once
// `icon-extractor --list [--json] [--own] FILE...`: its options, its help and the reading of its arguments; the
// work is cli::ListMain's.

#include "app/command_line.h"
#include "cli/listing.h"

#include <span>

#include <string>
#include <vector>

namespace app {

// The mode, whose run is cli::ListMain (list_run.cpp); the reading of its arguments and its help need no more
// than plain C++ (list_mode.cpp).
const Mode& ListMode();
std::span<const Option> ListOptionTable();

// Reads the arguments that follow `--list`: --help answers unless an argument before it was wrong.
cli::ListOptions ParseListArguments(const std::vector<std::string>& arguments);

// The usage line and the full help text, for the program named `program`.
std::string ListUsage(const std::string& program);
std::string ListHelp(const std::string& program);

} // namespace app
