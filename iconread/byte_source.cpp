#include "iconread/byte_source.h"

#include "confine/refused_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iconread {
namespace {

bool InsideSource(std::uint64_t sourceSize, std::uint64_t offset, std::size_t length)
{
    return offset <= sourceSize && length <= sourceSize - offset;
}

} // namespace

bool MemorySource::Read(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    if (!InsideSource(m_bytes.size(), offset, out.size()))
        return false;
    if (!out.empty())
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    return true;
}

std::unique_ptr<FileSource> FileSource::Open(const std::filesystem::path& path)
{
    // Looked at before it is opened: opening a device can have effects of its own (a tape rewinds, a watchdog
    // starts), and a FIFO's writer learns that someone reads. Only a regular file is opened.
    struct stat looked = {};
    if (::stat(path.c_str(), &looked) != 0 || !S_ISREG(looked.st_mode))
        return nullptr;
    // O_NONBLOCK: should the path have become a FIFO since it was looked at, the open does not wait for a writer;
    // the same file, or nothing.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // In a confined thumbnailer a refused open is the resolver's fault, not a file without an icon.
        confine::NoteFailedRead(path, errno);
        return nullptr;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        status.st_dev != looked.st_dev || status.st_ino != looked.st_ino) {
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(descriptor, static_cast<std::uint64_t>(status.st_size)));
}

FileSource::~FileSource()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool FileSource::Read(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    if (!InsideSource(m_size, offset, out.size()))
        return false;
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::pread(m_descriptor, out.data() + filled, out.size() - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or the file shrank since it was opened
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

const BlockCachedSource::Block* BlockCachedSource::BlockAt(std::uint64_t index) const
{
    Block* oldest = &m_blocks[0];
    for (Block& block : m_blocks) {
        if (!block.Bytes.empty() && block.Index == index) {
            block.LastUse = ++m_uses;
            return &block;
        }
        if (block.Bytes.empty() || block.LastUse < oldest->LastUse)
            oldest = &block;
    }
    // The last block of the source is shorter.
    const std::uint64_t start = index * BlockBytes;
    if (start >= m_source.Size())
        return nullptr;
    // The evicted block's buffer is reused: a walk loads many blocks, each read straight into it.
    oldest->Bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(BlockBytes, m_source.Size() - start)));
    if (!m_source.Read(start, oldest->Bytes)) {
        oldest->Bytes.clear();
        return nullptr;
    }
    oldest->Index = index;
    oldest->LastUse = ++m_uses;
    return oldest;
}

bool BlockCachedSource::Read(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    if (!InsideSource(m_source.Size(), offset, out.size()))
        return false;
    if (out.size() > BlockBytes)
        return m_source.Read(offset, out);
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        const Block* block = BlockAt(at / BlockBytes);
        if (!block)
            return false;
        const std::size_t into = static_cast<std::size_t>(at % BlockBytes);
        if (into >= block->Bytes.size())
            return false;
        const std::size_t count = std::min(out.size() - done, block->Bytes.size() - into);
        std::memcpy(out.data() + done, block->Bytes.data() + into, count);
        done += count;
    }
    return true;
}

} // namespace iconread
