#pragma once
// `--extract` in a drawn format (ico, cur, bmp, png, ico32) of files that carry frames of their own, for the
// command's light front: every file's output is made first, each in a child confined before it reads a byte
// (confine/isolated_call.h), with the plain export the program with Qt draws with too (cli/own_frames_export.h).
// Only when every file was answered so does the front run the outputs' writing (cli/extract_run.h); a file that
// needs more (its type's icon, which takes Qt's icon theme) leaves the whole run to the program with Qt before
// anything is written, so that output never comes from two processes.

#include "cli/extract_run.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace cli {

// The files a run made ahead may hold, at most: what they make is held in memory until it is written.
inline constexpr std::size_t MaxFilesMadeAhead = 256;
inline constexpr std::size_t MaxBytesMadeAhead = 64U << 20;

// Each file's output made ahead, as a preparer for the run; null when the run is not the front's to answer: another
// format or --all, -r, more files or bytes than the bounds above, or a file whose output the plain export leaves to
// the program with Qt.
std::unique_ptr<IconPreparer> MakeOwnFramesAhead(const ExtractOptions& options);

} // namespace cli
