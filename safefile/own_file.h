#pragma once
// The program's own files that it runs or loads at run time (the program with Qt, the carriers' module) are found
// by a path fixed relative to the running executable, never by PATH, LD_LIBRARY_PATH or any other variable of the
// environment, which could point the program at another file: beside it (a build tree, and once installed the
// package's libexec folder, which holds the program with Qt, the thumbnailer and the module), or in the package's
// libexec folder seen from the folder of commands.

#include <filesystem>
#include <optional>
#include <string>

namespace safefile {

// The first of those places where `name` is there to use by `mode` (access(2): X_OK for a program, R_OK for a
// library); null when neither is, or the running executable cannot be named.
std::optional<std::filesystem::path> OwnFilePath(const std::string& name, int mode);

} // namespace safefile
