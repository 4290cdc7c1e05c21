#pragma once
// `-r`: the folders among the FILEs of --extract and --list replaced by the files below them.

#include <string>
#include <vector>

namespace cli {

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

// Reports each problem on standard error as "PROGRAM: PATH: reason"; returns whether there were none.
bool ReportWalkProblems(const WalkedFiles& walked, const std::string& program);

// Each FILE that is a folder (also through a symbolic link given on the command line) is replaced by the files
// below it, every level down, in the order of their names' bytes, a subfolder's files in its place. Below a FILE no
// symbolic link to a folder is followed, so no walk leaves its tree or loops, and a folder reached twice (a bind
// mount, a FILE inside another) is walked once; a link is taken when it leads to a regular file. FIFOs, sockets and
// devices are passed over without being opened. Any other FILE stays as it is, whether it exists or not.
WalkedFiles WalkFolders(const std::vector<std::string>& arguments);

} // namespace cli
