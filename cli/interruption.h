#pragma once
// Ctrl+C, SIGTERM, a closed terminal (SIGHUP) or a closed pipe (SIGPIPE) during a run: the signal is only noted, so
// that the run stops taking new files, lets the files being written finish (or discard their temporary files), and
// ends with 128 + the signal's number.

namespace cli {

// Notes those signals while it lives; the previous handlers come back when it ends.
class InterruptionWatch
{
public:
    InterruptionWatch();
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    // The first signal that arrived, or 0. Safe from any thread.
    static int Signal();
};

} // namespace cli
