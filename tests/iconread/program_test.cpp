// Windows programs and libraries: real PE32 and PE32+ files linked at test time by the MinGW binutils from a
// resource script with several icon groups, wrestool/icotool as the second opinion on what the first group holds,
// hand-built NE files, and a table of broken programs.
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include "iconread/frame_decoder.h"
#include "iconread/icon_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>

namespace iconread {
namespace {

using test::FileFrame;
using test::Pixels;

// Links small Windows programs from a resource script, or builds NE programs in memory, and checks
// that the reader finds the first icon group and its frames. LinkedPrograms writes the icons and
// scripts once and links on demand; the tests open the result, read its directory and reduce it to
// Shapes for comparison with FirstGroupShapes. The broken-program tests take a good program,
// locate its parts with Layout or the fixed table offsets, damage one of them and state what the
// reader may still return. FirstGroupIcon, FirstGroupShapes and the resource script describe the
// same group, so they must change together.
struct Shape
{
    int Width;
    int Height;
    int BitCount;

    bool operator==(const Shape&) const = default;
};

// GoogleTest finds this through Shape's own namespace and prints a mismatch as 32x32@8 instead of
// raw bytes.
std::ostream& operator<<(std::ostream& Out, const Shape& S)
{
    return Out << S.Width << "x" << S.Height << "@" << S.BitCount;
}

// Keeps the order of the directory, so comparing two lists also checks the order of the frames.
// The encoding is not part of a Shape and needs its own check.
std::vector<Shape> Shapes(const IconDirectory& Directory)
{
    std::vector<Shape> shapes;
    for (const FrameEntry& frame : Directory.Frames)
        shapes.push_back({frame.Width, frame.Height, frame.BitCount});
    return shapes;
}

// The first group's picture at 32×32, 32 bits: what the choice at 32 must find and decode.
Pixels FirstGroupPicture()
{
    // FirstGroupIcon stores this same pattern as its 32-bit frame at 32×32, so the decoded pixels
    // can be compared exactly. The 8-bit frame of that size is drawn with 200 colours instead.
    return test::Pattern(32, 32, 0, true);
}

// The first group in resource order: APPLE (named, sorted before ZED; named before numbered), language 1031
// (sorted before 1033, though the script gives 1033 first).
const std::vector<Shape> FirstGroupShapes{{16, 16, 32}, {32, 32, 8}, {32, 32, 32}, {48, 48, 32}, {256, 256, 32}};

// The frames stand in the order FirstGroupShapes lists them. The 8-bit frame at 32×32 comes before
// the 32-bit one, so a choice that took the first frame of the right size would return index 1 and
// not the expected 2.
std::vector<std::uint8_t> FirstGroupIcon()
{
    return test::IconFile({{test::DibFrame(test::Pattern(16, 16, 0, true), 32), 16, 16, 32},
                           {test::DibFrame(test::Pattern(32, 32, 200), 8), 32, 32, 8},
                           {test::DibFrame(FirstGroupPicture(), 32), 32, 32, 32},
                           {test::DibFrame(test::Pattern(48, 48, 0, true), 32), 48, 48, 32},
                           {test::PngFrame(test::Pattern(256, 256, 0, true)), 256, 256, 32}});
}

// The pattern may use as many colours as the depth can index: 1 bit gives 2, 4 bits give 16, 8
// bits give 256. Above 8 bits there is no palette, and 0 is passed for the colour count.
std::vector<std::uint8_t> OneFrameIcon(int Side, int BitCount)
{
    const int colours = BitCount <= 8 ? 1 << BitCount : 0;
    return test::IconFile({{test::DibFrame(test::Pattern(Side, Side, colours), BitCount), Side, Side, BitCount}});
}

// The languages are given as numbers because no preprocessor runs to resolve names. A language ID
// is the second number times 1024 plus the first: 0x09, 0x01 gives 1033 and 0x07, 0x01 gives 1031.
// The script order differs from the stored order on purpose, so a reader that returned the group
// written first would be caught.
constexpr const char* ResourceScript = R"(7 ICON "numbered7.ico"
ZED ICON "zed.ico"
LANGUAGE 0x09, 0x01
APPLE ICON "apple_en.ico"
LANGUAGE 0x07, 0x01
APPLE ICON "apple_de.ico"
LANGUAGE 0x09, 0x01
2 ICON "numbered2.ico"
)";

// Resources, but no icon.
constexpr const char* IconlessScript = R"(STRINGTABLE
BEGIN
  1 "no icon here"
END
)";

