// The block cache in front of a source answers every read as the source itself does, and reads the source once a
// block however many small records a walk takes out of it.
#include "iconread/byte_source.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace iconread {
namespace {

constexpr std::uint64_t Block = BlockCachedSource::BlockBytes;

// A source in memory that counts the reads made of it, and fails those that touch `failingByte`.
class CountingSource final : public ByteSource
{
public:
    explicit CountingSource(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)), m_memory(m_bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override
    {
        ++reads;
        if (failingByte && *failingByte >= offset && *failingByte < offset + out.size())
            return false;
        return m_memory.Read(offset, out);
    }
    mutable int reads = 0;
    std::optional<std::uint64_t> failingByte;

private:
    std::vector<std::uint8_t> m_bytes;
    MemorySource m_memory;
};

std::vector<std::uint8_t> Numbered(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(BlockCachedSource, AnswersEveryReadAsTheSourceDoes)
{
    const std::size_t size = static_cast<std::size_t>(3 * Block + 100); // the last block is short
    const std::vector<std::uint8_t> bytes = Numbered(size);
    const MemorySource plain(bytes);
    const struct
    {
        std::uint64_t Offset;
        std::size_t Length;
    } reads[] = {
        {0, 0},          {0, 40},           {Block - 10, 20},      {2 * Block - 1, Block + 2}, // across blocks
        {size - 40, 40}, {size - 40, 41},   {size, 0},             {size, 1},                  // the end
        {size + 5, 0},   {0, size},         {Block / 2, 2 * Block}, {UINT64_MAX - 3, 8},        // past it, large
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(testing::Message() << "offset " << read.Offset << ", " << read.Length << " bytes");
        const CountingSource counted(bytes);
        const BlockCachedSource cached(counted);
        std::vector<std::uint8_t> expected(read.Length, 0xEE);
        std::vector<std::uint8_t> actual(read.Length, 0xEE);
        const bool expectedOk = plain.Read(read.Offset, expected);
        ASSERT_EQ(cached.Read(read.Offset, actual), expectedOk);
        if (expectedOk) {
            EXPECT_EQ(actual, expected);
        }
    }
}

TEST(BlockCachedSource, SmallReadsOfABlockReadTheSourceOnceAndFailuresAreNotCached)
{
    CountingSource counted(Numbered(static_cast<std::size_t>(8 * Block)));
    const BlockCachedSource cached(counted);
    std::vector<std::uint8_t> record(14);
    for (std::uint64_t at = 0; at + record.size() <= Block; at += record.size())
        ASSERT_TRUE(cached.Read(at, record));
    EXPECT_EQ(counted.reads, 1);

    // More blocks than are kept: the least recently used goes, the one in use stays.
    for (std::uint64_t block = 1; block <= BlockCachedSource::CachedBlocks; ++block) {
        ASSERT_TRUE(cached.Read(0, record));
        ASSERT_TRUE(cached.Read(block * Block, record));
    }
    const int before = counted.reads;
    ASSERT_TRUE(cached.Read(0, record));
    EXPECT_EQ(counted.reads, before);

    // A block whose read fails fails every read in it, and is asked for again next time.
    counted.failingByte = 6 * Block + 3;
    EXPECT_FALSE(cached.Read(6 * Block + 100, record));
    counted.failingByte.reset();
    std::vector<std::uint8_t> expected(record.size());
    ASSERT_TRUE(MemorySource(Numbered(static_cast<std::size_t>(8 * Block))).Read(6 * Block + 100, expected));
    ASSERT_TRUE(cached.Read(6 * Block + 100, record));
    EXPECT_EQ(record, expected);
}

} // namespace
} // namespace iconread

namespace iconread {
namespace {

// Special files are refused without being opened: opening a device can have effects of its own, and a FIFO's
// writer would learn that someone reads. inotify sees every open.
TEST(FileSource, SpecialFilesAreRefusedUnopened)
{
    char folderTemplate[] = "/tmp/file-source-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path regular = folder / "file";
    { std::ofstream(regular) << "bytes"; }

    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // A device is shared with every other process on the machine, whose opens inotify would report too: it is only
    // refused here; the FIFO is this test's own.
    EXPECT_EQ(FileSource::Open("/dev/zero"), nullptr);
    for (const std::filesystem::path& path : {fifo, regular}) {
        SCOPED_TRACE(path.string());
        const int watch = ::inotify_add_watch(watcher, path.c_str(), IN_OPEN);
        ASSERT_GE(watch, 0);
        std::unique_ptr<FileSource> source = FileSource::Open(path);
        EXPECT_EQ(source != nullptr, path == regular);
        source.reset(); // closed before the events are read
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watcher, events, sizeof events);
        EXPECT_EQ(got > 0, path == regular) << "opened: " << (got > 0);
        ::inotify_rm_watch(watcher, watch);
    }
    ::close(watcher);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace iconread
