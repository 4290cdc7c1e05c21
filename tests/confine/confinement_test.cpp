// Each test forks a child that confines itself as the thumbnailer does (reading beneath one folder, putting files in
// place in another, which it holds open) and then tries one thing; the child's exit status is the errno of the
// attempt (0: it worked), or it ends by a signal.
#include "confine/confinement.h"
#include "safefile/replacing_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Shares the exit status with errno values, so it stays below 256 and clear of Linux's errno
// numbers. ConfinedBy takes 251 for a confinement that failed.
constexpr int NoLandlock = 250; // the child found no Landlock: a read outside cannot be refused

// The parent builds a fresh folder tree and opens both folder descriptors before forking. Only the
// child is confined, so the parent can still look at the tree afterwards and remove it.
class ConfinementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An array and not a string literal pointer, because mkdtemp writes the chosen name over
        // the six X's.
        char name[] = "/tmp/confinement-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_root = name;
        fs::create_directory(m_root / "input");
        fs::create_directory(m_root / "output");
        fs::create_directory(m_root / "elsewhere");
        Write(input(), "icon");
        Write(m_root / "elsewhere" / "secret", "key");
        // A confined child can make no file, so what it renames or removes has to exist before the
        // fork.
        Write(m_root / "output" / ".old.tmp", "stale");
        // O_PATH is enough for a descriptor that only serves as the base of renameat, linkat and
        // unlinkat. O_CLOEXEC acts on exec alone, so forked children still hold it under the same
        // number.
        m_outputFolder = ::open(output().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Open in the child as well but not named in ThumbnailerRules, which lets the tests tell a
        // permitted descriptor from one that is merely held.
        m_elsewhereFolder = ::open((m_root / "elsewhere").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_outputFolder, 0);
        ASSERT_GE(m_elsewhereFolder, 0);
    }
    void TearDown() override
    {
        ::close(m_outputFolder);
        ::close(m_elsewhereFolder);
        fs::remove_all(m_root);
    }

    // The temporary stream is flushed and closed at the end of the statement, so the text is in
    // the file before any child is forked.
    static void Write(const fs::path& path, const char* text) { std::ofstream(path) << text; }
    fs::path input() const { return m_root / "input" / "file.ico"; }
    fs::path output() const { return m_root / "output"; }
    fs::path elsewhere() const { return m_root / "elsewhere" / "secret"; }

    // As the thumbnailer confines itself: the output's folder by its path (for Landlock) and its descriptor.
    confine::Rules ThumbnailerRules(bool childProcesses = false) const
    {
        // The descriptor is given by number. That works because the child inherits it from the
        // parent by fork, with the number unchanged.
        return {{m_root / "input"}, {output()}, childProcesses, true, {m_outputFolder}};
    }

    // The wait status of a child that confines itself with `rules` and exits with what `attempt` returns.
    int Confined(const std::function<int(const confine::Confinement&)>& attempt, bool childProcesses = false) const
    {
        return ConfinedBy(ThumbnailerRules(childProcesses), attempt);
    }

    // Confinement cannot be lifted from a process once it is on, hence one child for each attempt.
    // The child leaves by _exit, so it runs none of the test program's exit handlers and does not
    // flush output buffers copied from the parent.
    int ConfinedBy(const confine::Rules& rules, const std::function<int(const confine::Confinement&)>& attempt) const
    {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                const confine::Confinement confinement = confine::ConfineThisProcess(rules);
                ::_exit(attempt(confinement));
            } catch (const confine::ConfineError& error) {
                // A status of its own, so that a confinement that could not be set up does not
                // pass for a refused call.
                std::fprintf(stderr, "%s\n", error.what());
                ::_exit(251);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Left undecoded, since a test may expect either an exit status or a signal; ExitCode
        // tells them apart.
        return status;
    }

    // The errno of a call that returned -1; 0 for success.
    static int ErrorOf(long result) { return result < 0 ? errno : 0; }

    // The wait status of a confined child that makes one call and exits with its errno.
    int Attempt(const std::function<long()>& call) const
    {
        return Confined([&](const confine::Confinement&) { return ErrorOf(call()); });
    }

    fs::path m_root;
    // With -1 a SetUp that stops early leaves TearDown nothing to close: close(-1) merely fails.
    int m_outputFolder = -1;
    int m_elsewhereFolder = -1;
};

