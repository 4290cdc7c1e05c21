// The two costs of a save: the conversion of a capture into the 2238 bytes, and the whole save to a file; beside
// them, in the same run, the obvious alternative with Qt: QImage::convertToFormat(Indexed8) and Qt's own ICO
// writer into a QBuffer. A summary at the end gives each ratio against the target (at least 2 times faster) and
// the heap allocations of one conversion.
#include "iconconv/icon_writer.h"

#include <benchmark/benchmark.h>

#ifdef ICONEXTRACTOR_BENCH_QT_REFERENCE
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

// Every heap allocation of the process is counted, so that a benchmark can report how many one conversion makes.
namespace {
std::atomic<std::int64_t> AllocationCount{0};
}

void* operator new(std::size_t Size)
{
    AllocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* const Memory = std::malloc(Size == 0 ? 1 : Size))
        return Memory;
    throw std::bad_alloc();
}
void operator delete(void* Memory) noexcept { std::free(Memory); }
void operator delete(void* Memory, std::size_t) noexcept { std::free(Memory); }

namespace {

using namespace iconconv;

// The preview's grey, the key colour of the program's saves (fileicon::PreviewBackground).
constexpr COLORREF PreviewBackColour = RGB(197, 197, 197);

// The preview background with an icon in the middle, as the save command captures it: either a typical icon
// of at most 256 colours (exact palette) or a gradient of 576 colours (quantized palette).
enum class Colours { Typical = 0, Many = 1 };

COLORREF IconPixel(Colours Kind, std::int32_t X, std::int32_t Y)
{
    if (Kind == Colours::Many)
        return RGB(static_cast<std::uint8_t>(X * 9), static_cast<std::uint8_t>(Y * 9), 90);
    // 16 × 12 = 192 colours at most.
    return RGB(static_cast<std::uint8_t>((X % 16) * 16), static_cast<std::uint8_t>((Y % 12) * 20), 90);
}

struct Capture
{
    UniqueBitmap Bitmap;
    UniqueDC Surface;

