#include "cli/thumbnail_command.h"

#include "cli/carrier_thumbnail.h"
#include "cli/process_caps.h"
#include "cli/thumbnail_picture.h"
#include "confine/confinement.h"
#include "confine/refused_read.h"
#include "iconconv/icon_writer.h"
#include "iconconv/png_writer.h"
#include "iconformat/limits.h"
#include "iconread/own_frames.h"
#include "safefile/replacing_file.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>

namespace cli {
namespace {

class ThumbnailError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

std::optional<int> SizeFrom(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < 1 || value > limits::MaxDrawnSide)
        return std::nullopt;
    return value;
}

ParsedThumbnail UsageError(std::string error)
{
    ParsedThumbnail parsed;
    parsed.outcome = ParsedThumbnail::Outcome::UsageError;
    parsed.error = std::move(error);
    return parsed;
}

void PrintLine(std::FILE* stream, const std::string& line)
{
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
}

ThumbnailError WriteError(const std::string& output, const safefile::ReplaceError& error)
{
    // In the words the other commands use for a file they cannot write.
    return ThumbnailError("cannot write " + output + ": " + iconconv::IconFileError(error).reason());
}

// Made before a byte of the input is read: the process can make no file once it is confined.
std::unique_ptr<safefile::ReplacingFile> CreateOutput(const std::string& output)
{
    try {
        return std::make_unique<safefile::ReplacingFile>(std::filesystem::path(output));
    } catch (const safefile::ReplaceError& error) {
        throw WriteError(output, error);
    }
}

// Reading is confined to the input and what it names, writing to putting the output in place beside its target.
void Confine(const ThumbnailRequest& request, const safefile::ReplacingFile& output,
             std::vector<std::filesystem::path> readable, bool childProcesses)
{
    readable.emplace_back(request.input);
    try {
        confine::ConfineThisProcess(
            {std::move(readable), {output.folder()}, childProcesses, true, {output.folderDescriptor()}});
    } catch (const confine::ConfineError& error) {
        throw ThumbnailError(std::string("cannot confine itself before reading it: ") + error.what());
    }
}

// Whether the first bytes name a kind that the light readers read: an icon or cursor file, a program, an animated
// cursor, a Mac icon.
bool LightReadersKnow(const iconread::ByteSource& source)
{
    return iconread::OwnFramesKindOf(source).has_value();
}

// A container the carriers' module reads, looked into before the confinement; null for any other file and for one
// whose picture only the program with Qt draws. Throws when the file's icon cannot be had at all.
std::optional<CarriedPicture> CarriedByContainer(const ThumbnailRequest& request, const iconread::ByteSource& source)
{
    CarrierLook look = LookIntoCarrier(source, request.input);
    switch (look.Result) {
    case CarrierLook::Outcome::ModuleMissing:
        throw ThumbnailError("it is read by the carriers' module, which could not be opened");
    case CarrierLook::Outcome::NoIcon:
        throw ThumbnailError("it carries no icon of its own that can be read");
    case CarrierLook::Outcome::Drawable:
        return std::move(look.Picture);
    case CarrierLook::Outcome::NotCarried:
    case CarrierLook::Outcome::NeedsQt:
        break;
    }
    return std::nullopt;
}

iconread::Picture ThumbnailPicture(const ThumbnailRequest& request,
                                   const std::shared_ptr<const iconread::ByteSource>& source,
                                   const std::optional<CarriedPicture>& carried, CarrierReader* otherCarriers)
{
    std::optional<iconread::Picture> frame =
        carried ? DrawCarriedPicture(*carried, request.size) : OwnIconFrame(source, request.size);
    if (!frame && !carried && otherCarriers)
        frame = otherCarriers->Read(request.input, request.size);
    // Everything the input may lead to was named before the confinement, so a read it refused is a path the
    // resolver missed: whatever was found without it may not be the file's icon, and "no icon" would hide the fault.
    if (const std::optional<std::filesystem::path> refused = confine::FirstRefusedRead())
        throw ThumbnailError("reading " + refused->string() + " was refused by the confinement");
    if (!frame)
        throw ThumbnailError("it carries no icon of its own that can be read");
    return FitWithin(*frame, request.size, MaxThumbnailEnlargement);
}

void WriteWhole(const std::string& output, safefile::ReplacingFile& file, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        throw ThumbnailError("the picture could not be encoded as PNG");
    try {
        file.Write(bytes);
        file.Finish();
    } catch (const safefile::ReplaceError& error) {
        throw WriteError(output, error);
    }
}

} // namespace

