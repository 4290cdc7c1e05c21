#include "test_support.h"

#include "iconconv/icon_writer.h"

#include <gtest/gtest.h>

#include "safefile/replacing_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iconconv {
namespace {

using safefile::FileSystemCalls;
using safefile::ReplaceError;
using safefile::ReplacementGroup;
using safefile::ReplacingFile;
using safefile::ScopedFileSystemCalls;
using safefile::SystemFileCalls;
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
        SaveIconFile(Folder / "next.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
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
        SaveIconFile(Target, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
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

// Past the file-size limit a write fails with EFBIG once SIGXFSZ is ignored, as the program does at start; the
// limit and the signal are set in a child, so this process keeps its own.
TEST_F(SaveFailureTest, WritePastTheFileSizeLimitFailsWithEfbigAndKeepsTheOldFile)
{
    for (const char* Name : {"old.ico", "new.ico"}) {
        SCOPED_TRACE(Name);
        const int Code = test::RunInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit Limit{};
            ::getrlimit(RLIMIT_FSIZE, &Limit);
            Limit.rlim_cur = 1000;
            if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0)
                return 252;
            try {
                SaveIconFile(Folder / Name, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
                return 0;
            } catch (const IconFileError& Error) {
                return Error.path() == Folder / Name ? Error.code().value() : 251;
            }
        });
        EXPECT_EQ(Code, EFBIG);
        EXPECT_EQ(Folder.Entries(), EntriesBefore);
        EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico"), OldContent);
    }
    ExpectNothingChangedAndNextSaveWorks();
}

TEST_F(SaveFailureTest, ReadOnlyCheckLooksAtThePermissionBitsEvenForRoot)
{
    // 0555 has no write bit. Root passes access(W_OK) anyway, so under root only the bit check refuses it;
    // a user is refused by both.
    ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0555), 0);
    EXPECT_THROW(SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour}), IconFileError);
    ASSERT_EQ(::chmod((Folder / "old.ico").c_str(), 0644), 0);
    SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico").size(), 2238U);
}

// --- How a file is replaced: the system calls in order ----------------------------------------------------------

// Records every call of a replacement as "<call> <kind> <path>", the kind of a descriptor being how it was opened
// (unnamed, named, folder, in-place). Can refuse unnamed temporary files (a filesystem without them) and make
// the folder's open fail.
struct Recorder
{
    std::vector<std::string> Calls;
    std::map<int, std::string> Opened; // descriptor: "<kind> <path>"
    bool RefuseUnnamed = false;
    int FolderOpenError = 0;
    int FolderSyncError = 0;
    int FileSystemSyncError = 0;
};
Recorder g_recorder;

std::string KindOf(int Flags)
{
    if ((Flags & O_TMPFILE) == O_TMPFILE)
        return "unnamed";
    if (Flags & O_CREAT)
        return "named";
    if (Flags & O_DIRECTORY)
        return "folder";
    return (Flags & O_TRUNC) ? "in-place+truncating" : "in-place";
}

std::string Described(int Descriptor)
{
    const auto Found = g_recorder.Opened.find(Descriptor);
    return Found == g_recorder.Opened.end() ? "?" : Found->second;
}

int RecordedOpen(const char* Path, int Flags, unsigned Mode)
{
    const std::string What = KindOf(Flags) + " " + Path;
    if ((g_recorder.RefuseUnnamed && KindOf(Flags) == "unnamed") ||
        (g_recorder.FolderOpenError != 0 && KindOf(Flags) == "folder")) {
        g_recorder.Calls.push_back("open " + What + " refused");
        errno = KindOf(Flags) == "unnamed" ? EOPNOTSUPP : g_recorder.FolderOpenError;
        return -1;
    }
    const int Descriptor = SystemFileCalls().Open(Path, Flags, Mode);
    g_recorder.Calls.push_back("open " + What);
    if (Descriptor >= 0)
        g_recorder.Opened[Descriptor] = What;
    return Descriptor;
}

long RecordedWrite(int Descriptor, const void* Bytes, std::size_t Count)
{
    g_recorder.Calls.push_back("write " + Described(Descriptor));
    return SystemFileCalls().Write(Descriptor, Bytes, Count);
}

