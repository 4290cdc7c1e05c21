#pragma once
// The freedesktop thumbnailer: `icon-extractor --thumbnail [-s SIZE] INPUT OUTPUT`, and the same arguments to the
// light executable that the thumbnailer entry runs (icon-extractor-thumbnailer, which links nothing of Qt). The
// picture a file carries itself (an icon or cursor file's frames, a Windows program's or library's first icon
// group), written as a PNG that fits within SIZE × SIZE, for a file manager to show in place of the type's icon.
//
// Made for the way file managers run it: inside a sandbox with /usr read-only, no home folder, no display, no
// session bus and the input under a temporary name. Plain C++: the icon readers read the file's headers and one
// frame, libpng decodes a PNG frame and writes the thumbnail, and no icon theme is ever looked at: a file without
// an icon of its own gets no thumbnail, so the file manager keeps showing its type. Prints nothing when it
// succeeds; writes nothing but OUTPUT, whole or not at all. A file that takes more than a second of processor time
// (five on the clock) or 64 MiB is abandoned (process_caps.h).

#include "iconformat/limits.h"
#include "iconread/frame_decoder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int DefaultThumbnailSize = 256;
// A thumbnail is never enlarged past this many times the frame's own size: a 16-pixel icon asked for at 256
// becomes 32, and the file manager centres it, rather than a blur of 16 pixels blown up sixteen times.
inline constexpr double MaxThumbnailEnlargement = 2.0;

inline constexpr int ThumbnailWritten = 0;
inline constexpr int ThumbnailFailed = 1; // no icon of its own, unreadable, or the output could not be written
inline constexpr int ThumbnailUsageError = 2;

struct ThumbnailRequest
{
    int size = DefaultThumbnailSize;
    std::string input;
    std::string output;
};

struct ParsedThumbnail
{
    enum class Outcome { Run, Help, UsageError } outcome = Outcome::Run;
    ThumbnailRequest request;
    std::string error; // for a usage error: what was wrong
};

// Parses the arguments that follow `--thumbnail`: `-s N`, `--size N`, `--size=N` (1 to 1024), `-h`, `--help`,
// then exactly INPUT and OUTPUT; `--` ends the options.
ParsedThumbnail ParseThumbnailArguments(const std::vector<std::string>& arguments);

// The usage line and the help text, for the command as typed (`icon-extractor --thumbnail`).
std::string ThumbnailUsage(const std::string& command);
std::string ThumbnailHelp(const std::string& command);

// Where the icon of a kind of file that the light readers do not know is read (cli/thumbnail_carriers.h). None in
// the light executable.
class CarrierReader
{
public:
    virtual ~CarrierReader() = default;
    // Before the process confines itself: starts what reading needs and names every file or folder that reading
    // `input` may open besides `input` itself (a shortcut's Wine prefix, the icon file a launcher names).
    virtual std::vector<std::filesystem::path> Prepare(const std::string& input) = 0;
    // The picture at its own size up to `side`; null when the file has none.
    virtual std::optional<iconread::Picture> Read(const std::string& input, int side) = 0;
};

// A light executable's way to the program with Qt (cli/qt_program.h) for a file whose kind no light reader knows
// (a shortcut, an AppImage whose icon is an SVG picture): it runs that program's --thumbnail in place of this process, and returns
// only when it cannot, with why.
using HandOver = std::function<std::string()>;

// Makes the thumbnail; the exit status. Says why on standard error when it fails, nothing when it succeeds.
// In order: opens the input, has a container of the carriers' module (an X cursor, an installer, an AppImage) read
// in the module's confined child (cli/carrier_thumbnail.h), creates the output's temporary file, lets
// `otherCarriers` prepare unless the container's picture is drawn by the plain readers, confines the process
// (confine/confinement.h) to reading what was named and putting the output in place, and only then parses a byte of
// the input. A failure at any step leaves no output and no temporary file. Without `otherCarriers`, `handOver` is
// called before the output is created when the input's first bytes (a magic number, compared, not parsed) name no
// kind the light readers read and no container whose picture they draw; when it returns, the light readers go on
// and find nothing.
int MakeThumbnail(const ThumbnailRequest& request, const std::string& program,
                  CarrierReader* otherCarriers = nullptr, const HandOver& handOver = {});

// The whole run: caps this process (process_caps.h), parses the arguments that follow the command and makes the
// thumbnail; the exit status. `command` is what the user typed to get here, for messages.
int ThumbnailMain(const std::string& command, const std::vector<std::string>& arguments,
                  CarrierReader* otherCarriers = nullptr, const HandOver& handOver = {});

} // namespace cli