// Folds both endings into one number: an exit with EPERM gives 1, an end by signal 11 gives -11.
// Exit statuses are never negative, so the two cannot be confused.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

TEST_F(ConfinementTest, ReadsTheInputAndPutsTheOutputInPlace)
{
    const fs::path target = output() / "thumbnail.png";
    // Each step that fails has its own status: 1 for the read, 2 for the rename, 3 for the
    // removal.
    const int status = Confined([&](const confine::Confinement&) {
        const int read = ::open(input().c_str(), O_RDONLY | O_CLOEXEC);
        if (read < 0)
            return 1;
        ::close(read);
        // Renamed over the target and removed relative to the folder, as a temporary file made before confinement.
        if (::renameat(m_outputFolder, ".old.tmp", m_outputFolder, "thumbnail.png") != 0)
            return 2;
        return ::unlinkat(m_outputFolder, "thumbnail.png", 0) == 0 ? 0 : 3;
    });
    EXPECT_EQ(ExitCode(status), 0);
    // The target did not exist before the test either, so this only shows that the removal took
    // effect; the status 0 above shows that the rename worked first.
    EXPECT_FALSE(fs::exists(target));
}

// The output's own replacement, made before the confinement, put in place through its folder's descriptor alone.
TEST_F(ConfinementTest, AReplacementIsPutInPlaceThroughItsFolderDescriptor)
{
    const fs::path target = output() / "thumbnail.png";
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            // Made and written before the confinement, after which no file can be created or
            // opened for writing. Only Finish is left for the confined part.
            safefile::ReplacingFile file(target);
            const std::uint8_t bytes[] = {'n', 'e', 'w'};
            file.Write(bytes);
            // The list of output folders is empty: the replacement's own folder descriptor is the
            // only thing that permits Finish to put the file in place.
            confine::ConfineThisProcess({{m_root / "input"}, {}, false, false, {file.folderDescriptor()}});
            file.Finish();
            ::_exit(0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            ::_exit(1);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(fs::file_size(target), 3U);
    // Counts the folder's entries up to a default-constructed end iterator. A temporary file left
    // behind would make it 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(output()), {}), 2) << "the target and the stale file, nothing else";
}

// Without Landlock too: no file is renamed, linked or removed by its path, nor relative to another folder.
TEST_F(ConfinementTest, FilesAreRenamedLinkedOrRemovedOnlyInTheOutputFolder)
{
    const fs::path stale = output() / ".old.tmp";
    const fs::path moved = m_root / "elsewhere" / "moved";
    const int out = m_outputFolder;
    const int other = m_elsewhereFolder;
    // Run one by one, each in a child of its own. The renameat and linkat cases mix the two
    // descriptors, since both ends of the call must be the output folder for it to pass.
    const std::vector<std::pair<const char*, std::function<long()>>> attempts = {
        {"rename", [&] { return ::rename(stale.c_str(), moved.c_str()); }},
        {"rename of another file", [&] { return ::rename(elsewhere().c_str(), moved.c_str()); }},
        {"renameat by path", [&] { return ::renameat(AT_FDCWD, stale.c_str(), AT_FDCWD, moved.c_str()); }},
        {"renameat out of the folder", [&] { return ::renameat(out, ".old.tmp", other, "moved"); }},
        {"renameat into the folder", [&] { return ::renameat(other, "secret", out, "taken"); }},
        {"renameat in another folder", [&] { return ::renameat(other, "secret", other, "moved"); }},
        {"link", [&] { return ::link(elsewhere().c_str(), moved.c_str()); }},
        {"linkat by path", [&] { return ::linkat(AT_FDCWD, stale.c_str(), AT_FDCWD, moved.c_str(), 0); }},
        {"linkat into another folder", [&] { return ::linkat(out, ".old.tmp", other, "moved", 0); }},
        {"unlink", [&] { return ::unlink(elsewhere().c_str()); }},
        {"unlinkat by path", [&] { return ::unlinkat(AT_FDCWD, elsewhere().c_str(), 0); }},
        {"unlinkat in another folder", [&] { return ::unlinkat(other, "secret", 0); }},
        {"rmdir", [&] { return ::rmdir((m_root / "input").c_str()); }},
    };
    // EPERM is also what tells the refusal from an ordinary failure: removing the input folder
    // unconfined, for instance, would give ENOTEMPTY, as it holds a file.
    for (const auto& [name, attempt] : attempts)
        EXPECT_EQ(ExitCode(Attempt(attempt)), EPERM) << name;
    EXPECT_TRUE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(elsewhere()));
    EXPECT_FALSE(fs::exists(moved));
}

