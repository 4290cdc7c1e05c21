// Every group of a file: real PE32 and PE32+ libraries and programs linked at test time, a hand-built NE icon
// library, icon and cursor files; wrestool (icoutils) as the second opinion on each group's frames and bytes, and
// icotool on the lossless export.
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include "iconread/groups.h"
#include "iconread/icon_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>

namespace iconread {
namespace test {

// Found by the test's messages through the argument's namespace.
std::ostream& operator<<(std::ostream& Out, const ExpectedFrame& F)
{
    return Out << F.Width << "x" << F.Height << "@" << F.BitCount << (F.Png ? " png" : "")
               << (F.Missing ? " missing" : "") << " hot " << F.HotSpotX << "," << F.HotSpotY;
}

} // namespace test
namespace {

using test::ExpectedFrame;
using test::ExpectedGroup;

std::vector<ExpectedFrame> Described(const IconGroup& Group)
{
    std::vector<ExpectedFrame> frames;
    for (const GroupFrame& frame : Group.Frames)
        frames.push_back({frame.Frame.Width, frame.Frame.Height, frame.Frame.BitCount,
                          frame.Frame.Encoding == FrameEncoding::Png, frame.Missing, frame.HotSpotX, frame.HotSpotY});
    return frames;
}

void ExpectListing(const GroupListing& Listing, const std::vector<ExpectedGroup>& Expected)
{
    ASSERT_EQ(Listing.Groups.size(), Expected.size());
    for (std::size_t i = 0; i < Expected.size(); ++i) {
        const IconGroup& group = Listing.Groups[i];
        const ExpectedGroup& want = Expected[i];
        SCOPED_TRACE("group " + std::to_string(i));
        EXPECT_EQ(group.Kind == GroupKind::Cursor, want.Cursor);
        EXPECT_EQ(group.Index, static_cast<std::size_t>(want.Index));
        EXPECT_EQ(group.Id.value_or(0), want.Id);
        EXPECT_EQ(group.Name, want.Name);
        EXPECT_EQ(std::vector<int>(group.Languages.begin(), group.Languages.end()), want.Languages);
        EXPECT_EQ(Described(group), want.Frames);
    }
}

// Frames of an icon or cursor file with their bytes and hot spots (from its directory entries).
struct FileFrames
{
    std::vector<std::vector<std::uint8_t>> Bytes;
    std::vector<std::array<int, 2>> HotSpots;
    std::vector<ExpectedFrame> Shapes;
};

FileFrames ReadIconFileFrames(const std::vector<std::uint8_t>& File)
{
    FileFrames frames;
    const MemorySource source(File);
    const std::optional<GroupListing> listing = ListGroups(source);
    if (!listing || listing->Groups.size() != 1)
        return frames;
    for (const GroupFrame& frame : listing->Groups[0].Frames) {
        frames.Bytes.push_back(ReadFrameBytes(source, frame.Frame).value_or(std::vector<std::uint8_t>{}));
        frames.HotSpots.push_back({frame.HotSpotX, frame.HotSpotY});
    }
    frames.Shapes = Described(listing->Groups[0]);
    return frames;
}

std::string GroupOption(const IconGroup& Group)
{
    return std::string("--type=") + (Group.Kind == GroupKind::Icon ? "14" : "12") +
           " --name=" + (Group.Id ? std::to_string(*Group.Id) : Group.Name);
}

// Libraries linked on first use, once per test process.
class GroupLibraries
{
  public:
    static std::filesystem::path Get(const test::Toolchain& Tools)
    {
        static GroupLibraries libraries;
        return libraries.Linked(Tools);
    }

  private:
    std::filesystem::path Linked(const test::Toolchain& Tools)
    {
        const std::filesystem::path output = m_folder.Path() / (std::string(Tools.Name) + ".dll");
        if (!std::filesystem::exists(output)) {
            const test::CommandResult result = test::LinkGroupLibrary(Tools, m_folder.Path(), output);
            if (result.Status != 0)
                throw std::runtime_error(std::string(Tools.Name) + " could not link: " + result.Output);
        }
        return output;
    }

