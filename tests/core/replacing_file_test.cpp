// Replacements that meet other processes: concurrent writers of one file, a save killed half-way, links that
// another user planted in a shared folder.
#include "test_support.h"

#include "iconconv/icon_writer.h"
#include "safefile/replacing_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace safefile {
namespace {

using iconconv::test::NobodyId;
using iconconv::test::ReadFileBytes;
using iconconv::test::RunInChild;
using iconconv::test::TemporaryFolder;
using iconconv::test::WriteFileBytes;

const std::vector<std::uint8_t> OldContent(3000, 0x11);
const std::vector<std::uint8_t> LongContent(5000, 0xAA);
const std::vector<std::uint8_t> ShortContent(100, 0xBB);

// A forked child running `Body` (its exit code), while the parent goes on; Wait() gives how it ended.
class Child
{
public:
    explicit Child(const std::function<int()>& Body)
    {
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            int Code = 253;
            try {
                Code = Body();
            } catch (...) {
            }
            ::_exit(Code);
        }
    }
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
    void Kill() const { ::kill(m_pid, SIGKILL); }
    // The exit code, or 128 + the signal that ended it.
    int Wait()
    {
        int Status = 0;
        while (::waitpid(m_pid, &Status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }

private:
    pid_t m_pid = -1;
};

// A one-way signal between processes: one byte through a pipe.
class Signal
{
public:
    Signal() { m_ok = ::pipe(m_ends) == 0; }
    ~Signal()
    {
        for (const int End : m_ends)
            if (End >= 0)
                ::close(End);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    bool Ok() const { return m_ok; }
    void Give() const
    {
        const char Byte = 's';
        [[maybe_unused]] const auto Written = ::write(m_ends[1], &Byte, 1);
    }
    bool Take() const
    {
        char Byte = 0;
        return ::read(m_ends[0], &Byte, 1) == 1;
    }

private:
    int m_ends[2] = {-1, -1};
    bool m_ok = false;
};

int Replace(const std::filesystem::path& Target, const std::vector<std::uint8_t>& Bytes)
{
    ReplacingFile File(Target);
    File.Write(Bytes);
    File.Finish();
    return 0;
}

// --- Concurrent writers of one file with several names --------------------------------------------------------

// The children's hooks into the seam: set in each child before it saves.
const Signal* g_reachedTruncate = nullptr; // the first writer has written and is about to cut the file
const Signal* g_secondOpened = nullptr;    // the second writer has opened the target
std::filesystem::path g_inPlaceTarget;

int TruncateLate(int Descriptor, long Length)
{
    g_reachedTruncate->Give();
    g_secondOpened->Take();
    ::usleep(300'000); // time enough for the second writer to write and cut, unless it waits for its turn
    return SystemFileCalls().Truncate(Descriptor, Length);
}

int OpenTelling(const char* Path, int Flags, unsigned Mode)
{
    const int Descriptor = SystemFileCalls().Open(Path, Flags, Mode);
    if (Descriptor >= 0 && g_inPlaceTarget == Path)
        g_secondOpened->Give();
    return Descriptor;
}

// The first writer is held between writing its bytes and cutting the file to their length until the second has
// opened the file: without a lock the second writes its shorter bytes and cuts, and the first then cuts to its
// length, leaving neither file. With the lock the second waits for the first to end, and its file is what stays.
TEST(ConcurrentInPlaceWrites, TakeTurnsSoTheFileIsOneOfThem)
{
    const TemporaryFolder Folder;
    WriteFileBytes(Folder / "shared.ico", OldContent);
    std::filesystem::create_hard_link(Folder / "shared.ico", Folder / "other-name.ico");
    const Signal ReachedTruncate;
    const Signal SecondOpened;
    ASSERT_TRUE(ReachedTruncate.Ok() && SecondOpened.Ok());
    g_reachedTruncate = &ReachedTruncate;
    g_secondOpened = &SecondOpened;
    g_inPlaceTarget = Folder / "shared.ico";

    Child First([&] {
        FileSystemCalls Calls = SystemFileCalls();
        Calls.Truncate = &TruncateLate;
        const ScopedFileSystemCalls Delayed(Calls);
        return Replace(Folder / "shared.ico", LongContent);
    });
    ASSERT_TRUE(First.Started());
    ASSERT_TRUE(ReachedTruncate.Take());
    Child Second([&] {
        FileSystemCalls Calls = SystemFileCalls();
        Calls.Open = &OpenTelling;
        const ScopedFileSystemCalls Telling(Calls);
        return Replace(Folder / "shared.ico", ShortContent);
    });
    ASSERT_TRUE(Second.Started());
    EXPECT_EQ(First.Wait(), 0);
    EXPECT_EQ(Second.Wait(), 0);
    EXPECT_EQ(ReadFileBytes(Folder / "shared.ico"), ShortContent) << "the writers did not take turns";
    EXPECT_EQ(ReadFileBytes(Folder / "other-name.ico"), ShortContent);
}

// --- A save killed between naming its file and renaming it --------------------------------------------------------

const Signal* g_named = nullptr;

int LinkThenWait(int Descriptor, int Folder, const char* Name)
{
    const int Result = SystemFileCalls().Link(Descriptor, Folder, Name);
    g_named->Give();
    for (;;)
        ::pause();
    return Result;
}

// Leaves ".old.ico.icon-extractor-0.tmp", a whole file, as SIGKILL between the two steps does.
void KillBetweenNamingAndRenaming(const TemporaryFolder& Folder)
{
    const Signal Named;
    ASSERT_TRUE(Named.Ok());
    g_named = &Named;
    Child Saving([&] {
        FileSystemCalls Calls = SystemFileCalls();
        Calls.Link = &LinkThenWait;
        const ScopedFileSystemCalls Stalling(Calls);
        return Replace(Folder / "old.ico", ShortContent);
    });
    ASSERT_TRUE(Saving.Started());
    ASSERT_TRUE(Named.Take());
    Saving.Kill();
    EXPECT_EQ(Saving.Wait(), 128 + SIGKILL);
    EXPECT_EQ(ReadFileBytes(Folder / "old.ico"), OldContent);
    EXPECT_EQ(ReadFileBytes(Folder / ".old.ico.icon-extractor-0.tmp"), ShortContent);
}

// The next save into the folder removes what the killed one left, whatever file it replaces.
TEST(KilledSave, LeftoverIsRemovedByTheNextSaveIntoItsFolder)
{
    const TemporaryFolder Folder;
    WriteFileBytes(Folder / "old.ico", OldContent);
    KillBetweenNamingAndRenaming(Folder);
    Replace(Folder / "another.ico", ShortContent);
    EXPECT_EQ(Folder.Entries(), (std::vector<std::string>{"another.ico", "old.ico"}));
}

// --- Links planted in shared folders ---------------------------------------------------------------------------

struct LinkCase
{
    const char* Name;
    const char* Folder;  // "shared": sticky and writable by all, this user's; "nobodys": the same, nobody's;
                         // "open": writable by all, not sticky
    bool PlantedByNobody; // else made by this user
    const char* PointsTo; // relative to the link's folder
    bool Followed;        // else refused
};

void PrintTo(const LinkCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Another user's link in a sticky folder that everyone may write to is followed only where the kernel itself would
// follow it (fs.protected_symlinks): when its owner owns the folder or runs the save. Otherwise its target, a file
// of this user's, would be replaced with whatever the other user chose to have this user write.
class PlantedLinkTest : public ::testing::TestWithParam<LinkCase>
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can run a child as another user to plant a link";
        ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
        WriteFileBytes(Folder / "victim.ico", OldContent);
        for (const char* Name : {"shared", "nobodys", "open"})
            std::filesystem::create_directory(Folder / Name);
        ASSERT_EQ(::chmod((Folder / "shared").c_str(), 01777), 0);
        ASSERT_EQ(::chmod((Folder / "nobodys").c_str(), 01777), 0);
        ASSERT_EQ(::chown((Folder / "nobodys").c_str(), NobodyId, NobodyId), 0);
        ASSERT_EQ(::chmod((Folder / "open").c_str(), 0777), 0);
        const LinkCase& Case = GetParam();
        const std::filesystem::path Link = Folder / Case.Folder / "a.ico.ico";
        const int Planted = RunInChild(
            [&] { return ::symlink(Case.PointsTo, Link.c_str()) == 0 ? 0 : errno; }, Case.PlantedByNobody);
        ASSERT_EQ(Planted, 0);
    }

    const TemporaryFolder Folder;
};

TEST_P(PlantedLinkTest, IsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    const LinkCase& Case = GetParam();
    const std::filesystem::path Link = Folder / Case.Folder / "a.ico.ico";
    const std::filesystem::path Target = Folder / Case.Folder / Case.PointsTo;
    const bool TargetExisted = std::filesystem::exists(Target);
    try {
        Replace(Link, ShortContent);
        EXPECT_TRUE(Case.Followed) << "the planted link was followed";
    } catch (const ReplaceError& Error) {
        EXPECT_FALSE(Case.Followed) << Error.what();
        EXPECT_EQ(Error.code(), std::errc::permission_denied) << Error.what();
        EXPECT_EQ(Error.path(), Link);
        EXPECT_EQ(Error.detail(), "the name is a link that another user planted in a shared folder");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Link)) << "the link itself was replaced";
    EXPECT_EQ(std::filesystem::read_symlink(Link), Case.PointsTo);
    if (Case.Followed) {
        EXPECT_EQ(ReadFileBytes(Target), ShortContent);
    } else {
        EXPECT_EQ(std::filesystem::exists(Target), TargetExisted);
        if (TargetExisted) {
            EXPECT_EQ(ReadFileBytes(Target), OldContent);
        }
    }
    EXPECT_EQ(ReadFileBytes(Folder / "victim.ico"), Case.Followed ? ShortContent : OldContent);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / Case.Folder), {}), 1) << "file left";
}

