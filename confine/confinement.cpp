#include "confine/confinement.h"

#include "confine/refused_read.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <iterator>
#include <memory>
#include <sched.h>
#include <seccomp.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace confine {
namespace {

// The sanitizers' leak check stops the process at its exit as a debugger would: a helper task (a clone sharing the
// memory, not a thread) traces each thread and reads /proc/PID/task and maps. A sanitizer build allows exactly that
// (sanitizer builds are the tests', never a user's); everything else is confined as in the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The leak check reads its suppressions file when it first checks: a check now reads it while it still can.
void PrepareLeakCheck()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_recoverable_leak_check();
#endif
}

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw ConfineError(what + ": " + std::strerror(error));
}

// --- Landlock, by its three system calls (the kernel's uapi header of Debian 12 knows ABI 2 at most) -------------

struct RulesetAttributes
{
    std::uint64_t HandledFileSystem = 0;
    std::uint64_t HandledNetwork = 0; // ABI 4
    std::uint64_t Scoped = 0;         // ABI 6
};

struct __attribute__((packed)) PathBeneath
{
    std::uint64_t Allowed = 0;
    std::int32_t Folder = -1;
};

constexpr unsigned CreateRulesetVersion = 1U << 0;
constexpr int RulePathBeneath = 1;

// File system rights, with the ABI that brought each.
constexpr std::uint64_t Execute = 1ULL << 0, WriteFile = 1ULL << 1, ReadFile = 1ULL << 2, ReadDir = 1ULL << 3,
                        RemoveFile = 1ULL << 5, MakeReg = 1ULL << 8;
constexpr std::uint64_t AbiOneRights = (1ULL << 13) - 1; // execute ... make symbolic link
constexpr std::uint64_t Refer = 1ULL << 13;              // ABI 2
constexpr std::uint64_t Truncate = 1ULL << 14;           // ABI 3
constexpr std::uint64_t IoctlDevice = 1ULL << 15;        // ABI 5
constexpr std::uint64_t FileOnlyRights = Execute | WriteFile | ReadFile | Truncate | IoctlDevice;
constexpr std::uint64_t BindTcp = 1ULL << 0, ConnectTcp = 1ULL << 1; // ABI 4
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ULL << 0, ScopeSignal = 1ULL << 1; // ABI 6

int LandlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, CreateRulesetVersion);
    return abi < 0 ? 0 : static_cast<int>(abi); // ENOSYS: not built in; EOPNOTSUPP: switched off at boot
}

// Every right the kernel knows is handled, so that each one not granted below is denied.
RulesetAttributes HandledBy(int abi)
{
    RulesetAttributes handled;
    handled.HandledFileSystem = AbiOneRights | (abi >= 2 ? Refer : 0) | (abi >= 3 ? Truncate : 0) |
                                (abi >= 5 ? IoctlDevice : 0);
    // No TCP at all (the seccomp filter refuses sockets already; this holds should a socket ever be inherited).
    handled.HandledNetwork = abi >= 4 ? BindTcp | ConnectTcp : 0;
    // No abstract Unix socket outside this process and its children (a session bus, an X server), and no signal
    // to a process outside them.
    handled.Scoped = abi >= 6 ? ScopeAbstractUnixSocket | ScopeSignal : 0;
    return handled;
}

// The rights on what `beneath` has open, a folder or a file; `name` says what it is in a failure.
void AllowOpen(int ruleset, int beneath, const std::string& name, std::uint64_t rights, std::uint64_t handled)
{
    struct stat status{};
    if (::fstat(beneath, &status) == 0 && !S_ISDIR(status.st_mode))
        rights &= FileOnlyRights; // a file's rule may only name rights on files
    const PathBeneath rule{rights & handled, beneath};
    if (::syscall(SYS_landlock_add_rule, ruleset, RulePathBeneath, &rule, 0) != 0)
        Fail("Landlock refused the rule for " + name, errno);
}

