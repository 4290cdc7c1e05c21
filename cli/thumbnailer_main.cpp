// icon-extractor-thumbnailer [-s SIZE] INPUT OUTPUT: the thumbnailer entry's command, `icon-extractor --thumbnail`
// without the rest of the program. A file manager starts it once per file, so it links the icon readers, libpng
// and the C++ library only: no Qt (whose Gui library alone costs more than the desktop's whole image thumbnailer).
// X cursors, AppImages and installers it reads through the carriers' module, opened only for such a file; a kind of
// file that only Qt's side reads (a shortcut, an SVG or XPM picture inside an AppImage or installer) it hands to the
// program with Qt beside it, so one entry serves every kind.
#include "cli/qt_program.h"
#include "cli/thumbnail_command.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // Past a file-size limit a write then fails with EFBIG and is reported, instead of the program dying.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "icon-extractor-thumbnailer";
    std::vector<std::string> handedOver{argc > 0 ? argv[0] : program, "--thumbnail"};
    handedOver.insert(handedOver.end(), argv + std::min(argc, 1), argv + argc);
    return cli::ThumbnailMain(program, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), nullptr,
                              [&handedOver] { return cli::HandOverToQtProgram(handedOver); });
}
