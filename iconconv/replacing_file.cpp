// The one file of the core that speaks POSIX: descriptors, fsync and rename are what make the replacement whole.
#include "iconconv/replacing_file.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace iconconv {
namespace {

// Keeps the temporary name within the usual 255-byte limit even for a long target name, so that only the
// target's own name can be too long.
constexpr std::size_t KeptNameLength = 200;
constexpr int CreateAttempts = 100;

std::string RandomSuffix()
{
    thread_local std::mt19937_64 Generator{std::random_device{}()};
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> Pick(0, sizeof(Alphabet) - 2);
    std::string Suffix(8, '_');
    for (char& Letter : Suffix)
        Letter = Alphabet[Pick(Generator)];
    return Suffix;
}

std::filesystem::path FolderOf(const std::filesystem::path& File)
{
    const std::filesystem::path Folder = File.parent_path();
    return Folder.empty() ? std::filesystem::path(".") : Folder;
}

// A link is followed, so that the file it points to is replaced and the link stays a link.
std::filesystem::path FileToReplace(const std::filesystem::path& Target)
{
    struct stat Link{};
    if (::lstat(Target.c_str(), &Link) != 0 || !S_ISLNK(Link.st_mode))
        return Target;
    std::error_code Ignored; // a dangling link is replaced itself
    const std::filesystem::path Resolved = std::filesystem::canonical(Target, Ignored);
    return Ignored ? Target : Resolved;
}

bool IsReadOnly(const std::filesystem::path& File, const struct stat& Status)
{
    constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (Status.st_mode & AnyWriteBit) == 0 || ::access(File.c_str(), W_OK) != 0;
}

int CloseDescriptor(int& Descriptor)
{
    // On Linux the descriptor is gone after close() even when it reports EINTR, so it is never retried.
    const int Result = ::close(Descriptor);
    Descriptor = -1;
    return Result;
}

int SyncDescriptor(int Descriptor)
{
    int Result = 0;
    do
        Result = ::fsync(Descriptor);
    while (Result != 0 && errno == EINTR);
    return Result;
}

} // namespace

ReplacingFile::ReplacingFile(std::filesystem::path Target)
    : m_target(std::move(Target)), m_destination(FileToReplace(m_target))
{
    if (m_target.empty())
        Fail(ENOENT);
    struct stat Existing{};
    const bool Exists = ::stat(m_destination.c_str(), &Existing) == 0;
    if (!Exists && errno != ENOENT)
        Fail(errno);
    if (Exists && S_ISDIR(Existing.st_mode))
        Fail(EISDIR);
    if (Exists && !S_ISREG(Existing.st_mode))
        Fail(EINVAL, "not a regular file");
    if (Exists && IsReadOnly(m_destination, Existing))
        Fail(EACCES, "the file is read-only");

    const std::string Name = m_destination.filename().string().substr(0, KeptNameLength);
    for (int Attempt = 0; Attempt < CreateAttempts && m_descriptor < 0; ++Attempt) {
        m_temporary = FolderOf(m_destination) / ("." + Name + "." + RandomSuffix() + ".tmp");
        do
            m_descriptor = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        while (m_descriptor < 0 && errno == EINTR);
        if (m_descriptor < 0 && errno != EEXIST)
            Fail(errno);
    }
    if (m_descriptor < 0)
        Fail(EEXIST, "no free temporary name");
    if (Exists && ::fchmod(m_descriptor, Existing.st_mode & 07777) != 0) {
        const int Error = errno;
        Discard(); // no destructor runs for a constructor that throws
        Fail(Error);
    }
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() noexcept
{
    // Clean-up after a failure that is already on its way to the caller; nothing else can be reported from here.
    if (m_descriptor >= 0)
        CloseDescriptor(m_descriptor);
    if (!m_finished && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

void ReplacingFile::Write(std::span<const std::uint8_t> Bytes)
{
    if (m_descriptor < 0 || m_finished)
        throw std::logic_error("ReplacingFile: write after the file was closed");
    while (!Bytes.empty()) {
        const ssize_t Written = ::write(m_descriptor, Bytes.data(), Bytes.size());
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written < 0)
            Fail(errno);
        if (Written == 0)
            Fail(EIO, "nothing could be written");
        Bytes = Bytes.subspan(static_cast<std::size_t>(Written));
    }
}

void ReplacingFile::Finish()
{
    if (m_descriptor < 0 || m_finished)
        throw std::logic_error("ReplacingFile: finished twice");
    if (SyncDescriptor(m_descriptor) != 0)
        Fail(errno);
    if (CloseDescriptor(m_descriptor) != 0)
        Fail(errno);
    if (::rename(m_temporary.c_str(), m_destination.c_str()) != 0)
        Fail(errno);
    m_finished = true;

    // The new name is durable only once the folder is on disk as well. Some filesystems cannot sync a folder
    // (EINVAL); there the rename is as durable as it gets.
    int Folder = -1;
    do
        Folder = ::open(FolderOf(m_destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (Folder < 0 && errno == EINTR);
    if (Folder < 0)
        Fail(errno, "the folder could not be flushed");
    const int Synced = SyncDescriptor(Folder);
    const int SyncError = errno;
    CloseDescriptor(Folder);
    if (Synced != 0 && SyncError != EINVAL)
        Fail(SyncError, "the folder could not be flushed");
}

void ReplacingFile::Fail(int Error, const std::string& Detail) const
{
    throw IconFileError(m_target, std::error_code(Error, std::system_category()), Detail);
}

} // namespace iconconv