void Allow(int ruleset, const std::filesystem::path& path, std::uint64_t rights, std::uint64_t handled)
{
    const int beneath = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (beneath < 0)
        return; // nothing there to read or write
    try {
        AllowOpen(ruleset, beneath, path.string(), rights, handled);
    } catch (...) {
        ::close(beneath);
        throw;
    }
    ::close(beneath);
}

// Reading beneath Readable, making and removing files in Writable; nothing else on the file system.
int RestrictFileSystem(const Rules& rules)
{
    const int abi = LandlockAbi();
    if (abi < 1)
        return 0;
    const RulesetAttributes handled = HandledBy(abi);
    const int ruleset = static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &handled, sizeof handled, 0));
    if (ruleset < 0)
        Fail("Landlock made no ruleset", errno);
    try {
        for (const std::filesystem::path& path : rules.Readable)
            Allow(ruleset, path, ReadFile | ReadDir, handled.HandledFileSystem);
        // Listing (stale temporary files, the flush of the folder), naming the unnamed temporary file, renaming it
        // over the target and removing a temporary file: no file there is read or opened for writing.
        for (const std::filesystem::path& folder : rules.Writable)
            Allow(ruleset, folder, ReadDir | MakeReg | RemoveFile, handled.HandledFileSystem);
        for (const int folder : rules.WritableFolders)
            AllowOpen(ruleset, folder, "descriptor " + std::to_string(folder), ReadDir | MakeReg | RemoveFile,
                      handled.HandledFileSystem);
        if (Sanitized)
            Allow(ruleset, "/proc/" + std::to_string(::getpid()), ReadFile | ReadDir, handled.HandledFileSystem);
        if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
            Fail("Landlock did not confine the process", errno);
    } catch (...) {
        ::close(ruleset);
        throw;
    }
    ::close(ruleset);
    return abi;
}

// --- The seccomp filter -----------------------------------------------------------------------------------------

using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;

// A condition on the call's argument `index` (libseccomp's SCMP_A0 ... macros, which are C compound literals).
scmp_arg_cmp Argument(unsigned index, scmp_compare compare, scmp_datum_t datum, scmp_datum_t masked = 0)
{
    return scmp_arg_cmp{index, compare, datum, masked};
}

// The argument is the descriptor `folder`: only its low 32 bits, which are all the kernel reads of an int.
scmp_arg_cmp IsDescriptor(unsigned index, int folder)
{
    return Argument(index, SCMP_CMP_MASKED_EQ, 0xffffffffU, static_cast<scmp_datum_t>(folder));
}

void Add(const Filter& filter, std::uint32_t action, const char* name, const std::vector<scmp_arg_cmp>& arguments = {})
{
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR)
        return; // not a call of this architecture (the 32-bit-only ones)
    const int added = seccomp_rule_add_array(filter.get(), action, call, static_cast<unsigned>(arguments.size()),
                                             arguments.empty() ? nullptr : arguments.data());
    if (added != 0)
        Fail(std::string("the seccomp rule for ") + name + " was refused", -added);
}

void AllowEach(const Filter& filter, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        Add(filter, SCMP_ACT_ALLOW, name);
}

// Naming, renaming and removing files. Relative to the writable folders' descriptors only, where the caller gives
// them: renameat within one of them, linkat into one, unlinkat of a file in one; the forms by path alone (rename,
// link, unlink, AT_FDCWD) fail, so that also without Landlock no other file can be moved, linked or removed. With
// writable folders only by path, the calls are left to Landlock; with no writable folder, they all fail.
void AllowPuttingInPlace(const Filter& filter, const Rules& rules)
{
    for (const int folder : rules.WritableFolders) {
        for (const char* name : {"renameat", "renameat2"})
            Add(filter, SCMP_ACT_ALLOW, name, {IsDescriptor(0, folder), IsDescriptor(2, folder)});
        Add(filter, SCMP_ACT_ALLOW, "linkat", {IsDescriptor(2, folder)});
        Add(filter, SCMP_ACT_ALLOW, "unlinkat", {IsDescriptor(0, folder), Argument(2, SCMP_CMP_EQ, 0)});
    }
    if (rules.WritableFolders.empty() && !rules.Writable.empty())
        AllowEach(filter, {"linkat", "rename", "renameat", "renameat2", "unlink", "unlinkat"});
}

