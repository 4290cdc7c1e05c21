// Descriptors, fsync, links and rename are what make the replacement whole.
#include "safefile/replacing_file.h"

#include "iconformat/limits.h"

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

// --- The real calls ---

int SystemOpen(const char* path, int flags, unsigned mode)
{
    return ::open(path, flags, static_cast<mode_t>(mode));
}

long SystemWrite(int descriptor, const void* bytes, std::size_t count)
{
    return ::write(descriptor, bytes, count);
}

int SystemTruncate(int descriptor, long length)
{
    return ::ftruncate(descriptor, static_cast<off_t>(length));
}

// Through /proc the unnamed file can be linked by any user; AT_EMPTY_PATH needs a capability on older kernels, so
// it is only the way without /proc.
int SystemLink(int descriptor, int folder, const char* name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(descriptor, "", folder, name, AT_EMPTY_PATH);
}

int SystemRename(int folder, const char* from, const char* to)
{
    return ::renameat(folder, from, folder, to);
}

int SystemUnlink(int folder, const char* name)
{
    return ::unlinkat(folder, name, 0);
}

// An open file description lock: held by this descriptor alone (not by the process, as a POSIX record lock would be,
// which any close of the file in the process drops), so two writers in one process take turns as well.
int SystemLock(int descriptor)
{
    struct flock wholeFile{};
    wholeFile.l_type = F_WRLCK;
    wholeFile.l_whence = SEEK_SET; // from 0 to the end, however far it grows (l_start and l_len 0)
    return ::fcntl(descriptor, F_OFD_SETLKW, &wholeFile);
}

constexpr FileSystemCalls RealCalls{
    &SystemOpen, &SystemWrite, &::fsync,     &::syncfs, &SystemTruncate,
    &::close,    &SystemLink,  &SystemRename, &SystemUnlink, &SystemLock,
};

// Orders the temporary files of all replacements by when they were opened (see ReplacementGroup).
std::atomic<std::uint64_t> g_openCount{0};

const FileSystemCalls* g_calls = &RealCalls;

const FileSystemCalls& Calls() { return *g_calls; }

// --- Helpers ---

std::filesystem::path FolderOf(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The temporary names of one file in its folder: ".<name>.icon-extractor-<n>.tmp", n from 0 to TemporaryNames - 1.
// Plain strings, made once a file: they are only ever handed to the system.
class TemporaryNamesOf
{
public:
    explicit TemporaryNamesOf(const std::filesystem::path& destination)
        : m_prefix("." + destination.filename().string().substr(0, KeptNameLength) + std::string(TemporaryInfix))
    {
    }

    std::string operator[](int number) const
    {
        return m_prefix + std::to_string(number) + std::string(TemporarySuffix);
    }

private:
    std::string m_prefix;
};

// Whether `name` is one that TemporaryNamesOf gives: ".<1 to KeptNameLength bytes>.icon-extractor-<0 to 7>.tmp".
bool IsTemporaryName(std::string_view name)
{
    constexpr std::size_t numberAndSuffix = 1 + TemporarySuffix.size();
    if (!name.starts_with('.') || !name.ends_with(TemporarySuffix) ||
        name.size() < 1 + 1 + TemporaryInfix.size() + numberAndSuffix)
        return false;
    const char number = name[name.size() - numberAndSuffix];
    const std::string_view kept = name.substr(1, name.size() - 1 - TemporaryInfix.size() - numberAndSuffix);
    return number >= '0' && number < '0' + TemporaryNames && kept.size() <= KeptNameLength &&
           name.substr(1 + kept.size(), TemporaryInfix.size()) == TemporaryInfix;
}

// Where the kernel would not follow a link (fs.protected_symlinks): in a sticky folder that every user may write to,
// a link whose owner is neither the folder's owner nor this user.
bool IsPlantedInASharedFolder(const struct stat& link, const struct stat& folder)
{
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) == shared && link.st_uid != folder.st_uid && link.st_uid != ::geteuid();
}

