// The isolated call: what the work returns comes back through the pipe; a fault, a hang or too many bytes in the
// child comes back as a failure, whatever signal handlers the process had installed.
#include "confine/isolated_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

using confine::IsolatedResult;
using confine::RunIsolated;
using Bytes = std::vector<std::uint8_t>;

TEST(IsolatedCall, HandsBackWhatTheWorkReturned)
{
    const IsolatedResult some = RunIsolated([] { return std::optional(Bytes{1, 2, 3, 0, 255}); }, 5);
    EXPECT_EQ(some.Bytes, (Bytes{1, 2, 3, 0, 255}));
    EXPECT_EQ(some.Failure, "");
    const IsolatedResult empty = RunIsolated([] { return std::optional(Bytes{}); }, 5);
    EXPECT_EQ(empty.Bytes, Bytes{});
    const IsolatedResult none = RunIsolated([] { return std::optional<Bytes>(); }, 5);
    EXPECT_FALSE(none.Bytes.has_value());
    EXPECT_EQ(none.Failure, "");
}

// A handler the process installed (a sanitizer's, a fuzzer's, one that would end quietly) does not run in the child:
// the fault ends it by its signal, and the caller learns that it crashed.
void EndQuietly(int)
{
    ::_exit(0);
}

TEST(IsolatedCall, AFaultEndsTheChildByItsSignalWhateverHandlerWasInstalled)
{
    for (const int fault : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        struct sigaction quiet = {};
        quiet.sa_handler = EndQuietly;
        struct sigaction previous = {};
        ASSERT_EQ(::sigaction(fault, &quiet, &previous), 0);
        const IsolatedResult result = RunIsolated([fault]() -> std::optional<Bytes> {
            ::raise(fault);
            return Bytes{1};
        }, 5);
        ::sigaction(fault, &previous, nullptr);
        EXPECT_FALSE(result.Bytes.has_value());
        EXPECT_EQ(result.Failure, "it crashed (signal " + std::to_string(fault) + ")");
    }
}

TEST(IsolatedCall, AChildOverItsBoundsGivesNothing)
{
    const IsolatedResult tooMuch = RunIsolated([] { return std::optional(Bytes(100, 7)); }, 10);
    EXPECT_FALSE(tooMuch.Bytes.has_value());
    EXPECT_EQ(tooMuch.Failure, "it gave back too much");
    const auto start = std::chrono::steady_clock::now();
    const IsolatedResult tooLong = RunIsolated([]() -> std::optional<Bytes> {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return Bytes{1};
    }, 5, 1);
    EXPECT_FALSE(tooLong.Bytes.has_value());
    EXPECT_EQ(tooLong.Failure, "it took too long");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(IsolatedCall, NamedBytesComeBackAsTheyWent)
{
    const confine::NamedBytes named{"usr/share/icons/hicolor/48x48/apps/a.png", {0x89, 'P', 'N', 'G', 0}};
    const Bytes packed = confine::PackNamedBytes(named);
    const std::optional<confine::NamedBytes> unpacked = confine::UnpackNamedBytes(packed);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_EQ(unpacked->Name, named.Name);
    EXPECT_EQ(unpacked->Bytes, named.Bytes);
    // A name longer than what follows its length, or no whole length: nothing.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{10}})
        EXPECT_FALSE(confine::UnpackNamedBytes(Bytes(packed.begin(), packed.begin() + cut)).has_value()) << cut;
}

} // namespace
