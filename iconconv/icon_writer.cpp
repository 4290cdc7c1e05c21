#include "iconconv/icon_writer.h"

#include "safefile/replacing_file.h"

#include <algorithm>
#include <stdexcept>

namespace iconconv {

thread_local std::array<std::uint8_t, MaskBitsSize> MaskBits{};

namespace {

constexpr std::int32_t SupportedBitCount = 8;
constexpr COLORREF Black = RGB(0, 0, 0);

enum class Resource { Icon, Cursor };

// A cursor's directory entry holds its hot spot where an icon's holds planes and bit count.
constexpr std::uint16_t HotSpotX = 0;
constexpr std::uint16_t HotSpotY = 0;

std::string Describe(const std::filesystem::path& Path, const std::string& Reason)
{
    return Path.empty() ? "Cannot write the icon: " + Reason
                        : "Cannot write the icon file \"" + Path.string() + "\": " + Reason;
}

void RequireSupportedDepth(std::int32_t BitCount, const char* Routine)
{
    if (BitCount != SupportedBitCount)
        throw std::invalid_argument(std::string(Routine) + ": only 8 bits per pixel are supported, not " +
                                    std::to_string(BitCount));
}

BITMAPINFOHEADER IconImageHeader()
{
    BITMAPINFOHEADER Header = BottomUpDibHeader(IconSide, 2 * IconSide, 8); // colour image and mask together
    Header.biSizeImage = IconImageSize;
    Header.biClrUsed = 256;
    return Header;
}

// Collects the bytes of one file in memory; any other amount than a whole file is a programming error.
class MemorySink final : public IconSink
{
public:
    void Write(std::span<const std::uint8_t> Bytes) override
    {
        if (Bytes.size() > m_bytes.size() - m_size)
            throw std::logic_error("icon writer: more bytes than an icon file holds");
        std::copy(Bytes.begin(), Bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size));
        m_size += Bytes.size();
    }
    void Finish() override
    {
        if (m_size != m_bytes.size())
            throw std::logic_error("icon writer: an icon file must be 2238 bytes");
    }
    const IconFileBytes& Bytes() const { return m_bytes; }

private:
    IconFileBytes m_bytes{};
    std::size_t m_size = 0;
};

// The icon layout's whole file, as an icon or as a cursor.
void WriteImage(IconSink& Sink, Resource Kind, HDC CaptureSurface, COLORREF KeyColour, HDC WorkingSurface,
                HBITMAP WorkingBitmap)
{
    IconHeaderRecord IconHeader{};
    MaskBitmapInfo MaskInfo{};
    ColourBitmapInfo ColourInfo{};
    std::array<std::uint8_t, ColourBitsSize> ColourBits{};
    UniqueBitmap MaskBitmap;
    UniqueDC MaskSurface;

    PrepareIconHeaders(SupportedBitCount, CaptureSurface, KeyColour, MaskInfo, IconHeader, MaskSurface, MaskBitmap);
    IconHeader.Entry.dwBytesInRes = IconBytesInRes;
    if (Kind == Resource::Cursor) {
        IconHeader.Directory.idType = CursorResourceType;
        IconHeader.Entry.wPlanes = HotSpotX;
        IconHeader.Entry.wBitCount = HotSpotY;
    }
    ColourInfo.bmiHeader = IconImageHeader();

    Sink.Write(SerializeIconHeader(IconHeader));
    Sink.Write(SerializeBitmapInfoHeader(ColourInfo.bmiHeader));
    ReadIconBits(ColourBits, SupportedBitCount, WorkingSurface, WorkingBitmap, ColourInfo.bmiColors);
    Sink.Write(SerializePalette(ColourInfo.bmiColors));
    Sink.Write(ColourBits);
    GetDIBits(MaskSurface.get(), MaskBitmap.get(), 0, IconSide, MaskBits, MaskInfo, DIB_RGB_COLORS);
    Sink.Write(MaskBits);
    Sink.Finish();

    MaskSurface.reset();
    MaskBitmap.reset();
}

// SaveIconFile's own steps around the writer: the working copy with the key colour blackened, released after.
template <typename Writer>
void ConvertCapture(HDC CaptureSurface, const IconSaveSettings& Settings, const std::filesystem::path& FileName,
                    Writer&& WriteWorkingCopy)
{
    // Checked first: an unknown depth must not cost a working copy, nor pass silently.
    if (Settings.BitCount != SupportedBitCount)
        throw IconFileError(FileName, std::make_error_code(std::errc::invalid_argument),
                            "only 8 bits per pixel can be written, not " + std::to_string(Settings.BitCount));

    UniqueBitmap WorkingBitmap;
    UniqueDC WorkingSurface(CreateCompatibleDC(CaptureSurface));
    DescribeSurface24(IconSide, IconSide);
    WorkingBitmap.reset(CreateDIBSection(CaptureSurface, Surface24Header, DIB_RGB_COLORS));
    SelectObject(WorkingSurface.get(), WorkingBitmap.get());

    // The result is not looked at: a failed replacement still gives a file, from the working copy as it stands.
    ChangePixels(CaptureSurface, 0, 0, IconSide, IconSide, Settings.KeyColour, Black, WorkingSurface.get());

    WriteWorkingCopy(WorkingSurface.get(), WorkingBitmap.get());
    WorkingSurface.reset();
    WorkingBitmap.reset();
}

} // namespace

IconFileError::IconFileError(std::filesystem::path Path, std::error_code Code, const std::string& Detail)
    : std::runtime_error(Describe(Path, Detail.empty() ? Code.message() : Detail + " (" + Code.message() + ")")),
      m_path(std::move(Path)), m_code(Code), m_reason(Detail.empty() ? Code.message() : Detail)
{
}

