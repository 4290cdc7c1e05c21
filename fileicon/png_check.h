#pragma once
// libpng's verdict on a PNG before Qt's PNG reader decodes it. Qt's reader installs no error handler of its own, so
// libpng writes each error straight to standard error ("libpng error: IHDR: CRC error"), past every Qt message
// handler and past --quiet, without saying which file it was. Reading the bytes once here with handlers of our own
// catches those errors as text, so the caller can name the file and the frame, and Qt only ever sees PNGs that
// libpng reads cleanly. Qt still decodes them: its pixel formats and colour handling stay what they were.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fileicon {

// Why libpng refuses the PNG in `bytes` when it is read whole, every row and the chunks after the pixels (as Qt's
// reader reads it), in libpng's own words ("IHDR: CRC error"), or that a side exceeds maxSide; nothing when it reads
// cleanly. Warnings are dropped. Memory: one row of at most maxSide pixels of 8 bytes. Safe in any thread.
std::optional<std::string> PngProblem(std::span<const std::uint8_t> bytes, int maxSide);

} // namespace fileicon