ParsedThumbnail ParseThumbnailArguments(const std::vector<std::string>& arguments)
{
    ParsedThumbnail parsed;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            parsed.outcome = ParsedThumbnail::Outcome::Help;
            return parsed;
        } else if (argument == "-s" || argument == "--size" || argument.starts_with("--size=")) {
            const bool inlineValue = argument.starts_with("--size=");
            if (!inlineValue && i + 1 == arguments.size())
                return UsageError("option " + argument + " needs a value");
            const std::string value = inlineValue ? argument.substr(7) : arguments[++i];
            const std::optional<int> size = SizeFrom(value);
            if (!size)
                return UsageError("invalid size '" + value + "': give a whole number from 1 to 1024");
            parsed.request.size = *size;
        } else {
            return UsageError("unknown option '" + argument + "'");
        }
    }
    if (files.size() != 2)
        return UsageError("give one input file and one output file");
    parsed.request.input = files[0];
    parsed.request.output = files[1];
    return parsed;
}

std::string ThumbnailUsage(const std::string& command)
{
    return "usage: " + command + " [-s SIZE] INPUT OUTPUT";
}

std::string ThumbnailHelp(const std::string& command)
{
    return ThumbnailUsage(command) +
           "\n"
           "\n"
           "Writes the icon that INPUT carries itself (an icon or cursor file, an animated\n"
           "cursor, a Mac icon, a Windows program or library; from icon-extractor\n"
           "--thumbnail also an X cursor, an AppImage, a Windows Installer package or an\n"
           "Internet shortcut) as a PNG picture OUTPUT that fits within SIZE x SIZE pixels:\n"
           "the smallest frame at least SIZE large (else the largest), then the one of most\n"
           "colours, shrunk to fit and never enlarged past twice its own size. For file\n"
           "managers (freedesktop thumbnailer); a file without an icon of its own gets\n"
           "none.\n"
           "\n"
           "  -s, --size SIZE  the largest side, 1 to 1024 (default 256)\n"
           "  -h, --help       print this help and exit\n"
           "\n"
           "Exit status: 0 written, 1 no icon of its own or not written, 2 usage error.\n";
}

int MakeThumbnail(const ThumbnailRequest& request, const std::string& program, CarrierReader* otherCarriers,
                  const HandOver& handOver)
{
    try {
        const std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(request.input);
        if (!source)
            throw ThumbnailError("cannot be read as a file");
        const bool lightReadersKnow = LightReadersKnow(*source);
        // Both executables draw a container's picture alike, through the plain readers, when they can.
        const std::optional<CarriedPicture> carried =
            lightReadersKnow ? std::nullopt : CarriedByContainer(request, *source);
        if (!otherCarriers && handOver && !lightReadersKnow && !carried)
            PrintLine(stderr, program + ": " + handOver());
        const std::unique_ptr<safefile::ReplacingFile> output = CreateOutput(request.output);
        CarrierReader* const qtCarriers = carried ? nullptr : otherCarriers;
        Confine(request, *output, qtCarriers ? qtCarriers->Prepare(request.input) : std::vector<std::filesystem::path>{},
                qtCarriers != nullptr);
        const iconread::Picture picture = ThumbnailPicture(request, source, carried, qtCarriers);
        WriteWhole(request.output, *output, iconconv::EncodePng(picture.Pixels, picture.Width, picture.Height));
        return ThumbnailWritten;
    } catch (const ThumbnailError& error) {
        PrintLine(stderr, program + ": " + request.input + ": " + error.what());
    } catch (const std::bad_alloc&) {
        PrintLine(stderr, program + ": " + request.input + ": it needs more memory than a thumbnail may take");
    }
    return ThumbnailFailed;
}

int ThumbnailMain(const std::string& command, const std::vector<std::string>& arguments,
                  CarrierReader* otherCarriers, const HandOver& handOver)
{
    // Before anything is read: a hostile file is given no more than its share, whatever it makes the readers do.
    CapThisProcess(ProcessCaps{});
    const std::string program = command.substr(0, command.find(' '));
    const ParsedThumbnail parsed = ParseThumbnailArguments(arguments);
    switch (parsed.outcome) {
    case ParsedThumbnail::Outcome::Help:
        std::fputs(ThumbnailHelp(command).c_str(), stdout);
        return ThumbnailWritten;
    case ParsedThumbnail::Outcome::UsageError:
        PrintLine(stderr, program + ": " + parsed.error);
        PrintLine(stderr, ThumbnailUsage(command));
        return ThumbnailUsageError;
    case ParsedThumbnail::Outcome::Run:
        break;
    }
    return MakeThumbnail(parsed.request, program, otherCarriers, handOver);
}

} // namespace cli