// Programs linked on first use, once per test process; a link that fails throws with the tools' output.
class LinkedPrograms
{
  public:
    // Selects both the script that is linked and the name of the output, so the two variants of
    // one toolchain lie side by side in the folder.
    enum class Resources { Icons, NoIcons };

    // The function-local static is built on the first call, so a run that needs no linked program
    // writes no files. Callers share the returned file and must not change it; copy it or read it
    // into memory first.
    static std::filesystem::path Get(const std::string& Toolchain, Resources What = Resources::Icons)
    {
        static LinkedPrograms programs;
        return programs.Linked(Toolchain, What);
    }

  private:
    // Writes the inputs of both scripts before anything is linked, since the scripts name the
    // icons relative to this folder.
    LinkedPrograms()
    {
        const auto& dir = m_folder.Path();
        test::WriteFile(dir / "apple_de.ico", FirstGroupIcon());
        // The four other icons have one frame each, with sizes and depths that differ from one
        // another: 24×24 at 24 bits, 32×32 at 4, 16×16 at 1 and 48×48 at 8. Taking the wrong group
        // or language therefore shows up as a different list of Shapes.
        test::WriteFile(dir / "apple_en.ico", OneFrameIcon(24, 24));
        test::WriteFile(dir / "zed.ico", OneFrameIcon(32, 4));
        test::WriteFile(dir / "numbered7.ico", OneFrameIcon(16, 1));
        test::WriteFile(dir / "numbered2.ico", OneFrameIcon(48, 8));
        std::ofstream(dir / "icons.rc") << ResourceScript;
        std::ofstream(dir / "iconless.rc") << IconlessScript;
    }

    // Toolchain must equal a Name in test::Toolchains(), otherwise a logic_error is thrown.
    // Pe32Program, for example, yields Pe32Program.bin with icons and Pe32Program-iconless.bin
    // without.
    std::filesystem::path Linked(const std::string& Toolchain, Resources What)
    {
        const bool icons = What == Resources::Icons;
        const std::filesystem::path output = m_folder.Path() / (Toolchain + (icons ? ".bin" : "-iconless.bin"));
        // The file itself is the record that this program was linked, so later calls return here
        // without running the tools again.
        if (std::filesystem::exists(output))
            return output;
        const auto& toolchains = test::Toolchains();
        const auto tools = std::find_if(toolchains.begin(), toolchains.end(),
                                        [&](const test::Toolchain& T) { return Toolchain == T.Name; });
        if (tools == toolchains.end())
            throw std::logic_error("no toolchain " + Toolchain);
        const test::CommandResult result =
            test::LinkResourceProgram(*tools, m_folder.Path(), icons ? "icons.rc" : "iconless.rc", output);
        if (result.Status != 0)
            throw std::runtime_error(Toolchain + " could not link: " + result.Output);
        return output;
    }

    test::ScratchFolder m_folder;
};

class RealProgramTest : public ::testing::TestWithParam<test::Toolchain>
{
};

// Takes a linked program the whole way: open, read the directory, choose a frame, read its bytes,
// decode them. The result of file(1) is checked first, so a toolchain that produced another format
// than its entry claims is noticed here.
TEST_P(RealProgramTest, FirstGroupIsTheFirstNamedInItsFirstLanguage)
{
    const auto path = LinkedPrograms::Get(GetParam().Name);
    EXPECT_NE(test::RunCommand("file -b '" + path.string() + "'").Output.find(GetParam().FileSays), std::string::npos);

    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    ASSERT_TRUE(source);
    const std::optional<IconDirectory> directory = ReadProgramIconDirectory(*source);
    ASSERT_TRUE(directory);
    EXPECT_FALSE(directory->Cursor);
    EXPECT_EQ(Shapes(*directory), FirstGroupShapes);
    // The 256×256 frame is the last in the group and the one stored as PNG; Shapes would not show
    // it if its encoding were reported wrongly.
    EXPECT_EQ(directory->Frames.back().Encoding, FrameEncoding::Png);
    EXPECT_FALSE(ReadIconFileDirectory(*source)); // a program is not an icon file

    const std::optional<std::size_t> chosen = ChooseFrame(*directory, 32);
    // Frames 1 and 2 are both 32×32. The 32-bit one at index 2 must win over the 8-bit one at
    // index 1.
    ASSERT_EQ(chosen, 2U);
    const auto bytes = ReadFrameBytes(*source, directory->Frames[*chosen]);
    ASSERT_TRUE(bytes);
    const std::optional<Picture> picture = DecodeDibFrame(*bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Pixels, FirstGroupPicture().Argb);
}

