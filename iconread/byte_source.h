#pragma once
// Random access to the bytes of an untrusted file, one bounded read at a time.
//
// The readers of this library never take a whole file into memory: they ask for the few headers and the one frame
// they need, each read checked against the source's size first. A read that would go past the end, or that fails,
// returns false and leaves `out` unspecified.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace iconread {

class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Total size in bytes, fixed for the source's lifetime.
    virtual std::uint64_t Size() const = 0;
    // Fills all of `out` from `offset`. False when [offset, offset + out.size()) is not wholly inside the source or
    // the read fails.
    virtual bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Bytes held in memory (tests, fuzzing, icon data already read). Does not own them.
class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> m_bytes;
};

// A regular file read with pread(). Open() refuses anything but a regular file, looked at before it is opened:
// FIFOs, devices and sockets are never opened. It returns null then, or when the file cannot be opened.
class FileSource final : public ByteSource
{
public:
    static std::unique_ptr<FileSource> Open(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    FileSource(int descriptor, std::uint64_t size) : m_descriptor(descriptor), m_size(size) {}
    int m_descriptor = -1;
    std::uint64_t m_size = 0;
};

// Another source whose small reads are served from a few cached blocks: a walk over many small records (a
// program's resource tree, its groups' entries, each frame's header) costs one read of the file per block instead
// of one per record. Reads larger than a block go straight through. Holds a reference to `source`, which must
// outlive it; not safe to use from two threads at once (the cache changes on reads).
class BlockCachedSource final : public ByteSource
{
public:
    static constexpr std::size_t BlockBytes = 16 * 1024;
    static constexpr std::size_t CachedBlocks = 4;

    explicit BlockCachedSource(const ByteSource& source) : m_source(source) {}
    std::uint64_t Size() const override { return m_source.Size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    struct Block
    {
        std::uint64_t Index = 0;
        std::vector<std::uint8_t> Bytes; // empty: not loaded
        std::uint64_t LastUse = 0;
    };
    const Block* BlockAt(std::uint64_t index) const;

    const ByteSource& m_source;
    mutable std::array<Block, CachedBlocks> m_blocks;
    mutable std::uint64_t m_uses = 0;
};

} // namespace iconread
