// The command `icon-extractor`: a light front in plain C++ that loads nothing of Qt.
//
// Qt's GUI side is 64 shared libraries, and loading them costs more than most headless work itself: listing the
// groups of a library takes a few milliseconds, starting Qt several times that. So the command answers what plain
// C++ answers alike, `--list` of files that hold groups, and hands every other command line, the window's
// included, to the program with Qt by execv with the same arguments (argv[0] too, so its messages name the command
// as typed). That program makes the same listing with the same routines (cli/listing.h); the front answers a run
// only when it can answer all of it, so output never comes from two processes.
//
// The program with Qt is found by a path fixed relative to this executable, never by PATH: beside it in a build
// tree, in the package's libexec folder once installed.

#include "app/list_mode.h"
#include "cli/folder_walk.h"
#include "cli/listing.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* QtProgramName = "icon-extractor-qt";

// Where the program with Qt is: in the package's folder once installed, else beside this executable.
std::optional<std::filesystem::path> QtProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    for (const std::filesystem::path& candidate :
         {self.parent_path() / ICONEXTRACTOR_QT_PROGRAM_FROM_BINDIR, self.parent_path() / QtProgramName}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

[[noreturn]] void HandOver(char* argv[], const std::string& program)
{
    std::fflush(stdout);
    const std::optional<std::filesystem::path> qtProgram = QtProgram();
    if (qtProgram)
        ::execv(qtProgram->c_str(), argv);
    const std::string reason = qtProgram ? std::strerror(errno) : "it is not installed beside this command";
    const std::string line = program + ": cannot start " + (qtProgram ? qtProgram->string() : QtProgramName) + ": " +
                             reason + "\n";
    std::fputs(line.c_str(), stderr);
    std::_Exit(1);
}

// `--list` of files that all hold groups: the listing, all of it, or null when some file needs more than reading
// its groups (no groups, a problem to report, a folder that could not be walked whole, help or a usage error).
std::optional<std::string> ListingOfGroups(const std::vector<std::string>& arguments)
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
    std::string listing;
    for (const std::string& file : files) {
        if (!cli::InputProblem(file).empty())
            return std::nullopt;
        const std::optional<iconread::GroupsInSource> groups = cli::ReadFileGroups(file);
        if (!groups || groups->Listing.Groups.empty())
            return std::nullopt;
        listing += options.json ? cli::GroupsJson(file, groups->Listing) : cli::GroupsText(file, groups->Listing);
    }
    return listing;
}

} // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit a write then fails with EFBIG, as in the program with Qt.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "icon-extractor").filename().string();
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        if (const std::optional<std::string> listing = ListingOfGroups(std::vector<std::string>(argv + 2, argv + argc))) {
            std::fwrite(listing->data(), 1, listing->size(), stdout);
            std::fflush(stdout);
            return 0;
        }
    }
    HandOver(argv, program);
}