[[noreturn]] void Refuse(const std::filesystem::path& target, int code, const std::string& detail = {})
{
    throw ReplaceError(target, std::error_code(code, std::system_category()), detail);
}

// A link is followed, so that the file it points to is replaced and the link stays a link; but a link that the
// kernel would not follow is refused. The links are read here one by one, each checked in its own folder; the
// folders on the way are left to the kernel, which applies its own rules as it walks them. A dangling link (or a
// chain too long) is replaced itself, where that is allowed.
std::filesystem::path FileToReplace(const std::filesystem::path& target)
{
    std::filesystem::path current = target;
    for (int followed = 0; followed < limits::MaxLinksFollowed; ++followed) {
        struct stat link{};
        if (::lstat(current.c_str(), &link) != 0)
            return target;
        if (!S_ISLNK(link.st_mode)) {
            if (followed == 0)
                return target;
            std::error_code unresolved;
            const std::filesystem::path resolved = std::filesystem::canonical(current, unresolved);
            return unresolved ? current : resolved;
        }
        struct stat folder{};
        if (::stat(FolderOf(current).c_str(), &folder) != 0)
            Refuse(target, errno);
        if (IsPlantedInASharedFolder(link, folder))
            Refuse(target, EACCES, "the name is a link that another user planted in a shared folder");
        std::error_code unreadable;
        const std::filesystem::path contents = std::filesystem::read_symlink(current, unreadable);
        if (unreadable)
            Refuse(target, unreadable.value());
        current = contents.is_absolute() ? contents : FolderOf(current) / contents;
    }
    return target;
}

