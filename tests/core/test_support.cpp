#include "test_support.h"

#include "iconconv/colour_key.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <cerrno>
#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace iconconv::test {

OwnedSurface MakeDibSurface(std::uint16_t BitCount, std::int32_t Width, std::int32_t Height)
{
    const BITMAPINFOHEADER Header = BottomUpDibHeader(Width, Height, BitCount);
    OwnedSurface Made;
    Made.Bitmap.reset(CreateDIBSection(HDC{}, Header, DIB_RGB_COLORS));
    Made.Surface.reset(CreateCompatibleDC(HDC{}));
    if (!Made.Bitmap || SelectObject(Made.dc(), Made.Bitmap.get()) == HBITMAP{})
        throw std::runtime_error("test surface could not be made");
    return Made;
}

OwnedSurface MakeMonochromeSurface(std::int32_t Width, std::int32_t Height)
{
    OwnedSurface Made;
    Made.Bitmap.reset(CreateBitmap(Width, Height, 1, 1, nullptr));
    Made.Surface.reset(CreateCompatibleDC(HDC{}));
    if (SelectObject(Made.dc(), Made.Bitmap.get()) == HBITMAP{})
        throw std::runtime_error("test surface could not be made");
    return Made;
}

void Paint(HDC Surface, const Picture& Colours, std::int32_t Width, std::int32_t Height)
{
    for (std::int32_t Y = 0; Y < Height; ++Y)
        for (std::int32_t X = 0; X < Width; ++X)
            SetPixel(Surface, X, Y, Colours(X, Y));
}

OwnedSurface MakeCapture(const Picture& Colours)
{
    OwnedSurface Preview = MakeDibSurface(24);
    const DibSectionFormat Format = DIBSectionFormat(Preview.Bitmap.get());
    const std::span<std::uint8_t> Bits = DIBSectionBits(Preview.Bitmap.get());
    for (std::int32_t Y = 0; Y < IconSide; ++Y) {
        const std::size_t StoredRow = static_cast<std::size_t>(Format.BottomUp ? IconSide - 1 - Y : Y);
        for (std::int32_t X = 0; X < IconSide; ++X) {
            const COLORREF Colour = Colours(X, Y);
            std::uint8_t* const Pixel = Bits.data() + StoredRow * Format.Stride + static_cast<std::size_t>(X) * 3;
            Pixel[0] = GetBValue(Colour);
            Pixel[1] = GetGValue(Colour);
            Pixel[2] = GetRValue(Colour);
        }
    }
    OwnedSurface Capture = MakeDibSurface(16);
    if (!BitBlt(Capture.dc(), 0, 0, IconSide, IconSide, Preview.dc(), 0, 0, SRCCOPY))
        throw std::runtime_error("capture could not be copied");
    return Capture;
}

COLORREF AtCapturePrecision(COLORREF Colour)
{
    auto Channel = [](std::uint8_t Value) {
        const unsigned Five = Value >> 3U;
        return static_cast<std::uint8_t>((Five << 3U) | (Five >> 2U));
    };
    return RGB(Channel(GetRValue(Colour)), Channel(GetGValue(Colour)), Channel(GetBValue(Colour)));
}

bool IsKeyAtCapturePrecision(COLORREF Colour)
{
    return AtCapturePrecision(Colour) == AtCapturePrecision(PreviewBackColour);
}

COLORREF SamplePicture(std::int32_t X, std::int32_t Y)
{
    if (Y == 0 && X == 0)
        return Red;
    if (Y == 0 && X == 1)
        return Green;
    if (Y == 0 && X == 31)
        return Blue;
    if (Y == 31 && X == 31)
        return White;
    if (Y == 31 && X == 5)
        return RGB(199, 198, 196); // stored with the key's 5 bits: keyed
    if (Y == 31 && X == 6)
        return RGB(205, 197, 197); // one step up in red at 5 bits: opaque
    if (Y == 16 && X >= 2 && X <= 5)
        return Black;
    if (X >= 10 && X < 22 && Y >= 10 && Y < 22)
        return RGB(static_cast<std::uint8_t>(X * 10), static_cast<std::uint8_t>(Y * 10), 128); // 144 colours
    return PreviewBackColour;
}

std::uint8_t IndexOfIcon(std::span<const std::uint8_t> File, std::int32_t X, std::int32_t Y)
{
    return File[ColourBitsOffset + static_cast<std::size_t>(IconSide - 1 - Y) * ColourRowStride +
                static_cast<std::size_t>(X)];
}

IconPixel PixelOfIcon(std::span<const std::uint8_t> File, std::int32_t X, std::int32_t Y)
{
    const std::size_t Entry = PaletteOffset + 4U * IndexOfIcon(File, X, Y);
    const std::uint8_t MaskByte = File[MaskBitsOffset + static_cast<std::size_t>(IconSide - 1 - Y) * MaskRowStride +
                                       static_cast<std::size_t>(X) / 8];
    return IconPixel{RGB(File[Entry + 2], File[Entry + 1], File[Entry]),
                     ((MaskByte >> (7U - static_cast<unsigned>(X) % 8U)) & 1U) != 0};
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& File)
{
    std::ifstream In(File, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + File.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& File, std::span<const std::uint8_t> Bytes)
{
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out)
        throw std::runtime_error("cannot write " + File.string());
}

TemporaryFolder::TemporaryFolder()
{
    std::string Pattern = (std::filesystem::temp_directory_path() / "iconconv-test-XXXXXX").string();
    if (!::mkdtemp(Pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = Pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code Ignored;
    // A test may have left a read-only file or folder behind; make everything removable first. A link is passed
    // over: changing its mode would change what it points to (a test's link to /dev/null).
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(m_path, Ignored)) {
        if (!Entry.is_symlink(Ignored))
            std::filesystem::permissions(Entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, Ignored);
    }
    std::filesystem::remove_all(m_path, Ignored);
}

std::vector<std::string> TemporaryFolder::Entries() const
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(m_path))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

MessageCatcher::MessageCatcher()
{
    SetMessageHandler([this](const std::string& Text) { m_messages.push_back(Text); });
}

MessageCatcher::~MessageCatcher() { SetMessageHandler({}); }

std::string RunCommand(const std::string& Command, int& ExitCode)
{
    ExitCode = -1;
    FILE* const Pipe = ::popen(Command.c_str(), "r");
    if (!Pipe)
        return {};
    std::string Output;
    std::array<char, 4096> Chunk{};
    std::size_t Read = 0;
    while ((Read = std::fread(Chunk.data(), 1, Chunk.size(), Pipe)) > 0)
        Output.append(Chunk.data(), Read);
    const int Status = ::pclose(Pipe);
    ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Output;
}

bool HasProgram(const std::filesystem::path& Program) { return ::access(Program.c_str(), X_OK) == 0; }

int RunInChild(const std::function<int()>& Body, bool AsNobody)
{
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t Child = ::fork();
    if (Child < 0)
        return -1;
    if (Child == 0) {
        int Code = 253;
        if (AsNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0))
            ::_exit(254);
        try {
            Code = Body();
        } catch (...) {
            Code = 253;
        }
        ::_exit(Code); // no exit handlers of the test program run in the child
    }
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

} // namespace iconconv::test

namespace iconconv {
void PrintTo(const LiveObjects& Objects, std::ostream* Out)
{
    *Out << "{surfaces " << Objects.surfaces << ", bitmaps " << Objects.bitmaps << ", brushes " << Objects.brushes
         << "}";
}
} // namespace iconconv
