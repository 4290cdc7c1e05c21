#pragma once
// One file's icon, found as Browse finds it and written as the chosen format, in two steps: preparing (finding
// and drawing the icon, and converting it into the whole file's bytes) takes processor time; writing replaces the
// output as a whole and mostly waits for the disk. Both are safe to call from several threads at once.

#include "cli/export_request.h"
#include "cli/extract_options.h"
#include "cli/group_choice.h"
#include "cli/listing.h"
#include "iconconv/icon_writer.h"
#include "safefile/replacing_file.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace cli {

struct PreparedIcon
{
    QString description; // where the icon comes from: FileIcon::description(), or the group and the frame drawn
    QByteArray bytes;    // the whole file; for ico, cur and bmp converted from the window's 32 × 32 preview by
                         // the routine of the window's Save
    QString ownIconProblem; // not empty: the file's own icon is broken and this is the type's icon (why)
};

// Finds and draws the icon of `input` (a path as given on the command line) and converts it. Throws ExportError.
PreparedIcon PrepareIcon(const std::string& input, const ExportRequest& request);

// The kind of group the output of `input` would be taken from (OutputGroupKind of its listing).
GroupKindOption OutputGroupKind(const std::string& input, const std::optional<GroupChoice>& group);

// The groups `--all` takes from `input`, in order, each as a choice by index; empty when it holds none (or cannot
// be read: PrepareIcon then says why).
std::vector<GroupChoice> AllGroups(const std::string& input);

// PrepareIcon for a file that carries frames of its own (an icon or cursor file, a Windows program or library),
// drawn from those frames alone: no Qt application, no platform plugin, no icon theme, and the same bytes as
// PrepareIcon. Null when the file has no frames of its own or one of the sides needed cannot be drawn from them;
// PrepareIcon then decides as Browse does. Throws ExportError for a missing or unreadable file. The plain export
// of the command's light front (cli::ExportOwnFrames, own_frames_export.h), as a PreparedIcon.
std::optional<PreparedIcon> PrepareOwnFramesIcon(const std::string& input, const ExportRequest& request);

// Writes a prepared icon to `output`, replacing it as a whole or not at all, flushed. Throws ExportError.
void WritePreparedIcon(const PreparedIcon& icon, const std::filesystem::path& output);

// Both steps; returns the icon's description.
QString ExportIcon(const std::string& input, const std::filesystem::path& output, const ExportRequest& request);

} // namespace cli