// icoutils, written by others, list the resources in stored order and rebuild the group as an icon file.
TEST_P(RealProgramTest, IcoutilsAgreeOnTheFirstGroupAndItsFrames)
{
    const std::string path = LinkedPrograms::Get(GetParam().Name).string();
    const test::CommandResult listing = test::RunCommand("wrestool -l '" + path + "'");
    ASSERT_EQ(listing.Status, 0);
    std::smatch firstGroup;
    // regex_search stops at the first match, so this captures the first group icon entry (type 14)
    // in the order listed. The match points into listing.Output, which must stay alive while
    // firstGroup is used.
    ASSERT_TRUE(std::regex_search(listing.Output, firstGroup, std::regex("--type=14 --name=(\\S+) --language=(\\d+)")));
    EXPECT_EQ(firstGroup[1], "'APPLE'");
    EXPECT_EQ(firstGroup[2], "1031");

    const test::ScratchFolder folder;
    const std::string extracted = (folder.Path() / "group.ico").string();
    // Name and language are both given because APPLE exists in two languages; without the language
    // the extraction would not be limited to the 1031 group.
    ASSERT_EQ(
        test::RunCommand("wrestool -x --type=14 --name=APPLE --language=1031 -o '" + extracted + "' '" + path + "'")
            .Status,
        0);
    const test::CommandResult frames = test::RunCommand("icotool -l '" + extracted + "'");
    std::vector<Shape> listed;
    const std::regex line("--width=(\\d+) --height=(\\d+) --bit-depth=(\\d+)");
    for (auto match = std::sregex_iterator(frames.Output.begin(), frames.Output.end(), line);
         match != std::sregex_iterator(); ++match)
        listed.push_back({std::stoi((*match)[1]), std::stoi((*match)[2]), std::stoi((*match)[3])});
    EXPECT_EQ(listed, FirstGroupShapes);
}

// The program still has a resource tree, holding a string table. The reader must report no
// directory because the group type is absent, not because resources are.
TEST_P(RealProgramTest, ProgramWithoutIconsHasNoDirectory)
{
    const std::unique_ptr<FileSource> source =
        FileSource::Open(LinkedPrograms::Get(GetParam().Name, LinkedPrograms::Resources::NoIcons));
    ASSERT_TRUE(source);
    EXPECT_FALSE(ReadProgramIconDirectory(*source));
}

INSTANTIATE_TEST_SUITE_P(Linked, RealProgramTest, ::testing::ValuesIn(test::Toolchains()),
                         [](const ::testing::TestParamInfo<test::Toolchain>& Info) {
                             // The name becomes part of the test's name, so GoogleTest requires it
                             // to be unique and made of letters and digits.
                             return std::string(Info.param.Name);
                         });

TEST(RealProgram, HugeProgramIsNotReadWhole)
{
    const test::ScratchFolder folder;
    const auto path = folder.Path() / "huge.exe";
    // Works on a copy, because the linked program is shared with the other tests and must keep its
    // size.
    std::filesystem::copy_file(LinkedPrograms::Get("Pe32PlusProgram"), path);
    // The shift is done in 64 bits, as 2 << 30 does not fit a 32-bit int. The headers and
    // resources at the front stay unchanged, so the same group must be found.
    std::filesystem::resize_file(path, std::uint64_t{2} << 30); // 2 GiB of appended data, sparse
    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    ASSERT_TRUE(source);
    const std::optional<IconDirectory> directory = ReadProgramIconDirectory(*source);
    ASSERT_TRUE(directory);
    EXPECT_EQ(Shapes(*directory), FirstGroupShapes);
}

