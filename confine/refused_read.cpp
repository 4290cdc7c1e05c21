#include "confine/refused_read.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace confine {
namespace {

std::atomic<bool> g_confined{false};
std::mutex g_refusedLock;
std::optional<std::filesystem::path> g_firstRefused; // guarded by g_refusedLock

} // namespace

void NoteFailedRead(const std::filesystem::path& path, int error)
{
    // Unconfined processes (the window, --list, --extract) pass here on every failed open: they keep nothing.
    if (!g_confined.load(std::memory_order_acquire))
        return;
    // Landlock answers EACCES on open, the seccomp filter EPERM. access() is checked by the file's mode and owner
    // alone (Landlock only guards opening), so a file the user may read that could not be opened was refused by the
    // confinement; a file the user may not read fails the same way unconfined and is no resolver's fault.
    if ((error != EACCES && error != EPERM) || ::access(path.c_str(), R_OK) != 0)
        return;
    const std::scoped_lock lock(g_refusedLock);
    if (!g_firstRefused)
        g_firstRefused = path;
}

std::optional<std::filesystem::path> FirstRefusedRead()
{
    const std::scoped_lock lock(g_refusedLock);
    return g_firstRefused;
}

void NoteConfined()
{
    g_confined.store(true, std::memory_order_release);
}

} // namespace confine
