/*
 * Finds an executable among the program's own files and replaces this process with it. A return
 * from HandOverToQtProgram() means failure, and its text says whether the lookup or execv failed.
 */
#include "cli/qt_program.h"

#include "safefile/own_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace cli {
namespace {

constexpr const char* QtProgramName = "icon-extractor-qt";

} // namespace

std::optional<std::filesystem::path> QtProgramPath()
{
    return safefile::OwnFilePath(QtProgramName, X_OK);
}

std::string HandOverToQtProgram(const std::vector<std::string>& arguments)
{
    const std::optional<std::filesystem::path> program = QtProgramPath();
    if (!program)
        return std::string("cannot start ") + QtProgramName + ": it is not installed beside this command";
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str())); // execv's signature; it writes nothing
    argv.push_back(nullptr);
    // A successful execv discards this process's memory, and text still in the stdio buffers would
    // be lost with it.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program->c_str(), argv.data());
    return "cannot start " + program->string() + ": " + std::system_category().message(errno);
}

} // namespace cli