// Where the parts of a linked program lie, found the way any reader finds them, so that the table below can break
// one of them at a time.
struct ProgramLayout
{
    // File offset of the PE signature, taken from the field at 0x3C of the MZ stub.
    std::uint32_t NewHeader = 0;
    std::uint32_t OptionalHeader = 0;
    std::uint32_t ResourceDirectoryEntry = 0; // file offset of the data directory entry for resources
    // The table follows the optional header, whose size is read from the file header because it
    // differs between PE32 and PE32+.
    std::uint32_t SectionTable = 0;
    std::uint32_t ResourceSection = 0; // file offset of the .rsrc section, where the tree's root is
    // The address of the resources once loaded, not a file offset. It serves to find the section
    // that holds them.
    std::uint32_t ResourceAddress = 0;
};

// Reads little-endian: 78 56 34 12 gives 0x12345678. An offset past the end throws
// std::out_of_range from at().
std::uint32_t Get32(const std::vector<std::uint8_t>& B, std::size_t At)
{
    return static_cast<std::uint32_t>(B.at(At) | B.at(At + 1) << 8 | B.at(At + 2) << 16 | B.at(At + 3) << 24);
}

std::uint16_t Get16(const std::vector<std::uint8_t>& B, std::size_t At)
{
    return static_cast<std::uint16_t>(B.at(At) | B.at(At + 1) << 8);
}

// Expects an undamaged PE file. The optional header starts 24 bytes after the new header, past a
// 4-byte signature and the 20-byte file header. The data directory starts 112 bytes into it for
// PE32+ (magic 0x20b) and 96 for PE32, and the resource entry is the third of 8 bytes each, hence
// 16 more. With the new header at 0x80, the entry lies at 0x118 or 0x108.
ProgramLayout Layout(const std::vector<std::uint8_t>& Program)
{
    ProgramLayout layout;
    layout.NewHeader = Get32(Program, 0x3C);
    layout.OptionalHeader = layout.NewHeader + 24;
    const bool plus = Get16(Program, layout.OptionalHeader) == 0x20b;
    layout.ResourceDirectoryEntry = layout.OptionalHeader + (plus ? 112 : 96) + 16;
    layout.ResourceAddress = Get32(Program, layout.ResourceDirectoryEntry);
    layout.SectionTable = layout.OptionalHeader + Get16(Program, layout.NewHeader + 20);
    for (std::uint32_t i = 0; i < Get16(Program, layout.NewHeader + 6); ++i) {
        const std::uint32_t section = layout.SectionTable + 40 * i;
        // The tree's root stands at the very start of its section, so equal addresses are enough
        // to recognise it. With no match ResourceSection stays 0, which the caller tests for.
        if (Get32(Program, section + 12) == layout.ResourceAddress)
            layout.ResourceSection = Get32(Program, section + 20);
    }
    return layout;
}

// Root of the tree: 16-byte header, then the type entries sorted by ID: RT_ICON (3) first, RT_GROUP_ICON (14)
// second. Each entry: ID, then the offset of its subdirectory with the high bit set.
constexpr std::uint32_t IconTypeEntry = 16;
// One 8-byte entry after IconTypeEntry. Adding 4 to either constant reaches the entry's offset
// field, which the cases below overwrite.
constexpr std::uint32_t GroupTypeEntry = 24;

struct BrokenProgram
{
    // Used as the test's name, so it must be unique and alphanumeric.
    const char* Name;
    // Receives the program's bytes and the layout measured before the damage. It may also shorten
    // the vector.
    std::function<void(std::vector<std::uint8_t>&, const ProgramLayout&)> Break;
    // Whether a directory must still be found after the damage. Frames that are listed must then
    // be readable too.
    bool HasIcon;
};

class BrokenProgramTest : public ::testing::TestWithParam<BrokenProgram>
{
};

