/*
 * Resolves the link to the running executable, then tries two folders relative to it and returns
 * the first path that passes the access check.
 */
#include "safefile/own_file.h"

#include <system_error>
#include <unistd.h>

namespace safefile {

std::optional<std::filesystem::path> OwnFilePath(const std::string& name, int mode)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    // The executable's own folder comes first, so it wins when both hold the name.
    for (const std::filesystem::path& candidate :
         {self.parent_path() / name, self.parent_path() / ICONEXTRACTOR_LIBEXEC_FROM_BINDIR / name}) {
        if (::access(candidate.c_str(), mode) == 0)
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

} // namespace safefile
