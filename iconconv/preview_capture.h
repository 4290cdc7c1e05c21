#pragma once
// The window's 32 × 32 preview and how the Save command turns it into a file, in plain C++: the window, the
// command line and the command's light front compose and convert a preview with these same routines, so that all
// write the same bytes for the same icon.

#include "iconconv/picture_format.h"
#include "iconconv/raster.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace iconconv {

// The preview's side in pixels.
inline constexpr int PreviewSide = 32;

// The light grey the preview shows behind an icon; a save turns it into transparency.
inline constexpr COLORREF PreviewBackColour = RGB(197, 197, 197);

// What the preview shows for an icon: PreviewSide × PreviewSide words 0xffRRGGBB, rows top first, over
// PreviewBackColour, the icon (width × height premultiplied words) drawn over it (SourceOver) with its top-left
// corner at (0, 0), cut off at the edges. An icon whose pixels do not fill its size leaves the grey alone.
std::vector<std::uint32_t> PreviewPixels(std::span<const std::uint32_t> premultiplied, int width, int height);

// The capture of a preview (PreviewSide × PreviewSide words, rows top first, alpha ignored): a 16-bit capture
// surface (5 bits a channel) holding its bitmap, both released when the capture goes. Saving writes the capture in
// one of the three formats:
//  - Icon: the 2238-byte icon, the grey made transparent (icon_writer.h);
//  - Cursor: the same bytes as a cursor with the hot spot (0, 0) (icon_writer.h);
//  - Bitmap: the 3126-byte 24-bit bitmap, grey included (bitmap_writer.h).
// A preview of fewer pixels leaves the capture black. save() replaces the target as a whole or not at all
// (safefile/replacing_file.h) and throws IconFileError.
class PreviewCapture
{
public:
    explicit PreviewCapture(std::span<const std::uint32_t> preview);
    ~PreviewCapture();
    PreviewCapture(const PreviewCapture&) = delete;
    PreviewCapture& operator=(const PreviewCapture&) = delete;

    void save(const std::filesystem::path& target, PictureFormat format) const;
    // The bytes save() writes, converted by the same routines into memory.
    std::vector<std::uint8_t> bytes(PictureFormat format) const;

private:
    struct Surface; // the raster layer's surface and bitmap
    std::unique_ptr<const Surface> m_capture;
};

// The bytes PreviewCapture(preview).save() writes, in memory.
std::vector<std::uint8_t> PreviewFileBytes(std::span<const std::uint32_t> preview,
                                           PictureFormat format = PictureFormat::Icon);

} // namespace iconconv