int RecordedSync(int Descriptor)
{
    g_recorder.Calls.push_back("sync " + Described(Descriptor));
    if (g_recorder.FolderSyncError != 0 && Described(Descriptor).starts_with("folder")) {
        errno = g_recorder.FolderSyncError;
        return -1;
    }
    return SystemFileCalls().Sync(Descriptor);
}

int RecordedTruncate(int Descriptor, long Length)
{
    g_recorder.Calls.push_back("truncate " + Described(Descriptor) + " to " + std::to_string(Length));
    return SystemFileCalls().Truncate(Descriptor, Length);
}

int RecordedClose(int Descriptor)
{
    g_recorder.Calls.push_back("close " + Described(Descriptor));
    g_recorder.Opened.erase(Descriptor);
    return SystemFileCalls().Close(Descriptor);
}

// A name in the folder open at `Folder`, as the path it stands for.
std::string PathIn(int Folder, const char* Name)
{
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(Folder)).string() + "/" + Name;
}

int RecordedLink(int Descriptor, int Folder, const char* Name)
{
    g_recorder.Calls.push_back("link " + Described(Descriptor) + " as " + PathIn(Folder, Name));
    return SystemFileCalls().Link(Descriptor, Folder, Name);
}

int RecordedRename(int Folder, const char* From, const char* To)
{
    g_recorder.Calls.push_back("rename " + PathIn(Folder, From) + " to " + PathIn(Folder, To));
    return SystemFileCalls().Rename(Folder, From, To);
}

int RecordedUnlink(int Folder, const char* Name)
{
    g_recorder.Calls.push_back("unlink " + PathIn(Folder, Name));
    return SystemFileCalls().Unlink(Folder, Name);
}

int RecordedLock(int Descriptor)
{
    g_recorder.Calls.push_back("lock " + Described(Descriptor));
    return SystemFileCalls().Lock(Descriptor);
}

int RecordedSyncFileSystem(int Descriptor)
{
    g_recorder.Calls.push_back("syncfs " + Described(Descriptor));
    if (g_recorder.FileSystemSyncError != 0) {
        errno = g_recorder.FileSystemSyncError;
        return -1;
    }
    return SystemFileCalls().SyncFileSystem(Descriptor);
}

constexpr FileSystemCalls RecordingCalls{&RecordedOpen,     &RecordedWrite, &RecordedSync,
                                         &RecordedSyncFileSystem, &RecordedTruncate, &RecordedClose,
                                         &RecordedLink,     &RecordedRename, &RecordedUnlink,
                                         &RecordedLock};

// The recorded calls with `Folder` written as "F".
std::vector<std::string> Normalised(const std::vector<std::string>& Calls, const std::filesystem::path& Folder)
{
    std::vector<std::string> Result;
    for (std::string Call : Calls) {
        for (std::size_t At = Call.find(Folder.string()); At != std::string::npos; At = Call.find(Folder.string()))
            Call.replace(At, Folder.string().size(), "F");
        Result.push_back(Call);
    }
    return Result;
}

struct ReplacementCase
{
    const char* Name;
    std::string Target;       // relative to the folder
    bool RefuseUnnamed;       // as on a filesystem without unnamed files
    std::vector<std::string> Expected;
};

void PrintTo(const ReplacementCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ReplacementTest : public SaveFailureTest, public ::testing::WithParamInterface<ReplacementCase>
{
protected:
    void SetUp() override
    {
        SaveFailureTest::SetUp();
        g_recorder = Recorder{};
        g_recorder.RefuseUnnamed = GetParam().RefuseUnnamed;
        std::filesystem::create_directory(Folder / "real");
        std::filesystem::create_directory(Folder / "links");
        test::WriteFileBytes(Folder / "real" / "x.ico", OldContent);
        std::filesystem::create_symlink("../real/x.ico", Folder / "links" / "x.ico");
        test::WriteFileBytes(Folder / "shared.ico", OldContent);
        std::filesystem::create_hard_link(Folder / "shared.ico", Folder / "other-name.ico");
    }
};

// The temporary file is made in the target's folder (a temporary file elsewhere could not be renamed across
// filesystems), the data is on disk before the rename and the folder after it; a link is followed to the file it
// names; a file with several names is written in place, locked, without truncating it first.
TEST_P(ReplacementTest, CallsComeInTheirOrderInTheTargetsFolder)
{
    const ReplacementCase& Case = GetParam();
    {
        const ScopedFileSystemCalls Recording(RecordingCalls);
        SaveIconFile(Folder / Case.Target, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    }
    EXPECT_EQ(Normalised(g_recorder.Calls, Folder.Path()), Case.Expected);
    EXPECT_EQ(test::ReadFileBytes(Folder / Case.Target).size(), 2238U);
    EXPECT_EQ(std::filesystem::read_symlink(Folder / "links" / "x.ico"), "../real/x.ico");
    EXPECT_TRUE(std::filesystem::equivalent(Folder / "shared.ico", Folder / "other-name.ico"));
    EXPECT_EQ(test::ReadFileBytes(Folder / "shared.ico"), test::ReadFileBytes(Folder / "other-name.ico"));
    EXPECT_EQ(std::filesystem::hard_link_count(Folder / "shared.ico"), 2U);
    for (const char* Sub : {"real", "links"})
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / Sub), {}), 1) << Sub;
}

