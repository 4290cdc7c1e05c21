// The originals of a file's groups, read in a confined child and handed back in one or several answers: the bytes
// are those the readers export in this process, whatever the bound on what one child hands back.

#include "cli/group_choice.h"
#include "cli/listing.h"
#include "cli/original_extract.h"
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using iconread::test::ScratchFolder;

// Checks that the originals of a file's groups, read through a confined child, match byte for byte
// what the readers export in this process. OriginalsInProcess builds the expected list in group
// order, and the tests compare against it by index, so both routes must list the groups in the
// same order. One test resumes child after child until every group is in, one checks the reasons
// given for refusals, and one prepares the groups one by one through a single preparer.
struct Original
{
    std::string description;
    std::vector<std::uint8_t> bytes;
};

// Every group's original as this process reads it, the oracle.
std::vector<Original> OriginalsInProcess(const std::string& path)
{
    // The path must name a file that has groups, since the result of reading them is used without
    // a check.
    std::vector<Original> originals;
    const std::optional<iconread::GroupsInSource> groups = cli::ReadFileGroups(path);
    for (const iconread::IconGroup& group : groups->Listing.Groups) {
        cli::OriginalFile file = cli::OriginalOf(group, iconread::ExportGroup(*groups->Source, group));
        originals.push_back({std::move(file.description), std::move(file.bytes)});
    }
    return originals;
}

class OriginalsConfined : public testing::Test
{
protected:
    void SetUp() override
    {
        iconread::test::WriteFile(m_library, iconread::test::MakeNeGroupLibrary());
        iconread::test::WriteFile(m_text, std::vector<std::uint8_t>{'h', 'i', '\n'});
    }

    // Declared before the two paths, because members are initialised in this order and both paths
    // are built from the folder's.
    ScratchFolder m_scratch;
    const std::string m_library = (m_scratch.Path() / "groups.icl").string();
    const std::string m_text = (m_scratch.Path() / "a.txt").string();
};

TEST_F(OriginalsConfined, EveryGroupIsHandedBackAsThisProcessExportsIt)
{
    const std::vector<Original> expected = OriginalsInProcess(m_library);
    // With three or more groups a bound of 1 needs several children: the first starts with no
    // choice, the next from groups[1], then groups[2].
    ASSERT_GE(expected.size(), 3U);
    // Bounds from one that takes them all to one that takes a single answer a child.
    for (const std::size_t bound : {std::size_t{64} << 20, expected.front().bytes.size() + 200, std::size_t{1}}) {
        SCOPED_TRACE(bound);
        std::vector<Original> got;
        std::optional<cli::GroupChoice> from;
        // Each child must add at least one answer, so as many children as groups always suffice;
        // the count ends the loop if they don't.
        for (std::size_t children = 0; got.size() < expected.size() && children < expected.size(); ++children) {
            const cli::FileOriginals read = cli::ReadOriginalsConfined(m_library, from, true, bound);
            ASSERT_EQ(read.failure, "");
            // Each child lists all the groups, even when it starts from a later one, so the number
            // of answers gathered so far is the index of the next group.
            ASSERT_EQ(read.groups.size(), expected.size());
            ASSERT_FALSE(read.answers.empty());
            for (const cli::FileOriginals::Answer& answer : read.answers) {
                EXPECT_EQ(answer.error, "");
                got.push_back({answer.description, {answer.bytes.begin(), answer.bytes.end()}});
            }
            if (got.size() < expected.size())
                from = read.groups[got.size()];
        }
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got[i].description, expected[i].description);
            EXPECT_EQ(got[i].bytes, expected[i].bytes);
        }
        // The comparison above would also pass if one child ignored the bound and handed back
        // everything, so the single answer is checked on its own.
        if (bound == 1) {
            EXPECT_EQ(cli::ReadOriginalsConfined(m_library, std::nullopt, true, bound).answers.size(), 1U);
        }
    }
}

TEST_F(OriginalsConfined, AFileWithoutGroupsOrTheGroupAskedForSaysWhy)
{
    const struct
    {
        const std::string* file;
        std::optional<cli::GroupChoice> choice;
        std::string error;
    } cases[] = {
        {&m_text, std::nullopt,
         "it holds no icon group to copy (original needs a program, library, icon or cursor file)"},
        {&m_text, cli::GroupChoice{cli::GroupKindOption::Icon, 0}, "a.txt has no icon groups"},
        {&m_library, cli::GroupChoice{cli::GroupKindOption::Cursor, 5}, "groups.icl has cursor groups 0–0"},
    };
    for (const auto& each : cases) {
        const cli::FileOriginals read = cli::ReadOriginalsConfined(*each.file, each.choice);
        // A refusal comes back as one answer carrying the reason in its error.
        ASSERT_EQ(read.answers.size(), 1U);
        EXPECT_EQ(read.answers.front().error, each.error);
    }
}

TEST_F(OriginalsConfined, ARunOfEveryGroupPreparesTheSameBytes)
{
    const std::vector<Original> expected = OriginalsInProcess(m_library);
    cli::OriginalsPreparer preparer(true);
    const std::vector<cli::GroupChoice> groups = preparer.allGroups(m_library);
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const cli::PreparedFile prepared =
            preparer.prepare(m_library, {cli::ExtractFormat::Original, {}, groups[i], false, false});
        EXPECT_EQ(prepared.description, expected[i].description);
        EXPECT_EQ(prepared.bytes, expected[i].bytes);
    }
}

} // namespace