    test::ScratchFolder m_folder;
};

class LinkedGroupsTest : public ::testing::TestWithParam<test::Toolchain>
{
};

TEST_P(LinkedGroupsTest, ListsEveryGroupInTheDesktopsOrder)
{
    const std::unique_ptr<FileSource> source = FileSource::Open(GroupLibraries::Get(GetParam()));
    ASSERT_TRUE(source);
    const std::optional<GroupListing> listing = ListGroups(*source);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->Carrier, GroupCarrier::Program);
    ExpectListing(*listing, test::GroupLibraryGroups());
    EXPECT_EQ(listing->Count(GroupKind::Icon), 6U);
    EXPECT_EQ(listing->Count(GroupKind::Cursor), 2U);

    // Browse's first group is icon index 0, frame for frame.
    const std::optional<IconDirectory> first = ReadProgramIconDirectory(*source);
    ASSERT_TRUE(first);
    const IconDirectory present = PresentFrames(listing->Groups[0]);
    ASSERT_EQ(first->Frames.size(), present.Frames.size());
    for (std::size_t i = 0; i < present.Frames.size(); ++i)
        EXPECT_EQ(first->Frames[i].Offset, present.Frames[i].Offset);
}

// Which group an index means: N the Nth of its kind, −N the resource ID N; cursors numbered on their own.
TEST_P(LinkedGroupsTest, IndexAndResourceIdFindTheirGroup)
{
    const std::unique_ptr<FileSource> source = FileSource::Open(GroupLibraries::Get(GetParam()));
    ASSERT_TRUE(source);
    const std::optional<GroupListing> listing = ListGroups(*source);
    ASSERT_TRUE(listing);
    const struct
    {
        GroupKind Kind;
        std::int64_t Index;
        const char* Expected; // name or ID of the group found; empty for none
    } cases[] = {
        {GroupKind::Icon, 0, "APPLE"}, {GroupKind::Icon, 3, "7"},    {GroupKind::Icon, -7, "7"},
        {GroupKind::Icon, -2, "2"},    {GroupKind::Icon, 6, ""},     {GroupKind::Icon, -5, ""},
        {GroupKind::Cursor, 0, "HAND"}, {GroupKind::Cursor, -5, "5"}, {GroupKind::Cursor, 2, ""},
        {GroupKind::Cursor, -7, ""},
    };
    for (const auto& wanted : cases) {
        const IconGroup* group = FindGroup(*listing, wanted.Kind, wanted.Index);
        const std::string found = !group ? "" : group->Id ? std::to_string(*group->Id) : group->Name;
        EXPECT_EQ(found, wanted.Expected) << "index " << wanted.Index;
        // Read alone, the group is the one the whole listing holds, numbered alike.
        const std::optional<GroupListing> alone = ListGroup(*source, wanted.Kind, wanted.Index);
        ASSERT_EQ(alone.has_value(), group != nullptr) << "index " << wanted.Index;
        if (!group)
            continue;
        ASSERT_EQ(alone->Groups.size(), 1U);
        EXPECT_EQ(alone->Carrier, listing->Carrier);
        const IconGroup& read = alone->Groups[0];
        EXPECT_EQ(read.Index, group->Index);
        EXPECT_EQ(read.Id, group->Id);
        EXPECT_EQ(read.Name, group->Name);
        EXPECT_EQ(read.Languages, group->Languages);
        ASSERT_EQ(read.Frames.size(), group->Frames.size());
        for (std::size_t i = 0; i < read.Frames.size(); ++i) {
            EXPECT_EQ(read.Frames[i].Missing, group->Frames[i].Missing);
            EXPECT_EQ(read.Frames[i].Frame.Offset, group->Frames[i].Frame.Offset);
            EXPECT_EQ(read.Frames[i].Frame.Size, group->Frames[i].Frame.Size);
            EXPECT_EQ(read.Frames[i].HotSpotX, group->Frames[i].HotSpotX);
        }
    }
}

// wrestool, written by others, lists the same groups and rebuilds each as a file: the same frames, byte for byte,
// with the same hot spots, as the lossless export. Where the group's entry lies (301), wrestool copies the lie
// and the export the truth; where a frame is missing (300), the export refuses.
TEST_P(LinkedGroupsTest, WrestoolAgreesOnEveryGroupsFramesAndBytes)
{
    const std::filesystem::path path = GroupLibraries::Get(GetParam());
    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    ASSERT_TRUE(source);
    const std::optional<GroupListing> listing = ListGroups(*source);
    ASSERT_TRUE(listing);

    const test::CommandResult listed = test::RunCommand("wrestool -l '" + path.string() + "'");
    ASSERT_EQ(listed.Status, 0);
    std::map<std::string, std::vector<std::string>> names; // type → names in wrestool's order
    const std::regex line("--type=(\\d+) --name='?([^' ]+)'? --language=(\\d+)");
    for (auto match = std::sregex_iterator(listed.Output.begin(), listed.Output.end(), line);
         match != std::sregex_iterator(); ++match) {
        auto& ofType = names[(*match)[1]];
        if (ofType.empty() || ofType.back() != (*match)[2])
            ofType.push_back((*match)[2]);
    }
    std::map<std::string, std::vector<std::string>> ours;
    for (const IconGroup& group : listing->Groups)
        ours[group.Kind == GroupKind::Icon ? "14" : "12"].push_back(group.Id ? std::to_string(*group.Id) : group.Name);
    EXPECT_EQ(ours["14"], names["14"]);
    EXPECT_EQ(ours["12"], names["12"]);

    const test::ScratchFolder folder;
    for (const IconGroup& group : listing->Groups) {
        SCOPED_TRACE(GroupOption(group));
        const LosslessFile exported = ExportGroup(*source, group);
        if (!group.Complete()) {
            EXPECT_TRUE(exported.Bytes.empty());
            EXPECT_NE(exported.Refusal.find("missing frame: frame 1 (icon ID 999)"), std::string::npos)
                << exported.Refusal;
            continue;
        }
        ASSERT_EQ(exported.Refusal, "");
        const std::string language = " --language=" + std::to_string(group.Languages.front());
        const FileFrames actual = ReadIconFileFrames(exported.Bytes);
        EXPECT_EQ(actual.Shapes, Described(group));
        // Each frame is its resource's bytes, after a cursor's hot spot.
        ASSERT_EQ(actual.Bytes.size(), group.Frames.size());
        for (std::size_t i = 0; i < group.Frames.size(); ++i) {
            const std::filesystem::path raw = folder.Path() / "raw";
            ASSERT_EQ(test::RunCommand("wrestool -x --raw --type=" +
                                       std::string(group.Kind == GroupKind::Icon ? "3" : "1") +
                                       " --name=" + std::to_string(group.Frames[i].ResourceId) + " -o '" +
                                       raw.string() + "' '" + path.string() + "'")
                          .Status,
                      0);
            std::vector<std::uint8_t> resource = test::ReadWholeFile(raw);
            if (group.Kind == GroupKind::Cursor)
                resource.erase(resource.begin(), resource.begin() + std::min<std::size_t>(4, resource.size()));
            EXPECT_EQ(actual.Bytes[i], resource) << "frame " << i;
        }
        // The whole group as wrestool rebuilds it, where the group's entries tell the truth (wrestool copies a lie).
        const std::filesystem::path theirs = folder.Path() / "theirs";
        const test::CommandResult rebuilt = test::RunCommand("wrestool -x " + GroupOption(group) + language + " -o '" +
                                                             theirs.string() + "' '" + path.string() + "' 2>&1");
        ASSERT_EQ(rebuilt.Status, 0);
        if (rebuilt.Output.find("mismatch") == std::string::npos) {
            const FileFrames expected = ReadIconFileFrames(test::ReadWholeFile(theirs));
            EXPECT_EQ(actual.Bytes, expected.Bytes);
            EXPECT_EQ(actual.HotSpots, expected.HotSpots);
            // The file wrestool wrote reads as the group it came from, whatever its entries say (a cursor's halve
            // the height and count the hot spot in the size, as Pillow and ImageMagick accept).
            const std::vector<std::uint8_t> theirBytes = test::ReadWholeFile(theirs);
            const MemorySource theirSource(theirBytes);
            const std::optional<GroupListing> theirListing = ListGroups(theirSource);
            ASSERT_TRUE(theirListing);
            EXPECT_EQ(Described(theirListing->Groups.front()), Described(group));
        } else {
            EXPECT_EQ(group.Id, 301); // the one group that lies
        }

        // icotool reads the export's directory as the frames' own headers describe them.
        const std::filesystem::path written =
            folder.Path() / (group.Kind == GroupKind::Icon ? "ours.ico" : "ours.cur");
        test::WriteFile(written, exported.Bytes);
        const test::CommandResult frames = test::RunCommand("icotool -l '" + written.string() + "' 2>&1");
        ASSERT_EQ(frames.Status, 0) << frames.Output;
        std::vector<std::array<int, 2>> sides;
        const std::regex sideLine("--width=(\\d+) --height=(\\d+)");
        for (auto match = std::sregex_iterator(frames.Output.begin(), frames.Output.end(), sideLine);
             match != std::sregex_iterator(); ++match)
            sides.push_back({std::stoi((*match)[1]), std::stoi((*match)[2])});
        ASSERT_EQ(sides.size(), group.Frames.size());
        for (std::size_t i = 0; i < sides.size(); ++i)
            EXPECT_EQ(sides[i], (std::array<int, 2>{group.Frames[i].Frame.Width, group.Frames[i].Frame.Height}));
    }
}

INSTANTIATE_TEST_SUITE_P(Linked, LinkedGroupsTest, ::testing::ValuesIn(test::Toolchains()),
                         [](const ::testing::TestParamInfo<test::Toolchain>& Info) {
                             return std::string(Info.param.Name);
                         });

TEST(NeGroups, IconLibraryListsAndExportsAsWrestoolSees)
{
    const std::vector<std::uint8_t> library = test::MakeNeGroupLibrary();
    const MemorySource source(library);
    const std::optional<GroupListing> listing = ListGroups(source);
    ASSERT_TRUE(listing);
    ExpectListing(*listing, test::NeGroupLibraryGroups());

    const test::ScratchFolder folder;
    const std::filesystem::path path = folder.Path() / "library.icl";
    test::WriteFile(path, library);
    for (const IconGroup& group : listing->Groups) {
        SCOPED_TRACE(GroupOption(group));
        const std::filesystem::path theirs = folder.Path() / "theirs";
        ASSERT_EQ(
            test::RunCommand("wrestool -x " + GroupOption(group) + " -o '" + theirs.string() + "' '" + path.string() + "'")
                .Status,
            0);
        const LosslessFile exported = ExportGroup(source, group);
        ASSERT_EQ(exported.Refusal, "");
        const FileFrames expected = ReadIconFileFrames(test::ReadWholeFile(theirs));
        const FileFrames actual = ReadIconFileFrames(exported.Bytes);
        ASSERT_FALSE(actual.Bytes.empty());
        EXPECT_EQ(actual.Bytes, expected.Bytes);
        EXPECT_EQ(actual.HotSpots, expected.HotSpots);
    }
}

// A resource's length counts whole alignment units: the last one of a file that is not padded to a unit runs past
// its end, and is cut there, not lost.
TEST(NeGroups, LastResourceOfAnUnpaddedFileIsListedAndExported)
{
    const test::NeProgram program = test::MakeNeProgram(); // its 16-pixel frame ends the file, unpadded
    const MemorySource source(program.Bytes);
    const std::optional<GroupListing> listing = ListGroups(source);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->Groups.size(), 1U);
    const IconGroup& group = listing->Groups[0];
    ASSERT_EQ(group.Frames.size(), 2U);
    EXPECT_TRUE(group.Complete());
    EXPECT_EQ(group.Frames[1].Frame.Offset + group.Frames[1].Frame.Size, program.Bytes.size());
    EXPECT_EQ(ExportGroup(source, group).Refusal, "");
}

