#include "iconconv/bitmap_writer.h"

#include "iconconv/icon_layout.h"
#include "iconconv/icon_writer.h"

#include <algorithm>

namespace iconconv {
namespace {

BITMAPINFOHEADER PixelsHeader()
{
    BITMAPINFOHEADER header = BottomUpDibHeader(IconSide, IconSide, 24);
    header.biSizeImage = BitmapPixelsSize;
    return header;
}

} // namespace

BitmapFileBytes ConvertBitmapToBytes(HDC captureSurface)
{
    BitmapFileBytes bytes{};
    iconformat::BITMAPFILEHEADER fileHeader;
    fileHeader.bfSize = BitmapFileSize;
    fileHeader.bfOffBits = BitmapPixelsOffset;
    const auto fileHeaderBytes = iconformat::SerializeBitmapFileHeader(fileHeader);
    std::copy(fileHeaderBytes.begin(), fileHeaderBytes.end(), bytes.begin());
    const BITMAPINFOHEADER header = PixelsHeader();
    const auto infoHeader = SerializeBitmapInfoHeader(header);
    std::copy(infoHeader.begin(), infoHeader.end(), bytes.begin() + BitmapFileHeaderSize);

    // A 24-bit bitmap of the same shape stores its rows exactly as the file does: the copy from the capture widens
    // its 5-bit channels, and the bits are taken as they lie. As elsewhere in the writers, the raster calls' results
    // are not examined: a failed copy leaves black pixels.
    UniqueBitmap pixelsBitmap(CreateDIBSection(captureSurface, header, DIB_RGB_COLORS));
    UniqueDC pixelsSurface(CreateCompatibleDC(captureSurface));
    SelectObject(pixelsSurface.get(), pixelsBitmap.get());
    BitBlt(pixelsSurface.get(), 0, 0, IconSide, IconSide, captureSurface, 0, 0, SRCCOPY);
    const std::span<const std::uint8_t> pixels = DIBSectionBits(pixelsBitmap.get());
    if (pixels.size() == BitmapPixelsSize && DIBSectionFormat(pixelsBitmap.get()).Stride == BitmapRowStride)
        std::copy(pixels.begin(), pixels.end(), bytes.begin() + BitmapPixelsOffset);
    pixelsSurface.reset();
    pixelsBitmap.reset();
    return bytes;
}

void SaveBitmapFile(const std::filesystem::path& fileName, HDC captureSurface)
{
    FileSink file(fileName);
    file.Write(ConvertBitmapToBytes(captureSurface));
    file.Finish();
}

} // namespace iconconv
