/*
 * Turns a 32 × 32 capture into a 2238-byte icon or cursor file, on disk or in memory. The four
 * public save and convert functions go through ConvertCapture, which refuses other depths and
 * makes a working copy with the key colour blackened, then hands it to a callback that ends in
 * WriteImage. WriteImage takes the mask from the untouched capture and the colours from the
 * working copy, and pushes the parts to an IconSink strictly in file order. The sink alone decides
 * where the bytes go, so file and memory results come from the same steps.
 */
#include "iconconv/icon_writer.h"

#include "safefile/replacing_file.h"

#include <algorithm>
#include <stdexcept>

namespace iconconv {

thread_local std::array<std::uint8_t, MaskBitsSize> MaskBits{};

namespace {

constexpr std::int32_t SupportedBitCount = 8;
// Key-colour pixels are stored black because an icon is drawn as (screen AND mask) XOR colour:
// under a mask bit of 1, only a colour of 0 leaves the screen unchanged.
constexpr COLORREF Black = RGB(0, 0, 0);

enum class Resource { Icon, Cursor };

// A cursor's directory entry holds its hot spot where an icon's holds planes and bit count.
constexpr std::uint16_t HotSpotX = 0;
constexpr std::uint16_t HotSpotY = 0;

// The path is empty when the conversion goes to memory; the sentence then names no file.
std::string Describe(const std::filesystem::path& path, const std::string& reason)
{
    return path.empty() ? "Cannot write the icon: " + reason
                        : "Cannot write the icon file \"" + path.string() + "\": " + reason;
}

// The save and convert functions refuse other depths earlier, with IconFileError; this guards
// direct calls of PrepareIconHeaders and ReadIconBits, and `routine` tells the caller which one
// refused.
void RequireSupportedDepth(std::int32_t bitCount, const char* routine)
{
    if (bitCount != SupportedBitCount)
        throw std::invalid_argument(std::string(routine) + ": only 8 bits per pixel are supported, not " +
                                    std::to_string(bitCount));
}

BITMAPINFOHEADER IconImageHeader()
{
    // The height is 64: 32 colour rows and 32 mask rows follow one header, though each is read
    // from GDI with a header of height 32.
    BITMAPINFOHEADER header = BottomUpDibHeader(IconSide, 2 * IconSide, 8); // colour image and mask together
    header.biSizeImage = IconImageSize;
    header.biClrUsed = 256;
    return header;
}

// Collects the bytes of one file in memory; any other amount than a whole file is a programming error.
class MemorySink final : public IconSink
{
public:
    void Write(std::span<const std::uint8_t> bytes) override
    {
        // Compares with the room left rather than adding first, so a huge size cannot wrap round;
        // m_size never exceeds the array's size, so the subtraction cannot wrap either.
        if (bytes.size() > m_bytes.size() - m_size)
            throw std::logic_error("icon writer: more bytes than an icon file holds");
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size));
        m_size += bytes.size();
    }
    void Finish() override
    {
        // The parts must fill the array exactly: 22 bytes of directory and entry, 40 of header,
        // 1024 of palette, 1024 of colour rows and 128 of mask rows make 2238.
        if (m_size != m_bytes.size())
            throw std::logic_error("icon writer: an icon file must be 2238 bytes");
    }
    const IconFileBytes& Bytes() const { return m_bytes; }

private:
    IconFileBytes m_bytes{};
    std::size_t m_size = 0;
};

// The icon layout's whole file, as an icon or as a cursor.
void WriteImage(IconSink& sink, Resource kind, HDC captureSurface, COLORREF keyColour, HDC workingSurface,
                HBITMAP workingBitmap)
{
    IconHeaderRecord iconHeader{};
    MaskBitmapInfo maskInfo{};
    ColourBitmapInfo colourInfo{};
    std::array<std::uint8_t, ColourBitsSize> colourBits{};
    // Declared before its surface so that an exception destroys the surface first; GDI does not
    // delete a bitmap that is still selected into a device context.
    UniqueBitmap maskBitmap;
    UniqueDC maskSurface;

    PrepareIconHeaders(SupportedBitCount, captureSurface, keyColour, maskInfo, iconHeader, maskSurface, maskBitmap);
    // The one entry field that PrepareIconHeaders leaves to its caller.
    iconHeader.Entry.dwBytesInRes = IconBytesInRes;
    if (kind == Resource::Cursor) {
        // Must come after PrepareIconHeaders, which sets the icon type and zeroes the two fields
        // that are reused here for the hot spot.
        iconHeader.Directory.idType = CursorResourceType;
        iconHeader.Entry.wPlanes = HotSpotX;
        iconHeader.Entry.wBitCount = HotSpotY;
    }
    colourInfo.bmiHeader = IconImageHeader();

    sink.Write(SerializeIconHeader(iconHeader));
    sink.Write(SerializeBitmapInfoHeader(colourInfo.bmiHeader));
    // Has to run before the palette is written: this one read fills both the colour table and the
    // rows of indices into it.
    ReadIconBits(colourBits, SupportedBitCount, workingSurface, workingBitmap, colourInfo.bmiColors);
    sink.Write(SerializePalette(colourInfo.bmiColors));
    sink.Write(colourBits);
    GetDIBits(maskSurface.get(), maskBitmap.get(), 0, IconSide, MaskBits, maskInfo, DIB_RGB_COLORS);
    sink.Write(MaskBits);
    // Reached only when every part was accepted; an exception on the way skips it, so a FileSink
    // never puts a partial file in the target's place.
    sink.Finish();

    maskSurface.reset();
    maskBitmap.reset();
}

