#pragma once
// One file's icon, found as Browse finds it and written as the chosen format, in two steps: preparing (finding
// and drawing the icon, encoding what does not need the conversion core) takes processor time; writing replaces
// the output as a whole and mostly waits for the disk. Both are safe to call from several threads at once.

#include "cli/extract_options.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace cli {

// A file whose icon could not be written; what() is the reason, without the input's path.
class ExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ExportRequest
{
    ExtractFormat format = ExtractFormat::Icon;
    int pngSize = DefaultPngSize;
};

struct PreparedIcon
{
    ExtractFormat format = ExtractFormat::Icon;
    QString description; // where the icon comes from (FileIcon::description())
    QImage preview;      // ico, cur, bmp: the window's 32 × 32 preview of the icon, for the Save conversion
    QByteArray encoded;  // ico32, png: the whole file
};

// Finds and draws the icon of `input` (a path as given on the command line). Throws ExportError.
PreparedIcon PrepareIcon(const std::string& input, const ExportRequest& request);

// Writes a prepared icon to `output`, replacing it as a whole or not at all. Throws ExportError.
void WritePreparedIcon(const PreparedIcon& icon, const std::filesystem::path& output);

// Both steps; returns the icon's description.
QString ExportIcon(const std::string& input, const std::filesystem::path& output, const ExportRequest& request);

} // namespace cli