void FilterSystemCalls(const Rules& rules)
{
    // Anything not named below fails with EPERM: a reader or library that tries it gets an error it handles, as
    // on a system that forbids it.
    const Filter filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)), &seccomp_release);
    if (!filter)
        throw ConfineError("libseccomp made no filter");

    // Reading what is open, writing to what is open (standard error, the output's temporary file, a pipe to the
    // parent), moving in it, closing it, looking at it and at names (stat, links, access); listing a folder (the old
    // getdents is the sanitizers'); fontconfig's look at a font's file system and its read-ahead advice.
    AllowEach(filter, {"read", "pread64", "readv", "preadv", "write", "pwrite64", "writev", "lseek", "close",
                       "fstat", "newfstatat", "stat", "lstat", "statx", "fstatfs", "fadvise64", "fcntl", "flock",
                       "getdents64", "getdents", "readlink", "readlinkat", "getcwd", "access", "faccessat",
                       "faccessat2"});
    // Opening for reading only: no write access, no creation, no truncation (which O_RDONLY would still do).
    // Where Landlock is there it decides what may be read; here nothing can be made or changed.
    constexpr scmp_datum_t OpenMode = O_ACCMODE | O_CREAT | O_TRUNC;
    Add(filter, SCMP_ACT_ALLOW, "openat", {Argument(2, SCMP_CMP_MASKED_EQ, OpenMode, O_RDONLY)});
    Add(filter, SCMP_ACT_ALLOW, "open", {Argument(1, SCMP_CMP_MASKED_EQ, OpenMode, O_RDONLY)});
    // openat2 hides its flags behind a pointer: the C library falls back to openat when it is missing.
    Add(filter, SCMP_ACT_ERRNO(ENOSYS), "openat2");
    // Putting the output in place: flushing it and its folder, cutting a file written in place to its length;
    // naming the unnamed temporary file, renaming it over the target, removing it on failure (AllowPuttingInPlace).
    AllowEach(filter, {"fsync", "fdatasync", "syncfs", "ftruncate"});
    AllowPuttingInPlace(filter, rules);
    // Memory: the allocator, the C++ runtime, libraries mapping what they read; the sanitizers' shadow memory.
    AllowEach(filter, {"brk", "mmap", "munmap", "mremap", "mprotect", "madvise"});
    // Threads that exist already waiting on each other; time; the caps' own signals and an abort's.
    AllowEach(filter, {"futex", "sched_yield", "sched_getaffinity", "clock_gettime", "clock_getres", "gettimeofday",
                       "clock_nanosleep", "nanosleep", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn",
                       "sigaltstack", "getpid", "gettid", "tgkill", "getrandom", "getuid", "geteuid", "getgid",
                       "getegid", "uname", "getrlimit", "prlimit64", "setrlimit", "alarm", "exit", "exit_group"});
    // A pipe connects nothing outside this process: the isolated library call hands its bytes back through one, and
    // the sanitizers (UBSan's type check) learn whether memory is readable by writing it into one.
    AllowEach(filter, {"pipe2", "pipe"});
    // The terminal question the C library asks of standard output and error (isatty), nothing else of ioctl.
    Add(filter, SCMP_ACT_ALLOW, "ioctl", {Argument(1, SCMP_CMP_EQ, TCGETS)});
    // Namespaces are a way out of every other rule: never, also not by a child.
    constexpr scmp_datum_t Namespaces = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC |
                                        CLONE_NEWUTS | CLONE_NEWCGROUP;
    if (rules.ChildProcesses) {
        // fork() of the isolated library call: a copy of this process (no shared memory, not a thread) that
        // inherits all of this confinement, is waited for, bounded by a pipe and killed when it overruns.
        Add(filter, SCMP_ACT_ALLOW, "clone", {Argument(0, SCMP_CMP_MASKED_EQ, Namespaces | CLONE_VM | CLONE_THREAD, 0)});
        AllowEach(filter, {"poll", "ppoll", "wait4", "kill", "set_robust_list", "rseq"});
    }
    // clone3 hides its flags behind a pointer: the C library falls back to clone, whose flags are checked above.
    // Without a rule for clone no thread or process can be made at all.
    Add(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3");
    // Confining further: a child (the isolated library call) adds its own, narrower confinement. Each of these can
    // only take rights away.
    Add(filter, SCMP_ACT_ALLOW, "prctl", {Argument(0, SCMP_CMP_EQ, PR_SET_NO_NEW_PRIVS)});
    AllowEach(filter, {"seccomp", "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self"});
    if (Sanitized) {
        // The leak check's helper task and its tracing of this process's own threads.
        constexpr scmp_datum_t Tracer = CLONE_VM | CLONE_UNTRACED;
        Add(filter, SCMP_ACT_ALLOW, "clone", {Argument(0, SCMP_CMP_MASKED_EQ, Namespaces | CLONE_THREAD | Tracer, Tracer)});
        AllowEach(filter, {"ptrace", "prctl", "getppid"});
        if (!rules.ChildProcesses)
            Add(filter, SCMP_ACT_ALLOW, "wait4");
    }
    // Tracing or writing into another process: only a reader that has been taken over would try. Failing would
    // let it try something else; the process ends at once (SIGSYS) instead.
    if (!Sanitized)
        Add(filter, SCMP_ACT_KILL_PROCESS, "ptrace");
    for (const char* name : {"process_vm_writev", "process_vm_readv"})
        Add(filter, SCMP_ACT_KILL_PROCESS, name);
    // execve fails softly (EPERM): the sanitizers start their symbolizer with it while reporting a fault, and then
    // report without names.
    // Not named, so EPERM: socket, connect, bind and every network call; mount, chmod, chown, setuid and the
    // other identity calls, unshare, setns, bpf, perf_event_open, keyctl, personality, execve, execveat, memfd_create.

    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 1) != 0 ||
        seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        throw ConfineError("libseccomp cannot set the filter's attributes");
    if (const int loaded = seccomp_load(filter.get()); loaded != 0)
        Fail("the seccomp filter was not loaded", -loaded);
}

