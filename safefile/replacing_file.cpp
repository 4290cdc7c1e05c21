// Descriptors, fsync, links and rename are what make the replacement whole.
#include "safefile/replacing_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefile {
namespace {

// Keeps the temporary name within the usual 255-byte limit even for a long target name, so that only the
// target's own name can be too long.
constexpr std::size_t KeptNameLength = 200;
// The temporary names of one target: few and fixed, so that the next save finds stale ones without listing the
// folder (a folder of 10 000 files takes milliseconds to list). A ninth save of the same target at the same moment
// fails rather than wait.
constexpr int TemporaryNames = 8;
constexpr std::string_view TemporaryInfix = ".icon-extractor-";
constexpr std::string_view TemporarySuffix = ".tmp";
// Links followed one after the other at most, as the kernel allows (MAXSYMLINKS).
constexpr int MaxLinksFollowed = 40;

// --- The real calls ---

int SystemOpen(const char* Path, int Flags, unsigned Mode)
{
    return ::open(Path, Flags, static_cast<mode_t>(Mode));
}

long SystemWrite(int Descriptor, const void* Bytes, std::size_t Count)
{
    return ::write(Descriptor, Bytes, Count);
}

int SystemTruncate(int Descriptor, long Length)
{
    return ::ftruncate(Descriptor, static_cast<off_t>(Length));
}

// Through /proc the unnamed file can be linked by any user; AT_EMPTY_PATH needs a capability on older kernels, so
// it is only the way without /proc.
int SystemLink(int Descriptor, const char* NewPath)
{
    const std::string Self = "/proc/self/fd/" + std::to_string(Descriptor);
    if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, NewPath, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(Descriptor, "", AT_FDCWD, NewPath, AT_EMPTY_PATH);
}

// An open file description lock: held by this descriptor alone (not by the process, as a POSIX record lock would be,
// which any close of the file in the process drops), so two writers in one process take turns as well.
int SystemLock(int Descriptor)
{
    struct flock WholeFile{};
    WholeFile.l_type = F_WRLCK;
    WholeFile.l_whence = SEEK_SET; // from 0 to the end, however far it grows (l_start and l_len 0)
    return ::fcntl(Descriptor, F_OFD_SETLKW, &WholeFile);
}

constexpr FileSystemCalls RealCalls{
    &SystemOpen, &SystemWrite, &::fsync,     &::syncfs, &SystemTruncate,
    &::close,    &SystemLink,  &::rename,    &::unlink, &SystemLock,
};

// Orders the temporary files of all replacements by when they were opened (see ReplacementGroup).
std::atomic<std::uint64_t> g_openCount{0};

const FileSystemCalls* g_calls = &RealCalls;

const FileSystemCalls& Calls() { return *g_calls; }

// --- Helpers ---

std::filesystem::path FolderOf(const std::filesystem::path& File)
{
    const std::filesystem::path Folder = File.parent_path();
    return Folder.empty() ? std::filesystem::path(".") : Folder;
}

// The temporary names of one file: ".<name>.icon-extractor-<n>.tmp" beside it, n from 0 to TemporaryNames - 1.
// Plain strings, made once a file: they are only ever handed to the system.
class TemporaryNamesOf
{
public:
    explicit TemporaryNamesOf(const std::filesystem::path& Destination)
        : m_prefix((FolderOf(Destination) / ("." + Destination.filename().string().substr(0, KeptNameLength)))
                       .string() +
                   std::string(TemporaryInfix))
    {
    }

