#pragma once
// The program with Qt (icon-extractor-qt), which the light executables hand a command line over to when it needs
// more than plain C++: the command's front for the window and every mode it does not answer itself, the
// thumbnailer for the kinds of file only Qt's side reads. It is found as the program's own files are
// (safefile/own_file.h): beside the running executable (a build tree, and the thumbnailer in the package's folder),
// or in the package's libexec folder seen from the folder of commands, never by PATH.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

std::optional<std::filesystem::path> QtProgramPath();

// Runs the program with Qt in place of this process with `arguments` (argv[0] first, as the user typed it, so
// that its messages name the same command). Returns only when it could not, with the reason in the program's
// words ("it is not installed beside this command", or the system's).
std::string HandOverToQtProgram(const std::vector<std::string>& arguments);

} // namespace cli
