// The command `icon-extractor`: a light front in plain C++ that loads nothing of Qt.
//
// Qt's GUI side is 64 shared libraries, and loading them costs more than most headless work itself: listing the
// groups of a library takes a few milliseconds, starting Qt several times that. So the command answers what plain
// C++ answers alike: `--list` of files that hold groups, every `--extract --format original`, `--extract` in any
// format of files that carry frames of their own, and `--thumbnail` of the kinds the light readers read. It hands
// every other command line, the window's included, to the program with Qt (cli/qt_program.h) with the same
// arguments. That program makes the same listing, exports and thumbnails with the same routines (cli/listing.h,
// cli/extract_run.h, cli/own_frames_export.h, cli/thumbnail_command.h); the front answers a run only when it can
// answer all of it, so output never comes from two processes. What the front reads of a file it reads in a child
// confined before it reads a byte (no file opened by name, none written, no program run, no socket): the thumbnail
// confines the whole process, as the light thumbnailer does.

#include "app/extract_mode.h"
#include "app/list_mode.h"
#include "cli/folder_walk.h"
#include "cli/listing.h"
#include "cli/original_extract.h"
#include "cli/own_frames_extract.h"
#include "cli/qt_program.h"
#include "cli/thumbnail_command.h"
#include "safefile/readable_name.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

[[noreturn]] void HandOver(int argc, char* argv[], const std::string& program)
{
    const std::string reason = cli::HandOverToQtProgram(std::vector<std::string>(argv, argv + argc));
    std::fputs((program + ": " + reason + "\n").c_str(), stderr);
    std::_Exit(1);
}

// `--list` of files that all hold groups, read in a confined child (cli::ListInConfinedChild): the exit
// status, with the listing and any file's failure written in the files' order as the program with Qt writes them;
// null, with nothing written, when some file needs more than reading its groups (one without groups, a folder that
// could not be walked whole, help or a usage error).
std::optional<int> ListWithoutQt(const std::vector<std::string>& arguments, const std::string& program)
{
    const cli::ListOptions options = app::ParseListArguments(arguments);
    if (options.help || !options.error.empty())
        return std::nullopt;
    std::vector<std::string> files = options.files;
    if (options.recursive) {
        cli::WalkedFiles walked = cli::WalkFolders(files);
        if (!walked.problems.empty())
            return std::nullopt;
        files = std::move(walked.files);
    }
    const std::vector<cli::ConfinedListing> listings = cli::ListInConfinedChild(files, options.json);
    if (listings.size() != files.size() ||
        (!listings.empty() && listings.back().outcome == cli::ConfinedListing::Outcome::HoldsNoGroups))
        return std::nullopt;
    bool failed = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (listings[i].outcome == cli::ConfinedListing::Outcome::Listed) {
            std::fwrite(listings[i].text.data(), 1, listings[i].text.size(), stdout);
            continue;
        }
        failed = true;
        std::fflush(stdout);
        const std::string line = program + ": " + safefile::ReadableName(files[i]) + ": " + listings[i].failure + "\n";
        std::fputs(line.c_str(), stderr);
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit a write then fails with EFBIG, as in the program with Qt.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "icon-extractor").filename().string();
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        if (const std::optional<int> status = ListWithoutQt(std::vector<std::string>(argv + 2, argv + argc), program))
            return *status;
    }
    if (argc > 1 && std::strcmp(argv[1], "--extract") == 0) {
        const app::ParsedExtract parsed =
            app::ParseExtractArguments(std::vector<std::string>(argv + 2, argv + argc));
        if (parsed.outcome == app::ParseOutcome::Run) {
            if (parsed.options.format == cli::ExtractFormat::Original) {
                cli::OriginalsPreparer preparer(parsed.options.all);
                return cli::RunExtract(parsed.options, program, app::ExtractUsage(program), preparer);
            }
            if (const std::unique_ptr<cli::IconPreparer> ahead = cli::MakeOwnFramesAhead(parsed.options))
                return cli::RunExtract(parsed.options, program, app::ExtractUsage(program), *ahead);
        }
    }
    // A usage error is the program's to report, in the one form of every mode's (cli/usage_error.h).
    if (argc > 1 && std::strcmp(argv[1], "--thumbnail") == 0 &&
        cli::ParseThumbnailArguments(std::vector<std::string>(argv + 2, argv + argc)).outcome !=
            cli::ParsedThumbnail::Outcome::UsageError) {
        const std::vector<std::string> whole(argv, argv + argc);
        return cli::ThumbnailMain(program + " --thumbnail", std::vector<std::string>(argv + 2, argv + argc), nullptr,
                                  [&whole] { return cli::HandOverToQtProgram(whole); });
    }
    HandOver(argc, argv, program);
}