TEST_P(BrokenProgramTest, EndsQuicklyWithoutHarm)
{
    for (const char* toolchain : {"Pe32PlusProgram", "Pe32Program"}) {
        // Reads the file anew for each toolchain, so the damage stays in memory and the shared
        // program remains whole.
        std::vector<std::uint8_t> program = test::ReadWholeFile(LinkedPrograms::Get(toolchain));
        const ProgramLayout layout = Layout(program);
        // An offset of 0 would make the cases write into the MZ stub instead of the resource tree.
        ASSERT_NE(layout.ResourceSection, 0U);
        GetParam().Break(program, layout);
        const MemorySource source(program);
        const auto start = std::chrono::steady_clock::now();
        const std::optional<IconDirectory> directory = ReadProgramIconDirectory(source);
        // A reader that followed a loop in the tree, or believed a count of 65535 at each level,
        // would be caught by this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(directory.has_value(), GetParam().HasIcon) << toolchain;
        if (directory) {
            for (const FrameEntry& frame : directory->Frames)
                EXPECT_TRUE(ReadFrameBytes(source, frame));
        }
    }
}

// An offset of 0x80000000 means a subdirectory at 0, so a type entry holding it leads back to the
// root. The truncations each end inside a structure: 40 bytes stop before the field at 0x3C,
// OptionalHeader + 10 keeps the magic but not the data directory, and ResourceSection + 20 keeps
// the root's header and half of its first entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenProgramTest,
    ::testing::Values(
        BrokenProgram{"Untouched", [](auto&, const auto&) {}, true},
        BrokenProgram{"NoStubSignature", [](auto& P, const auto&) { P[0] = 'Z'; }, false},
        BrokenProgram{"NewHeaderPastTheEnd", [](auto& P, const auto&) { test::Put32(P, 0x3C, 0xFFFFFFF0); }, false},
        BrokenProgram{"NeitherPeNorNe", [](auto& P, const auto& L) { P[L.NewHeader] = 'X'; }, false},
        BrokenProgram{"UnknownOptionalMagic", [](auto& P, const auto& L) { test::Put16(P, L.OptionalHeader, 0x107); },
                      false},
        BrokenProgram{"HugeOptionalHeader", [](auto& P, const auto& L) { test::Put16(P, L.NewHeader + 20, 0xFFFF); },
                      false},
        BrokenProgram{"NoSections", [](auto& P, const auto& L) { test::Put16(P, L.NewHeader + 6, 0); }, false},
        BrokenProgram{"HugeSectionCountOnlyTheFirstFewRead",
                      [](auto& P, const auto& L) { test::Put16(P, L.NewHeader + 6, 0xFFFF); }, true},
        BrokenProgram{"ResourcesOutsideEverySection",
                      [](auto& P, const auto& L) { test::Put32(P, L.ResourceDirectoryEntry, 0x7FFF0000); }, false},
        BrokenProgram{"SectionPastTheEnd",
                      [](auto& P, const auto& L) {
                          // Moves the file offset of each section, so the outcome does not depend
                          // on which one holds the resources.
                          for (std::uint32_t i = 0; i < Get16(P, L.NewHeader + 6); ++i)
                              test::Put32(P, L.SectionTable + 40 * i + 20, 0x7FFFFF00);
                      },
                      false},
        BrokenProgram{"HugeRootCount", [](auto& P, const auto& L) { test::Put16(P, L.ResourceSection + 14, 0xFFFF); },
                      false},
        BrokenProgram{
            "GroupTypePointsBackToTheRoot",
            [](auto& P, const auto& L) { test::Put32(P, L.ResourceSection + GroupTypeEntry + 4, 0x80000000); }, false},
        BrokenProgram{"IconTypePointsBackToTheRoot",
                      [](auto& P, const auto& L) { test::Put32(P, L.ResourceSection + IconTypeEntry + 4, 0x80000000); },
                      false},
        BrokenProgram{"GroupTypeIsData",
                      [](auto& P, const auto& L) {
                          // Clears only the high bit and keeps the offset: 0x80000030 would become
                          // 0x00000030, a data entry where a subdirectory is expected.
                          test::Put32(P, L.ResourceSection + GroupTypeEntry + 4,
                                      Get32(P, L.ResourceSection + GroupTypeEntry + 4) & 0x7FFFFFFF);
                      },
                      false},
        BrokenProgram{
            "GroupTypeOffsetPastTheSection",
            [](auto& P, const auto& L) { test::Put32(P, L.ResourceSection + GroupTypeEntry + 4, 0xFFFFFFF0); }, false},
        BrokenProgram{"TruncatedInTheTree", [](auto& P, const auto& L) { P.resize(L.ResourceSection + 20); }, false},
        BrokenProgram{"TruncatedHeaders", [](auto& P, const auto& L) { P.resize(L.OptionalHeader + 10); }, false},
        BrokenProgram{"TruncatedStub", [](auto& P, const auto&) { P.resize(40); }, false}),
    [](const ::testing::TestParamInfo<BrokenProgram>& Info) { return std::string(Info.param.Name); });

