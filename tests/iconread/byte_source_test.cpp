// The block cache in front of a source answers every read as the source itself does, and reads the source once a
// block however many small records a walk takes out of it.
#include "iconread/byte_source.h"

#include <gtest/gtest.h>

#include <cstdint>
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
