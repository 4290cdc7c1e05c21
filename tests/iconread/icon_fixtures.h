#pragma once
// Icon and cursor files written byte by byte for the reader tests, from pictures made here, so that every frame
// kind and every broken field can be produced at will.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace iconread::test {

// Width × Height pixels, rows top-down, 0xAARRGGBB straight alpha: the decoder's own output layout.
struct Pixels
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Argb;

    std::uint32_t At(int X, int Y) const { return Argb[static_cast<std::size_t>(Y * Width + X)]; }
};

// A test picture with ColourCount distinct opaque colours (at most 256, or any for 0) and a diagonal band of fully
// transparent pixels; with Translucent, a horizontal ramp of alpha values as well.
Pixels Pattern(int Width, int Height, int ColourCount, bool Translucent = false);

// A DIB frame (header, colour table, bottom-up colour rows, AND mask) of the picture at BitCount bits; pixels with
// alpha 0 go into the mask. At 32 bits with ZeroAlpha the alpha bytes are written as 0, as frames made for
// displays without alpha are, so that the mask alone carries the transparency.
std::vector<std::uint8_t> DibFrame(const Pixels& Picture, int BitCount, bool ZeroAlpha = false);

// A valid PNG (RGBA, stored deflate blocks) of the picture.
std::vector<std::uint8_t> PngFrame(const Pixels& Picture);

struct FileFrame
{
    std::vector<std::uint8_t> Bytes;
    int Width = 0; // written into the entry as a byte, 256 as 0
    int Height = 0;
    int BitCount = 0;
};

// An icon (Type 1) or cursor (Type 2) file holding the frames in order, right after the directory.
std::vector<std::uint8_t> IconFile(const std::vector<FileFrame>& Frames, int Type = 1);

// An animated cursor (RIFF of type ACON) whose frames are the given icon or cursor files, in a LIST of type fram
// after its header (anih, with Flags) and, when given, its sequence (seq ). Before them: an INFO list with a title
// of odd length, so that the padding of odd chunks is exercised too.
std::vector<std::uint8_t> AnimatedCursorFile(const std::vector<std::vector<std::uint8_t>>& Frames,
                                             const std::vector<std::uint32_t>& Sequence = {}, std::uint32_t Flags = 1);

// Little-endian patches into a fixture, for the broken-file tables.
void Put16(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint16_t Value);
void Put32(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint32_t Value);

void WriteFile(const std::filesystem::path& Path, std::span<const std::uint8_t> Bytes);
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& Path);

// A fresh folder under the system's temporary folder, removed with everything in it when it goes.
class ScratchFolder
{
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Runs a shell command; its exit status and standard output.
struct CommandResult
{
    int Status = -1;
    std::string Output;
};
CommandResult RunCommand(const std::string& Command);

} // namespace iconread::test
