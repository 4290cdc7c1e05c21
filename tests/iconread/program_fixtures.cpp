#include "program_fixtures.h"

namespace iconread::test {

const std::vector<Toolchain>& Toolchains()
{
    static const std::vector<Toolchain> toolchains{
        {"Pe32PlusProgram", "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-ld", "--subsystem windows -e 0",
         "PE32+ executable (GUI)"},
        {"Pe32Program", "i686-w64-mingw32-windres", "i686-w64-mingw32-ld", "--subsystem windows -e 0",
         "PE32 executable (GUI)"},
        {"Pe32PlusLibrary", "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-ld", "-shared -e 0",
         "PE32+ executable (DLL)"},
        {"Pe32Library", "i686-w64-mingw32-windres", "i686-w64-mingw32-ld", "-shared -e 0", "PE32 executable (DLL)"},
    };
    return toolchains;
}

CommandResult LinkResourceProgram(const Toolchain& Tools, const std::filesystem::path& Folder,
                                  const std::string& Script, const std::filesystem::path& Output)
{
    // The tools run in Folder, so that the script's icon names resolve there.
    const std::string output = std::filesystem::absolute(Output).string();
    const std::string object = output + ".o";
    return RunCommand("cd '" + Folder.string() + "' && " + Tools.Windres + " --preprocessor=cat -O coff -o '" + object +
                      "' '" + Script + "' && " + Tools.Linker + " " + Tools.LinkFlags + " -o '" + output + "' '" +
                      object + "' 2>&1");
}

NeProgram MakeNeProgram()
{
    constexpr std::size_t NewHeader = 0x40;
    constexpr std::size_t Table = NewHeader + 0x40;
    constexpr std::uint16_t Shift = 4;
    const std::vector<std::uint8_t> icon32 = DibFrame(Pattern(32, 32, 16), 4);
    const std::vector<std::uint8_t> icon16 = DibFrame(Pattern(16, 16, 2), 1);

    std::vector<std::uint8_t> group(6 + 2 * 14, 0);
    Put16(group, 2, 1);
    Put16(group, 4, 2);
    const auto entry = [&](std::size_t Index, int Side, int BitCount, std::size_t Size, std::uint16_t Id) {
        const std::size_t at = 6 + 14 * Index;
        group[at] = static_cast<std::uint8_t>(Side);
        group[at + 1] = static_cast<std::uint8_t>(Side);
        Put16(group, at + 4, 1);
        Put16(group, at + 6, static_cast<std::uint16_t>(BitCount));
        Put32(group, at + 8, static_cast<std::uint32_t>(Size));
        Put16(group, at + 12, Id);
    };
    entry(0, 32, 4, icon32.size(), 1);
    entry(1, 16, 1, icon16.size(), 2);

    // Table: shift, group type (1 entry), icon type (2 entries), end marker; then the resident-name table.
    const std::size_t tableBytes = 2 + (8 + 12) + (8 + 2 * 12) + 2;
    const auto align = [](std::size_t At) { return (At + 15) / 16 * 16; };
    const std::size_t groupAt = align(Table + tableBytes + 16);
    const std::size_t icon32At = align(groupAt + group.size());
    const std::size_t icon16At = align(icon32At + icon32.size());

    NeProgram program;
    program.ResourceTable = Table;
    std::vector<std::uint8_t>& b = program.Bytes;
    b.assign(icon16At + icon16.size(), 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, NewHeader);
    b[NewHeader] = 'N';
    b[NewHeader + 1] = 'E';
    Put16(b, NewHeader + 0x24, static_cast<std::uint16_t>(Table - NewHeader));
    Put16(b, NewHeader + 0x26, static_cast<std::uint16_t>(Table - NewHeader + tableBytes));
    std::size_t at = Table;
    const auto put16 = [&](std::size_t Value) {
        Put16(b, at, static_cast<std::uint16_t>(Value));
        at += 2;
    };
    const auto nameInfo = [&](std::size_t Offset, std::size_t Length, std::uint16_t Id) {
        put16(Offset >> Shift);
        put16(align(Length) >> Shift);
        put16(0x30); // moveable, pure
        put16(0x8000 | Id);
        put16(0);
        put16(0);
    };
    put16(Shift);
    put16(0x800E);
    put16(1);
    at += 4;
    nameInfo(groupAt, group.size(), 1);
    put16(0x8003);
    put16(2);
    at += 4;
    nameInfo(icon32At, icon32.size(), 1);
    nameInfo(icon16At, icon16.size(), 2);
    put16(0);
    std::copy(group.begin(), group.end(), b.begin() + static_cast<std::ptrdiff_t>(groupAt));
    std::copy(icon32.begin(), icon32.end(), b.begin() + static_cast<std::ptrdiff_t>(icon32At));
    std::copy(icon16.begin(), icon16.end(), b.begin() + static_cast<std::ptrdiff_t>(icon16At));
    return program;
}

} // namespace iconread::test