    std::string operator[](int Number) const
    {
        return m_prefix + std::to_string(Number) + std::string(TemporarySuffix);
    }

private:
    std::string m_prefix;
};

// Whether `Name` is one that TemporaryNamesOf gives: ".<1 to KeptNameLength bytes>.icon-extractor-<0 to 7>.tmp".
bool IsTemporaryName(std::string_view Name)
{
    constexpr std::size_t NumberAndSuffix = 1 + TemporarySuffix.size();
    if (!Name.starts_with('.') || !Name.ends_with(TemporarySuffix) ||
        Name.size() < 1 + 1 + TemporaryInfix.size() + NumberAndSuffix)
        return false;
    const char Number = Name[Name.size() - NumberAndSuffix];
    const std::string_view Kept = Name.substr(1, Name.size() - 1 - TemporaryInfix.size() - NumberAndSuffix);
    return Number >= '0' && Number < '0' + TemporaryNames && Kept.size() <= KeptNameLength &&
           Name.substr(1 + Kept.size(), TemporaryInfix.size()) == TemporaryInfix;
}

// Where the kernel would not follow a link (fs.protected_symlinks): in a sticky folder that every user may write to,
// a link whose owner is neither the folder's owner nor this user.
bool IsPlantedInASharedFolder(const struct stat& Link, const struct stat& Folder)
{
    constexpr mode_t Shared = S_ISVTX | S_IWOTH;
    return (Folder.st_mode & Shared) == Shared && Link.st_uid != Folder.st_uid && Link.st_uid != ::geteuid();
}

[[noreturn]] void Refuse(const std::filesystem::path& Target, int Code, const std::string& Detail = {})
{
    throw ReplaceError(Target, std::error_code(Code, std::system_category()), Detail);
}

// A link is followed, so that the file it points to is replaced and the link stays a link; but a link that the
// kernel would not follow is refused. The links are read here one by one, each checked in its own folder; the
// folders on the way are left to the kernel, which applies its own rules as it walks them. A dangling link (or a
// chain too long) is replaced itself, where that is allowed.
std::filesystem::path FileToReplace(const std::filesystem::path& Target)
{
    std::filesystem::path Current = Target;
    for (int Followed = 0; Followed < MaxLinksFollowed; ++Followed) {
        struct stat Link{};
        if (::lstat(Current.c_str(), &Link) != 0)
            return Target;
        if (!S_ISLNK(Link.st_mode)) {
            if (Followed == 0)
                return Target;
            std::error_code Unresolved;
            const std::filesystem::path Resolved = std::filesystem::canonical(Current, Unresolved);
            return Unresolved ? Current : Resolved;
        }
        struct stat Folder{};
        if (::stat(FolderOf(Current).c_str(), &Folder) != 0)
            Refuse(Target, errno);
        if (IsPlantedInASharedFolder(Link, Folder))
            Refuse(Target, EACCES, "the name is a link that another user planted in a shared folder");
        std::error_code Unreadable;
        const std::filesystem::path Contents = std::filesystem::read_symlink(Current, Unreadable);
        if (Unreadable)
            Refuse(Target, Unreadable.value());
        Current = Contents.is_absolute() ? Contents : FolderOf(Current) / Contents;
    }
    return Target;
}

bool IsReadOnly(const std::filesystem::path& File, const struct stat& Status)
{
    constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (Status.st_mode & AnyWriteBit) == 0 || ::access(File.c_str(), W_OK) != 0;
}

// Repeats a call that a signal interrupted before it did anything; gives the call's result (-1 and errno on failure).
template <typename Call>
auto Retrying(Call&& TheCall)
{
    auto Result = TheCall();
    while (Result == -1 && errno == EINTR)
        Result = TheCall();
    return Result;
}

int OpenRetrying(const char* Path, int Flags, unsigned Mode)
{
    return Retrying([&] { return Calls().Open(Path, Flags, Mode); });
}

int CloseDescriptor(int& Descriptor)
{
    // On Linux the descriptor is gone after close() even when it reports EINTR, so it is never retried.
    const int Result = Calls().Close(Descriptor);
    Descriptor = -1;
    return Result;
}

int SyncDescriptor(int Descriptor)
{
    return Retrying([&] { return Calls().Sync(Descriptor); });
}

int SyncFileSystemOf(int Descriptor)
{
    return Retrying([&] { return Calls().SyncFileSystem(Descriptor); });
}

// The errors with which a filesystem or kernel without unnamed temporary files refuses O_TMPFILE.
bool LacksUnnamedFiles(int Error)
{
    return Error == EOPNOTSUPP || Error == EISDIR || Error == EINVAL;
}

// The errors with which a folder refuses a new name, or the sticky bit a rename over someone else's file.
bool IsRefusedByTheFolder(int Error)
{
    return Error == EACCES || Error == EPERM;
}

// The new name is durable only once the folder is on disk as well. The file is already in place, so a folder that
// cannot be opened (no read permission) or synced (some filesystems refuse) does not make the save fail.
void FlushFolderOf(const std::filesystem::path& Folder) noexcept
{
    int Descriptor = OpenRetrying(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Descriptor < 0)
        return;
    SyncDescriptor(Descriptor);
    CloseDescriptor(Descriptor);
}

// Removes `Name` in `Folder` (a descriptor, or AT_FDCWD for a path) if a killed save left it behind: a regular
// file of this user that no running save holds locked. Best effort: whatever cannot be looked at is left alone.
void RemoveIfStale(int Folder, const char* Name) noexcept
{
    // Non-blocking and without following a link: a FIFO or a link placed under that name is never waited on.
    const int Stale = ::openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (Stale < 0)
        return;
    struct stat Held{};
    struct stat Named{};
    if (::fstat(Stale, &Held) == 0 && S_ISREG(Held.st_mode) && Held.st_uid == ::geteuid() &&
        ::flock(Stale, LOCK_EX | LOCK_NB) == 0 && ::fstatat(Folder, Name, &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
        Named.st_dev == Held.st_dev && Named.st_ino == Held.st_ino)
        ::unlinkat(Folder, Name, 0);
    ::close(Stale);
}

// The target's own temporary names, looked up directly: found even in a folder too large to be listed whole.
void RemoveStaleTemporaries(const TemporaryNamesOf& Names) noexcept
{
    for (int Number = 0; Number < TemporaryNames; ++Number)
        RemoveIfStale(AT_FDCWD, Names[Number].c_str());
}

// Every stale temporary file of the folder, among its first MaxSweptEntries entries.
void RemoveStaleTemporariesOfFolder(int Folder) noexcept
{
    const int Listed = ::dup(Folder); // closedir closes the descriptor it lists
    DIR* const Listing = Listed < 0 ? nullptr : ::fdopendir(Listed);
    if (Listing == nullptr) {
        if (Listed >= 0)
            ::close(Listed);
        return;
    }
    std::size_t Seen = 0;
    for (const dirent* Entry = ::readdir(Listing); Entry != nullptr && Seen < MaxSweptEntries;
         Entry = ::readdir(Listing), ++Seen) {
        const bool MayBeFile = Entry->d_type == DT_REG || Entry->d_type == DT_UNKNOWN;
        if (MayBeFile && IsTemporaryName(Entry->d_name))
            RemoveIfStale(Folder, Entry->d_name);
    }
    ::closedir(Listing);
}

} // namespace

void FolderSweep::SweepFolderOf(const std::filesystem::path& File) noexcept
{
    const int Folder = ::open(FolderOf(File).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Folder < 0)
        return;
    struct stat Status{};
    bool First = false;
    if (::fstat(Folder, &Status) == 0) {
        const std::lock_guard Lock(m_mutex);
        First = m_swept.emplace(Status.st_dev, Status.st_ino).second;
    }
    if (First)
        RemoveStaleTemporariesOfFolder(Folder);
    ::close(Folder);
}

ReplaceError::ReplaceError(std::filesystem::path Path, std::error_code Code, std::string Detail)
    : std::system_error(Code, "cannot replace \"" + Path.string() + "\"" + (Detail.empty() ? "" : ": " + Detail)),
      m_path(std::move(Path)), m_detail(std::move(Detail))
{
}

const FileSystemCalls& SystemFileCalls() { return RealCalls; }

ScopedFileSystemCalls::ScopedFileSystemCalls(const FileSystemCalls& Replacement) : m_previous(g_calls)
{
    g_calls = &Replacement;
}

ScopedFileSystemCalls::~ScopedFileSystemCalls() { g_calls = m_previous; }

ReplacingFile::ReplacingFile(std::filesystem::path Target, FolderSweep* Sweep)
    : m_target(std::move(Target)), m_destination(m_target)
{
    if (m_target.empty())
        Fail(ENOENT);
    m_destination = FileToReplace(m_target);
    struct stat Existing{};
    m_exists = ::stat(m_destination.c_str(), &Existing) == 0;
    if (!m_exists && errno != ENOENT)
        Fail(errno);
    if (m_exists && S_ISDIR(Existing.st_mode))
        Fail(EISDIR);
    if (m_exists && !S_ISREG(Existing.st_mode))
        Fail(EINVAL, "not a regular file");
    if (m_exists && IsReadOnly(m_destination, Existing))
        Fail(EACCES, "the file is read-only");
    m_mode = m_exists ? static_cast<unsigned>(Existing.st_mode & 07777) : 0;

    if (Sweep != nullptr) {
        Sweep->SweepFolderOf(m_destination);
    } else {
        FolderSweep ThisSave;
        ThisSave.SweepFolderOf(m_destination);
    }
    RemoveStaleTemporaries(TemporaryNamesOf(m_destination));
    // Several names share this file: each of them must show the new picture.
    if (m_exists && Existing.st_nlink > 1) {
        if (!OpenInPlace())
            Fail(errno);
        return;
    }
    if (CreateTemporary())
        return;
    const int Error = errno;
    if (m_exists && IsRefusedByTheFolder(Error) && OpenInPlace())
        return;
    Fail(Error);
}

ReplacingFile::~ReplacingFile() { Discard(); }

// Made with the target's permission bits, and locked so that a later save never takes it for a stale one.
bool ReplacingFile::CreateTemporary()
{
    m_descriptor = OpenRetrying(FolderOf(m_destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_descriptor >= 0)
        ::flock(m_descriptor, LOCK_EX); // nobody else can reach a file without a name: granted at once
    else if (!LacksUnnamedFiles(errno) || !CreateNamedTemporary())
        return false;
    m_openOrder = g_openCount.fetch_add(1); // after the open: see ReplacementGroup::FlushFileSystems
    if (m_exists && ::fchmod(m_descriptor, m_mode) != 0) {
        const int Error = errno;
        Discard();
        Fail(Error); // no destructor runs for a constructor that throws
    }
    return true;
}

// A name that a removal of stale files holds or has just removed is given up for another one. Where the filesystem
// cannot lock, the file is used unlocked: such a filesystem never lets a stale file be removed either.
bool ReplacingFile::CreateNamedTemporary()
{
    int Error = EEXIST; // when every name was taken
    const TemporaryNamesOf Names(m_destination);
    for (int Number = 0; Number < TemporaryNames; ++Number) {
        m_temporary = Names[Number];
        m_descriptor =
            OpenRetrying(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_descriptor < 0 && errno == EEXIST)
            continue;
        if (m_descriptor < 0) {
            Error = errno;
            break;
        }
        struct stat Created{};
        const bool Taken = (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
                           (::fstat(m_descriptor, &Created) == 0 && Created.st_nlink == 0);
        if (!Taken)
            return true;
        CloseDescriptor(m_descriptor);
    }
    m_temporary.clear();
    errno = Error;
    return false;
}

// Non-blocking, so that a FIFO put there since the check is never waited on; it is refused as not regular.
bool ReplacingFile::OpenInPlace()
{
    m_descriptor = OpenRetrying(m_destination.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (m_descriptor < 0)
        return false;
    struct stat Opened{};
    const int Error = ::fstat(m_descriptor, &Opened) != 0 ? errno : S_ISREG(Opened.st_mode) ? 0 : EINVAL;
    if (Error != 0) {
        CloseDescriptor(m_descriptor);
        errno = Error;
        return false;
    }
    m_step = Step::CollectingInPlace;
    return true;
}

void ReplacingFile::Discard() noexcept
{
    // Clean-up after a failure that is already on its way to the caller; nothing else can be reported from here.
    if (m_step != Step::Done && !m_temporary.empty())
        Calls().Unlink(m_temporary.c_str());
    m_temporary.clear();
    if (m_descriptor >= 0)
        CloseDescriptor(m_descriptor);
}

void ReplacingFile::Write(std::span<const std::uint8_t> Bytes)
{
    if (m_descriptor < 0 || !Collecting())
        throw std::logic_error("ReplacingFile: write after the bytes were written out");
    m_bytes.insert(m_bytes.end(), Bytes.begin(), Bytes.end());
}

void ReplacingFile::Finish()
{
    WriteOut();
    if (m_step == Step::Done)
        return; // written in place
    if (SyncDescriptor(m_descriptor) != 0)
        Fail(errno);
    if (PutInPlace())
        FlushFolder();
}

void ReplacingFile::WriteOut()
{
    if (m_descriptor < 0 || !Collecting())
        throw std::logic_error("ReplacingFile: finished twice");
    if (m_step == Step::CollectingInPlace) {
        WriteInPlace();
        return;
    }
    WriteAll();
    m_step = Step::WrittenOut;
}

void ReplacingFile::WriteAll()
{
    std::span<const std::uint8_t> Left(m_bytes);
    while (!Left.empty()) {
        const long Written = Retrying([&] { return Calls().Write(m_descriptor, Left.data(), Left.size()); });
        if (Written < 0)
            Fail(errno);
        if (Written == 0)
            Fail(EIO, "nothing could be written");
        Left = Left.subspan(static_cast<std::size_t>(Written));
    }
}

// Once every byte is on disk: the temporary file is named and renamed over the target. True when renamed (the
// folder then holds a new name to flush); false when the folder refused and the bytes went over the file in place.
bool ReplacingFile::PutInPlace()
{
    if (m_temporary.empty())
        NameTemporary();
    if (Calls().Rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
        const int Error = errno;
        // The sticky bit keeps another user's file from being replaced, but it may still be written.
        if (!m_exists || !IsRefusedByTheFolder(Error))
            Fail(Error);
        Discard();
        if (!OpenInPlace())
            Fail(Error);
        WriteInPlace();
        return false;
    }
    m_step = Step::Done;
    m_temporary.clear();
    // The data was flushed before the rename: nothing can be lost by the close any more.
    CloseDescriptor(m_descriptor);
    return true;
}

// The name comes only now that every byte is on disk; a name taken meanwhile by another file is not touched.
void ReplacingFile::NameTemporary()
{
    const TemporaryNamesOf Names(m_destination);
    for (int Number = 0; Number < TemporaryNames; ++Number) {
        std::string Name = Names[Number];
        if (Calls().Link(m_descriptor, Name.c_str()) == 0) {
            m_temporary = std::move(Name);
            return;
        }
        if (errno != EEXIST)
            Fail(errno);
    }
    Fail(EEXIST, "no free temporary name");
}

// The old content stays until the new bytes are written over it: no truncation before, only to their length after.
void ReplacingFile::WriteInPlace()
{
    LockForWritingInPlace();
    WriteAll();
    if (Retrying([&] { return Calls().Truncate(m_descriptor, static_cast<long>(m_bytes.size())); }) != 0)
        Fail(errno);
    if (SyncDescriptor(m_descriptor) != 0)
        Fail(errno);
    m_step = Step::Done;
    CloseDescriptor(m_descriptor); // after a successful flush, nothing can be lost by the close
}

// Held until the descriptor is closed, after the flush (or on a failure, by Discard()).
void ReplacingFile::LockForWritingInPlace()
{
    if (Retrying([&] { return Calls().Lock(m_descriptor); }) == 0)
        return;
    const int Error = errno;
    const bool CannotLock = Error == ENOLCK || Error == EOPNOTSUPP || Error == EINVAL;
    if (!CannotLock)
        Fail(Error);
}

void ReplacingFile::FlushFolder() noexcept { FlushFolderOf(FolderOf(m_destination)); }

ReplaceError ReplacingFile::Error(int Code, const std::string& Detail) const
{
    return ReplaceError(m_target, std::error_code(Code, std::system_category()), Detail);
}

void ReplacingFile::Fail(int Code, const std::string& Detail) const { throw Error(Code, Detail); }

// --- ReplacementGroup ---

void ReplacementGroup::Add(std::unique_ptr<ReplacingFile> File)
{
    if (File->Collecting())
        File->WriteOut();
    m_files.push_back(std::move(File));
}

std::vector<std::optional<ReplaceError>> ReplacementGroup::Commit()
{
    std::vector<std::optional<ReplaceError>> Outcomes(m_files.size());
    FlushFileSystems(Outcomes);
    std::set<std::filesystem::path> Folders; // that hold new names
    for (std::size_t Index = 0; Index < m_files.size(); ++Index) {
        ReplacingFile& File = *m_files[Index];
        if (Outcomes[Index] || !File.WaitsForCommit())
            continue;
        try {
            if (File.PutInPlace())
                Folders.insert(FolderOf(File.m_destination));
        } catch (const ReplaceError& Failure) {
            Outcomes[Index] = Failure;
        }
    }
    for (const std::filesystem::path& Folder : Folders)
        FlushFolderOf(Folder);
    m_files.clear(); // discards the files that failed
    return Outcomes;
}

// Puts the bytes of every waiting file on disk, or gives the reason why not to each file it failed for. Each
// filesystem is flushed through the file opened first, so that the flush reports every write error since any of
// the group's files was written.
void ReplacementGroup::FlushFileSystems(std::vector<std::optional<ReplaceError>>& Outcomes)
{
    std::vector<std::size_t> Waiting;
    for (std::size_t Index = 0; Index < m_files.size(); ++Index) {
        if (m_files[Index]->WaitsForCommit())
            Waiting.push_back(Index);
    }
    if (Waiting.size() == 1) {
        const ReplacingFile& File = *m_files[Waiting.front()];
        if (SyncDescriptor(File.m_descriptor) != 0)
            Outcomes[Waiting.front()] = File.Error(errno);
        return;
    }
    std::map<dev_t, std::size_t> FirstOpened; // by filesystem
    std::map<std::size_t, dev_t> FileSystemOf;
    for (const std::size_t Index : Waiting) {
        const ReplacingFile& File = *m_files[Index];
        struct stat Status{};
        if (::fstat(File.m_descriptor, &Status) != 0) {
            Outcomes[Index] = File.Error(errno);
            continue;
        }
        FileSystemOf[Index] = Status.st_dev;
        const auto [Found, New] = FirstOpened.try_emplace(Status.st_dev, Index);
        if (!New && File.m_openOrder < m_files[Found->second]->m_openOrder)
            Found->second = Index;
    }
    std::map<dev_t, int> Failed; // filesystem: error
    for (const auto& [FileSystem, Index] : FirstOpened) {
        if (SyncFileSystemOf(m_files[Index]->m_descriptor) != 0)
            Failed[FileSystem] = errno;
    }
    for (const auto& [Index, FileSystem] : FileSystemOf) {
        if (const auto Found = Failed.find(FileSystem); Found != Failed.end())
            Outcomes[Index] = m_files[Index]->Error(Found->second);
    }
}

} // namespace safefile