// An icon or cursor file is one group of its valid frames; exported, a well-formed file comes back byte for byte.
TEST(FileGroups, IconAndCursorFilesAreOneGroupThatExportsAsItself)
{
    const std::vector<std::uint8_t> icon = test::IconFile({{test::DibFrame(test::Pattern(16, 16, 16), 4), 16, 16, 4},
                                                           {test::PngFrame(test::Pattern(256, 256, 0, true)), 256, 256, 32}});
    std::vector<std::uint8_t> cursor = test::IconFile({{test::DibFrame(test::Pattern(32, 32, 2), 1), 32, 32, 1}}, 2);
    test::Put16(cursor, 6 + 4, 11);
    test::Put16(cursor, 6 + 6, 12);
    for (const auto& [file, kind, carrier] : {std::tuple{icon, GroupKind::Icon, GroupCarrier::IconFile},
                                              std::tuple{cursor, GroupKind::Cursor, GroupCarrier::CursorFile}}) {
        const MemorySource source(file);
        const std::optional<GroupListing> listing = ListGroups(source);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->Carrier, carrier);
        ASSERT_EQ(listing->Groups.size(), 1U);
        const IconGroup& group = listing->Groups[0];
        EXPECT_EQ(group.Kind, kind);
        EXPECT_FALSE(group.Id);
        EXPECT_EQ(ExportGroup(source, group).Bytes, file);
    }
    const MemorySource cursorSource(cursor);
    const IconGroup group = ListGroups(cursorSource)->Groups[0];
    EXPECT_EQ(group.Frames[0].HotSpotX, 11);
    EXPECT_EQ(group.Frames[0].HotSpotY, 12);
    const MemorySource iconSource(icon);
    EXPECT_EQ(LargestGroupFrame(ListGroups(iconSource)->Groups[0]), 1U);
    EXPECT_EQ(ChooseNearestGroupFrame(ListGroups(iconSource)->Groups[0], 48), 0U);
}

