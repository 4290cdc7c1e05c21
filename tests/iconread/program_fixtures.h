#pragma once
// Windows programs for the reader tests and the fuzzer's seeds: resource-only PE programs and libraries linked by
// the MinGW binutils from a resource script, and a 16-bit NE program built byte by byte.

#include "icon_fixtures.h"

#include <filesystem>
#include <string>
#include <vector>

namespace iconread::test {

// A resource compiler and linker, and what they make.
struct Toolchain
{
    const char* Name;
    const char* Windres;
    const char* Linker;
    const char* LinkFlags;
    const char* FileSays; // what file(1) calls the result
};

// PE32+ and PE32, each as a program and as a library.
const std::vector<Toolchain>& Toolchains();

// Compiles the resource script Script (a file name in Folder, whose icon files it names relative to Folder) and
// links a program of nothing but those resources into Output. The script is read as it is: no C preprocessor is
// installed for Windows targets.
CommandResult LinkResourceProgram(const Toolchain& Tools, const std::filesystem::path& Folder,
                                  const std::string& Script, const std::filesystem::path& Output);

// A 16-bit NE program: MZ stub, NE header at 0x40, resource table (alignment shift 4) at ResourceTable holding one
// group of two icons (32×32 at 4 bits with ID 1, 16×16 at 1 bit with ID 2), then the resources, each on a 16-byte
// boundary. Table layout from ResourceTable: shift at 0, group type at 2 and its one entry at 10, icon type at 22
// and its entries at 30 and 42, end marker at 54.
struct NeProgram
{
    std::vector<std::uint8_t> Bytes;
    std::size_t ResourceTable = 0;
};
NeProgram MakeNeProgram();

} // namespace iconread::test
