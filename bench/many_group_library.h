// A library of many icon groups (six frames each: 16, 32 and 48 pixels at 32 and 8 bits), linked by MinGW windres
// and ld as a system library's icons are, for the benchmarks of the icons window. Its six.ico is left beside it.
#pragma once

#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// `name` in `folder`, with `groups` icon groups; empty when it could not be linked (the linker's output is printed).
inline QString LinkManyGroupLibrary(const QString& folder, int groups, const std::string& name)
{
    using namespace iconread::test;
    const std::filesystem::path where = folder.toStdString();
    std::vector<FileFrame> frames;
    for (const int bits : {32, 8}) {
        for (const int side : {16, 32, 48})
            frames.push_back({DibFrame(Pattern(side, side, bits == 8 ? 200 : 0, bits == 32), bits), side, side, bits});
    }
    WriteFile(where / "six.ico", IconFile(frames));
    const std::string script = name + ".rc";
    {
        std::ofstream rc(where / script);
        for (int i = 1; i <= groups; ++i)
            rc << i << " ICON \"six.ico\"\n";
    }
    const CommandResult linked = LinkResourceProgram(Toolchains().front(), where, script, where / name);
    if (linked.Status != 0) {
        std::fprintf(stderr, "%s\n", linked.Output.c_str());
        return {};
    }
    return folder + QLatin1Char('/') + QString::fromStdString(name);
}

} // namespace bench
