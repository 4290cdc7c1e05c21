#pragma once
// Random access to the bytes of an untrusted file, one bounded read at a time.
//
// The readers of this library never take a whole file into memory: they ask for the few headers and the one frame
// they need, each read checked against the source's size first. A read that would go past the end, or that fails,
// returns false and leaves `out` unspecified.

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

// A regular file read with pread(). Open() refuses anything but a regular file (FIFOs, devices and sockets are
// never opened in a way that could block) and returns null then, or when the file cannot be opened.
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

} // namespace iconread
