#include "cli/process_caps.h"

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace cli {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

constexpr long SanitizerSlowdown = 5;

bool Limit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit current{};
    if (::getrlimit(resource, &current) != 0)
        return false;
    // A cap already tighter than ours stays; an unprivileged process could not raise it anyway.
    const rlimit wanted{std::min(soft, current.rlim_max), std::min(hard, current.rlim_max)};
    return ::setrlimit(resource, &wanted) == 0;
}

} // namespace

bool CapThisProcess(const ProcessCaps& caps)
{
    const long slowdown = AddressSanitizer ? SanitizerSlowdown : 1;
    const long seconds = static_cast<long>(caps.processorTime.count()) * slowdown;
    // The kernel's default for these signals ends the process; a parent may have left them ignored.
    std::signal(SIGXCPU, SIG_DFL);
    std::signal(SIGALRM, SIG_DFL);
    bool set = Limit(RLIMIT_CORE, 0, 0);
    // SIGXCPU at the soft cap ends the process; the hard cap one second later is SIGKILL, for a handler that
    // ignored it.
    set = Limit(RLIMIT_CPU, static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds + 1)) && set;
    ::alarm(static_cast<unsigned>(caps.wallTime.count() * slowdown));
    if (!AddressSanitizer)
        set = Limit(RLIMIT_DATA, caps.dataBytes, caps.dataBytes) && set;
    return set;
}

} // namespace cli