// Landlock confines the calling thread only (and what it starts later): another thread running now would keep
// every right on the file system. Where /proc is not mounted (a sandbox without it) the threads cannot be counted
// and the caller's word is taken.
bool AnotherThreadRuns()
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    return !error && std::distance(tasks, std::filesystem::directory_iterator()) > 1;
}

} // namespace

std::filesystem::path CharacterSetConverters()
{
    Dl_info library{};
    if (::dladdr(reinterpret_cast<void*>(&::iconv_open), &library) == 0 || library.dli_fname == nullptr)
        return {};
    return std::filesystem::path(library.dli_fname).parent_path() / "gconv";
}

Confinement ConfineThisProcess(const Rules& rules)
{
    // Whatever runs from here on can never gain rights (set-user-ID programs, file capabilities); seccomp and
    // Landlock need it of a process without privileges.
    if (AnotherThreadRuns())
        throw ConfineError("another thread is running");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail("no_new_privs was refused", errno);
    if (rules.EndsWithExit)
        PrepareLeakCheck();
    // Landlock first: the filter below no longer lets its calls through.
    Confinement confinement;
    confinement.LandlockAbi = RestrictFileSystem(rules);
    FilterSystemCalls(rules);
    NoteConfined();
    return confinement;
}

} // namespace confine
