#pragma once
// Replaces a file as a whole or not at all.
//
// The constructor checks the target and creates a temporary file beside it (same folder, so the final rename
// stays on one filesystem). Write() appends; Finish() flushes the data to disk, closes, renames the temporary
// file over the target and flushes the folder. Until Finish() has succeeded the target is untouched, and the
// destructor removes the temporary file.
//
// Refused with IconFileError, before anything is created: an existing target that is a folder or not a regular
// file, and an existing target that is read-only: not writable for this user, or without any write permission
// bit (root passes every access check, so the bits are looked at as well). A replaced file keeps its permission
// bits; a new one gets 0666 minus the umask.

#include "iconconv/icon_writer.h"

#include <cstddef>
#include <filesystem>

namespace iconconv {

class ReplacingFile final : public IconSink
{
public:
    // Throws IconFileError naming `Target`.
    explicit ReplacingFile(std::filesystem::path Target);
    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void Write(std::span<const std::uint8_t> Bytes) override;
    void Finish() override;

    const std::filesystem::path& TemporaryPath() const { return m_temporary; }

private:
    void Discard() noexcept;
    [[noreturn]] void Fail(int Error, const std::string& Detail = {}) const;

    std::filesystem::path m_target;      // as asked, for messages
    std::filesystem::path m_destination; // what is replaced: the target, or the file a link points to
    std::filesystem::path m_temporary;
    int m_descriptor = -1;
    bool m_finished = false;
};

} // namespace iconconv