INSTANTIATE_TEST_SUITE_P(
    ReplacingFile, PlantedLinkTest,
    ::testing::Values(LinkCase{"PlantedInASharedFolder", "shared", true, "../victim.ico", false},
                      LinkCase{"PlantedDanglingInASharedFolder", "shared", true, "../new.ico", false},
                      LinkCase{"OwnLinkInASharedFolder", "shared", false, "../victim.ico", true},
                      LinkCase{"FolderOwnersLinkInItsSharedFolder", "nobodys", true, "../victim.ico", true},
                      LinkCase{"AnotherUsersLinkInAFolderWithoutStickyBit", "open", true, "../victim.ico", true}),
    [](const ::testing::TestParamInfo<LinkCase>& Info) { return std::string(Info.param.Name); });

// The window's Save goes through the same replacement and says which file it refused, and why.
TEST(PlantedLink, SaveOfTheIconRefusesItWithTheNameInTheMessage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a child as another user to plant a link";
    const TemporaryFolder Folder;
    ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
    WriteFileBytes(Folder / "victim.ico", OldContent);
    std::filesystem::create_directory(Folder / "shared");
    ASSERT_EQ(::chmod((Folder / "shared").c_str(), 01777), 0);
    const std::filesystem::path Link = Folder / "shared" / "a.ico";
    ASSERT_EQ(RunInChild([&] { return ::symlink("../victim.ico", Link.c_str()) == 0 ? 0 : errno; }, true), 0);
    const iconconv::test::OwnedSurface Capture = iconconv::test::MakeCapture(iconconv::test::SamplePicture);
    try {
        iconconv::SaveIconFile(Link, Capture.dc(), iconconv::IconSaveSettings{8});
        FAIL() << "the planted link was followed";
    } catch (const iconconv::IconFileError& Error) {
        EXPECT_EQ(std::string(Error.what()),
                  "Cannot write the icon file \"" + Link.string() +
                      "\": the name is a link that another user planted in a shared folder (Permission denied)");
    }
    EXPECT_EQ(ReadFileBytes(Folder / "victim.ico"), OldContent);
}

