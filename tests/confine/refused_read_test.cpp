// A read that the confinement refuses is the resolver's fault: the confined process remembers its path
// (confine/refused_read.h) and the thumbnail command reports it instead of a picture. Each test forks a child that
// confines itself as the thumbnailer does, reading beneath one folder only.
#include "cli/thumbnail_command.h"
#include "confine/confinement.h"
#include "confine/refused_read.h"
#include "iconread/byte_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RefusedReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/refused-read-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_root = name;
        for (const char* folder : {"input", "output", "elsewhere"})
            fs::create_directory(m_root / folder);
        Write(input(), "not an icon");
        Write(elsewhere("icon.ico"), "outside");
        Write(elsewhere("other.ico"), "outside too");
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void Write(const fs::path& path, const char* text) { std::ofstream(path) << text; }
    fs::path input() const { return m_root / "input" / "file"; }
    fs::path output() const { return m_root / "output"; }
    fs::path elsewhere(const char* name) const { return m_root / "elsewhere" / name; }

    // The exit code of a child that runs `run` (which confines it) with standard error in the file `errors`.
    int InChild(const std::function<int()>& run) const
    {
        const pid_t child = ::fork();
        if (child == 0) {
            const int errors = ::open((m_root / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0)
                ::_exit(252);
            ::_exit(run());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    std::string Errors() const
    {
        std::ostringstream text;
        text << std::ifstream(m_root / "errors").rdbuf();
        return text.str();
    }

    fs::path m_root;
};

// Without Landlock the seccomp filter alone confines, and it refuses no read by its path.
bool KernelHasLandlock()
{
    constexpr unsigned AskVersion = 1U << 0;
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, AskVersion) > 0;
}

TEST_F(RefusedReadTest, TheFirstReadTheConfinementRefusesIsRemembered)
{
    if (!KernelHasLandlock())
        GTEST_SKIP() << "the kernel has no Landlock";
    // A file closed to the user by its mode fails to open unconfined too (root reads it all the same).
    const fs::path unreadable = m_root / "input" / "unreadable";
    Write(unreadable, "mode 000");
    fs::permissions(unreadable, fs::perms::none);
    const bool modeCloses = ::geteuid() != 0;
    const int code = InChild([&] {
        confine::ConfineThisProcess({{m_root / "input"}, {}, false, false});
        if (!iconread::FileSource::Open(input()))
            return 1;
        // Missing, or closed by its mode: no fault of the resolver.
        if (iconread::FileSource::Open(m_root / "input" / "missing") ||
            (modeCloses && iconread::FileSource::Open(unreadable)))
            return 2;
        if (confine::FirstRefusedRead())
            return 3;
        if (iconread::FileSource::Open(elsewhere("icon.ico")) || iconread::FileSource::Open(elsewhere("other.ico")))
            return 4;
        return confine::FirstRefusedRead() == elsewhere("icon.ico") ? 0 : 5;
    });
    EXPECT_EQ(code, 0) << Errors();
}

// What a carrier reader finds after a refused read may be a stand-in for the icon it could not read: the run
// fails, naming the path, and leaves nothing in the output's folder.
TEST_F(RefusedReadTest, TheThumbnailNamesTheRefusedPathAndWritesNothing)
{
    if (!KernelHasLandlock())
        GTEST_SKIP() << "the kernel has no Landlock";
    class MissingOnePath final : public cli::CarrierReader
    {
    public:
        explicit MissingOnePath(fs::path icon) : m_icon(std::move(icon)) {}
        std::vector<fs::path> Prepare(const std::string&) override { return {}; } // m_icon is not named
        std::optional<iconread::Picture> Read(const std::string&, int) override
        {
            if (iconread::FileSource::Open(m_icon))
                return std::nullopt;
            return iconread::Picture{1, 1, {0xff0000ffU}};
        }

    private:
        fs::path m_icon;
    };
    const int code = InChild([&] {
        MissingOnePath reader(elsewhere("icon.ico"));
        return cli::MakeThumbnail({32, input(), output() / "thumbnail.png"}, "icon-extractor", &reader);
    });
    EXPECT_EQ(code, cli::ThumbnailFailed);
    EXPECT_EQ(Errors(), "icon-extractor: " + input().string() + ": reading " + elsewhere("icon.ico").string() +
                            " was refused by the confinement\n");
    EXPECT_TRUE(fs::is_empty(output()));
}

} // namespace
