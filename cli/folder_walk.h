#pragma once
// `-r`: the folders among the FILEs of --extract and --list replaced by the files below them (safefile/folder_walk.h).

#include "safefile/folder_walk.h"

#include <string>

namespace cli {

using safefile::WalkedFiles;
using safefile::WalkFolders;
using safefile::WalkProblem;

// Reports each problem on standard error as "PROGRAM: PATH: reason"; returns whether there were none.
bool ReportWalkProblems(const WalkedFiles& walked, const std::string& program);

} // namespace cli
