// Writes the group fixtures for the command-line tests and the benchmarks into a folder: the linked group library
// as a PE32+ library (groups.dll) and a PE32 program (groups.exe), the NE icon library (groups.icl) and an icon and
// a cursor file. With --many N FILE, links instead a library of N icon groups of six frames each (16, 32 and 48
// pixels at 32 and at 8 bits), the shape of a system library's icons, into FILE.
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

using namespace iconread::test;

const Toolchain& Named(const std::string& Name)
{
    for (const Toolchain& tools : Toolchains()) {
        if (Name == tools.Name)
            return tools;
    }
    throw std::logic_error("no toolchain " + Name);
}

int Fail(const std::string& What, const CommandResult& Result)
{
    std::cerr << What << ": " << Result.Output;
    return 1;
}

int WriteGroupFixtures(const std::filesystem::path& Folder)
{
    std::filesystem::create_directories(Folder);
    const ScratchFolder scratch;
    for (const auto& [tools, name] : {std::pair{"Pe32PlusLibrary", "groups.dll"}, std::pair{"Pe32Program", "groups.exe"}}) {
        const CommandResult linked = LinkGroupLibrary(Named(tools), scratch.Path(), Folder / name);
        if (linked.Status != 0)
            return Fail(name, linked);
        std::filesystem::remove(Folder / (std::string(name) + ".o")); // the linker's input, no fixture
    }
    WriteFile(Folder / "groups.icl", MakeNeGroupLibrary());
    WriteFile(Folder / "two.ico", IconFile({{DibFrame(Pattern(16, 16, 16), 4), 16, 16, 4},
                                            {PngFrame(Pattern(64, 64, 0, true)), 64, 64, 32}}));
    WriteFile(Folder / "arrow.cur", IconFile({{DibFrame(Pattern(32, 32, 2), 1), 32, 32, 1}}, 2));
    return 0;
}

int WriteManyGroups(int Count, const std::filesystem::path& Output)
{
    const ScratchFolder scratch;
    std::vector<FileFrame> frames;
    for (const int bits : {32, 8}) {
        for (const int side : {16, 32, 48})
            frames.push_back({DibFrame(Pattern(side, side, bits == 8 ? 200 : 0, bits == 32), bits), side, side, bits});
    }
    WriteFile(scratch.Path() / "six.ico", IconFile(frames));
    {
        std::ofstream script(scratch.Path() / "many.rc");
        for (int i = 1; i <= Count; ++i)
            script << i << " ICON \"six.ico\"\n";
    }
    const CommandResult linked = LinkResourceProgram(Named("Pe32PlusLibrary"), scratch.Path(), "many.rc",
                                                     std::filesystem::absolute(Output));
    std::filesystem::remove(Output.string() + ".o");
    return linked.Status == 0 ? 0 : Fail(Output.string(), linked);
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        if (argc == 2)
            return WriteGroupFixtures(argv[1]);
        if (argc == 4 && std::string(argv[1]) == "--many")
            return WriteManyGroups(std::stoi(argv[2]), argv[3]);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: write_group_fixtures FOLDER | write_group_fixtures --many N FILE\n";
    return 2;
}
