#include "cli/thumbnail_command.h"

#include "cli/process_caps.h"
#include "cli/thumbnail_picture.h"
#include "iconconv/icon_writer.h"
#include "safefile/replacing_file.h"

#include <algorithm>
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

std::optional<int> SizeFrom(std::string_view Text)
{
    int value = 0;
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error != std::errc() || stop != end || value < 1 || value > MaxThumbnailSize)
        return std::nullopt;
    return value;
}

ParsedThumbnail UsageError(std::string Error)
{
    ParsedThumbnail parsed;
    parsed.outcome = ParsedThumbnail::Outcome::UsageError;
    parsed.error = std::move(Error);
    return parsed;
}

void PrintLine(std::FILE* Stream, const std::string& Line)
{
    std::fputs(Line.c_str(), Stream);
    std::fputc('\n', Stream);
}

iconread::Picture ThumbnailPicture(const ThumbnailRequest& Request, CarrierPictureReader otherCarriers)
{
    const std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(Request.input);
    if (!source)
        throw ThumbnailError("cannot be read as a file");
    std::optional<iconread::Picture> frame = OwnIconFrame(source, Request.size);
    if (!frame && otherCarriers)
        frame = otherCarriers(Request.input, Request.size);
    if (!frame)
        throw ThumbnailError("it carries no icon of its own that can be read");
    return FitWithin(*frame, Request.size, MaxThumbnailEnlargement);
}

void WriteWhole(const std::string& Output, std::span<const std::uint8_t> Bytes)
{
    if (Bytes.empty())
        throw ThumbnailError("the picture could not be encoded as PNG");
    try {
        safefile::ReplacingFile file{std::filesystem::path(Output)};
        file.Write(Bytes);
        file.Finish();
    } catch (const safefile::ReplaceError& error) {
        // In the words the other commands use for a file they cannot write.
        throw ThumbnailError("cannot write " + Output + ": " + iconconv::IconFileError(error).reason());
    }
}

} // namespace

ParsedThumbnail ParseThumbnailArguments(const std::vector<std::string>& Arguments)
{
    ParsedThumbnail parsed;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            parsed.outcome = ParsedThumbnail::Outcome::Help;
            return parsed;
        } else if (argument == "-s" || argument == "--size" || argument.starts_with("--size=")) {
            const bool inlineValue = argument.starts_with("--size=");
            if (!inlineValue && i + 1 == Arguments.size())
                return UsageError("option " + argument + " needs a value");
            const std::string value = inlineValue ? argument.substr(7) : Arguments[++i];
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

std::string ThumbnailUsage(const std::string& Command)
{
    return "Usage: " + Command + " [-s SIZE] INPUT OUTPUT";
}

std::string ThumbnailHelp(const std::string& Command)
{
    return ThumbnailUsage(Command) +
           "\n"
           "Writes the icon that INPUT carries itself (an icon or cursor file, an animated cursor, a Mac icon, a\n"
           "Windows program or library; from icon-extractor --thumbnail also an X cursor, an AppImage, a Windows\n"
           "Installer package or an Internet shortcut) as a PNG picture OUTPUT that fits within SIZE x SIZE\n"
           "pixels: the frame nearest to SIZE, the larger of two as near, then the one of most colours, never\n"
           "enlarged past twice its own size. For file managers (freedesktop thumbnailer); a file without an icon\n"
           "of its own gets none.\n"
           "\n"
           "  -s, --size SIZE  the largest side, 1 to 1024 (default 256)\n"
           "  -h, --help       show this help\n"
           "\n"
           "Exit status: 0 written, 1 no icon of its own or not written, 2 usage error.\n";
}

int MakeThumbnail(const ThumbnailRequest& Request, const std::string& Program, CarrierPictureReader otherCarriers)
{
    try {
        WriteWhole(Request.output, EncodePng(ThumbnailPicture(Request, otherCarriers)));
        return ThumbnailWritten;
    } catch (const ThumbnailError& error) {
        PrintLine(stderr, Program + ": " + Request.input + ": " + error.what());
    } catch (const std::bad_alloc&) {
        PrintLine(stderr, Program + ": " + Request.input + ": it needs more memory than a thumbnail may take");
    }
    return ThumbnailFailed;
}

int ThumbnailMain(const std::string& Command, const std::vector<std::string>& Arguments,
                  CarrierPictureReader otherCarriers)
{
    // Before anything is read: a hostile file is given no more than its share, whatever it makes the readers do.
    CapThisProcess(ProcessCaps{});
    const std::string program = Command.substr(0, Command.find(' '));
    const ParsedThumbnail parsed = ParseThumbnailArguments(Arguments);
    switch (parsed.outcome) {
    case ParsedThumbnail::Outcome::Help:
        std::fputs(ThumbnailHelp(Command).c_str(), stdout);
        return ThumbnailWritten;
    case ParsedThumbnail::Outcome::UsageError:
        PrintLine(stderr, program + ": " + parsed.error);
        PrintLine(stderr, ThumbnailUsage(Command));
        return ThumbnailUsageError;
    case ParsedThumbnail::Outcome::Run:
        break;
    }
    return MakeThumbnail(parsed.request, program, otherCarriers);
}

} // namespace cli
