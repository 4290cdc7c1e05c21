#include "app/command_line.h"
#include "app/window_mode.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The mode that the first argument chooses; any other first argument is the window's command line.
const app::Mode& ModeOf(int argc, char* argv[])
{
    for (const app::Mode* mode : app::Modes()) {
        if (argc > 1 && !mode->option.empty() && mode->option == argv[1])
            return *mode;
    }
    return app::WindowMode();
}

} // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit a write then fails with EFBIG and the save reports it, instead of the program dying.
    std::signal(SIGXFSZ, SIG_IGN);
    const app::Mode& mode = ModeOf(argc, argv);
    const int skipped = mode.option.empty() ? 1 : 2;
    return mode.run(std::filesystem::path(argc > 0 ? argv[0] : "icon-extractor").filename().string(),
                    std::vector<std::string>(argv + std::min(skipped, argc), argv + argc));
}
