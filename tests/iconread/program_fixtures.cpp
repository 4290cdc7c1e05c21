/*
 * Makes Windows programs and libraries that carry icon and cursor resources, along with the lists
 * of groups a reader should find in them. PE files are linked by the MinGW resource compiler and
 * linker from a script and icon files written to a folder; NE files are laid out byte by byte in
 * memory. Both take their frames from DibFrame, PngFrame and Pattern, so the expected sizes and
 * depths follow from the arguments here. A change to a script, resource list or hot spot must be
 * matched in the table of expected groups that goes with it.
 */
#include "program_fixtures.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace iconread::test {

const std::vector<Toolchain>& Toolchains()
{
    // Two processors times two kinds of output. The entry address is given as 0 because the linked
    // object holds only resources and has no start symbol.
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
    // The object's name is built from the absolute output path, because a relative one would be
    // resolved against Folder after the cd.
    const std::string object = output + ".o";
    // The commands are joined by &&, so a failed step skips the rest and its status is the one
    // returned. Paths stand in single quotes and must not contain one; LinkFlags is left unquoted
    // so that the shell splits it into separate arguments. With cat as the preprocessor the script
    // reaches windres unchanged.
    return RunCommand("cd '" + Folder.string() + "' && " + Tools.Windres + " --preprocessor=cat -O coff -o '" + object +
                      "' '" + Script + "' && " + Tools.Linker + " " + Tools.LinkFlags + " -o '" + output + "' '" +
                      object + "' 2>&1");
}

// Lays out an NE file with one icon group of two frames: DOS header at 0, NE header at 0x40,
// resource table at 0x80, then the group and both icons on 16-byte boundaries. All positions are
// computed first, then the buffer is sized, and only then are the fields written.
NeProgram MakeNeProgram()
{
    constexpr std::size_t NewHeader = 0x40;
    constexpr std::size_t Table = NewHeader + 0x40;
    constexpr std::uint16_t Shift = 4;
    const std::vector<std::uint8_t> icon32 = DibFrame(Pattern(32, 32, 16), 4);
    const std::vector<std::uint8_t> icon16 = DibFrame(Pattern(16, 16, 2), 1);

    // A group directory is a 6-byte header and 14-byte entries. An entry resembles one in an icon
    // file, but ends in a 16-bit resource ID where the file has a 32-bit offset.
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
    // Rounds up to 16, the unit that Shift stands for. Offsets are stored divided by 16, so an
    // unaligned start would lose its low bits.
    const auto align = [](std::size_t At) { return (At + 15) / 16 * 16; };
    // The table takes 56 bytes, and 16 zero bytes are kept behind it for the resident-name table:
    // 128 + 56 + 16 = 200 rounds up to 208. The icons then start at 256 and 1008.
    const std::size_t groupAt = align(Table + tableBytes + 16);
    const std::size_t icon32At = align(groupAt + group.size());
    const std::size_t icon16At = align(icon32At + icon32.size());

    NeProgram program;
    program.ResourceTable = Table;
    std::vector<std::uint8_t>& b = program.Bytes;
    b.assign(icon16At + icon16.size(), 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The DOS header's field at 0x3C leads to the NE header; the offsets in the NE header are
    // relative to that header, not to the file.
    Put32(b, 0x3C, NewHeader);
    b[NewHeader] = 'N';
    b[NewHeader + 1] = 'E';
    Put16(b, NewHeader + 0x24, static_cast<std::uint16_t>(Table - NewHeader));
    Put16(b, NewHeader + 0x26, static_cast<std::uint16_t>(Table - NewHeader + tableBytes));
    std::size_t at = Table;
    // Writes at the cursor and moves it on, so the calls below must follow the table's order
    // exactly.
    const auto put16 = [&](std::size_t Value) {
        Put16(b, at, static_cast<std::uint16_t>(Value));
        at += 2;
    };
    // One resource entry, with offset and length in 16-byte units: the 744-byte icon at 256 is
    // stored as 16 and 47. The length is rounded up first, so it includes the padding.
    const auto nameInfo = [&](std::size_t Offset, std::size_t Length, std::uint16_t Id) {
        put16(Offset >> Shift);
        put16(align(Length) >> Shift);
        put16(0x30); // moveable, pure
        put16(0x8000 | Id);
        put16(0);
        put16(0);
    };
    put16(Shift);
    // The high bit marks a numeric type: 0x800E is type 14, an icon group, and 0x8003 below is
    // type 3, a single icon.
    put16(0x800E);
    put16(1);
    // Skips the type entry's four reserved bytes, which are already 0 from the assign.
    at += 4;
    nameInfo(groupAt, group.size(), 1);
    put16(0x8003);
    put16(2);
    at += 4;
    nameInfo(icon32At, icon32.size(), 1);
    nameInfo(icon16At, icon16.size(), 2);
    // A type of 0 ends the table.
    put16(0);
    std::copy(group.begin(), group.end(), b.begin() + static_cast<std::ptrdiff_t>(groupAt));
    std::copy(icon32.begin(), icon32.end(), b.begin() + static_cast<std::ptrdiff_t>(icon32At));
    std::copy(icon16.begin(), icon16.end(), b.begin() + static_cast<std::ptrdiff_t>(icon16At));
    return program;
}

} // namespace iconread::test

