// The light front's export linked alone: `plain_export_probe FILE` prints the description of FILE's icon as an
// .ico, drawn from its own frames. Built against iconextractor_headless only, so that the test beside it can see
// that the export loads no Qt library.
#include "cli/group_choice.h"
#include "cli/own_frames_export.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    try {
        const std::optional<cli::ExportedFile> file = cli::ExportOwnFrames(argv[1], cli::ExportRequest{});
        if (!file)
            return 1;
        std::printf("%s, %zu bytes\n", file->description.c_str(), file->bytes.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