// --- Names that are no regular file ---------------------------------------------------------------------------

bool IsCharacterDevice(const std::filesystem::path& Path)
{
    struct stat Status{};
    return ::lstat(Path.c_str(), &Status) == 0 && S_ISCHR(Status.st_mode);
}

// A device is never replaced, whether named itself or through a link: as root a rename over /dev/null would put a
// regular file in its place for every process of the system.
TEST(SpecialTarget, DeviceIsRefusedAndLeftAsItIs)
{
    TemporaryFolder Folder;
    const std::filesystem::path Link = Folder / "null.ico";
    ASSERT_EQ(::symlink("/dev/null", Link.c_str()), 0);
    for (const std::filesystem::path& Target : {std::filesystem::path("/dev/null"), Link}) {
        SCOPED_TRACE(Target.string());
        try {
            Replace(Target, ShortContent);
            FAIL() << "the device was taken for a file";
        } catch (const ReplaceError& Error) {
            EXPECT_EQ(Error.code(), std::errc::invalid_argument) << Error.what();
        }
        EXPECT_TRUE(IsCharacterDevice("/dev/null"));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"null.ico"});
}

// What takes the target's name between the check and the rename is looked at again: a FIFO (or, for root, a
// device node) put there meanwhile stays, and the save fails without leaving a temporary file.
TEST(SpecialTarget, OnePutInPlaceDuringTheSaveIsNotReplaced)
{
    for (const bool Existed : {true, false}) {
        SCOPED_TRACE(Existed ? "over an old file" : "a new file");
        TemporaryFolder Folder;
        const std::filesystem::path Target = Folder / "a.ico";
        if (Existed)
            WriteFileBytes(Target, OldContent);
        ReplacingFile File(Target);
        File.Write(ShortContent);
        std::filesystem::remove(Target);
        const bool Device = ::geteuid() == 0 && ::mknod(Target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
        if (!Device) {
            ASSERT_EQ(::mkfifo(Target.c_str(), 0666), 0);
        }
        EXPECT_THROW(File.Finish(), ReplaceError);
        struct stat Status{};
        ASSERT_EQ(::lstat(Target.c_str(), &Status), 0);
        EXPECT_TRUE(Device ? S_ISCHR(Status.st_mode) : S_ISFIFO(Status.st_mode));
        EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"a.ico"});
    }
}

} // namespace
} // namespace safefile
