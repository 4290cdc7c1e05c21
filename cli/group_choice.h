#pragma once
// Which group of a file an `--extract` takes, and a group's original frames as a file, in plain C++: the program
// with Qt and the command's light front (app/front_main.cpp) choose and copy alike.

#include "cli/extract_options.h"
#include "iconconv/icon_writer.h"
#include "iconread/groups.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A file whose icon could not be written; what() is the reason, without the input's path.
class ExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The position in `listing` (null: the file holds no groups) of the group `choice` asks for; throws ExportError
// naming what the file holds when it has no such group ("shell32.dll has icon groups 0–183").
std::size_t ChosenGroup(const std::string& input, const iconread::GroupListing* listing, const GroupChoice& choice);

// The group a request means for a file: the one asked for, else the one Browse shows (icon 0, or a cursor file's
// group). Null when the file holds none and none was asked for.
std::optional<std::size_t> RequestedGroup(const std::string& input, const iconread::GroupListing* listing,
                                          const std::optional<GroupChoice>& choice);

// The kind of group the output would be taken from: what --format original's extension depends on. Cursor for
// --cursor, and for a cursor file without --icon; else icon.
GroupKindOption OutputGroupKind(const iconread::GroupListing* listing, const std::optional<GroupChoice>& choice);

// A group's own frames byte for byte, and how --verbose names them ("icon 0 (APPLE), original frames").
struct OriginalFile
{
    std::string description;
    std::vector<std::uint8_t> bytes;
};
// From iconread::ExportGroup's answer; throws ExportError with the group and the reason it was refused.
OriginalFile OriginalOf(const iconread::IconGroup& group, iconread::LosslessFile exported);

// Writes `bytes` to `output`, replacing it as a whole or not at all, flushed. Throws ExportError.
void WriteWholeFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& output);

// What an ExportError says about an output that could not be written; the output's name shown readably.
std::string WriteFailure(const std::filesystem::path& output, const iconconv::IconFileError& error);

} // namespace cli
