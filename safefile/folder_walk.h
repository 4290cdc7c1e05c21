#pragma once
// The regular files below folders, found without opening anything else: `-r` of --extract and --list, and the
// icons window over a folder. Plain C++ over POSIX descriptors, no Qt.

#include <functional>
#include <string>
#include <vector>

namespace safefile {

struct WalkProblem
{
    std::string path;
    std::string reason; // in the system's words
};

struct WalkedFiles
{
    std::vector<std::string> files;    // in order: each FILE as given, a folder's files in its place
    std::vector<WalkProblem> problems; // each folder that could not be read, in the order met
    bool walkedAFolder = false;        // some FILE was a folder: the outputs go into a folder, however few
};

// Each FILE that is a folder (also through a symbolic link given on the command line) is replaced by the files
// below it, every level down, in the order of their names' bytes, a subfolder's files in its place. Below a FILE no
// symbolic link to a folder is followed, so no walk leaves its tree or loops, and a folder reached twice (a bind
// mount, a FILE inside another) is walked once; a link is taken when it leads to a regular file. FIFOs, sockets and
// devices are passed over without being opened. Any other FILE stays as it is, whether it exists or not.
WalkedFiles WalkFolders(const std::vector<std::string>& arguments);

// The same walk of one folder, told file by file as it goes, for a caller that shows files as they are found:
// `found` gets each regular file (it returns false to stop the walk there), `problem` each folder that could not be
// read. Without `subfolders`, only the folder's own files. Returns false when `found` stopped it.
bool WalkFolder(const std::string& folder, bool subfolders, const std::function<bool(const std::string&)>& found,
                const std::function<void(const WalkProblem&)>& problem);

} // namespace safefile
