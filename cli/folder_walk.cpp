/*
 * Prints a folder walk's problems to standard error, with paths passed through ReadableName first;
 * an empty problem list gives true and prints nothing.
 */
#include "cli/folder_walk.h"

#include "safefile/readable_name.h"

#include <cstdio>

namespace cli {

bool ReportWalkProblems(const WalkedFiles& walked, const std::string& program)
{
    for (const WalkProblem& problem : walked.problems) {
        const std::string line = program + ": " + safefile::ReadableName(problem.path) + ": " + problem.reason + "\n";
        std::fputs(line.c_str(), stderr);
    }
    std::fflush(stderr);
    return walked.problems.empty();
}

} // namespace cli