// A process with no output at all (the libraries' child) can rename or remove nothing, by path or descriptor.
TEST_F(ConfinementTest, WithoutAWritableFolderNothingIsRenamedOrRemoved)
{
    // Names no output folder and no descriptor; the members after the third keep their defaults.
    const confine::Rules readingOnly{{m_root / "input"}, {}, false};
    const fs::path stale = output() / ".old.tmp";
    // The child still holds m_outputFolder open, yet the calls through it are refused: a
    // descriptor counts only if the rules list it.
    for (const std::function<long()>& attempt : std::vector<std::function<long()>>{
             [&] { return ::rename(stale.c_str(), (output() / "x").c_str()); },
             [&] { return ::renameat(m_outputFolder, ".old.tmp", m_outputFolder, "x"); },
             [&] { return ::unlink(stale.c_str()); },
             [&] { return ::unlinkat(m_outputFolder, ".old.tmp", 0); }})
        EXPECT_EQ(ExitCode(ConfinedBy(readingOnly, [&](const confine::Confinement&) { return ErrorOf(attempt()); })),
                  EPERM);
    EXPECT_TRUE(fs::exists(stale));
}

TEST_F(ConfinementTest, AFileOutsideTheAllowedPathsCannotBeRead)
{
    // The child alone learns whether Landlock is there, and a skip called in it would be lost with
    // it, so it reports NoLandlock and the parent skips.
    const int status = Confined([&](const confine::Confinement& confinement) {
        if (confinement.LandlockAbi == 0)
            return NoLandlock;
        return ErrorOf(::open(elsewhere().c_str(), O_RDONLY | O_CLOEXEC));
    });
    if (ExitCode(status) == NoLandlock)
        GTEST_SKIP() << "the kernel has no Landlock";
    // Landlock refuses with EACCES, unlike the EPERM expected elsewhere. The file is the user's
    // own and readable, so its mode is not the cause.
    EXPECT_EQ(ExitCode(status), EACCES);
}

TEST_F(ConfinementTest, NoFileCanBeOpenedForWritingOrMadeBesideTheOutput)
{
    const fs::path beside = output() / "planted";
    // O_RDONLY with O_TRUNC belongs here because it empties the file although its access mode only
    // reads.
    for (const int flags : {O_WRONLY | O_CREAT, O_RDWR, O_RDONLY | O_TRUNC, O_WRONLY | O_TMPFILE}) {
        // O_TMPFILE consists of several bits, one of them O_DIRECTORY, so the whole mask is
        // compared. It takes a folder, O_CREAT takes a name not yet there, and the two remaining
        // cases open the existing input.
        const fs::path path = (flags & O_TMPFILE) == O_TMPFILE ? output() : (flags & O_CREAT) ? beside : input();
        const int status = Attempt([&] { return ::open(path.c_str(), flags, 0600); });
        EXPECT_EQ(ExitCode(status), EPERM) << "flags " << flags;
    }
    EXPECT_FALSE(fs::exists(beside));
    // Still the four bytes of "icon", so the O_TRUNC attempt did not empty it.
    EXPECT_EQ(fs::file_size(input()), 4U);
    EXPECT_EQ(ExitCode(Attempt([&] { return ::mkdir(beside.c_str(), 0700); })), EPERM);
    EXPECT_EQ(ExitCode(Attempt([&] { return ::chmod(input().c_str(), 0777); })), EPERM);
}