    explicit Capture(Colours Kind)
    {
        Bitmap.reset(CreateDIBSection(HDC{}, BottomUpDibHeader(IconSide, IconSide, 16), DIB_RGB_COLORS));
        Surface.reset(CreateCompatibleDC(HDC{}));
        SelectObject(Surface.get(), Bitmap.get());
        for (std::int32_t Y = 0; Y < IconSide; ++Y)
            for (std::int32_t X = 0; X < IconSide; ++X)
                SetPixel(Surface.get(), X, Y,
                         X >= 4 && X < 28 && Y >= 4 && Y < 28
                             ? IconPixel(Kind, X, Y)
                             : PreviewBackColour);
    }
};

// Reports the heap allocations of one iteration, counted from AllocationsBefore.
void ReportAllocationsPerSave(benchmark::State& State, std::int64_t AllocationsBefore)
{
    State.counters["allocs_per_save"] = benchmark::Counter(
        static_cast<double>(AllocationCount.load() - AllocationsBefore) / static_cast<double>(State.iterations()));
}

void BM_ConvertCaptureToIconBytes(benchmark::State& State)
{
    const Capture Source(static_cast<Colours>(State.range(0)));
    // Warms the tables.
    benchmark::DoNotOptimize(ConvertIconToBytes(Source.Surface.get(), IconSaveSettings{8, PreviewBackColour}));
    const std::int64_t AllocationsBefore = AllocationCount.load();
    for (auto _ : State)
        benchmark::DoNotOptimize(ConvertIconToBytes(Source.Surface.get(), IconSaveSettings{8, PreviewBackColour}));
    ReportAllocationsPerSave(State, AllocationsBefore);
}
// Five runs each, alternating with the reference below; the summary compares medians.
BENCHMARK(BM_ConvertCaptureToIconBytes)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("many_colours")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef ICONEXTRACTOR_BENCH_QT_REFERENCE
// The same capture as Qt sees it: the 16-bit pixels read back at 8 bits a channel.
QImage CaptureAsQImage(const Capture& Source)
{
    QImage Image(IconSide, IconSide, QImage::Format_RGB32);
    for (std::int32_t Y = 0; Y < IconSide; ++Y)
        for (std::int32_t X = 0; X < IconSide; ++X) {
            const COLORREF Colour = GetPixel(Source.Surface.get(), X, Y);
            Image.setPixel(X, Y, qRgb(GetRValue(Colour), GetGValue(Colour), GetBValue(Colour)));
        }
    return Image;
}

void BM_QtIndexed8IcoIntoBuffer(benchmark::State& State)
{
    const Capture Source(static_cast<Colours>(State.range(0)));
    const QImage Image = CaptureAsQImage(Source);
    if (!QImageWriter::supportedImageFormats().contains("ico")) {
        State.SkipWithError("Qt has no ICO writer here");
        return;
    }
    const std::int64_t AllocationsBefore = AllocationCount.load();
    for (auto _ : State) {
        QBuffer Buffer;
        Buffer.open(QIODevice::WriteOnly);
        QImageWriter Writer(&Buffer, "ico");
        if (!Writer.write(Image.convertToFormat(QImage::Format_Indexed8)))
            State.SkipWithError("Qt's ICO writer failed");
        benchmark::DoNotOptimize(Buffer.data().size());
    }
    ReportAllocationsPerSave(State, AllocationsBefore);
}
BENCHMARK(BM_QtIndexed8IcoIntoBuffer)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("many_colours")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
#endif

void BM_SaveIconFile(benchmark::State& State)
{
    const Capture Source(Colours::Typical);
    std::string Pattern = (std::filesystem::temp_directory_path() / "iconconv-bench-XXXXXX").string();
    if (!::mkdtemp(Pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path Folder = Pattern;
    for (auto _ : State)
        SaveIconFile(Folder / "bench.ico", Source.Surface.get(), IconSaveSettings{8, PreviewBackColour});
    std::filesystem::remove_all(Folder);
}
BENCHMARK(BM_SaveIconFile)->Unit(benchmark::kMicrosecond);

// The console output as usual, and the run's ratios at the end.
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Reports) override
    {
        ConsoleReporter::ReportRuns(Reports);
        // The median of repeated runs where there is one, else the single run.
        for (const Run& Report : Reports) {
            if (Report.error_occurred)
                continue;
            if (Report.run_type == Run::RT_Aggregate && Report.aggregate_name == "median")
                m_times[Report.run_name.str()] = Report.GetAdjustedCPUTime();
            else if (Report.run_type == Run::RT_Iteration && !m_times.contains(Report.run_name.str()))
                m_times[Report.run_name.str()] = Report.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const struct
        {
            const char* Label;
            const char* Ours;
            const char* Reference;
        } Pairs[] = {
            {"conversion, <= 256 colours", "BM_ConvertCaptureToIconBytes/many_colours:0",
             "BM_QtIndexed8IcoIntoBuffer/many_colours:0"},
            {"conversion, 576 colours", "BM_ConvertCaptureToIconBytes/many_colours:1",
             "BM_QtIndexed8IcoIntoBuffer/many_colours:1"},
        };
        for (const auto& Pair : Pairs) {
            const auto Ours = Find(Pair.Ours);
            const auto Reference = Find(Pair.Reference);
            if (Ours == m_times.end() || Reference == m_times.end())
                continue;
            const double Speedup = Reference->second / Ours->second;
            std::printf("%-28s %8.2f us CPU, Qt reference %8.2f us (medians): %.2fx faster (target >= 2x: %s)\n",
                        Pair.Label, Ours->second, Reference->second, Speedup, Speedup >= 2.0 ? "met" : "NOT met");
        }
    }

private:
    // A benchmark by its name and arguments, whatever the repetition suffix.
    std::map<std::string, double>::const_iterator Find(const std::string& Name) const
    {
        const auto Found = m_times.lower_bound(Name);
        return Found != m_times.end() && Found->first.starts_with(Name) ? Found : m_times.end();
    }

    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    return 0;
}
