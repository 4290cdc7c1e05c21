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

// A library of many groups, linked from a resource script with every case the group listing must handle: named
// and numbered icon groups in script order unlike the desktop's (7, ZED, APPLE, 2), APPLE in two languages (1033
// given before 1031), two cursor groups with their hot spots (5, HAND), a group naming a frame the file lacks
// (300) and one whose entry lies about its frame (301). Writes the script and its icon and cursor files into
// Folder, then links Output there.
CommandResult LinkGroupLibrary(const Toolchain& Tools, const std::filesystem::path& Folder,
                               const std::filesystem::path& Output);

// One frame a group of the library above lists: its sides, depth, encoding, and for cursors its hot spot.
struct ExpectedFrame
{
    int Width = 0;
    int Height = 0;
    int BitCount = 0;
    bool Png = false;
    bool Missing = false;
    int HotSpotX = 0;
    int HotSpotY = 0;

    bool operator==(const ExpectedFrame&) const = default;
};

struct ExpectedGroup
{
    bool Cursor = false;
    int Index = 0;
    int Id = 0;       // 0 for a named group
    std::string Name; // empty for a numbered group
    std::vector<int> Languages;
    std::vector<ExpectedFrame> Frames;
};

// The groups of LinkGroupLibrary's library, in the desktop's order: icons, then cursors.
const std::vector<ExpectedGroup>& GroupLibraryGroups();

// A 16-bit NE file of the resources given, in that order (one type record per type, in order of first use): MZ
// stub, NE header at 0x40, the resource table (alignment shift 4, names after the end marker), then each
// resource on a 16-byte boundary. A resource with a Name is named, else numbered by Id.
struct NeResource
{
    std::uint16_t Type = 0;
    std::uint16_t Id = 0;
    std::string Name;
    std::vector<std::uint8_t> Bytes;
};
std::vector<std::uint8_t> MakeNeFile(const std::vector<NeResource>& Resources);

// An NE icon library: icon group SUN (frames 1: 32×32 4-bit, 2: 16×16 1-bit), icon group 3 (frame 2), cursor
// group 1 (one 32×32 1-bit frame, hot spot 7, 9); listed as GroupLibraryNeGroups says.
std::vector<std::uint8_t> MakeNeGroupLibrary();
const std::vector<ExpectedGroup>& NeGroupLibraryGroups();

} // namespace iconread::test
