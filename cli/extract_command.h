#pragma once
// `icon-extractor --extract ...`: the window's Browse and Save for many files, without a window or a display.

#include "cli/extract_options.h"
#include "cli/extract_run.h"
#include "cli/usage_error.h"

#include <string>

namespace cli {

// Runs `program --extract` with its options read (by app/extract_mode.*): writes the icons. Starts Qt on its
// offscreen platform itself, so nothing in the environment is needed; returns the exit status. `usage` is the
// usage line, for an -o that cannot serve the FILEs given.
int ExtractMain(const ExtractOptions& options, const std::string& program, const std::string& usage);

} // namespace cli
