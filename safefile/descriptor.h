#pragma once
// A file descriptor owned by one object, and a write that hands over every byte: the two POSIX pieces the program
// needs wherever it works below Qt's file classes (a pipe to a child process, a folder being walked, standard
// output, a package opened for a library that wants a path).

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unistd.h>
#include <utility>

namespace safefile {

// Closes the descriptor it owns when it goes, or when reset; -1 owns nothing.
class OwnedDescriptor
{
public:
    explicit OwnedDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : m_descriptor(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_descriptor = other.release();
        }
        return *this;
    }

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // Closes it now (on Linux a descriptor is gone after close even when it reports EINTR, so it is not retried).
    void reset()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }
    // Hands it over to a call that closes it itself (fdopendir).
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

// Writes every byte, again after a signal interrupts; false (errno set) when a write fails or writes nothing.
inline bool WriteAll(int descriptor, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace safefile
