#include "cli/interruption.h"

#include <atomic>
#include <csignal>

namespace cli {
namespace {

std::atomic<int> ArrivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

// SIGHUP: the terminal went away; SIGPIPE: whoever read the messages stopped reading. Both would otherwise end the
// process in the middle of a write and leave its temporary file behind.
constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction PreviousActions[std::size(WatchedSignals)];

extern "C" void NoteSignal(int signal)
{
    int none = 0;
    ArrivedSignal.compare_exchange_strong(none, signal);
}

} // namespace

InterruptionWatch::InterruptionWatch()
{
    ArrivedSignal = 0;
    struct sigaction action{};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // system calls of the files being written go on
    for (std::size_t i = 0; i < std::size(WatchedSignals); ++i)
        ::sigaction(WatchedSignals[i], &action, &PreviousActions[i]);
}

InterruptionWatch::~InterruptionWatch()
{
    for (std::size_t i = 0; i < std::size(WatchedSignals); ++i)
        ::sigaction(WatchedSignals[i], &PreviousActions[i], nullptr);
}

int InterruptionWatch::Signal()
{
    return ArrivedSignal.load();
}

} // namespace cli
