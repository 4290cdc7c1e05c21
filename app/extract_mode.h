#pragma once
// `icon-extractor --extract [OPTION]... FILE...`: its options, its help and the reading of its arguments; the
// work is cli::ExtractMain's.

#include "app/command_line.h"
#include "cli/extract_options.h"

#include <span>
#include <string>
#include <vector>

namespace app {

// The mode, whose run is cli::ExtractMain (extract_run.cpp); the reading of its arguments and its help need no
// more than plain C++ (extract_mode.cpp).
const Mode& ExtractMode();
std::span<const Option> ExtractOptionTable();

enum class ParseOutcome { Run, Help, UsageError };

struct ParsedExtract
{
    ParseOutcome outcome = ParseOutcome::Run;
    cli::ExtractOptions options;
    std::string error; // for a usage error: what was wrong, one short sentence
};

// Reads the arguments that follow `--extract`: the first thing wrong, in command-line order, is the one reported;
// --help answers unless something before it was wrong.
ParsedExtract ParseExtractArguments(const std::vector<std::string>& arguments);

// The usage line and the full help text, for the program named `program`.
std::string ExtractUsage(const std::string& program);
std::string ExtractHelp(const std::string& program);

} // namespace app
