#pragma once
// A process that is about to read a hostile file gives up every right that reading it does not need: new
// privileges (PR_SET_NO_NEW_PRIVS), the system calls outside an allow-list (a seccomp filter) and, where the kernel
// has Landlock, the file system outside the paths it was told. A fault in a reader, ours or a library's, then cannot
// open the user's other files, reach the network, run a program or leave anything behind but the one output.
//
// Everything the process will need must be open or resolved before: the input, the output's temporary file, the
// paths a shortcut or launcher names. Confinement lasts until the process ends, and its children inherit it.
// Plain C++ over the kernel's calls and libseccomp.

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace confine {

struct Rules
{
    // Files and folders that may be read (a folder: everything beneath it). Paths that do not exist are passed over.
    std::vector<std::filesystem::path> Readable;
    // Folders in which the output is put in place: its temporary file renamed or linked over the target, stale
    // temporary files removed, the folder flushed. No file in them can be opened for writing after confinement; the
    // temporary file is already open.
    std::vector<std::filesystem::path> Writable;
    // fork() of a child that does not run a program (confine/isolated_call.h runs the libraries there).
    bool ChildProcesses = false;
    // The process ends by exit(), not _exit(): a sanitizer build's leak check then runs and reads its suppressions.
    bool EndsWithExit = true;
    // Writable folders by open descriptors (O_PATH is enough: safefile::ReplacingFile::folderDescriptor()), which
    // need no path. Given these, files can be named, renamed and removed only relative to them (linkat, renameat,
    // unlinkat), never by path alone, also where the kernel has no Landlock; without them, Writable's folders leave
    // those calls to Landlock, and with neither they all fail.
    std::vector<int> WritableFolders = {};
};

// The folder of the C library's character set converters (gconv), which iconv loads on first use: libmsi reads an
// installer's strings in their code page through it. Empty when it cannot be found.
std::filesystem::path CharacterSetConverters();

// What the kernel let this process give up.
struct Confinement
{
    int LandlockAbi = 0; // 0: the kernel has no Landlock (or it is off): the seccomp filter alone confines
};

class ConfineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Confines this process and every thread and child it makes from now on. Throws ConfineError, with the reason,
// when no_new_privs or the seccomp filter cannot be put in place, or Landlock refuses a ruleset it claims to know;
// the caller then reads nothing. One thread: Landlock confines only the calling thread, so with another thread
// running it throws and confines nothing.
Confinement ConfineThisProcess(const Rules& rules);

} // namespace confine
