#pragma once
// Caps on this process's own time and memory, for runs that nobody watches: a file manager thumbnails every file
// that lands in an open folder, a hostile download included. Past a cap the kernel ends the process (SIGXCPU,
// SIGALRM) or refuses the allocation (the run then fails), so a file that would take too long or too much is
// abandoned with a non-zero exit.

#include <chrono>
#include <cstddef>

namespace cli {

struct ProcessCaps
{
    std::chrono::seconds processorTime{1};
    // Wall-clock time from now on. Longer than the processor's share: on a busy machine a thumbnail that needs 80 ms
    // of processor time was measured taking over a second, and a run ended there would be recorded by the file
    // manager as a file that has no thumbnail, for good. It still ends a read that hangs (a stalled network share).
    std::chrono::seconds wallTime{5};
    std::size_t dataBytes = 64U << 20; // heap and other private writable memory, in all
};

// Sets the caps for the rest of the process's life (RLIMIT_CPU, alarm() and RLIMIT_DATA) and
// switches core dumps off, so that a process ended by a cap writes no file. The memory cap is left out under
// AddressSanitizer, whose shadow memory it would refuse; sanitizer builds, several times slower, get five times the
// time. Returns false when a cap could not be set (the run may go on without it).
bool CapThisProcess(const ProcessCaps& caps);

} // namespace cli
