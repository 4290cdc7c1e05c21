// What Browse costs in the icon readers: open the file, read its frame directory, choose the 32-pixel frame, read
// it and decode it (a PNG frame is only read here; the layer above decodes it). Each file is measured warm (in the
// page cache) and cold (its cached pages dropped before every run), beside the reference of reading the whole file,
// which is what the readers avoid. Counters: bytes the readers read per run, and the file's size.
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include "iconread/frame_decoder.h"
#include "iconread/icon_frames.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

using namespace iconread;

// Counts what the readers ask of the file.
class CountingSource final : public ByteSource
{
  public:
    explicit CountingSource(const ByteSource& Inner) : m_inner(Inner) {}
    std::uint64_t Size() const override { return m_inner.Size(); }
    bool Read(std::uint64_t Offset, std::span<std::uint8_t> Out) const override
    {
        m_bytesRead += Out.size();
        return m_inner.Read(Offset, Out);
    }
    std::uint64_t BytesRead() const { return m_bytesRead; }

  private:
    const ByteSource& m_inner;
    mutable std::uint64_t m_bytesRead = 0;
};

// A modern application icon (16, 32 and 48 at 32 bits, 256 as PNG), the same with its PNG frame alone, and a
// large library of many icon groups, written once for the whole run.
class BenchFiles
{
  public:
    static constexpr int LibraryGroups = 600;

    static const BenchFiles& Get()
    {
        static const BenchFiles files;
        return files;
    }
    std::filesystem::path Path(const std::string& Name) const { return m_folder.Path() / Name; }

  private:
    BenchFiles()
    {
        using namespace iconread::test;
        const FileFrame png{PngFrame(Pattern(256, 256, 0, true)), 256, 256, 32};
        const auto dib = [](int Side) { return FileFrame{DibFrame(Pattern(Side, Side, 0, true), 32), Side, Side, 32}; };
        WriteFile(Path("application.ico"), IconFile({dib(16), dib(32), dib(48), png}));
        WriteFile(Path("png-only.ico"), IconFile({png}));
        WriteFile(Path("small.ico"), IconFile({dib(16), dib(32), dib(48)}));
        std::ostringstream script;
        script << "FIRST ICON \"application.ico\"\n";
        for (int i = 1; i < LibraryGroups; ++i)
            script << i << " ICON \"small.ico\"\n";
        std::ofstream(Path("library.rc")) << script.str();
        const Toolchain& library = Toolchains().at(2);
        const CommandResult linked = LinkResourceProgram(library, m_folder.Path(), "library.rc", Path("library.dll"));
        if (linked.Status != 0)
            throw std::runtime_error("cannot link the library: " + linked.Output);
    }

    iconread::test::ScratchFolder m_folder;
};

// Drops the file's pages from the page cache, so that the next read comes from the disk.
void DropCachedPages(const std::filesystem::path& Path)
{
    const int descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("cannot open " + Path.string());
    ::fdatasync(descriptor);
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close(descriptor);
}

enum class Kind { IconFile = 0, Program = 1 };
enum class Cache { Warm = 0, Cold = 1 };

// The readers' whole path for one Browse; the bytes of the picture's frame, or the decoded picture's size.
std::size_t ReadIcon(const std::filesystem::path& Path, Kind FileKind, std::uint64_t& BytesRead,
                     std::uint64_t& FileSize)
{
    const std::unique_ptr<FileSource> file = FileSource::Open(Path);
    if (!file)
        throw std::runtime_error("cannot open " + Path.string());
    const CountingSource source(*file);
    const std::optional<IconDirectory> directory =
        FileKind == Kind::IconFile ? ReadIconFileDirectory(source) : ReadProgramIconDirectory(source);
    if (!directory)
        throw std::runtime_error("no icon in " + Path.string());
    const FrameEntry& frame = directory->Frames.at(*ChooseFrame(*directory, 32));
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(source, frame);
    if (!bytes)
        throw std::runtime_error("cannot read the frame of " + Path.string());
    BytesRead = source.BytesRead();
    FileSize = source.Size();
    if (frame.Encoding == FrameEncoding::Png)
        return bytes->size();
    return DecodeDibFrame(*bytes)->Pixels.size();
}

void Measure(benchmark::State& State, const std::string& Name, Kind FileKind)
{
    const std::filesystem::path path = BenchFiles::Get().Path(Name);
    const auto cache = static_cast<Cache>(State.range(0));
    std::uint64_t bytesRead = 0;
    std::uint64_t fileSize = 0;
    for (auto _ : State) {
        if (cache == Cache::Cold) {
            State.PauseTiming();
            DropCachedPages(path);
            State.ResumeTiming();
        }
        benchmark::DoNotOptimize(ReadIcon(path, FileKind, bytesRead, fileSize));
    }
    State.counters["bytes_read"] = static_cast<double>(bytesRead);
    State.counters["file_size"] = static_cast<double>(fileSize);
}

// The reference: every byte of the file in one read, as a reader that is not bounded would take it.
void ReadWholeFile(benchmark::State& State, const std::string& Name)
{
    const std::filesystem::path path = BenchFiles::Get().Path(Name);
    const auto cache = static_cast<Cache>(State.range(0));
    for (auto _ : State) {
        if (cache == Cache::Cold) {
            State.PauseTiming();
            DropCachedPages(path);
            State.ResumeTiming();
        }
        const std::unique_ptr<FileSource> file = FileSource::Open(path);
        std::vector<std::uint8_t> bytes(file->Size());
        if (!file->Read(0, bytes))
            throw std::runtime_error("cannot read " + path.string());
        benchmark::DoNotOptimize(bytes.data());
    }
    State.counters["file_size"] = static_cast<double>(std::filesystem::file_size(path));
}

void Caches(benchmark::internal::Benchmark* Bench)
{
    Bench->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Measure, application_ico, std::string("application.ico"), Kind::IconFile)->Apply(Caches);
BENCHMARK_CAPTURE(Measure, png_only_ico, std::string("png-only.ico"), Kind::IconFile)->Apply(Caches);
BENCHMARK_CAPTURE(Measure, large_library, std::string("library.dll"), Kind::Program)->Apply(Caches);
BENCHMARK_CAPTURE(ReadWholeFile, png_only_ico, std::string("png-only.ico"))->Apply(Caches);
BENCHMARK_CAPTURE(ReadWholeFile, large_library, std::string("library.dll"))->Apply(Caches);

} // namespace