const std::vector<std::string> RenamedIntoSub{
    "open unnamed F/sub",
    "write unnamed F/sub",
    "sync unnamed F/sub",
    "link unnamed F/sub as F/sub/.x.ico.icon-extractor-0.tmp",
    "rename F/sub/.x.ico.icon-extractor-0.tmp to F/sub/x.ico",
    "close unnamed F/sub",
    "open folder F/sub",
    "sync folder F/sub",
    "close folder F/sub",
};

INSTANTIATE_TEST_SUITE_P(
    IconFile, ReplacementTest,
    ::testing::Values(
        ReplacementCase{"NewFile", "sub/x.ico", false, RenamedIntoSub},
        ReplacementCase{"NamedWithoutUnnamedFiles", "sub/x.ico", true,
                        {"open unnamed F/sub refused", "open named F/sub/.x.ico.icon-extractor-0.tmp",
                         "write named F/sub/.x.ico.icon-extractor-0.tmp", "sync named F/sub/.x.ico.icon-extractor-0.tmp",
                         "rename F/sub/.x.ico.icon-extractor-0.tmp to F/sub/x.ico", "close named F/sub/.x.ico.icon-extractor-0.tmp",
                         "open folder F/sub", "sync folder F/sub", "close folder F/sub"}},
        ReplacementCase{"LinkReplacesTheFileItNames", "links/x.ico", false,
                        {"open unnamed F/real", "write unnamed F/real", "sync unnamed F/real",
                         "link unnamed F/real as F/real/.x.ico.icon-extractor-0.tmp",
                         "rename F/real/.x.ico.icon-extractor-0.tmp to F/real/x.ico", "close unnamed F/real",
                         "open folder F/real", "sync folder F/real", "close folder F/real"}},
        ReplacementCase{"HardLinkedFileWrittenInPlace", "shared.ico", false,
                        {"open in-place F/shared.ico", "lock in-place F/shared.ico", "write in-place F/shared.ico",
                         "truncate in-place F/shared.ico to 2238", "sync in-place F/shared.ico",
                         "close in-place F/shared.ico"}}),
    [](const ::testing::TestParamInfo<ReplacementCase>& Info) { return std::string(Info.param.Name); });

