#pragma once
// Fixtures shared by the core tests: surfaces made the way the program makes them, the sample picture, readers
// for the bytes of a written icon, temporary folders and a message catcher.

#include "iconconv/icon_layout.h"
#include "iconconv/raster.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace iconconv {

// The key colour of the program's saves: the preview's grey (fileicon::PreviewBackground), so that the core's
// tests convert captures as the program does.
inline constexpr COLORREF PreviewBackColour = RGB(197, 197, 197);

} // namespace iconconv

namespace iconconv::test {

constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF Green = RGB(0, 255, 0);
constexpr COLORREF Blue = RGB(0, 0, 255);

// A surface holding its own bitmap; the bitmap owner comes first so that the surface is released before it.
struct OwnedSurface
{
    UniqueBitmap Bitmap;
    UniqueDC Surface;

    HDC dc() const { return Surface.get(); }
};

OwnedSurface MakeDibSurface(std::uint16_t BitCount, std::int32_t Width = IconSide, std::int32_t Height = IconSide);
OwnedSurface MakeMonochromeSurface(std::int32_t Width = IconSide, std::int32_t Height = IconSide);

using Picture = std::function<COLORREF(std::int32_t X, std::int32_t Y)>;

// Paints every pixel of the surface's bitmap.
void Paint(HDC Surface, const Picture& Colours, std::int32_t Width = IconSide, std::int32_t Height = IconSide);

// A 16-bit capture as the save command makes it: the picture goes into a 24-bit DIB section through its bits
// (bottom-up, blue-green-red), which is then copied into the 16-bit surface with SRCCOPY.
OwnedSurface MakeCapture(const Picture& Colours);

// A colour as the 16-bit capture keeps it, read back at 8 bits a channel.
COLORREF AtCapturePrecision(COLORREF Colour);
bool IsKeyAtCapturePrecision(COLORREF Colour);

// The background with a few opaque things on it: red, green and blue on the top row, white at the bottom-right,
// a block of many colours in the middle, a black line, a pixel that the capture stores equal to the key (keyed)
// and one that it does not.
COLORREF SamplePicture(std::int32_t X, std::int32_t Y);

// What a written icon says about the pixel (X, Y) counted from the top-left of the picture.
struct IconPixel
{
    COLORREF Colour = 0; // the palette colour of its index
    bool Transparent = false;
};
IconPixel PixelOfIcon(std::span<const std::uint8_t> File, std::int32_t X, std::int32_t Y);
std::uint8_t IndexOfIcon(std::span<const std::uint8_t> File, std::int32_t X, std::int32_t Y);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& File);
void WriteFileBytes(const std::filesystem::path& File, std::span<const std::uint8_t> Bytes);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& Name) const { return m_path / Name; }
    // Names of the entries, sorted, hidden ones included.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path m_path;
};

// Collects what the core would show the user, for the lifetime of the object.
class MessageCatcher
{
public:
    MessageCatcher();
    ~MessageCatcher();
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    std::vector<std::string> m_messages;
};

// Runs a shell command; gives its standard output and sets ExitCode (-1 when it could not be started).
std::string RunCommand(const std::string& Command, int& ExitCode);
bool HasProgram(const std::filesystem::path& Program);

// The user id and group id of the unprivileged user "nobody".
inline constexpr unsigned NobodyId = 65534;

// Runs `Body` in a forked child and gives its exit code, or 128 + the signal that ended it. With `AsNobody`, a child
// of root first becomes the user nobody (permission checks then apply to it); any other user stays who it is.
// 253: `Body` threw; 254: the child could not drop its privileges.
int RunInChild(const std::function<int()>& Body, bool AsNobody = false);

} // namespace iconconv::test

namespace iconconv {
// Readable failures for the live-object counts.
void PrintTo(const LiveObjects& Objects, std::ostream* Out);
} // namespace iconconv
