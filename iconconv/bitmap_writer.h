#pragma once
// The bitmap writer: the 32 × 32 capture of the preview as a 24-bit bitmap file, the icon over its grey just as the
// capture holds it (a bitmap has no transparency). Every file is 3126 bytes:
//
//   offset  size  region
//        0    14  BITMAPFILEHEADER   "BM", bfSize 3126, two reserved words 0, bfOffBits 54
//       14    40  BITMAPINFOHEADER   32 × 32, biHeight positive (rows bottom-up), 1 plane, 24 bits, BI_RGB,
//                                    biSizeImage 3072, resolutions and colour counts 0
//       54  3072  pixels             32 rows of 96 bytes (32 pixels × blue, green, red), no padding needed;
//                                    the first row in the file is the bottom row of the picture
//     3126     -  end
//
// All numbers are little-endian. The capture keeps 5 bits a channel; each is widened to 8 bits as the raster
// layer reads a 16-bit pixel back ((v << 3) | (v >> 2)), so the preview's grey 197 is stored as 198.
//
// Like the icon writer, the bytes go to a temporary file in the target's folder that replaces the target only when
// it is complete (safefile/replacing_file.h); a failure reaches the caller as IconFileError.

#include "iconconv/raster.h"
#include "iconformat/dib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace iconconv {

using iconformat::BitmapFileHeaderSize;
inline constexpr std::size_t BitmapRowStride = 3 * 32;                // 96: already a multiple of 4
inline constexpr std::size_t BitmapPixelsSize = BitmapRowStride * 32; // 3072
inline constexpr std::size_t BitmapPixelsOffset = BitmapFileHeaderSize + iconformat::BitmapInfoHeaderSize; // 54
inline constexpr std::size_t BitmapFileSize = BitmapPixelsOffset + BitmapPixelsSize;
static_assert(BitmapFileSize == 3126);

using BitmapFileBytes = std::array<std::uint8_t, BitmapFileSize>;

// The whole file in memory. `captureSurface` (32 × 32, lent for the call) is only read.
BitmapFileBytes ConvertBitmapToBytes(HDC captureSurface);

// Writes the file to `fileName`. Throws IconFileError.
void SaveBitmapFile(const std::filesystem::path& fileName, HDC captureSurface);

} // namespace iconconv
