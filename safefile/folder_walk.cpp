#include "safefile/folder_walk.h"

#include "iconformat/limits.h"
#include "safefile/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace safefile {
namespace {

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

// The names in a folder, sorted by their bytes; "." and ".." left out. Empty with `error` set when it cannot be read.
std::vector<std::string> SortedNames(int folder, int& error)
{
    std::vector<std::string> names;
    OwnedDescriptor listed(::dup(folder));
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

// Tells each regular file below the folders it is given to `found`, and each folder it cannot read to `problem`.
class Walk
{
public:
    using Found = std::function<bool(const std::string&)>;
    using Problem = std::function<void(const WalkProblem&)>;

    Walk(bool subfolders, Found found, Problem problem)
        : m_subfolders(subfolders)
        , m_found(std::move(found))
        , m_problem(std::move(problem))
    {
    }

    // A folder named by the user: it may be a link to a folder. False when `found` stopped the walk.
    bool walkNamed(const std::string& path)
    {
        const OwnedDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) {
            problem(path, errno);
            return true;
        }
        return walk(folder.get(), path, 0);
    }

private:
    void problem(const std::string& path, int error) const { m_problem({path, Reason(error)}); }

    bool walk(int folder, const std::string& path, int depth)
    {
        struct stat self{};
        if (::fstat(folder, &self) != 0) {
            problem(path, errno);
            return true;
        }
        if (!m_walkedFolders.emplace(self.st_dev, self.st_ino).second)
            return true; // walked already: under another FILE, or a mount of a folder inside itself
        if (depth >= limits::MaxFolderDepth) {
            problem(path, ELOOP);
            return true;
        }
        int error = 0;
        const std::vector<std::string> names = SortedNames(folder, error);
        if (error != 0)
            problem(path, error);
        for (const std::string& name : names) {
            if (!take(folder, path, name, depth))
                return false;
        }
        return true;
    }

    bool take(int folder, const std::string& folderPath, const std::string& name, int depth)
    {
        const std::string path = Joined(folderPath, name);
        struct stat status{};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return true; // gone since the listing
        if (S_ISDIR(status.st_mode)) {
            if (!m_subfolders)
                return true;
            const OwnedDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.get() < 0) {
                problem(path, errno);
                return true;
            }
            return walk(inner.get(), path, depth + 1);
        }
        // A link counts where it leads: only to a regular file. Links to folders are never followed.
        if (S_ISLNK(status.st_mode) && ::fstatat(folder, name.c_str(), &status, 0) != 0)
            return true;
        return !S_ISREG(status.st_mode) || m_found(path);
    }

    const bool m_subfolders;
    const Found m_found;
    const Problem m_problem;
    std::set<std::pair<dev_t, ino_t>> m_walkedFolders;
};

} // namespace

WalkedFiles WalkFolders(const std::vector<std::string>& arguments)
{
    WalkedFiles walked;
    // One walk for every FILE: a folder reached twice is walked once.
    Walk walk(true, [&walked](const std::string& path) { walked.files.push_back(path); return true; },
              [&walked](const WalkProblem& problem) { walked.problems.push_back(problem); });
    for (const std::string& argument : arguments) {
        struct stat status{};
        if (::stat(argument.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            walked.files.push_back(argument);
            continue;
        }
        walked.walkedAFolder = true;
        walk.walkNamed(argument);
    }
    return walked;
}

bool WalkFolder(const std::string& folder, bool subfolders, const std::function<bool(const std::string&)>& found,
                const std::function<void(const WalkProblem&)>& problem)
{
    return Walk(subfolders, found, problem).walkNamed(folder);
}

} // namespace safefile
