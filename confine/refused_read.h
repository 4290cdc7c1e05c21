#pragma once
// Reads that the confinement refused. The thumbnailers resolve everything a file may lead to before they confine
// themselves, so a confined read should never be refused: when one is, the resolver missed a path, and the run must
// say so, naming the path, instead of reporting a file without an icon. The routines that open files for the readers
// (iconread::FileSource::Open) tell this place of every failed open; only in a confined process is one remembered.
// Its own small library, without libseccomp, so that the readers can link it.

#include <filesystem>
#include <optional>

namespace confine {

// Told by a routine whose open of `path` for reading failed with `error` (errno). Remembers the first path that a
// confined process could not open although the user may read it: the confinement refused it, not the file's mode.
void NoteFailedRead(const std::filesystem::path& path, int error);

// The first read the confinement refused since this process confined itself; none in a process that did not.
std::optional<std::filesystem::path> FirstRefusedRead();

// Told by ConfineThisProcess once the process is confined; it stays so (and its children with it).
void NoteConfined();

} // namespace confine
