// The two costs of a save: the conversion of a capture into the 2238 bytes, and the whole save to a file.
#include "iconconv/icon_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace iconconv;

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
        BITMAPINFOHEADER Header;
        Header.biSize = sizeof(BITMAPINFOHEADER);
        Header.biWidth = IconSide;
        Header.biHeight = IconSide;
        Header.biPlanes = 1;
        Header.biBitCount = 16;
        Header.biCompression = BI_RGB;
        Bitmap.reset(CreateDIBSection(HDC{}, Header, DIB_RGB_COLORS));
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

void BM_ConvertCaptureToIconBytes(benchmark::State& State)
{
    const Capture Source(static_cast<Colours>(State.range(0)));
    for (auto _ : State)
        benchmark::DoNotOptimize(ConvertIconToBytes(Source.Surface.get(), IconSaveSettings{8}));
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(IconFileSize));
}
BENCHMARK(BM_ConvertCaptureToIconBytes)->Arg(0)->Arg(1)->ArgName("many_colours")->Unit(benchmark::kMicrosecond);

void BM_SaveIconFile(benchmark::State& State)
{
    const Capture Source(Colours::Typical);
    std::string Pattern = (std::filesystem::temp_directory_path() / "iconconv-bench-XXXXXX").string();
    if (!::mkdtemp(Pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path Folder = Pattern;
    for (auto _ : State)
        SaveIconFile(Folder / "bench.ico", Source.Surface.get(), IconSaveSettings{8});
    std::filesystem::remove_all(Folder);
}
BENCHMARK(BM_SaveIconFile)->Unit(benchmark::kMicrosecond);

} // namespace