// Once the rename has put the complete file in place the save has succeeded: a folder that cannot be opened or
// flushed afterwards is no failure.
TEST_F(SaveFailureTest, FolderThatCannotBeFlushedAfterTheRenameIsNoFailure)
{
    std::filesystem::create_directory(Folder / "sub");
    for (const auto& [OpenError, SyncError] : {std::pair{EACCES, 0}, std::pair{0, EIO}}) {
        g_recorder = Recorder{};
        g_recorder.FolderOpenError = OpenError;
        g_recorder.FolderSyncError = SyncError;
        const ScopedFileSystemCalls Recording(RecordingCalls);
        EXPECT_NO_THROW(SaveIconFile(Folder / "sub" / "x.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour}));
        EXPECT_EQ(test::ReadFileBytes(Folder / "sub" / "x.ico").size(), 2238U);
    }
}

// The same for real: a folder with write but no read permission (0300) can take the new name but cannot be opened
// to be flushed. Root passes every permission check, so the save runs as nobody then.
TEST_F(SaveFailureTest, WriteOnlyFolderTakesTheFile)
{
    const std::filesystem::path WriteOnly = Folder / "write-only";
    std::filesystem::create_directory(WriteOnly);
    ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(WriteOnly.c_str(), test::NobodyId, test::NobodyId), 0);
    }
    ASSERT_EQ(::chmod(WriteOnly.c_str(), 0300), 0);
    const int Code = test::RunInChild(
        [&] {
            try {
                SaveIconFile(WriteOnly / "x.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
                return 0;
            } catch (const IconFileError& Error) {
                return Error.code().value();
            }
        },
        true);
    EXPECT_EQ(Code, 0) << ::strerror(Code);
    EXPECT_EQ(test::ReadFileBytes(WriteOnly / "x.ico").size(), 2238U);
}

// --- Where a rename is refused but the file may be written ----------------------------------------------------

// Root writes anywhere, so these saves run as nobody: a link in a folder of its own to a writable file in a folder
// it cannot write (no temporary file can be made beside that file), and another user's world-writable file in a
// sticky folder (the sticky bit refuses the rename). Both are written in place, the file keeps its identity and
// owner, and nothing else appears. Where even the file cannot be written, the save fails with the reason.
class RefusedRenameTest : public SaveFailureTest
{
protected:
    void SetUp() override
    {
        SaveFailureTest::SetUp();
        Root = ::geteuid() == 0;
        ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
        for (const char* Name : {"protected", "own", "sticky"})
            std::filesystem::create_directory(Folder / Name);
        test::WriteFileBytes(Folder / "protected" / "writable.ico", OldContent);
        test::WriteFileBytes(Folder / "protected" / "locked.ico", OldContent);
        test::WriteFileBytes(Folder / "sticky" / "theirs.ico", OldContent);
        ASSERT_EQ(::chmod((Folder / "protected" / "writable.ico").c_str(), 0666), 0);
        ASSERT_EQ(::chmod((Folder / "protected" / "locked.ico").c_str(), 0644), 0);
        ASSERT_EQ(::chmod((Folder / "sticky" / "theirs.ico").c_str(), 0666), 0);
        std::filesystem::create_symlink("../protected/writable.ico", Folder / "own" / "writable.ico");
        std::filesystem::create_symlink("../protected/locked.ico", Folder / "own" / "locked.ico");
        if (Root) {
            ASSERT_EQ(::chown((Folder / "own").c_str(), test::NobodyId, test::NobodyId), 0);
        } else {
            ASSERT_EQ(::chmod((Folder / "protected" / "locked.ico").c_str(), 0444), 0);
        }
        ASSERT_EQ(::chmod((Folder / "protected").c_str(), 0555), 0);
        ASSERT_EQ(::chmod((Folder / "sticky").c_str(), 01777), 0);
    }

    // The save as nobody (as this user when not root): 0, or the error's code.
    int SaveAsNobody(const std::filesystem::path& Target)
    {
        return test::RunInChild(
            [&] {
                try {
                    SaveIconFile(Target, Capture.dc(), IconSaveSettings{8, PreviewBackColour});
                    return 0;
                } catch (const IconFileError& Error) {
                    return Error.code().value();
                }
            },
            true);
    }

    static ino_t Inode(const std::filesystem::path& File)
    {
        struct stat Status{};
        return ::stat(File.c_str(), &Status) == 0 ? Status.st_ino : 0;
    }

    bool Root = false;
};

TEST_F(RefusedRenameTest, LinkToAWritableFileInAProtectedFolderIsWrittenInPlace)
{
    const ino_t InodeBefore = Inode(Folder / "protected" / "writable.ico");
    EXPECT_EQ(SaveAsNobody(Folder / "own" / "writable.ico"), 0);
    EXPECT_EQ(test::ReadFileBytes(Folder / "protected" / "writable.ico").size(), 2238U);
    EXPECT_EQ(Inode(Folder / "protected" / "writable.ico"), InodeBefore);
    EXPECT_EQ(std::filesystem::read_symlink(Folder / "own" / "writable.ico"), "../protected/writable.ico");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / "own"), {}), 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / "protected"), {}), 2);
}

TEST_F(RefusedRenameTest, AnotherUsersFileInAStickyFolderIsWrittenInPlace)
{
    if (!Root)
        GTEST_SKIP() << "only root can make a file of another user for this user to save over";
    EXPECT_EQ(SaveAsNobody(Folder / "sticky" / "theirs.ico"), 0);
    EXPECT_EQ(test::ReadFileBytes(Folder / "sticky" / "theirs.ico").size(), 2238U);
    struct stat Status{};
    ASSERT_EQ(::stat((Folder / "sticky" / "theirs.ico").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_uid, 0U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / "sticky"), {}), 1) << "temporary file left";
}