bool IsReadOnly(const std::filesystem::path& file, const struct stat& status)
{
    constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (status.st_mode & anyWriteBit) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// Repeats a call that a signal interrupted before it did anything; gives the call's result (-1 and errno on failure).
template <typename Call>
auto Retrying(Call&& theCall)
{
    auto result = theCall();
    while (result == -1 && errno == EINTR)
        result = theCall();
    return result;
}

int OpenRetrying(const char* path, int flags, unsigned mode)
{
    return Retrying([&] { return Calls().Open(path, flags, mode); });
}

int CloseDescriptor(int& descriptor)
{
    // On Linux the descriptor is gone after close() even when it reports EINTR, so it is never retried.
    const int result = Calls().Close(descriptor);
    descriptor = -1;
    return result;
}

int SyncDescriptor(int descriptor)
{
    return Retrying([&] { return Calls().Sync(descriptor); });
}

int SyncFileSystemOf(int descriptor)
{
    return Retrying([&] { return Calls().SyncFileSystem(descriptor); });
}

// The errors with which a filesystem or kernel without unnamed temporary files refuses O_TMPFILE.
bool LacksUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The errors with which a folder refuses a new name, or the sticky bit a rename over someone else's file.
bool IsRefusedByTheFolder(int error)
{
    return error == EACCES || error == EPERM;
}

// The new name is durable only once the folder is on disk as well. The file is already in place, so a folder that
// cannot be opened (no read permission) or synced (some filesystems refuse) does not make the save fail.
void FlushFolderOf(const std::filesystem::path& folder) noexcept
{
    int descriptor = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return;
    SyncDescriptor(descriptor);
    CloseDescriptor(descriptor);
}

// Removes `name` in `folder` (a descriptor, or AT_FDCWD for a path) if a killed save left it behind: a regular
// file of this user that no running save holds locked. Best effort: whatever cannot be looked at is left alone.
void RemoveIfStale(int folder, const char* name) noexcept
{
    // Non-blocking and without following a link: a FIFO or a link placed under that name is never waited on.
    const int stale = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (stale < 0)
        return;
    struct stat held{};
    struct stat named{};
    if (::fstat(stale, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(stale, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlinkat(folder, name, 0);
    ::close(stale);
}

// The target's own temporary names in its folder, looked up directly: found even in a folder too large to be listed
// whole.
void RemoveStaleTemporaries(int folder, const TemporaryNamesOf& names) noexcept
{
    for (int number = 0; number < TemporaryNames; ++number)
        RemoveIfStale(folder, names[number].c_str());
}

// Every stale temporary file of the folder, among its first limits::MaxSweptEntries entries; true when that was every
// entry of it.
bool RemoveStaleTemporariesOfFolder(int folder) noexcept
{
    const int listed = ::dup(folder); // closedir closes the descriptor it lists
    DIR* const listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    std::size_t seen = 0;
    const dirent* entry = ::readdir(listing);
    for (; entry != nullptr && seen < limits::MaxSweptEntries; entry = ::readdir(listing), ++seen) {
        const bool mayBeFile = entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
        if (mayBeFile && IsTemporaryName(entry->d_name))
            RemoveIfStale(folder, entry->d_name);
    }
    ::closedir(listing);
    return entry == nullptr;
}

} // namespace

bool FolderSweep::SweepFolderOf(const std::filesystem::path& file) noexcept
{
    const std::string named = FolderOf(file).native();
    {
        // A batch writes many files into one folder: known by the name it is given, it is not opened again.
        const std::lock_guard lock(m_mutex);
        if (const auto known = m_sweptByName.find(named); known != m_sweptByName.end())
            return known->second;
    }
    const int folder = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat status{};
    if (::fstat(folder, &status) != 0) {
        ::close(folder);
        return false;
    }
    const std::pair<std::uint64_t, std::uint64_t> key(status.st_dev, status.st_ino);
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = m_swept.emplace(key, false).second;
        if (!first) {
            // Swept under another name; while another thread still lists it, not yet whole.
            ::close(folder);
            return m_swept[key];
        }
    }
    const bool whole = RemoveStaleTemporariesOfFolder(folder);
    ::close(folder);
    const std::lock_guard lock(m_mutex);
    m_swept[key] = whole;
    m_sweptByName[named] = whole;
    return whole;
}

ReplaceError::ReplaceError(std::filesystem::path path, std::error_code code, std::string detail)
    : std::system_error(code, "cannot replace \"" + path.string() + "\"" + (detail.empty() ? "" : ": " + detail)),
      m_path(std::move(path)), m_detail(std::move(detail))
{
}

const FileSystemCalls& SystemFileCalls() { return RealCalls; }

ScopedFileSystemCalls::ScopedFileSystemCalls(const FileSystemCalls& replacement) : m_previous(g_calls)
{
    g_calls = &replacement;
}

ScopedFileSystemCalls::~ScopedFileSystemCalls() { g_calls = m_previous; }

ReplacingFile::ReplacingFile(std::filesystem::path target, FolderSweep* sweep)
    : m_target(std::move(target)), m_destination(m_target)
{
    if (m_target.empty())
        Fail(ENOENT);
    m_destination = FileToReplace(m_target);
    struct stat existing{};
    m_exists = ::stat(m_destination.c_str(), &existing) == 0;
    if (!m_exists && errno != ENOENT)
        Fail(errno);
    if (m_exists && S_ISDIR(existing.st_mode))
        Fail(EISDIR);
    if (m_exists && !S_ISREG(existing.st_mode))
        Fail(EINVAL, "not a regular file");
    if (m_exists && IsReadOnly(m_destination, existing))
        Fail(EACCES, "the file is read-only");
    m_mode = m_exists ? static_cast<unsigned>(existing.st_mode & 07777) : 0;
    m_folder = OwnedDescriptor(::open(FolderOf(m_destination).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.isOpen())
        Fail(errno);

    FolderSweep thisSave;
    // The target's own temporary names are looked up by name where the folder could not be listed whole.
    if (!(sweep != nullptr ? sweep : &thisSave)->SweepFolderOf(m_destination))
        RemoveStaleTemporaries(m_folder.get(), TemporaryNamesOf(m_destination));
    // Several names share this file: each of them must show the new picture.
    if (m_exists && existing.st_nlink > 1) {
        if (!OpenInPlace())
            Fail(errno);
        return;
    }
    if (CreateTemporary())
        return;
    const int error = errno;
    if (m_exists && IsRefusedByTheFolder(error) && OpenInPlace())
        return;
    Fail(error);
}

ReplacingFile::~ReplacingFile() { Discard(); }

std::filesystem::path ReplacingFile::folder() const { return FolderOf(m_destination); }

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
        const int error = errno;
        Discard();
        Fail(error); // no destructor runs for a constructor that throws
    }
    return true;
}

// A name that a removal of stale files holds or has just removed is given up for another one. Where the filesystem
// cannot lock, the file is used unlocked: such a filesystem never lets a stale file be removed either.
bool ReplacingFile::CreateNamedTemporary()
{
    int error = EEXIST; // when every name was taken
    const TemporaryNamesOf names(m_destination);
    for (int number = 0; number < TemporaryNames; ++number) {
        m_temporary = names[number];
        m_descriptor = OpenRetrying((FolderOf(m_destination) / m_temporary).c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_descriptor < 0 && errno == EEXIST)
            continue;
        if (m_descriptor < 0) {
            error = errno;
            break;
        }
        struct stat created{};
        const bool taken = (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
                           (::fstat(m_descriptor, &created) == 0 && created.st_nlink == 0);
        if (!taken)
            return true;
        CloseDescriptor(m_descriptor);
    }
    m_temporary.clear();
    errno = error;
    return false;
}

// Non-blocking, so that a FIFO put there since the check is never waited on; it is refused as not regular.
bool ReplacingFile::OpenInPlace()
{
    m_descriptor = OpenRetrying(m_destination.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (m_descriptor < 0)
        return false;
    struct stat opened{};
    const int error = ::fstat(m_descriptor, &opened) != 0 ? errno : S_ISREG(opened.st_mode) ? 0 : EINVAL;
    if (error != 0) {
        CloseDescriptor(m_descriptor);
        errno = error;
        return false;
    }
    m_step = Step::CollectingInPlace;
    return true;
}

void ReplacingFile::Discard() noexcept
{
    // Clean-up after a failure that is already on its way to the caller; nothing else can be reported from here.
    if (m_step != Step::Done && !m_temporary.empty())
        Calls().Unlink(m_folder.get(), m_temporary.c_str());
    m_temporary.clear();
    if (m_descriptor >= 0)
        CloseDescriptor(m_descriptor);
}

void ReplacingFile::Write(std::span<const std::uint8_t> bytes)
{
    if (m_descriptor < 0 || !Collecting())
        throw std::logic_error("ReplacingFile: write after the bytes were written out");
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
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
    std::span<const std::uint8_t> left(m_bytes);
    while (!left.empty()) {
        const long written = Retrying([&] { return Calls().Write(m_descriptor, left.data(), left.size()); });
        if (written < 0)
            Fail(errno);
        if (written == 0)
            Fail(EIO, "nothing could be written");
        left = left.subspan(static_cast<std::size_t>(written));
    }
}

// Once every byte is on disk: the temporary file is named and renamed over the target. True when renamed (the
// folder then holds a new name to flush); false when the folder refused and the bytes went over the file in place.
bool ReplacingFile::PutInPlace()
{
    RefuseWhatBecameSpecial();
    if (m_temporary.empty())
        NameTemporary();
    if (Calls().Rename(m_folder.get(), m_temporary.c_str(), m_destination.filename().c_str()) != 0) {
        const int error = errno;
        // The sticky bit keeps another user's file from being replaced, but it may still be written.
        if (!m_exists || !IsRefusedByTheFolder(error))
            Fail(error);
        Discard();
        if (!OpenInPlace())
            Fail(error);
        WriteInPlace();
        return false;
    }
    m_step = Step::Done;
    m_temporary.clear();
    // The data was flushed before the rename: nothing can be lost by the close any more.
    CloseDescriptor(m_descriptor);
    return true;
}

// The target was a regular file or nothing when the replacement began; whatever took its place since (a device, a
// FIFO, a folder) is never renamed over. A rename would replace even a device node where the folder allows it (as
// root, /dev/null itself), and what a device name stands for is not this program's to change.
void ReplacingFile::RefuseWhatBecameSpecial() const
{
    struct stat now{};
    if (::lstat(m_destination.c_str(), &now) != 0)
        return;
    if (S_ISDIR(now.st_mode))
        Fail(EISDIR);
    if (!S_ISREG(now.st_mode))
        Fail(EINVAL, "not a regular file");
}

// The name comes only now that every byte is on disk; a name taken meanwhile by another file is not touched.
void ReplacingFile::NameTemporary()
{
    const TemporaryNamesOf names(m_destination);
    for (int number = 0; number < TemporaryNames; ++number) {
        std::string name = names[number];
        if (Calls().Link(m_descriptor, m_folder.get(), name.c_str()) == 0) {
            m_temporary = std::move(name);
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
    const int error = errno;
    const bool cannotLock = error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
    if (!cannotLock)
        Fail(error);
}

void ReplacingFile::FlushFolder() noexcept { FlushFolderOf(FolderOf(m_destination)); }

ReplaceError ReplacingFile::Error(int code, const std::string& detail) const
{
    return ReplaceError(m_target, std::error_code(code, std::system_category()), detail);
}

void ReplacingFile::Fail(int code, const std::string& detail) const { throw Error(code, detail); }


// --- ReplacementGroup ---

void ReplacementGroup::Add(std::unique_ptr<ReplacingFile> file)
{
    if (file->Collecting())
        file->WriteOut();
    m_files.push_back(std::move(file));
}

std::vector<std::optional<ReplaceError>> ReplacementGroup::Commit()
{
    std::vector<std::optional<ReplaceError>> outcomes(m_files.size());
    FlushFileSystems(outcomes);
    std::set<std::filesystem::path> folders; // that hold new names
    for (std::size_t index = 0; index < m_files.size(); ++index) {
        ReplacingFile& file = *m_files[index];
        if (outcomes[index] || !file.WaitsForCommit())
            continue;
        try {
            if (file.PutInPlace())
                folders.insert(FolderOf(file.m_destination));
        } catch (const ReplaceError& failure) {
            outcomes[index] = failure;
        }
    }
    for (const std::filesystem::path& folder : folders)
        FlushFolderOf(folder);
    m_files.clear(); // discards the files that failed
    return outcomes;
}

// Puts the bytes of every waiting file on disk, or gives the reason why not to each file it failed for. Each
// filesystem is flushed through the file opened first, so that the flush reports every write error since any of
// the group's files was written.
void ReplacementGroup::FlushFileSystems(std::vector<std::optional<ReplaceError>>& outcomes)
{
    std::vector<std::size_t> waiting;
    for (std::size_t index = 0; index < m_files.size(); ++index) {
        if (m_files[index]->WaitsForCommit())
            waiting.push_back(index);
    }
    if (waiting.size() == 1) {
        const ReplacingFile& file = *m_files[waiting.front()];
        if (SyncDescriptor(file.m_descriptor) != 0)
            outcomes[waiting.front()] = file.Error(errno);
        return;
    }
    std::map<dev_t, std::size_t> firstOpened; // by filesystem
    std::map<std::size_t, dev_t> fileSystemOf;
    for (const std::size_t index : waiting) {
        const ReplacingFile& file = *m_files[index];
        struct stat status{};
        if (::fstat(file.m_descriptor, &status) != 0) {
            outcomes[index] = file.Error(errno);
            continue;
        }
        fileSystemOf[index] = status.st_dev;
        const auto [Found, New] = firstOpened.try_emplace(status.st_dev, index);
        if (!New && file.m_openOrder < m_files[Found->second]->m_openOrder)
            Found->second = index;
    }
    std::map<dev_t, int> failed; // filesystem: error
    for (const auto& [FileSystem, Index] : firstOpened) {
        if (SyncFileSystemOf(m_files[Index]->m_descriptor) != 0)
            failed[FileSystem] = errno;
    }
    for (const auto& [Index, FileSystem] : fileSystemOf) {
        if (const auto found = failed.find(FileSystem); found != failed.end())
            outcomes[Index] = m_files[Index]->Error(found->second);
    }
}

} // namespace safefile
