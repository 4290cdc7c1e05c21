#pragma once
// `icon-extractor --icons [-r] PATH`: the icons window alone, over every group of a file or of every file in a
// folder (its subfolders too with -r), for a file manager's "Open With" or a script. It needs a display, as the
// main window does.

#include "app/command_line.h"

#include <string>
#include <vector>

namespace app {

const Mode& IconsMode();

struct IconsCommandLine
{
    std::string path;        // the file or folder, as given
    bool recursive = false;  // the folders below it too
    bool help = false;
    std::string error;       // not empty: a usage error, in the program's words
};

IconsCommandLine ParseIconsArguments(const std::vector<std::string>& arguments);
std::string IconsUsage(const std::string& program);
std::string IconsHelp(const std::string& program);

} // namespace app
