#include "cli/folder_walk.h"

#include "fileicon/file_name.h"
#include "iconformat/limits.h"
#include "safefile/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace cli {
namespace {

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

// The names in a folder, sorted by their bytes; "." and ".." left out. Empty with `error` set when it cannot be read.
std::vector<std::string> SortedNames(int folder, int& error)
{
    std::vector<std::string> names;
    safefile::OwnedDescriptor listed(::dup(folder));
    DIR* const listing = listed.get() < 0 ? nullptr : ::fdopendir(listed.get());
    if (listing == nullptr) {
        error = errno;
        return names;
    }
    listed.release(); // closedir closes it
    errno = 0;
    for (const dirent* entry = ::readdir(listing); entry != nullptr; entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    error = errno;
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

class Walk
{
public:
    WalkedFiles take(const std::vector<std::string>& arguments)
    {
        for (const std::string& argument : arguments) {
            struct stat status{};
            if (::stat(argument.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
                m_walked.files.push_back(argument);
                continue;
            }
            m_walked.walkedAFolder = true;
            // The FILE itself may be a link to a folder: the user named it.
            safefile::OwnedDescriptor folder(::open(argument.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder.get() < 0)
                problem(argument, errno);
            else
                walk(folder.get(), argument, 0);
        }
        return std::move(m_walked);
    }

private:
    void problem(const std::string& path, int error) { m_walked.problems.push_back({path, Reason(error)}); }

    void walk(int folder, const std::string& path, int depth)
    {
        struct stat self{};
        if (::fstat(folder, &self) != 0)
            return problem(path, errno);
        if (!m_walkedFolders.emplace(self.st_dev, self.st_ino).second)
            return; // walked already: under another FILE, or a mount of a folder inside itself
        if (depth >= limits::MaxFolderDepth)
            return problem(path, ELOOP);
        int error = 0;
        const std::vector<std::string> names = SortedNames(folder, error);
        if (error != 0)
            problem(path, error);
        for (const std::string& name : names)
            take(folder, path, name, depth);
    }

    void take(int folder, const std::string& folderPath, const std::string& name, int depth)
    {
        const std::string path = Joined(folderPath, name);
        struct stat status{};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return; // gone since the listing
        if (S_ISDIR(status.st_mode)) {
            const safefile::OwnedDescriptor inner(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.get() < 0)
                return problem(path, errno);
            return walk(inner.get(), path, depth + 1);
        }
        // A link counts where it leads: only to a regular file. Links to folders are never followed.
        if (S_ISLNK(status.st_mode) && ::fstatat(folder, name.c_str(), &status, 0) != 0)
            return;
        if (S_ISREG(status.st_mode))
            m_walked.files.push_back(path);
    }

    WalkedFiles m_walked;
    std::set<std::pair<dev_t, ino_t>> m_walkedFolders;
};

} // namespace

bool ReportWalkProblems(const WalkedFiles& walked, const std::string& program)
{
    for (const WalkProblem& problem : walked.problems) {
        const std::string line = program + ": " + fileicon::ReadableName(problem.path) + ": " + problem.reason + "\n";
        std::fputs(line.c_str(), stderr);
    }
    std::fflush(stderr);
    return walked.problems.empty();
}

WalkedFiles WalkFolders(const std::vector<std::string>& arguments)
{
    return Walk().take(arguments);
}

} // namespace cli