// An icon or cursor file's entries are hints: what the frames' own headers say is listed, and what was mended is
// said, per frame and for the group's count.
TEST(FileGroups, EntriesAreHintsAndWhatWasMendedIsSaid)
{
    const std::vector<std::uint8_t> frame32 = test::DibFrame(test::Pattern(32, 32, 2), 1);
    const std::vector<std::uint8_t> frame16 = test::DibFrame(test::Pattern(16, 16, 3), 4);
    struct Case
    {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Break;
        std::vector<std::string> FrameMends;
        std::string GroupMend;
    };
    const std::size_t first = 6;
    const std::size_t second = 22;
    const std::uint32_t frame16Size = static_cast<std::uint32_t>(frame16.size());
    const std::vector<Case> cases = {
        {"Truthful", [](auto&) {}, {"", ""}, ""},
        // As wrestool writes a program's cursors: heights halved, sizes counting the 4 bytes of the hot spot.
        {"HeightsHalvedSizesPastTheEnd",
         [&](auto& F) {
             F[first + 1] = 16;
             F[second + 1] = 8;
             test::Put32(F, second + 8, frame16Size + 4);
         },
         {"entry says 32×16, frame is 32×32", "entry says 16×8, frame is 16×16; entry says " +
                                                  std::to_string(frame16Size + 4) + " bytes, frame has " +
                                                  std::to_string(frame16Size)},
         ""},
        {"CountPastTheEntries", [](auto& F) { test::Put16(F, 4, 3); }, {"", ""}, "directory says 3 frames, holds 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> file = test::IconFile({{frame32, 32, 32, 1}, {frame16, 16, 16, 4}}, 2);
        c.Break(file);
        const MemorySource source(file);
        const std::optional<GroupListing> listing = ListGroups(source);
        ASSERT_TRUE(listing);
        const IconGroup& group = listing->Groups.front();
        ASSERT_EQ(group.Frames.size(), 2U);
        EXPECT_EQ(group.Frames[0].Frame.Width, 32);
        EXPECT_EQ(group.Frames[1].Frame.Height, 16);
        EXPECT_EQ(group.Frames[1].Frame.Size, frame16Size);
        EXPECT_EQ(group.Frames[0].Mended, c.FrameMends[0]);
        EXPECT_EQ(group.Frames[1].Mended, c.FrameMends[1]);
        EXPECT_EQ(group.Mended, c.GroupMend);
        // Browse reads the same frames.
        const std::optional<IconDirectory> drawn = ReadIconFileDirectory(source);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->Frames.size(), 2U);
    }
}

