#pragma once
// Work on a hostile file done by a library we do not own (libmsi with GLib, libsquashfs, libXcursor) runs in a
// short-lived child process, so that a fault there (a null pointer read, a hang, memory without end) costs that
// one file's icon and nothing else: the batch goes on and the window stays up. The child is a fork of this
// process; it does the work, writes the bytes it found into a pipe and ends with _exit, running no destructor or
// exit handler of the parent's. It is bounded by processor time, wall-clock time and the bytes it may hand back,
// and confines itself before the work (confine/confinement.h): no socket, no program run, no thread or child, no
// file opened for writing, and reading only beneath the paths it is given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace confine {

struct IsolatedResult
{
    std::optional<std::vector<std::uint8_t>> Bytes; // what the work returned; null when it returned nothing or failed
    std::string Failure; // why the child gave nothing back ("it crashed (signal 11)", "it took too long"); empty else
};

// Runs `work` in a child process and returns what it returned. `maxBytes` bounds what is read back; a child that
// writes more, runs longer than `seconds` (wall clock and processor) or ends by a signal gives a Failure. The work may
// read by name only beneath `readable` (what is open already it reads as it is); a child that cannot confine itself
// does no work and gives a Failure.
IsolatedResult RunIsolated(const std::function<std::optional<std::vector<std::uint8_t>>()>& work,
                           std::size_t maxBytes, int seconds = 5,
                           const std::vector<std::filesystem::path>& readable = {});

// A file found inside another (an installer's icon, an AppImage's picture): its name and bytes, as a child hands
// them back: the name's length (4 bytes, native order), the name, the bytes.
struct NamedBytes
{
    std::string Name;
    std::vector<std::uint8_t> Bytes;
};
std::vector<std::uint8_t> PackNamedBytes(const NamedBytes& named);
std::optional<NamedBytes> UnpackNamedBytes(const std::vector<std::uint8_t>& packed);

// RunIsolated of work that finds a named file: null when the work found none or its child failed.
std::optional<NamedBytes> FindIsolated(const std::function<std::optional<NamedBytes>()>& work, std::size_t maxBytes,
                                       const std::vector<std::filesystem::path>& readable = {});

} // namespace confine
