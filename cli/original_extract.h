#pragma once
// `--extract --format original` of one file that holds groups, in plain C++: the command's light front runs it
// without loading Qt (a launcher's or a script's "take this program's icon"), and it reads the file in a child
// confined before it reads a byte (confine/isolated_call.h), which hands back the group's bytes to write. The outcome, the file written and
// the messages are those of the full run; anything else (several files, a folder to make, a refusal, a failure) is
// left to the full run, which decides and reports it as it always does.

#include "cli/extract_options.h"

#include <optional>
#include <string>

namespace cli {

// The exit status, or null when the run is left to the full one; then nothing was written or printed.
std::optional<int> ExtractOneOriginal(const ExtractOptions& options, const std::string& program);

} // namespace cli