TEST_F(RefusedRenameTest, NoWayIsToldWithTheReason)
{
    EXPECT_EQ(SaveAsNobody(Folder / "own" / "locked.ico"), EACCES);
    EXPECT_EQ(SaveAsNobody(Folder / "protected" / "new.ico"), EACCES);
    EXPECT_EQ(test::ReadFileBytes(Folder / "protected" / "locked.ico"), OldContent);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder / "protected"), {}), 2);
}

// The rename refused as the sticky bit refuses it, whoever runs the test: the complete bytes go over the file.
TEST_F(SaveFailureTest, RenameRefusedByTheFolderFallsBackToWritingInPlace)
{
    g_recorder = Recorder{};
    FileSystemCalls Calls = RecordingCalls;
    Calls.Rename = [](int In, const char* From, const char* To) {
        RecordedRename(In, From, To);
        errno = EPERM;
        return -1;
    };
    {
        const ScopedFileSystemCalls Refusing(Calls);
        SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    }
    const std::vector<std::string> Recorded = Normalised(g_recorder.Calls, Folder.Path());
    const std::vector<std::string> Tail(Recorded.end() - 8, Recorded.end());
    EXPECT_EQ(Tail, (std::vector<std::string>{"unlink F/.old.ico.icon-extractor-0.tmp", "close unnamed F",
                                              "open in-place F/old.ico", "lock in-place F/old.ico",
                                              "write in-place F/old.ico",
                                              "truncate in-place F/old.ico to 2238", "sync in-place F/old.ico",
                                              "close in-place F/old.ico"}));
    EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico").size(), 2238U);
    EXPECT_EQ(Folder.Entries(), EntriesBefore);
}

// --- Files replaced together --------------------------------------------------------------------------------------

const std::vector<std::uint8_t> NewContent(100, 0x22);

std::unique_ptr<ReplacingFile> StartReplacing(const std::filesystem::path& Target)
{
    auto File = std::make_unique<ReplacingFile>(Target);
    File->Write(NewContent);
    return File;
}

struct GroupCase
{
    const char* Name;
    std::vector<std::string> Targets; // relative to the folder, in the order their replacements start
    std::vector<std::size_t> AddOrder; // indexes into Targets
    std::vector<std::string> Expected;
};

