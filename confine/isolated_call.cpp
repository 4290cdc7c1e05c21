#include "confine/isolated_call.h"

#include "confine/confinement.h"
#include "iconformat/limits.h"
#include "safefile/descriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace confine {
namespace {

// In the child: the work, its bytes into the pipe behind a marker byte (1: bytes follow, 0: none) and their length
// (8 bytes, native order), then _exit.
[[noreturn]] void RunChild(const std::function<std::optional<std::vector<std::uint8_t>>()>& work, int output,
                           int seconds, const std::vector<std::filesystem::path>& readable)
{
    // The child ends by the signals of its bounds and of a fault, whatever handlers it inherited: a sanitizer's
    // report or a fuzzer's would take a library's fault for the program's own, and keep the input as a finding.
    for (const int signal : {SIGALRM, SIGXCPU, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::signal(signal, SIG_DFL);
    const rlimit processor{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 1};
    ::setrlimit(RLIMIT_CPU, &processor);
    ::alarm(static_cast<unsigned>(seconds) + 1);
    try {
        // Nothing to put in place, no child; it ends by _exit, without the leak check of an exit.
        confine::ConfineThisProcess({readable, {}, false, false});
    } catch (const confine::ConfineError&) {
        ::_exit(2);
    }
    const std::optional<std::vector<std::uint8_t>> bytes = work();
    const std::uint8_t marker = bytes ? 1 : 0;
    bool written = safefile::WriteAll(output, std::span(&marker, 1));
    if (bytes) {
        // Their length first, so that the parent takes them into one buffer of their size.
        const std::uint64_t length = bytes->size();
        std::array<std::uint8_t, sizeof length> lengthBytes{};
        std::memcpy(lengthBytes.data(), &length, sizeof length);
        written = written && safefile::WriteAll(output, lengthBytes) &&
                  safefile::WriteAll(output, *bytes);
    }
    ::_exit(written ? 0 : 1);
}

std::string EndOf(int status)
{
    // The child's own bounds on time end it by these, at the same moment as the wait here may end: it ran too
    // long, it did not crash.
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGALRM || WTERMSIG(status) == SIGXCPU))
        return "it took too long";
    if (WIFSIGNALED(status))
        return "it crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    return "it failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

} // namespace

IsolatedResult RunIsolated(const std::function<std::optional<std::vector<std::uint8_t>>()>& work,
                           std::size_t maxBytes, int seconds, const std::vector<std::filesystem::path>& readable)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {std::nullopt, std::string("no pipe: ") + std::strerror(errno)};
    safefile::OwnedDescriptor input(ends[0]);
    safefile::OwnedDescriptor output(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return {std::nullopt, std::string("no child process: ") + std::strerror(errno)};
    if (child == 0) {
        input.reset();
        RunChild(work, output.get(), seconds, readable);
    }
    output.reset();

    // The marker byte, the length and the bytes, which go into one buffer of their size: a child may hand back
    // megabytes, and each copy of them costs their pages again.
    std::vector<std::uint8_t> head; // the marker, then the length
    constexpr std::size_t headBytes = 1 + sizeof(std::uint64_t);
    std::vector<std::uint8_t> received;
    std::uint64_t length = 0;
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) + std::chrono::seconds(1);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = "it took too long";
            break;
        }
        pollfd ready{input.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            failure = "it took too long";
            break;
        }
        const bool inHead = head.size() < headBytes && !(head.size() == 1 && head.front() == 0);
        const std::size_t wanted = inHead ? headBytes - head.size() : buffer.size();
        const ssize_t got = ::read(input.get(), buffer.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the child closed its end
        if (inHead) {
            head.insert(head.end(), buffer.begin(), buffer.begin() + got);
            if (head.size() == headBytes) {
                std::memcpy(&length, head.data() + 1, sizeof length);
                if (length > maxBytes) {
                    failure = "it gave back too much";
                    break;
                }
                received.reserve(static_cast<std::size_t>(length));
            }
            continue;
        }
        if (head.size() < headBytes || received.size() + static_cast<std::size_t>(got) > length) {
            failure = "it gave back too much";
            break;
        }
        received.insert(received.end(), buffer.begin(), buffer.begin() + got);
    }
    if (!failure.empty())
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!failure.empty())
        return {std::nullopt, failure};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || head.empty())
        return {std::nullopt, EndOf(status)};
    if (head.front() == 0)
        return {std::nullopt, {}};
    if (head.size() < headBytes || received.size() != length)
        return {std::nullopt, "it gave back too little"};
    return {std::move(received), {}};
}

std::vector<std::uint8_t> PackNamedBytes(const NamedBytes& named)
{
    const auto length = static_cast<std::uint32_t>(named.Name.size());
    std::vector<std::uint8_t> packed(sizeof length + named.Name.size() + named.Bytes.size());
    std::memcpy(packed.data(), &length, sizeof length);
    std::memcpy(packed.data() + sizeof length, named.Name.data(), named.Name.size());
    if (!named.Bytes.empty())
        std::memcpy(packed.data() + sizeof length + named.Name.size(), named.Bytes.data(), named.Bytes.size());
    return packed;
}

std::optional<NamedBytes> UnpackNamedBytes(const std::vector<std::uint8_t>& packed)
{
    std::uint32_t length = 0;
    if (packed.size() < sizeof length)
        return std::nullopt;
    std::memcpy(&length, packed.data(), sizeof length);
    if (length > packed.size() - sizeof length)
        return std::nullopt;
    const auto nameStart = packed.begin() + sizeof length;
    return NamedBytes{std::string(nameStart, nameStart + length),
                      std::vector<std::uint8_t>(nameStart + length, packed.end())};
}

std::optional<NamedBytes> FindIsolated(const std::function<std::optional<NamedBytes>()>& work, std::size_t maxBytes,
                                       const std::vector<std::filesystem::path>& readable)
{
    const IsolatedResult result = RunIsolated(
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            const std::optional<NamedBytes> found = work();
            return found ? std::optional(PackNamedBytes(*found)) : std::nullopt;
        },
        maxBytes + limits::MaxIconNameBytes + sizeof(std::uint32_t), 5, readable);
    return result.Bytes ? UnpackNamedBytes(*result.Bytes) : std::nullopt;
}

} // namespace confine
