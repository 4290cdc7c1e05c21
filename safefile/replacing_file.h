#pragma once
// Replaces a file as a whole or not at all.
//
// The constructor checks the target and prepares the way in which it is replaced; Write() collects the bytes;
// Finish() writes them, flushes them to disk and puts them in place. Until Finish() the target is untouched, and a
// ReplacingFile destroyed without a successful Finish() leaves nothing behind.
//
// How a target is replaced, first that applies:
//  1. Beside it, in the same folder (so the final rename stays on one filesystem), an unnamed temporary file
//     (O_TMPFILE) receives the bytes, is flushed, gets a hidden name ".<name>.icon-extractor-<n>.tmp" (n from 0 to
//     7) and is renamed over the target; then the folder is flushed. A process killed before that leaves no name
//     behind. Where the filesystem has no unnamed files, the temporary file is named from the start.
//  2. In place, when renaming cannot keep what the user expects or is not allowed while the file itself may be
//     written: a target with several hard links (a rename would split them: the other names would keep the old
//     picture), a target in a folder where no file can be made (a link to a writable file in a protected folder),
//     and a target that the folder's sticky bit keeps from being replaced (another user's writable file in /tmp).
//     The file is opened for writing without truncating it, the complete bytes are written over it from the start,
//     then it is cut to their length and flushed: its old content stays whole until the one write of the new one.
//     For all of that the file is locked (an open file description lock on the whole file, F_OFD_SETLKW): writers
//     of one file in place, in this process or others, take turns, so none cuts the file to its length between
//     another one's write and cut. (A filesystem that cannot lock is written unlocked.)
//  Otherwise the save fails with the system's reason.
//
// A symbolic link is followed: the file it points to is replaced and the link stays a link, as editors do. But only
// where the kernel itself would follow it (fs.protected_symlinks): in a sticky folder that every user may write to
// (/tmp, a shared upload folder), a link is followed only when its owner is the folder's owner or the user running
// the program. Another user's link there is refused (EACCES, "the name is a link that another user planted in a
// shared folder"): following it would let that user choose which of this user's files is replaced. The rule applies
// to each link of a chain, whatever the system's own setting.
// Once the new file is in place the save has succeeded: a folder that cannot be flushed afterwards (no read
// permission, a filesystem without folder sync) is not an error.
//
// Hidden temporary files that a killed save left behind (between naming its file and renaming it) are removed by the
// next save into the same folder: regular files of this user whose name is exactly the pattern above and that no
// running save holds (each save holds an exclusive lock on its temporary file until it is renamed or gone). The
// folder is listed once per save, or once per FolderSweep (below) for a batch, and at most limits::MaxSweptEntries
// entries of it; the target's own eight temporary names are always looked up directly.
//
// Many files are made durable together by a ReplacementGroup (below): the same steps, but one flush of each
// filesystem for the whole group instead of two flushes a file.
//
// Errors are ReplaceError (replace_error.h), naming the target as asked. Refused before anything is created: an
// existing target that is a folder or not a regular file (a device such as /dev/null, a FIFO, a socket; looked at
// again just before the rename, so that one put there meanwhile is not replaced either), an existing target that is
// read-only (not writable for this user, or without any write permission bit: root passes every access check, so
// the bits are looked at as well), and a link planted by another user (above). A replaced file keeps its permission
// bits; a new one gets 0666 minus the umask.

#include "iconformat/limits.h"
#include "safefile/descriptor.h"
#include "safefile/replace_error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace safefile {

// The folders whose stale temporary files have been removed: a batch that writes many files into one folder lists
// it once. Safe to use from several threads at once.
class FolderSweep
{
public:
    // Removes the stale temporary files of the folder that holds `file`, unless this sweep already did. True when
    // the folder was listed whole (by this call or an earlier one), so that none of its stale files is left.
    bool SweepFolderOf(const std::filesystem::path& file) noexcept;

private:
    std::mutex m_mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> m_swept; // device and inode: one folder under any name;
                                                                     // whether it was listed whole
    std::map<std::string, bool> m_sweptByName; // the same by the folder's name as given
};

class ReplacingFile final
{
public:
    // Throws ReplaceError naming `target`. The stale temporary files of its folder are removed, unless `sweep`
    // (one for a whole batch) has removed them already.
    explicit ReplacingFile(std::filesystem::path target, FolderSweep* sweep = nullptr);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Collects bytes; nothing is written before Finish() or WriteOut().
    void Write(std::span<const std::uint8_t> bytes);
    // Throws ReplaceError; the target then keeps its old content, except after an in-place write that failed
    // part-way.
    void Finish();

    // Instead of Finish(), the first half of a grouped replacement: the bytes given so far are written to the
    // unnamed temporary file but not flushed, and the file waits for ReplacementGroup::Commit(), which flushes and
    // renames it. A replacement in place is finished here, flushed, as by Finish(). Throws ReplaceError, as
    // Finish() does. Safe to call for different files from several threads at once.
    void WriteOut();

    const std::filesystem::path& target() const noexcept { return m_target; }
    // The folder of what is replaced (the target, or the file its symbolic link points to): where the temporary
    // file is made and renamed.
    std::filesystem::path folder() const;
    // That folder, open (O_PATH) since the constructor: the temporary file is named, renamed and removed relative to
    // it, never by a path, so a confinement may allow those calls in this folder alone (confine::Rules).
    int folderDescriptor() const noexcept { return m_folder.get(); }

private:
    friend class ReplacementGroup;