// Broken NE libraries: each part of a group that can be wrong, and what the listing makes of it.
struct BrokenGroup
{
    const char* Name;
    std::vector<test::NeResource> Resources;
    std::size_t Groups;
    std::vector<ExpectedFrame> FirstFrames;
    std::string FirstMend = {}; // what the listing says it mended of the first group's first frame
};

class BrokenGroupTest : public ::testing::TestWithParam<BrokenGroup>
{
};

TEST_P(BrokenGroupTest, ListsWhatIsThereAndMarksWhatIsNot)
{
    const std::vector<std::uint8_t> file = test::MakeNeFile(GetParam().Resources);
    const MemorySource source(file);
    const std::optional<GroupListing> listing = ListGroups(source);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->Groups.size(), GetParam().Groups);
    if (listing->Groups.empty())
        return;
    EXPECT_EQ(Described(listing->Groups[0]), GetParam().FirstFrames);
    EXPECT_EQ(listing->Groups[0].Frames.empty() ? "" : listing->Groups[0].Frames[0].Mended, GetParam().FirstMend);
    // Browse draws icon group 0 from the same reading: the present frames, lies and all.
    const std::optional<IconDirectory> drawn = ReadProgramIconDirectory(source);
    const IconDirectory present = PresentFrames(listing->Groups[0]);
    ASSERT_EQ(drawn.has_value(), listing->Groups[0].Kind == GroupKind::Icon && !present.Frames.empty());
    if (drawn) {
        ASSERT_EQ(drawn->Frames.size(), present.Frames.size());
        for (std::size_t i = 0; i < present.Frames.size(); ++i) {
            EXPECT_EQ(drawn->Frames[i].Offset, present.Frames[i].Offset);
            EXPECT_EQ(drawn->Frames[i].Size, present.Frames[i].Size);
        }
    }
    const LosslessFile exported = ExportGroup(source, listing->Groups[0]);
    EXPECT_EQ(exported.Bytes.empty(), !listing->Groups[0].Complete());
    EXPECT_EQ(exported.Refusal.empty(), listing->Groups[0].Complete());
}