IconFileError::IconFileError(const safefile::ReplaceError& Error)
    : IconFileError(Error.path(), Error.code(), Error.detail())
{
}

FileSink::FileSink(const std::filesystem::path& FileName)
try : m_file(std::make_unique<safefile::ReplacingFile>(FileName)) {
} catch (const safefile::ReplaceError& Error) {
    throw IconFileError(Error);
}

FileSink::~FileSink() = default;

void FileSink::Write(std::span<const std::uint8_t> Bytes) { m_file->Write(Bytes); }

void FileSink::Finish()
{
    try {
        m_file->Finish();
    } catch (const safefile::ReplaceError& Error) {
        throw IconFileError(Error);
    }
}

void SaveIconFile(const std::filesystem::path& FileName, HDC CaptureSurface, const IconSaveSettings& Settings)
{
    ConvertCapture(CaptureSurface, Settings, FileName, [&](HDC WorkingSurface, HBITMAP WorkingBitmap) {
        WriteIcon8Bit(FileName, CaptureSurface, Settings.KeyColour, WorkingSurface, WorkingBitmap);
    });
}

IconFileBytes ConvertIconToBytes(HDC CaptureSurface, const IconSaveSettings& Settings)
{
    MemorySink Memory;
    ConvertCapture(CaptureSurface, Settings, {}, [&](HDC WorkingSurface, HBITMAP WorkingBitmap) {
        WriteIcon8Bit(Memory, CaptureSurface, Settings.KeyColour, WorkingSurface, WorkingBitmap);
    });
    return Memory.Bytes();
}

void SaveCursorFile(const std::filesystem::path& FileName, HDC CaptureSurface, const IconSaveSettings& Settings)
{
    ConvertCapture(CaptureSurface, Settings, FileName, [&](HDC WorkingSurface, HBITMAP WorkingBitmap) {
        FileSink File(FileName);
        WriteImage(File, Resource::Cursor, CaptureSurface, Settings.KeyColour, WorkingSurface, WorkingBitmap);
    });
}

IconFileBytes ConvertCursorToBytes(HDC CaptureSurface, const IconSaveSettings& Settings)
{
    MemorySink Memory;
    ConvertCapture(CaptureSurface, Settings, {}, [&](HDC WorkingSurface, HBITMAP WorkingBitmap) {
        WriteImage(Memory, Resource::Cursor, CaptureSurface, Settings.KeyColour, WorkingSurface, WorkingBitmap);
    });
    return Memory.Bytes();
}

void WriteIcon8Bit(const std::filesystem::path& FileName, HDC CaptureSurface, COLORREF KeyColour, HDC WorkingSurface,
                   HBITMAP WorkingBitmap)
{
    // Where an old file would be deleted, the target is checked and the temporary file made: a path that cannot
    // be written stops the save before any surface is made, and the old file stays until the new one is whole.
    FileSink File(FileName);
    WriteIcon8Bit(File, CaptureSurface, KeyColour, WorkingSurface, WorkingBitmap);
}

void WriteIcon8Bit(IconSink& Sink, HDC CaptureSurface, COLORREF KeyColour, HDC WorkingSurface, HBITMAP WorkingBitmap)
{
    WriteImage(Sink, Resource::Icon, CaptureSurface, KeyColour, WorkingSurface, WorkingBitmap);
}

void PrepareIconHeaders(std::int32_t BitCount, HDC CaptureSurface, COLORREF KeyColour, MaskBitmapInfo& MaskInfo,
                        IconHeaderRecord& IconHeader, UniqueDC& MaskSurface, UniqueBitmap& MaskBitmap)
{
    RequireSupportedDepth(BitCount, "PrepareIconHeaders");

    IconHeader.Directory.idType = iconformat::IconResourceType;
    IconHeader.Directory.idCount = 1;
    IconHeader.Entry.bWidth = IconSide;
    IconHeader.Entry.bHeight = IconSide;
    IconHeader.Entry.bColorCount = 0; // 256 colours
    IconHeader.Entry.wPlanes = 0;
    IconHeader.Entry.wBitCount = 0;
    IconHeader.Entry.dwImageOffset = IconImageOffset;

    MaskInfo.bmiHeader = BottomUpDibHeader(IconSide, IconSide, 1);
    MaskInfo.bmiHeader.biClrUsed = 2;

    MaskSurface.reset(CreateCompatibleDC(HDC{}));
    MaskBitmap.reset(CreateBitmap(IconSide, IconSide, 1, 1, nullptr));
    SelectObject(MaskSurface.get(), MaskBitmap.get());

    // The capture's background colour decides which pixels become transparent (1), compared at its precision.
    SetBkColor(CaptureSurface, KeyColour);
    SetBkColor(MaskSurface.get(), Black);
    BitBlt(MaskSurface.get(), 0, 0, IconSide, IconSide, CaptureSurface, 0, 0, SRCCOPY);
}

void ReadIconBits(std::span<std::uint8_t, ColourBitsSize> Bits, std::int32_t BitCount, HDC WorkingSurface,
                  HBITMAP WorkingBitmap, std::span<RGBQUAD, 256> Palette)
{
    RequireSupportedDepth(BitCount, "ReadIconBits");

    BitmapInfoWithTable<256> Request{};
    Request.bmiHeader = BottomUpDibHeader(IconSide, IconSide, static_cast<std::uint16_t>(BitCount));

    GetDIBits(WorkingSurface, WorkingBitmap, 0, IconSide, Bits, Request, DIB_RGB_COLORS);
    std::copy(Request.bmiColors.begin(), Request.bmiColors.end(), Palette.begin());
}

} // namespace iconconv