// SaveIconFile's own steps around the writer: the working copy with the key colour blackened, released after.
template <typename Writer>
void ConvertCapture(HDC captureSurface, const IconSaveSettings& settings, const std::filesystem::path& fileName,
                    Writer&& writeWorkingCopy)
{
    // Checked first: an unknown depth must not cost a working copy, nor pass silently.
    if (settings.BitCount != SupportedBitCount)
        throw IconFileError(fileName, std::make_error_code(std::errc::invalid_argument),
                            "only 8 bits per pixel can be written, not " + std::to_string(settings.BitCount));

    // Bitmap before surface, for the same destruction order as in WriteImage when the callback
    // throws.
    UniqueBitmap workingBitmap;
    UniqueDC workingSurface(CreateCompatibleDC(captureSurface));
    DescribeSurface24(IconSide, IconSide);
    workingBitmap.reset(CreateDIBSection(captureSurface, Surface24Header, DIB_RGB_COLORS));
    // A new memory surface holds only a 1 × 1 monochrome bitmap; the 24-bit one must be selected
    // before ChangePixels draws into it.
    SelectObject(workingSurface.get(), workingBitmap.get());

    // The result is not looked at: a failed replacement still gives a file, from the working copy as it stands.
    ChangePixels(captureSurface, 0, 0, IconSide, IconSide, settings.KeyColour, Black, workingSurface.get());

    // Both handles are only lent: they are released as soon as the callback returns, so it must
    // not keep them.
    writeWorkingCopy(workingSurface.get(), workingBitmap.get());
    workingSurface.reset();
    workingBitmap.reset();
}

} // namespace

// With a detail, what() gives the detail and then the system's message in brackets, while reason()
// gives the detail alone; without one, both use the system's message. The base class is
// initialised first, so Describe still sees the whole path before it is moved into m_path.
IconFileError::IconFileError(std::filesystem::path path, std::error_code code, const std::string& detail)
    : std::runtime_error(Describe(path, detail.empty() ? code.message() : detail + " (" + code.message() + ")")),
      m_path(std::move(path)), m_code(code), m_reason(detail.empty() ? code.message() : detail)
{
}

IconFileError::IconFileError(const safefile::ReplaceError& error)
    : IconFileError(error.path(), error.code(), error.detail())
{
}

// The try block covers the member initialiser, where the target is opened; a try inside the body
// would start too late to translate that error.
FileSink::FileSink(const std::filesystem::path& fileName)
try : m_file(std::make_unique<safefile::ReplacingFile>(fileName)) {
} catch (const safefile::ReplaceError& error) {
    throw IconFileError(error);
}

// Defined here because the header only forward-declares ReplacingFile, and unique_ptr needs the
// complete type to delete it.
FileSink::~FileSink() = default;

void FileSink::Write(std::span<const std::uint8_t> bytes) { m_file->Write(bytes); }

void FileSink::Finish()
{
    try {
        m_file->Finish();
    } catch (const safefile::ReplaceError& error) {
        throw IconFileError(error);
    }
}

// The depth check and the working copy come first; the target is opened afterwards, inside
// WriteIcon8Bit, so a refused depth never touches it.
void SaveIconFile(const std::filesystem::path& fileName, HDC captureSurface, const IconSaveSettings& settings)
{
    ConvertCapture(captureSurface, settings, fileName, [&](HDC workingSurface, HBITMAP workingBitmap) {
        WriteIcon8Bit(fileName, captureSurface, settings.KeyColour, workingSurface, workingBitmap);
    });
}

IconFileBytes ConvertIconToBytes(HDC captureSurface, const IconSaveSettings& settings)
{
    MemorySink memory;
    // The empty path stands for memory: a refused depth still raises IconFileError, with a
    // sentence that names no file.
    ConvertCapture(captureSurface, settings, {}, [&](HDC workingSurface, HBITMAP workingBitmap) {
        WriteIcon8Bit(memory, captureSurface, settings.KeyColour, workingSurface, workingBitmap);
    });
    return memory.Bytes();
}

