#include "cli/qt_program.h"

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
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    for (const std::filesystem::path& candidate :
         {self.parent_path() / QtProgramName, self.parent_path() / ICONEXTRACTOR_QT_PROGRAM_FROM_BINDIR}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal();
    }
    return std::nullopt;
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
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program->c_str(), argv.data());
    return "cannot start " + program->string() + ": " + std::system_category().message(errno);
}

} // namespace cli