namespace iconread::test {
namespace {

// One entry of a GRPICONDIR (Type 1: byte sides, colour count) or a cursor group (Type 2: u16 width and doubled
// height), naming the frame resource Id.
struct GroupEntry
{
    int Width;
    int Height;
    int BitCount;
    // The size the directory claims, which nothing compares with the frame resource; the broken
    // groups below rely on that.
    std::size_t Size;
    std::uint16_t Id;
};

// Builds the group for either type. Icon sides are single bytes, so 256 is stored as 0; cursor
// sides are 16-bit, with the height doubled to count the mask, so 32 becomes 64.
std::vector<std::uint8_t> GroupDirectory(int Type, const std::vector<GroupEntry>& Entries)
{
    std::vector<std::uint8_t> group(6 + 14 * Entries.size(), 0);
    Put16(group, 2, static_cast<std::uint16_t>(Type));
    Put16(group, 4, static_cast<std::uint16_t>(Entries.size()));
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const GroupEntry& entry = Entries[i];
        const std::size_t at = 6 + 14 * i;
        if (Type == 1) {
            group[at] = static_cast<std::uint8_t>(entry.Width);
            group[at + 1] = static_cast<std::uint8_t>(entry.Height);
        } else {
            Put16(group, at, static_cast<std::uint16_t>(entry.Width));
            Put16(group, at + 2, static_cast<std::uint16_t>(2 * entry.Height));
        }
        Put16(group, at + 4, 1);
        Put16(group, at + 6, static_cast<std::uint16_t>(entry.BitCount));
        Put32(group, at + 8, static_cast<std::uint32_t>(entry.Size));
        Put16(group, at + 12, entry.Id);
    }
    return group;
}

std::vector<std::uint8_t> OneFrameFile(int Side, int BitCount)
{
    // Takes as many colours as the depth can index, so that DibFrame's table never overflows; 0
    // selects the gradient for 24 and 32 bits.
    const int colours = BitCount <= 8 ? 1 << BitCount : 0;
    return IconFile({{DibFrame(Pattern(Side, Side, colours), BitCount), Side, Side, BitCount}});
}

// A cursor file whose frames carry the hot spots given.
std::vector<std::uint8_t> CursorFile(const std::vector<FileFrame>& Frames, const std::vector<std::array<int, 2>>& HotSpots)
{
    std::vector<std::uint8_t> file = IconFile(Frames, 2);
    // Replaces the fixed hot spot from IconFile. For the first entry x is at byte 10 and y at 12.
    // There must be no more hot spots than frames, or the writes land in the frame data.
    for (std::size_t i = 0; i < HotSpots.size(); ++i) {
        Put16(file, 6 + 16 * i + 4, static_cast<std::uint16_t>(HotSpots[i][0]));
        Put16(file, 6 + 16 * i + 6, static_cast<std::uint16_t>(HotSpots[i][1]));
    }
    return file;
}

// Unlike OneFrameFile, this gives 32-bit frames the alpha ramp, and returns a frame to be combined
// with others in one file.
FileFrame Frame(int Side, int BitCount)
{
    const int colours = BitCount <= 8 ? 1 << BitCount : 0;
    return {DibFrame(Pattern(Side, Side, colours, BitCount == 32), BitCount), Side, Side, BitCount};
}

// The script's ICON statements take RT_ICON IDs 1, 2, ... in order, one a frame: numbered7 1, zed 2, apple_en 3,
// apple_de 4 to 8, numbered2 9. Its CURSOR statements likewise RT_CURSOR IDs: arrow 1 and 2, hand 3.
constexpr const char* GroupScript = R"(7 ICON "numbered7.ico"
ZED ICON "zed.ico"
LANGUAGE 0x09, 0x01
APPLE ICON "apple_en.ico"
LANGUAGE 0x07, 0x01
APPLE ICON "apple_de.ico"
LANGUAGE 0x09, 0x01
2 ICON "numbered2.ico"
5 CURSOR "arrow.cur"
HAND CURSOR "hand.cur"
300 14 "missing.grp"
301 14 "liar.grp"
)";

} // namespace