void PrintTo(const GroupCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ReplacementGroupTest : public SaveFailureTest, public ::testing::WithParamInterface<GroupCase>
{
protected:
    void SetUp() override
    {
        SaveFailureTest::SetUp();
        g_recorder = Recorder{};
        test::WriteFileBytes(Folder / "shared.ico", OldContent);
        std::filesystem::create_hard_link(Folder / "shared.ico", Folder / "other-name.ico");
    }
};

// Every file's bytes are written when it is added, then one flush of the filesystem (through the file opened first,
// whose flush reports every later write error), then the renames, then one flush of each folder. A file with
// several names is written in place, flushed, when it is added. A group of one is flushed as a single save is.
TEST_P(ReplacementGroupTest, BytesAreOnDiskBeforeAnyRename)
{
    const GroupCase& Case = GetParam();
    std::vector<std::optional<ReplaceError>> Outcomes;
    {
        const ScopedFileSystemCalls Recording(RecordingCalls);
        std::vector<std::unique_ptr<ReplacingFile>> Started;
        for (const std::string& Target : Case.Targets)
            Started.push_back(StartReplacing(Folder / Target));
        ReplacementGroup Group;
        for (const std::size_t Index : Case.AddOrder)
            Group.Add(std::move(Started[Index]));
        Outcomes = Group.Commit();
        EXPECT_EQ(Group.size(), 0U);
    }
    EXPECT_EQ(Normalised(g_recorder.Calls, Folder.Path()), Case.Expected);
    EXPECT_EQ(Outcomes.size(), Case.Targets.size());
    for (std::size_t Index = 0; Index < Outcomes.size(); ++Index)
        EXPECT_FALSE(Outcomes[Index]) << Outcomes[Index]->what();
    for (const std::string& Target : Case.Targets)
        EXPECT_EQ(test::ReadFileBytes(Folder / Target), NewContent) << Target;
    EXPECT_EQ(test::ReadFileBytes(Folder / "other-name.ico"), test::ReadFileBytes(Folder / "shared.ico"));
    for (const std::string& Entry : Folder.Entries())
        EXPECT_FALSE(Entry.ends_with(".tmp")) << Entry;
}

INSTANTIATE_TEST_SUITE_P(
    IconFile, ReplacementGroupTest,
    ::testing::Values(
        GroupCase{"OneFileFlushedAsAlone", {"sub/x.ico"}, {0}, RenamedIntoSub},
        GroupCase{"SeveralFilesOneFlush",
                  {"sub/b.ico", "old.ico", "new.ico", "shared.ico"},
                  {1, 0, 2, 3},
                  {"open unnamed F/sub", "open unnamed F", "open unnamed F", "open in-place F/shared.ico",
                   "write unnamed F", "write unnamed F/sub", "write unnamed F", "lock in-place F/shared.ico",
                   "write in-place F/shared.ico",
                   "truncate in-place F/shared.ico to 100", "sync in-place F/shared.ico",
                   "close in-place F/shared.ico",
                   "syncfs unnamed F/sub",
                   "link unnamed F as F/.old.ico.icon-extractor-0.tmp",
                   "rename F/.old.ico.icon-extractor-0.tmp to F/old.ico", "close unnamed F",
                   "link unnamed F/sub as F/sub/.b.ico.icon-extractor-0.tmp",
                   "rename F/sub/.b.ico.icon-extractor-0.tmp to F/sub/b.ico", "close unnamed F/sub",
                   "link unnamed F as F/.new.ico.icon-extractor-0.tmp",
                   "rename F/.new.ico.icon-extractor-0.tmp to F/new.ico", "close unnamed F",
                   "open folder F", "sync folder F", "close folder F",
                   "open folder F/sub", "sync folder F/sub", "close folder F/sub"}}),
    [](const ::testing::TestParamInfo<GroupCase>& Info) { return std::string(Info.param.Name); });

// A filesystem that reports a write error fails every file of the group on it: none is renamed, each target keeps
// its content and no temporary file stays. So does a file that waits when its group goes without a commit.
TEST_F(SaveFailureTest, GroupThatCannotBeFlushedPutsNothingInPlace)
{
    g_recorder = Recorder{};
    g_recorder.FileSystemSyncError = EIO;
    std::vector<std::optional<ReplaceError>> Outcomes;
    {
        const ScopedFileSystemCalls Recording(RecordingCalls);
        ReplacementGroup Group;
        Group.Add(StartReplacing(Folder / "old.ico"));
        Group.Add(StartReplacing(Folder / "new.ico"));
        Outcomes = Group.Commit();
    }
    ASSERT_EQ(Outcomes.size(), 2U);
    EXPECT_EQ(Outcomes[0]->path(), Folder / "old.ico");
    EXPECT_EQ(Outcomes[1]->path(), Folder / "new.ico");
    for (const std::optional<ReplaceError>& Outcome : Outcomes)
        EXPECT_EQ(Outcome->code(), std::errc::io_error);
    for (const std::string& Call : g_recorder.Calls)
        EXPECT_FALSE(Call.starts_with("rename") || Call.starts_with("link")) << Call;
    ExpectNothingChangedAndNextSaveWorks();

    {
        ReplacementGroup Dropped;
        Dropped.Add(StartReplacing(Folder / "old.ico"));
        Dropped.Add(StartReplacing(Folder / "another.ico"));
    }
    EntriesBefore.push_back("next.ico"); // written by the check above
    std::sort(EntriesBefore.begin(), EntriesBefore.end());
    EXPECT_EQ(Folder.Entries(), EntriesBefore);
    EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico"), OldContent);
}

// --- What a killed save leaves ----------------------------------------------------------------------------------

int g_readyPipe = -1;

// Tells the parent that the save is writing, then waits to be killed.
long WriteUntilKilled(int, const void*, std::size_t)
{
    const char Ready = 'w';
    [[maybe_unused]] const auto Told = ::write(g_readyPipe, &Ready, 1);
    for (;;)
        ::pause();
}

// A save killed while it writes leaves no name behind; where the filesystem has no unnamed files its hidden
// temporary file stays until the next save into that folder removes it.
TEST_F(SaveFailureTest, KilledSaveLeavesNothingVisible)
{
    for (const bool Unnamed : {true, false}) {
        SCOPED_TRACE(Unnamed ? "unnamed" : "named");
        int Pipe[2] = {-1, -1};
        ASSERT_EQ(::pipe(Pipe), 0);
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            g_readyPipe = Pipe[1];
            g_recorder = Recorder{};
            g_recorder.RefuseUnnamed = !Unnamed;
            FileSystemCalls Calls = RecordingCalls;
            Calls.Write = &WriteUntilKilled;
            const ScopedFileSystemCalls Stalling(Calls);
            try {
                SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(Pipe[1]);
        char Ready = 0;
        EXPECT_EQ(::read(Pipe[0], &Ready, 1), 1);
        ::close(Pipe[0]);
        ::kill(Child, SIGKILL);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
        EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico"), OldContent);

        std::vector<std::string> Left = Folder.Entries();
        if (!Unnamed) {
            ASSERT_EQ(Left.size(), EntriesBefore.size() + 1);
            EXPECT_EQ(Left.front(), ".old.ico.icon-extractor-0.tmp");
            SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
            Left = Folder.Entries();
        }
        EXPECT_EQ(Left, EntriesBefore);
    }
}

// Files written out and waiting for their group's flush have no name yet: a process killed then leaves none.
TEST_F(SaveFailureTest, KilledGroupLeavesNothingVisible)
{
    const int Code = test::RunInChild([&] {
        ReplacementGroup Group;
        Group.Add(StartReplacing(Folder / "old.ico"));
        Group.Add(StartReplacing(Folder / "new.ico"));
        ::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(Code, 128 + SIGKILL);
    EXPECT_EQ(Folder.Entries(), EntriesBefore);
    EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico"), OldContent);
}

// Only this user's own unlocked regular files with exactly the pattern of the temporary names (of any target of the
// folder) are taken as stale.
TEST_F(SaveFailureTest, OnlyStaleTemporaryFilesAreRemoved)
{
    const auto Make = [&](const std::string& Name) { test::WriteFileBytes(Folder / Name, OldContent); };
    Make(".old.ico.icon-extractor-0.tmp"); // stale: removed
    Make(".old.ico.icon-extractor-7.tmp"); // stale: removed
    Make(".old.ico.icon-extractor-1.tmp"); // held by a running save: kept
    Make(".old.ico.icon-extractor-8.tmp"); // not one of its names: kept
    Make(".old.ico.icon-extractor-0.tmp.bak");
    Make(".new.ico.icon-extractor-0.tmp"); // another target's: removed by a save into its folder
    Make("old.ico.icon-extractor-0.tmp");
    Make("..icon-extractor-0.tmp"); // no target's: kept
    Make("." + std::string(201, 'n') + ".icon-extractor-0.tmp"); // longer than any temporary name
    std::filesystem::create_directory(Folder / ".dir.ico.icon-extractor-0.tmp");
    ASSERT_EQ(::mkfifo((Folder / ".old.ico.icon-extractor-2.tmp").c_str(), 0600), 0); // never waited on
    std::filesystem::create_symlink("old.ico", Folder / ".old.ico.icon-extractor-3.tmp");
    if (::geteuid() == 0) {
        Make(".old.ico.icon-extractor-4.tmp"); // another user's
        ASSERT_EQ(::chown((Folder / ".old.ico.icon-extractor-4.tmp").c_str(), test::NobodyId, test::NobodyId), 0);
    }
    const int Held = ::open((Folder / ".old.ico.icon-extractor-1.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Held, 0);
    ASSERT_EQ(::flock(Held, LOCK_EX), 0);
    std::vector<std::string> Expected = Folder.Entries();
    std::erase(Expected, ".old.ico.icon-extractor-0.tmp");
    std::erase(Expected, ".old.ico.icon-extractor-7.tmp");
    std::erase(Expected, ".new.ico.icon-extractor-0.tmp");

    SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    EXPECT_EQ(Folder.Entries(), Expected);
    EXPECT_EQ(test::ReadFileBytes(Folder / "old.ico").size(), 2238U);

    ::close(Held); // the save that held it has gone: stale now
    std::erase(Expected, ".old.ico.icon-extractor-1.tmp");
    SaveIconFile(Folder / "old.ico", Capture.dc(), IconSaveSettings{8, PreviewBackColour});
    EXPECT_EQ(Folder.Entries(), Expected);
}

} // namespace
} // namespace iconconv