void SaveCursorFile(const std::filesystem::path& fileName, HDC captureSurface, const IconSaveSettings& settings)
{
    ConvertCapture(captureSurface, settings, fileName, [&](HDC workingSurface, HBITMAP workingBitmap) {
        // Opened inside the callback, as WriteIcon8Bit does for icons, so the sink lives exactly
        // as long as the writing and is destroyed unfinished if WriteImage throws.
        FileSink file(fileName);
        WriteImage(file, Resource::Cursor, captureSurface, settings.KeyColour, workingSurface, workingBitmap);
    });
}

IconFileBytes ConvertCursorToBytes(HDC captureSurface, const IconSaveSettings& settings)
{
    MemorySink memory;
    ConvertCapture(captureSurface, settings, {}, [&](HDC workingSurface, HBITMAP workingBitmap) {
        WriteImage(memory, Resource::Cursor, captureSurface, settings.KeyColour, workingSurface, workingBitmap);
    });
    return memory.Bytes();
}

void WriteIcon8Bit(const std::filesystem::path& fileName, HDC captureSurface, COLORREF keyColour, HDC workingSurface,
                   HBITMAP workingBitmap)
{
    // Where an old file would be deleted, the target is checked and the temporary file made: a path that cannot
    // be written stops the save before any surface is made, and the old file stays until the new one is whole.
    FileSink file(fileName);
    WriteIcon8Bit(file, captureSurface, keyColour, workingSurface, workingBitmap);
}

void WriteIcon8Bit(IconSink& sink, HDC captureSurface, COLORREF keyColour, HDC workingSurface, HBITMAP workingBitmap)
{
    WriteImage(sink, Resource::Icon, captureSurface, keyColour, workingSurface, workingBitmap);
}

void PrepareIconHeaders(std::int32_t bitCount, HDC captureSurface, COLORREF keyColour, MaskBitmapInfo& maskInfo,
                        IconHeaderRecord& iconHeader, UniqueDC& maskSurface, UniqueBitmap& maskBitmap)
{
    RequireSupportedDepth(bitCount, "PrepareIconHeaders");

    iconHeader.Directory.idType = iconformat::IconResourceType;
    iconHeader.Directory.idCount = 1;
    iconHeader.Entry.bWidth = IconSide;
    iconHeader.Entry.bHeight = IconSide;
    iconHeader.Entry.bColorCount = 0; // 256 colours
    iconHeader.Entry.wPlanes = 0;
    iconHeader.Entry.wBitCount = 0;
    iconHeader.Entry.dwImageOffset = IconImageOffset;

    // Describes the mask alone, so the height is not doubled. At 1 bit per pixel a row of 32
    // pixels takes 4 bytes, which makes 128 for the whole mask.
    maskInfo.bmiHeader = BottomUpDibHeader(IconSide, IconSide, 1);
    maskInfo.bmiHeader.biClrUsed = 2;

    // The surface is replaced before the bitmap, so handles passed in from an earlier call are
    // also released in the order GDI needs.
    maskSurface.reset(CreateCompatibleDC(HDC{}));
    maskBitmap.reset(CreateBitmap(IconSide, IconSide, 1, 1, nullptr));
    SelectObject(maskSurface.get(), maskBitmap.get());

    // The capture's background colour decides which pixels become transparent (1), compared at its precision.
    SetBkColor(captureSurface, keyColour);
    SetBkColor(maskSurface.get(), Black);
    // Copying from colour to monochrome makes GDI set a bit to 1 where the source pixel equals the
    // source's background colour and to 0 elsewhere, so that colour must be set before the copy.
    // With a magenta key, a magenta pixel gives 1 and a red one 0.
    BitBlt(maskSurface.get(), 0, 0, IconSide, IconSide, captureSurface, 0, 0, SRCCOPY);
}

void ReadIconBits(std::span<std::uint8_t, ColourBitsSize> bits, std::int32_t bitCount, HDC workingSurface,
                  HBITMAP workingBitmap, std::span<RGBQUAD, 256> palette)
{
    RequireSupportedDepth(bitCount, "ReadIconBits");

    // GetDIBits writes the colour table directly behind the header, so the request needs its own
    // room for 256 entries; they are copied to the caller's palette afterwards.
    BitmapInfoWithTable<256> request{};
    request.bmiHeader = BottomUpDibHeader(IconSide, IconSide, static_cast<std::uint16_t>(bitCount));

    GetDIBits(workingSurface, workingBitmap, 0, IconSide, bits, request, DIB_RGB_COLORS);
    std::copy(request.bmiColors.begin(), request.bmiColors.end(), palette.begin());
}

} // namespace iconconv