TEST_F(ConfinementTest, NoSocketCanBeMade)
{
    // A netlink socket of type SOCK_STREAM would fail unconfined too, but with another errno;
    // EPERM shows that the confinement answered.
    for (const int domain : {AF_UNIX, AF_INET, AF_INET6, AF_NETLINK}) {
        const int status = Attempt([&] { return ::socket(domain, SOCK_STREAM, 0); });
        EXPECT_EQ(ExitCode(status), EPERM) << "domain " << domain;
    }
}

TEST_F(ConfinementTest, NoProgramCanBeRun)
{
    const int status = Confined([](const confine::Confinement&) {
        char* const arguments[] = {const_cast<char*>("true"), nullptr};
        // execve returns only when it fails. Had the program run, its own exit status 0 would
        // reach the parent and fail the test.
        return ErrorOf(::execve("/bin/true", arguments, environ));
    });
    EXPECT_EQ(ExitCode(status), EPERM);
}

TEST_F(ConfinementTest, NoThreadOrChildUnlessChildrenAreAllowed)
{
    const int thread = Confined([](const confine::Confinement&) {
        pthread_t made{};
        // pthread_create returns its error number and does not set errno, so the result is passed
        // on without ErrorOf.
        const int error = ::pthread_create(&made, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        if (error == 0)
            ::pthread_join(made, nullptr);
        return error;
    });
    EXPECT_NE(ExitCode(thread), 0); // EAGAIN or EPERM, as the C library has it
    // Were the fork to work, child and grandchild would both exit with 0 and the comparison would
    // fail.
    EXPECT_EQ(ExitCode(Attempt([] { return ::fork(); })), EPERM);
    // With children allowed: a fork, which is itself confined, and still no thread.
    const int forked = Confined(
        [&](const confine::Confinement&) {
            // The grandchild does not confine itself again; what holds it is inherited through
            // fork.
            const pid_t grandchild = ::fork();
            if (grandchild == 0)
                ::_exit(ErrorOf(::socket(AF_UNIX, SOCK_STREAM, 0)));
            int status = 0;
            if (grandchild < 0 || ::waitpid(grandchild, &status, 0) != grandchild)
                return 1;
            return ExitCode(status);
        },
        true);
    EXPECT_EQ(ExitCode(forked), EPERM);
}

// The second thread blocks on a pipe, so it is certain to be alive when the confinement is asked
// for. The child exits with 1 if the setup failed, 0 if it was confined after all and 3 if that
// was refused.
TEST_F(ConfinementTest, AnotherThreadRunningIsRefused)
{
    const pid_t child = ::fork();
    if (child == 0) {
        pthread_t waiting{};
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0 ||
            ::pthread_create(
                &waiting, nullptr,
                [](void* end) -> void* {
                    char byte = 0;
                    // Nothing is ever written to the pipe: the read returns once the write end is
                    // closed, after the outcome is known.
                    [[maybe_unused]] const ssize_t got = ::read(*static_cast<int*>(end), &byte, 1);
                    return nullptr;
                },
                &pipeEnds[0]) != 0)
            ::_exit(1);
        int outcome = 0;
        try {
            confine::ConfineThisProcess({{m_root / "input"}, {output()}, false, false});
        } catch (const confine::ConfineError&) {
            outcome = 3;
        }
        ::close(pipeEnds[1]); // the thread's read ends
        ::pthread_join(waiting, nullptr);
        ::_exit(outcome);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(ExitCode(status), 3);
}

TEST_F(ConfinementTest, TracingEndsTheProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build lets its leak check trace the process's own threads";
#endif
    // Unconfined, this call succeeds and the child exits with 0. Here the signal ends the child
    // inside the call, so there is no errno to hand back and ExitCode gives the negated signal.
    const int status = Attempt([] { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); });
    EXPECT_EQ(ExitCode(status), -SIGSYS);
}

} // namespace