    bool CreateTemporary();
    bool CreateNamedTemporary();
    bool OpenInPlace();
    void NameTemporary();
    bool PutInPlace();
    void RefuseWhatBecameSpecial() const;
    void WriteInPlace();
    void LockForWritingInPlace();
    void WriteAll();
    void FlushFolder() noexcept;
    void Discard() noexcept;
    ReplaceError Error(int code, const std::string& detail = {}) const;
    [[noreturn]] void Fail(int code, const std::string& detail = {}) const;

    bool Collecting() const noexcept
    {
        return m_step == Step::CollectingForTemporary || m_step == Step::CollectingInPlace;
    }
    bool WaitsForCommit() const noexcept { return m_step == Step::WrittenOut; }

    // Where the replacement stands. The bytes are collected until they are written out: to the temporary file
    // (which then waits to be flushed and put in place) or over the target itself.
    enum class Step {
        CollectingForTemporary,
        CollectingInPlace,
        WrittenOut, // in the temporary file, neither flushed nor in place yet
        Done,       // in place: renamed over the target or written over it
    };

    std::filesystem::path m_target;      // as asked, for messages
    std::filesystem::path m_destination; // what is replaced: the target, or the file a link points to
    OwnedDescriptor m_folder;            // the folder of m_destination, O_PATH
    std::string m_temporary;             // the temporary file's name in that folder, once it has one
    std::vector<std::uint8_t> m_bytes;
    int m_descriptor = -1;
    bool m_exists = false;
    unsigned m_mode = 0; // the existing target's permission bits
    std::uint64_t m_openOrder = 0; // when the temporary file was opened, among all replacements of the process
    Step m_step = Step::CollectingForTemporary;
};

// Replacements made durable together, as a database commits a group of transactions: each file's bytes are
// written out when it is added (or before, by ReplacingFile::WriteOut() on the caller's thread), then Commit()
// flushes each filesystem they are on once (syncfs), and only then renames each file over its target and flushes
// each folder once. So a target is still only ever replaced by bytes that are already on disk, as by Finish(), also
// across a power failure; a file whose filesystem reports an error is never renamed. Until Commit() the files wait
// unnamed (named and hidden where the filesystem has no unnamed files), each holding an open descriptor and its
// bytes (the caller bounds how many wait); a process killed meanwhile leaves none of them behind (a hidden one is
// removed by the next save of its target), and a group destroyed without a commit discards them.
//
// A group of one file is flushed as Finish() flushes it (fsync), which costs less than flushing a filesystem.
// The flush of a filesystem reports the write errors of all its files since the first file of the group was
// opened, so one file's failed write fails the whole group on that filesystem: its targets keep their content.
// One thread at a time.
class ReplacementGroup
{
public:
    ReplacementGroup() = default;
    ReplacementGroup(const ReplacementGroup&) = delete;
    ReplacementGroup& operator=(const ReplacementGroup&) = delete;

    // Writes out the file's bytes unless WriteOut() did, and keeps it for the next Commit(). Throws ReplaceError;
    // the file is then discarded.
    void Add(std::unique_ptr<ReplacingFile> file);

    std::size_t size() const noexcept { return m_files.size(); }

    // Puts every file added since the last commit in place. One entry per file, in the order added: empty when the
    // file is in place, else why not (its target then keeps its old content). The group is empty afterwards.
    std::vector<std::optional<ReplaceError>> Commit();

private:
    void FlushFileSystems(std::vector<std::optional<ReplaceError>>& outcomes);

    std::vector<std::unique_ptr<ReplacingFile>> m_files;
};

// --- Test seam --------------------------------------------------------------------------------------------------

// The system calls whose order and failures decide what a replacement leaves on disk. Each returns what the POSIX
// call returns and sets errno the same way; flags and modes are the POSIX values.
struct FileSystemCalls
{
    int (*Open)(const char* path, int flags, unsigned mode);
    long (*Write)(int descriptor, const void* bytes, std::size_t count);
    int (*Sync)(int descriptor);                     // fsync
    int (*SyncFileSystem)(int descriptor);           // syncfs: the whole filesystem the descriptor's file is on
    int (*Truncate)(int descriptor, long length);    // ftruncate
    int (*Close)(int descriptor);
    int (*Link)(int descriptor, int folder, const char* name); // names an unnamed (O_TMPFILE) file in the folder
    int (*Rename)(int folder, const char* from, const char* to); // renameat, both names in the folder
    int (*Unlink)(int folder, const char* name);                 // unlinkat
    int (*Lock)(int descriptor); // waits for a write lock on the whole file: fcntl F_OFD_SETLKW; gone at close
};

// The real calls.
const FileSystemCalls& SystemFileCalls();

// While alive, replacing files goes through `calls` (tests only; one thread).
class ScopedFileSystemCalls
{
public:
    explicit ScopedFileSystemCalls(const FileSystemCalls& calls);
    ~ScopedFileSystemCalls();
    ScopedFileSystemCalls(const ScopedFileSystemCalls&) = delete;
    ScopedFileSystemCalls& operator=(const ScopedFileSystemCalls&) = delete;

private:
    const FileSystemCalls* m_previous;
};

} // namespace safefile
