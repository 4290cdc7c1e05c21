#include "iconconv/bitmap_writer.h"

#include "iconconv/icon_layout.h"
#include "iconconv/icon_writer.h"

#include <algorithm>

namespace iconconv {
namespace {

constexpr std::uint16_t BitmapSignature = 0x4D42; // "BM", little-endian

void PutLittleEndian(BitmapFileBytes& Bytes, std::size_t Offset, std::uint32_t Value, std::size_t Count)
{
    for (std::size_t I = 0; I < Count; ++I)
        Bytes[Offset + I] = static_cast<std::uint8_t>((Value >> (8 * I)) & 0xFFU);
}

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
    PutLittleEndian(Bytes, 0, BitmapSignature, 2);
    PutLittleEndian(Bytes, 2, BitmapFileSize, 4);
    PutLittleEndian(Bytes, 10, BitmapPixelsOffset, 4); // bytes 6 to 9: the two reserved words, 0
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