CommandResult LinkGroupLibrary(const Toolchain& Tools, const std::filesystem::path& Folder,
                               const std::filesystem::path& Output)
{
    WriteFile(Folder / "numbered7.ico", OneFrameFile(16, 1));
    WriteFile(Folder / "zed.ico", OneFrameFile(32, 4));
    WriteFile(Folder / "apple_en.ico", OneFrameFile(24, 24));
    WriteFile(Folder / "apple_de.ico",
              IconFile({Frame(16, 32), Frame(32, 8), Frame(32, 32), Frame(48, 32),
                        {PngFrame(Pattern(256, 256, 0, true)), 256, 256, 32}}));
    WriteFile(Folder / "numbered2.ico", OneFrameFile(48, 8));
    WriteFile(Folder / "arrow.cur", CursorFile({Frame(32, 1), Frame(48, 32)}, {{3, 4}, {20, 21}}));
    WriteFile(Folder / "hand.cur", CursorFile({Frame(32, 32)}, {{10, 1}}));
    // Resource 1 is the frame of numbered7.ico, so encoding the same picture again gives its true
    // size, 176 bytes.
    const std::size_t icon1Size = DibFrame(Pattern(16, 16, 2), 1).size();
    // The second entry names icon 999, which the script never creates. Its size is what a 32×32
    // frame at 32 bits would have: 40 + 4096 + 128 = 4264.
    WriteFile(Folder / "missing.grp", GroupDirectory(1, {{16, 16, 1, icon1Size, 1}, {32, 32, 32, 4264, 999}}));
    // Claims 48×48 at 8 bits and 3000 bytes for resource 1, which is 16×16 at 1 bit; the expected
    // list has the frame's real values.
    WriteFile(Folder / "liar.grp", GroupDirectory(1, {{48, 48, 8, 3000, 1}}));
    {
        // The inner scope closes the stream, so the script is on disk before windres opens it.
        std::ofstream script(Folder / "groups.rc");
        script << GroupScript;
    }
    return LinkResourceProgram(Tools, Folder, "groups.rc", Output);
}

const std::vector<ExpectedGroup>& GroupLibraryGroups()
{
    // Named groups come first in alphabetical order, then numbered ones ascending, with icons and
    // cursors counted separately from 0. APPLE exists in two languages, 1 << 10 | 7 = 1031 and 1
    // << 10 | 9 = 1033, and the frames listed are those of apple_de.ico.
    static const std::vector<ExpectedGroup> groups{
        {false, 0, 0, "APPLE", {1031, 1033},
         {{16, 16, 32}, {32, 32, 8}, {32, 32, 32}, {48, 48, 32}, {256, 256, 32, true}}},
        {false, 1, 0, "ZED", {1033}, {{32, 32, 4}}},
        {false, 2, 2, "", {1033}, {{48, 48, 8}}},
        {false, 3, 7, "", {1033}, {{16, 16, 1}}},
        {false, 4, 300, "", {1033}, {{16, 16, 1}, {32, 32, 32, false, true}}},
        {false, 5, 301, "", {1033}, {{16, 16, 1}}},
        {true, 0, 0, "HAND", {1033}, {{32, 32, 32, false, false, 10, 1}}},
        {true, 1, 5, "", {1033}, {{32, 32, 1, false, false, 3, 4}, {48, 48, 32, false, false, 20, 21}}},
    };
    return groups;
}