std::vector<std::uint8_t> Group(std::uint16_t Type, std::uint16_t Count, std::vector<std::uint8_t> Entries = {})
{
    std::vector<std::uint8_t> group(6 + Entries.size(), 0);
    test::Put16(group, 2, Type);
    test::Put16(group, 4, Count);
    std::copy(Entries.begin(), Entries.end(), group.begin() + 6);
    return group;
}

std::vector<std::uint8_t> Entry(std::uint8_t Side, std::uint16_t Id)
{
    return {Side, Side, 0, 0, 1, 0, 32, 0, 0, 1, 0, 0, static_cast<std::uint8_t>(Id), static_cast<std::uint8_t>(Id >> 8)};
}

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> A, const std::vector<std::uint8_t>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

const std::vector<std::uint8_t> Icon16 = test::DibFrame(test::Pattern(16, 16, 2), 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenGroupTest,
    ::testing::Values(
        BrokenGroup{"NoGroups", {{3, 1, "", Icon16}}, 0, {}},
        BrokenGroup{"FrameMissing", {{14, 1, "", Group(1, 2, Join(Entry(16, 1), Entry(48, 9)))}, {3, 1, "", Icon16}},
                    1, {{16, 16, 1}, {48, 48, 32, false, true}}},
        // An entry that lies about its frame lists and exports the frame's truth.
        BrokenGroup{"EntryLies", {{14, 1, "", Group(1, 1, Entry(99, 1))}, {3, 1, "", Icon16}}, 1, {{16, 16, 1}},
                    "entry says 99×99, frame is 16×16"},
        BrokenGroup{"FrameIsNoPicture", {{14, 1, "", Group(1, 1, Entry(16, 1))}, {3, 1, "", std::vector<std::uint8_t>(64, 7)}},
                    1, {{16, 16, 32, false, true}}},
        // A count beyond the group's bytes: only the entries the bytes hold.
        BrokenGroup{"CountPastTheGroup", {{14, 1, "", Group(1, 0xFFFF, Entry(16, 1))}, {3, 1, "", Icon16}}, 1, {{16, 16, 1}}},
        BrokenGroup{"WrongGroupType", {{14, 1, "", Group(2, 1, Entry(16, 1))}, {3, 1, "", Icon16}}, 1, {}},
        BrokenGroup{"GroupTooShort", {{14, 1, "", {0, 0, 1}}}, 1, {}},
        // A cursor frame shorter than its hot spot is missing.
        BrokenGroup{"CursorWithoutHotSpot",
                    {{12, 1, "", Group(2, 1, {16, 0, 32, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0})}, {1, 1, "", {1, 2}}}, 1,
                    {{16, 16, 1, false, true}}}),
    [](const ::testing::TestParamInfo<BrokenGroup>& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace iconread
