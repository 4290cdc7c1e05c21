#pragma once
// `--extract` of a file that carries frames of its own (an icon or cursor file, a Windows program or library, and
// for a group or a PNG an animated cursor's first step), drawn and converted in plain C++: no Qt, so that the
// command's light front can answer it without loading Qt. The program with Qt answers the same request through
// the same routines (cli::PrepareOwnFramesIcon), so that the two give the same bytes and the same description.

#include "cli/export_request.h"
#include "iconconv/picture_format.h"
#include "iconread/byte_source.h"
#include "iconread/groups.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// The output for `request` of the file at `input` (a path as given on the command line), drawn from its own frames
// alone; null when the file has no frames of its own or one of the sides needed cannot be drawn from them (the full
// run then decides as Browse does). Throws ExportError (group_choice.h) for a missing or unreadable file, a group it
// does not hold, or a group that does not draw.
std::optional<ExportedFile> ExportOwnFrames(const std::string& input, const ExportRequest& request);

// The same over the file's bytes already open (null: none); `input` names the file in messages only.
std::optional<ExportedFile> ExportOwnFrames(const std::shared_ptr<const iconread::ByteSource>& source,
                                            const std::string& input, const ExportRequest& request);

// What group `position` of `listing` (its bytes in `source`) makes for a request that takes a group (--icon or
// --cursor, --format original, a PNG): null when the file's icon as Browse finds it is wanted instead (a PNG of its
// first group that does not draw). Throws ExportError when the group cannot be copied or drawn.
std::optional<ExportedFile> ExportFromGroup(const std::shared_ptr<const iconread::ByteSource>& source,
                                            const iconread::GroupListing& listing, std::size_t position,
                                            const ExportRequest& request);

// The conversions both take, for pictures already drawn:
// - the preview's file format for ico, cur and bmp;
iconconv::PictureFormat PreviewFileFormat(ExtractFormat format);
// - the Save command's file (ico, cur, bmp) of a 32 × 32 preview of the icon, `premultiplied` width × height;
std::vector<std::uint8_t> SavedPreviewFile(std::span<const std::uint32_t> premultiplied, int width, int height,
                                           ExtractFormat format);
// - the modern icon of one straight-alpha square for each of ModernIconSides, in that order;
std::vector<std::uint8_t> ModernIconFile(std::span<const std::vector<std::uint32_t>> straightSquares);
// - a PNG of a straight-alpha picture. Throws ExportError when it cannot be encoded.
std::vector<std::uint8_t> PngFile(std::span<const std::uint32_t> straight, int width, int height);

} // namespace cli
