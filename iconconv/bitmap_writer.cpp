#include "iconconv/bitmap_writer.h"

#include "iconconv/icon_layout.h"
#include "iconconv/icon_writer.h"

#include <algorithm>

namespace iconconv {
namespace {

BITMAPINFOHEADER PixelsHeader()
{
    BITMAPINFOHEADER Header = BottomUpDibHeader(IconSide, IconSide, 24);
    Header.biSizeImage = BitmapPixelsSize;
    return Header;
}

} // namespace

BitmapFileBytes ConvertBitmapToBytes(HDC CaptureSurface)
{
    BitmapFileBytes Bytes{};
    iconformat::BITMAPFILEHEADER FileHeader;
    FileHeader.bfSize = BitmapFileSize;
    FileHeader.bfOffBits = BitmapPixelsOffset;
    const auto FileHeaderBytes = iconformat::SerializeBitmapFileHeader(FileHeader);
    std::copy(FileHeaderBytes.begin(), FileHeaderBytes.end(), Bytes.begin());
    const BITMAPINFOHEADER Header = PixelsHeader();
    const auto InfoHeader = SerializeBitmapInfoHeader(Header);
    std::copy(InfoHeader.begin(), InfoHeader.end(), Bytes.begin() + BitmapFileHeaderSize);

    // A 24-bit bitmap of the same shape stores its rows exactly as the file does: the copy from the capture widens
    // its 5-bit channels, and the bits are taken as they lie. As elsewhere in the writers, the raster calls' results
    // are not examined: a failed copy leaves black pixels.
    UniqueBitmap PixelsBitmap(CreateDIBSection(CaptureSurface, Header, DIB_RGB_COLORS));
    UniqueDC PixelsSurface(CreateCompatibleDC(CaptureSurface));
    SelectObject(PixelsSurface.get(), PixelsBitmap.get());
    BitBlt(PixelsSurface.get(), 0, 0, IconSide, IconSide, CaptureSurface, 0, 0, SRCCOPY);
    const std::span<const std::uint8_t> Pixels = DIBSectionBits(PixelsBitmap.get());
    if (Pixels.size() == BitmapPixelsSize && DIBSectionFormat(PixelsBitmap.get()).Stride == BitmapRowStride)
        std::copy(Pixels.begin(), Pixels.end(), Bytes.begin() + BitmapPixelsOffset);
    PixelsSurface.reset();
    PixelsBitmap.reset();
    return Bytes;
}

void SaveBitmapFile(const std::filesystem::path& FileName, HDC CaptureSurface)
{
    FileSink File(FileName);
    File.Write(ConvertBitmapToBytes(CaptureSurface));
    File.Finish();
}

} // namespace iconconv
