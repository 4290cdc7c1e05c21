#pragma once
// The icon writer: turns the 32 × 32 capture of the preview into the icon file of icon_layout.h.
//
// One save, in this order: SaveIconFile makes the 24-bit working copy of the capture with every key-colour pixel
// black (ChangePixels), then WriteIcon8Bit checks the target, PrepareIconHeaders fills the headers and draws
// the mask from the capture, the headers are written, ReadIconBits converts the working copy to 8 bits, and the
// palette, the colour rows and the mask rows follow. Surfaces are released by the routine that owns them, surfaces
// before their bitmaps; the mask surface is made by PrepareIconHeaders and released by WriteIcon8Bit.
//
// The file is never written in place: the bytes go to a temporary file in the target's folder, which is flushed
// to disk and renamed over the target only when all 2238 bytes are there. A failure leaves an existing file as
// it was and no temporary file behind, and reaches the caller as IconFileError.
//
// The module-level state below is kept a thread, so these routines are not re-entrant but saves may run on
// several threads at once, each with surfaces made on its own thread (raster.h).

#include "iconconv/colour_key.h"
#include "iconconv/icon_layout.h"
#include "iconconv/raster.h"
#include "safefile/replace_error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

namespace safefile {
class ReplacingFile;
}

namespace iconconv {

struct IconSaveSettings
{
    std::int32_t BitCount = 8; // the only depth written; anything else is refused with IconFileError
    // The colour that becomes transparent (the preview's background, fileicon/preview_file.cpp), compared at the
    // capture's precision; its pixels are stored black under the mask.
    COLORREF KeyColour = CLR_INVALID;
};

// The mask rows of the last save: 32 rows of 4 bytes, bottom-up, leftmost pixel in the most significant bit,
// 1 = transparent. Each save overwrites all of it. One buffer a thread, like Surface24Header.
extern thread_local std::array<std::uint8_t, MaskBitsSize> MaskBits;

// A whole icon file in memory, laid out as icon_layout.h describes.
using IconFileBytes = std::array<std::uint8_t, IconFileSize>;

// A save that could not write its file. path() is the target asked for; code() and reason() carry the system's
// reason (for instance "No such file or directory"), what() a sentence with both.
class IconFileError : public std::runtime_error
{
public:
    IconFileError(std::filesystem::path path, std::error_code code, const std::string& detail = {});
    // The same sentence for a file that could not be replaced.
    explicit IconFileError(const safefile::ReplaceError& error);

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::error_code code() const noexcept { return m_code; }
    const std::string& reason() const noexcept { return m_reason; }

private:
    std::filesystem::path m_path;
    std::error_code m_code;
    std::string m_reason;
};

// Where WriteIcon8Bit puts its bytes: a file being replaced, or memory. Finish() is called once, after the last
// byte, where the file is closed.
class IconSink
{
public:
    virtual ~IconSink() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    virtual void Finish() = 0;
};

// The sink of a save: the file replaced as a whole (safefile::ReplacingFile), whose errors it raises as
// IconFileError.
class FileSink final : public IconSink
{
public:
    // Checks the target and prepares its replacement. Throws IconFileError.
    explicit FileSink(const std::filesystem::path& fileName);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void Write(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

private:
    std::unique_ptr<safefile::ReplacingFile> m_file;
};

// Writes the icon of `captureSurface` (32 × 32, lent for the call) to `fileName`. Leaves the capture surface's
// background colour at the key colour. Throws IconFileError.
void SaveIconFile(const std::filesystem::path& fileName, HDC captureSurface, const IconSaveSettings& settings);

// The same conversion, through the same routines, into memory: the 2238 bytes SaveIconFile would write.
IconFileBytes ConvertIconToBytes(HDC captureSurface, const IconSaveSettings& settings);

// The same file as a cursor: the icon's 2238 bytes with the cursor type (idType 2) in the directory header and the
// hot spot (0, 0) in the directory entry, where an icon has its planes and bit count (both 0 in an icon as well).
using iconformat::CursorResourceType;
void SaveCursorFile(const std::filesystem::path& fileName, HDC captureSurface, const IconSaveSettings& settings);
IconFileBytes ConvertCursorToBytes(HDC captureSurface, const IconSaveSettings& settings);

// Writes the whole file from the capture (for the mask) and the working copy (for the colours).
void WriteIcon8Bit(const std::filesystem::path& fileName, HDC captureSurface, COLORREF keyColour, HDC workingSurface,
                   HBITMAP workingBitmap);
void WriteIcon8Bit(IconSink& sink, HDC captureSurface, COLORREF keyColour, HDC workingSurface, HBITMAP workingBitmap);

// Fills maskInfo and iconHeader (all but dwBytesInRes) for depth 8 and hands back a new mask surface and its
// monochrome bitmap with the mask drawn: 1 where the capture equals keyColour at the capture's precision.
// Sets the capture's background colour to keyColour. `bitCount` other than 8: std::invalid_argument.
void PrepareIconHeaders(std::int32_t bitCount, HDC captureSurface, COLORREF keyColour, MaskBitmapInfo& maskInfo,
                        IconHeaderRecord& iconHeader, UniqueDC& maskSurface, UniqueBitmap& maskBitmap);

// Reads the working bitmap at 8 bits: `bits` gets 32 bottom-up rows of 32 palette indices (stride 32), `palette` the
// 256-entry colour table of palette.h. The read's result is not examined: on failure `bits` keeps what it held and
// `palette` gets the empty request table (zeros).
// `bitCount` other than 8: std::invalid_argument.
void ReadIconBits(std::span<std::uint8_t, ColourBitsSize> bits, std::int32_t bitCount, HDC workingSurface,
                  HBITMAP workingBitmap, std::span<RGBQUAD, 256> palette);

} // namespace iconconv