TEST(NeProgram, FirstGroupFramesAreFoundAndDecode)
{
    const test::NeProgram program = test::MakeNeProgram();
    const MemorySource source(program.Bytes);
    const std::optional<IconDirectory> directory = ReadProgramIconDirectory(source);
    ASSERT_TRUE(directory);
    EXPECT_EQ(Shapes(*directory), (std::vector<Shape>{{32, 32, 4}, {16, 16, 1}}));
    ASSERT_EQ(ChooseFrame(*directory, 32), 0U);
    const auto bytes = ReadFrameBytes(source, directory->Frames[0]);
    ASSERT_TRUE(bytes);
    const std::optional<Picture> picture = DecodeDibFrame(*bytes);
    ASSERT_TRUE(picture);
    const Pixels expected = test::Pattern(32, 32, 16);
    for (std::size_t i = 0; i < expected.Argb.size(); ++i) {
        // The top byte is alpha. Where the pattern is transparent only the alpha is compared, so
        // the colour beneath may differ. ASSERT ends the test at the first wrong pixel instead of
        // reporting up to 1024.
        if (expected.Argb[i] >> 24)
            ASSERT_EQ(picture->Pixels[i], expected.Argb[i]) << i;
        else
            ASSERT_EQ(picture->Pixels[i] >> 24, 0U) << i;
    }
}

struct BrokenNe
{
    const char* Name;
    std::function<void(test::NeProgram&)> Break;
    // Frames still listed after the damage; 0 also stands for no directory at all.
    std::size_t FramesLeft;
};

class BrokenNeTest : public ::testing::TestWithParam<BrokenNe>
{
};

// Builds a new program for each case, so the cases cannot affect one another.
TEST_P(BrokenNeTest, EndsWithoutHarm)
{
    test::NeProgram program = test::MakeNeProgram();
    GetParam().Break(program);
    const MemorySource source(program.Bytes);
    const std::optional<IconDirectory> directory = ReadProgramIconDirectory(source);
    EXPECT_EQ(directory ? directory->Frames.size() : 0U, GetParam().FramesLeft);
}

// Offsets into the table: shift 0, group type 2, its entry 10, icon type 22, icon entries 30 and 42, end 54.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenNeTest,
    ::testing::Values(
        BrokenNe{"Untouched", [](auto&) {}, 2},
        BrokenNe{"ShiftTooLarge", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable, 17); }, 0},
        BrokenNe{"ShiftPastTheFile", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable, 12); }, 0},
        BrokenNe{"TableEndsBeforeItStarts", [](auto& P) { test::Put16(P.Bytes, 0x40 + 0x26, 0x10); }, 0},
        BrokenNe{"TablePastTheFile", [](auto& P) { test::Put16(P.Bytes, 0x40 + 0x26, 0xFFFF); }, 0},
        BrokenNe{"NoEndMarker", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable + 54, 0x8005); }, 0},
        BrokenNe{"CountPastTheTable", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable + 24, 0xFFFF); }, 0},
        BrokenNe{"NoGroup", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable + 2, 0x8005); }, 0},
        BrokenNe{"IconIdMissing", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable + 30 + 6, 0x8009); }, 1},
        BrokenNe{"IconPastTheFile", [](auto& P) { test::Put16(P.Bytes, P.ResourceTable + 42, 0xFFFF); }, 1},
        BrokenNe{"GroupCountHuge",
                 [](auto& P) {
                     // The entry's first word is the group's place in units of 16 bytes, as the
                     // table's shift is 4: 0x12 would mean offset 0x120. The frame count is the
                     // third word of the group, at offset 4.
                     const std::size_t group = std::size_t{Get16(P.Bytes, P.ResourceTable + 10)} << 4;
                     test::Put16(P.Bytes, group + 4, 0xFFFF);
                 },
                 2}), // a count past the group's bytes stops at the entries there
    [](const ::testing::TestParamInfo<BrokenNe>& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace iconread