// Lays out an NE file for any list of resources, named or numbered. Sizes and offsets are worked
// out in the first half, and the second half must write exactly that many table bytes.
std::vector<std::uint8_t> MakeNeFile(const std::vector<NeResource>& Resources)
{
    constexpr std::size_t NewHeader = 0x40;
    constexpr std::size_t Table = NewHeader + 0x40;
    constexpr std::uint16_t Shift = 4;
    const auto align = [](std::size_t At) { return (At + 15) / 16 * 16; };

    // Types keep the order in which they first appear, and the table later gathers each type's
    // resources under it, also when the list mixes them.
    std::vector<std::uint16_t> types;
    for (const NeResource& resource : Resources) {
        if (std::find(types.begin(), types.end(), resource.Type) == types.end())
            types.push_back(resource.Type);
    }
    // Names are stored behind the end marker, and entries refer to them by offset from the table's
    // start. Four types and six resources give 2 + 32 + 72 + 2 = 108.
    std::size_t namesAt = 2 + 8 * types.size() + 12 * Resources.size() + 2; // from the table's start
    std::vector<std::uint8_t> names;
    std::vector<std::uint16_t> ids(Resources.size());
    for (std::size_t i = 0; i < Resources.size(); ++i) {
        if (Resources[i].Name.empty()) {
            // The high bit tells a number from a name offset, so name offsets must stay below
            // 0x8000.
            ids[i] = static_cast<std::uint16_t>(0x8000 | Resources[i].Id);
            continue;
        }
        ids[i] = static_cast<std::uint16_t>(namesAt + names.size());
        // A name is stored with its length in one byte and no terminator, so it can have at most
        // 255 characters.
        names.push_back(static_cast<std::uint8_t>(Resources[i].Name.size()));
        names.insert(names.end(), Resources[i].Name.begin(), Resources[i].Name.end());
    }
    const std::size_t tableBytes = namesAt + names.size();
    std::vector<std::size_t> offsets(Resources.size());
    std::size_t end = align(Table + tableBytes);
    for (std::size_t i = 0; i < Resources.size(); ++i) {
        offsets[i] = end;
        end = align(end + Resources[i].Bytes.size());
    }

    std::vector<std::uint8_t> b(end, 0);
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
    put16(Shift);
    for (const std::uint16_t type : types) {
        put16(0x8000 | type);
        put16(std::count_if(Resources.begin(), Resources.end(), [type](const NeResource& R) { return R.Type == type; }));
        at += 4;
        // Visits the resources in list order, so within a type the table keeps the order given,
        // and offsets and ids are looked up by the same index.
        for (std::size_t i = 0; i < Resources.size(); ++i) {
            if (Resources[i].Type != type)
                continue;
            put16(offsets[i] >> Shift);
            put16(align(Resources[i].Bytes.size()) >> Shift);
            put16(0x30);
            put16(ids[i]);
            put16(0);
            put16(0);
        }
    }
    put16(0);
    // The cursor now stands just past the end marker, at Table + namesAt, which is where the name
    // offsets point.
    std::copy(names.begin(), names.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = 0; i < Resources.size(); ++i)
        std::copy(Resources[i].Bytes.begin(), Resources[i].Bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offsets[i]));
    return b;
}

// Two icon groups share the 16×16 icon, and one cursor group has a single frame. A cursor resource
// begins with its hot spot as two 16-bit words, here 7 and 9, and the size in its group counts
// those four bytes too.
std::vector<std::uint8_t> MakeNeGroupLibrary()
{
    const std::vector<std::uint8_t> icon32 = DibFrame(Pattern(32, 32, 16), 4);
    const std::vector<std::uint8_t> icon16 = DibFrame(Pattern(16, 16, 2), 1);
    std::vector<std::uint8_t> cursor{7, 0, 9, 0};
    const std::vector<std::uint8_t> cursorFrame = DibFrame(Pattern(32, 32, 2), 1);
    cursor.insert(cursor.end(), cursorFrame.begin(), cursorFrame.end());
    // Group 3 is stored before SUN: the desktop's order puts the named one first all the same.
    return MakeNeFile({
        {14, 3, "", GroupDirectory(1, {{16, 16, 1, icon16.size(), 2}})},
        {14, 0, "SUN", GroupDirectory(1, {{32, 32, 4, icon32.size(), 1}, {16, 16, 1, icon16.size(), 2}})},
        {3, 1, "", icon32},
        {3, 2, "", icon16},
        {12, 1, "", GroupDirectory(2, {{32, 32, 1, cursor.size(), 1}})},
        {1, 1, "", cursor},
    });
}

const std::vector<ExpectedGroup>& NeGroupLibraryGroups()
{
    // The language lists are empty because NE resources have no language level. SUN comes first
    // though it is stored second, and the cursor's last two values are the hot spot words.
    static const std::vector<ExpectedGroup> groups{
        {false, 0, 0, "SUN", {}, {{32, 32, 4}, {16, 16, 1}}},
        {false, 1, 3, "", {}, {{16, 16, 1}}},
        {true, 0, 1, "", {}, {{32, 32, 1, false, false, 7, 9}}},
    };
    return groups;
}

} // namespace iconread::test
