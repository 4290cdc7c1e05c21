#include "test_support.h"

#include "iconconv/icon_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace iconconv {
namespace {

using test::OwnedSurface;

const std::vector<std::uint8_t> OldContent(3000, 0x11);

// A folder with one existing file, "old.ico", and a sub-folder, "sub".
class SaveFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::WriteFileBytes(Folder / "old.ico", OldContent);
        std::filesystem::create_directory(Folder / "sub");
        Before = CountLiveObjects();
        EntriesBefore = Folder.Entries();
    }

    // The failed save left the folder and the old file as they were, nothing alive, and the next save works.
    void ExpectNothingChangedAndNextSaveWorks()
    {
        EXPECT_EQ(Folder.Entries(), EntriesBefore) << "partial or temporary file left";
        EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico"), OldContent);
        EXPECT_EQ(CountLiveObjects(), Before);
        SaveIconFile(Folder / "next.ico", Capture.dc(), IconSaveSettings{8});
        EXPECT_EQ(test::ReadFileBytes(Folder / "next.ico").size(), 2238U);
        EXPECT_EQ(CountLiveObjects(), Before);
    }

    const OwnedSurface Capture = test::MakeCapture(test::SamplePicture);
    test::TemporaryFolder Folder;
    std::vector<std::string> EntriesBefore;
    LiveObjects Before;
};

struct FailureCase
{
    const char* Name;
    std::string Target; // relative to the test folder
    std::errc Reason;
    bool MakeOldFileReadOnly = false;
};

class SaveFailurePathTest : public SaveFailureTest, public ::testing::WithParamInterface<FailureCase>
{};

TEST_P(SaveFailurePathTest, RaisesWithPathAndReasonAndChangesNothing)
{
    const FailureCase& Case = GetParam();
    if (Case.MakeOldFileReadOnly) {
        ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0444), 0);
    }
    const std::filesystem::path Target = Folder / Case.Target;
    try {
        SaveIconFile(Target, Capture.dc(), IconSaveSettings{8});
        FAIL() << "the save did not fail";
    } catch (const IconFileError& Error) {
        EXPECT_EQ(Error.path(), Target);
        EXPECT_EQ(Error.code(), Case.Reason) << Error.what();
        EXPECT_NE(std::string(Error.what()).find(Target.string()), std::string::npos) << Error.what();
        EXPECT_FALSE(Error.reason().empty());
    }
    ExpectNothingChangedAndNextSaveWorks();
}

INSTANTIATE_TEST_SUITE_P(
    IconFile, SaveFailurePathTest,
    ::testing::Values(FailureCase{"MissingFolder", "missing/new.ico", std::errc::no_such_file_or_directory},
                      FailureCase{"TargetIsAFolder", "sub", std::errc::is_a_directory},
                      FailureCase{"ReadOnlyTarget", "old.ico", std::errc::permission_denied, true},
                      FailureCase{"FolderPartIsAFile", "old.ico/new.ico", std::errc::not_a_directory},
                      FailureCase{"NameTooLong", std::string(300, 'n') + ".ico", std::errc::filename_too_long}),
    [](const ::testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Name); });

// Lowers the file-size limit below an icon's size, with SIGXFSZ ignored so that the write fails with EFBIG
// instead of ending the process; both are put back afterwards.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t Bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit Lowered = m_previous;
        Lowered.rlim_cur = Bytes;
        m_applied = ::setrlimit(RLIMIT_FSIZE, &Lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Applied() const { return m_applied; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_applied = false;
};

TEST_F(SaveFailureTest, WriteFailingPartWayKeepsTheOldFile)
{
    for (const char* Name : {"old.ico", "new.ico"}) {
        SCOPED_TRACE(Name);
        try {
            const FileSizeLimit Limit(1000);
            ASSERT_TRUE(Limit.Applied());
            SaveIconFile(Folder / Name, Capture.dc(), IconSaveSettings{8});
            ADD_FAILURE() << "the save did not fail";
        } catch (const IconFileError& Error) {
            EXPECT_EQ(Error.code(), std::errc::file_too_large) << Error.what();
            EXPECT_EQ(Error.path(), Folder / Name);
        }
        EXPECT_EQ(Folder.Entries(), EntriesBefore);
        EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico"), OldContent);
        EXPECT_EQ(CountLiveObjects(), Before);
    }
    ExpectNothingChangedAndNextSaveWorks();
}

TEST_F(SaveFailureTest, ReadOnlyCheckLooksAtThePermissionBitsEvenForRoot)
{
    // 0555 has no write bit. Root passes access(W_OK) anyway, so under root only the bit check refuses it;
    // a user is refused by both.
    ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0555), 0);
    EXPECT_THROW(SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8}), IconFileError);
    ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0644), 0);
    SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8});
    EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico").size(), 2238U);
}

} // namespace
} // namespace iconconv
