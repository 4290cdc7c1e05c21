#include "iconconv/raster.h"

#include "iconconv/palette.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace iconconv {
namespace {

constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Black = RGB(0, 0, 0);

// A pixel in its bitmap's own format: 0/1 at 1 bit, the X1R5G5B5 word at 16 bits, 0x00BBGGRR at 24 bits.
using NativePixel = std::uint32_t;

struct Bitmap
{
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint16_t BitCount = 0;
    std::size_t Stride = 0;
    bool BottomUp = false;
    bool DibSection = false;
    std::vector<std::uint8_t> Bits;
    HDC SelectedInto{}; // the one surface that holds it, HDC{} when free (never set for the stock bitmap)
};

struct Surface
{
    COLORREF BkColour = White;
    COLORREF TextColour = Black;
    HBITMAP Selected{};
};

struct Brush
{
    COLORREF Colour = Black;
};

constexpr std::uintptr_t StockBitmapValue = 1;
constexpr HBITMAP StockBitmap{StockBitmapValue};

struct RasterState
{
    std::unordered_map<std::uintptr_t, Surface> Surfaces;
    std::unordered_map<std::uintptr_t, Bitmap> Bitmaps;
    std::unordered_map<std::uintptr_t, Brush> Brushes;
    Bitmap Stock{1, 1, 1, 2, false, false, std::vector<std::uint8_t>(2, 0), HDC{}};
    std::vector<ScopedRasterFault*> Faults;

    // Drawn from one counter for all threads: a handle of another thread's table is simply not found here.
    static std::uintptr_t NewHandle()
    {
        static std::atomic<std::uintptr_t> Next{0x100};
        return Next.fetch_add(1, std::memory_order_relaxed);
    }
};

// One table a thread: conversions on several threads never share an object, a count or an injected fault.
RasterState& State()
{
    thread_local RasterState Instance;
    return Instance;
}

// Every active fault sees the call, so nested faults count independently.
bool Injected(RasterFault Operation)
{
    bool Fail = false;
    for (ScopedRasterFault* Fault : State().Faults)
        Fail = Fault->CountCall(Operation) || Fail;
    return Fail;
}

Surface* FindSurface(HDC Handle)
{
    const auto Found = State().Surfaces.find(static_cast<std::uintptr_t>(Handle));
    return Found == State().Surfaces.end() ? nullptr : &Found->second;
}

Bitmap* FindBitmap(HBITMAP Handle)
{
    if (Handle == StockBitmap)
        return &State().Stock;
    const auto Found = State().Bitmaps.find(static_cast<std::uintptr_t>(Handle));
    return Found == State().Bitmaps.end() ? nullptr : &Found->second;
}

Bitmap* SelectedBitmap(HDC Handle)
{
    const Surface* const Owner = FindSurface(Handle);
    return Owner ? FindBitmap(Owner->Selected) : nullptr;
}

bool ReferenceIsValid(HDC Reference) { return Reference == HDC{} || FindSurface(Reference) != nullptr; }

constexpr std::size_t RowStride(std::int32_t Width, unsigned BitCount, unsigned Alignment)
{
    const std::size_t Bits = static_cast<std::size_t>(Width) * BitCount;
    const std::size_t AlignBits = Alignment * 8U;
    return (Bits + AlignBits - 1) / AlignBits * Alignment;
}

// --- Pixel formats -----------------------------------------------------------------------------------------------

constexpr std::uint32_t Reduce8To5(std::uint8_t Channel) { return Channel >> 3U; }
constexpr std::uint8_t Widen5To8(std::uint32_t Channel)
{
    return static_cast<std::uint8_t>(((Channel & 0x1FU) << 3U) | ((Channel & 0x1FU) >> 2U));
}

// Nearer to white than to black, by squared distance per channel.
constexpr bool NearerToWhite(COLORREF Colour)
{
    auto Square = [](int V) { return V * V; };
    const int R = GetRValue(Colour), G = GetGValue(Colour), B = GetBValue(Colour);
    const int ToBlack = Square(R) + Square(G) + Square(B);
    const int ToWhite = Square(255 - R) + Square(255 - G) + Square(255 - B);
    return ToWhite < ToBlack;
}

NativePixel ToNative(std::uint16_t BitCount, COLORREF Colour)
{
    switch (BitCount) {
    case 1:
        return NearerToWhite(Colour) ? 1U : 0U;
    case 16:
        return (Reduce8To5(GetRValue(Colour)) << 10U) | (Reduce8To5(GetGValue(Colour)) << 5U) |
               Reduce8To5(GetBValue(Colour));
    default:
        return Colour & 0xFFFFFFU;
    }
}

COLORREF FromNative(std::uint16_t BitCount, NativePixel Pixel)
{
    switch (BitCount) {
    case 1:
        return Pixel ? White : Black;
    case 16:
        return RGB(Widen5To8(Pixel >> 10U), Widen5To8(Pixel >> 5U), Widen5To8(Pixel));
    default:
        return Pixel & 0xFFFFFFU;
    }
}

constexpr NativePixel NativeMask(std::uint16_t BitCount)
{
    return BitCount == 1 ? 0x1U : BitCount == 16 ? 0x7FFFU : 0xFFFFFFU;
}

std::uint8_t* RowStart(Bitmap& Image, std::int32_t Y)
{
    const std::int32_t Stored = Image.BottomUp ? Image.Height - 1 - Y : Y;
    return Image.Bits.data() + static_cast<std::size_t>(Stored) * Image.Stride;
}

NativePixel ReadPixel(Bitmap& Image, std::int32_t X, std::int32_t Y)
{
    const std::uint8_t* const Row = RowStart(Image, Y);
    const auto Column = static_cast<std::size_t>(X);
    switch (Image.BitCount) {
    case 1:
        return (Row[Column / 8] >> (7U - Column % 8)) & 1U;
    case 16:
        return (Row[Column * 2] | (static_cast<NativePixel>(Row[Column * 2 + 1]) << 8U)) & 0x7FFFU;
    default: {
        const std::uint8_t* const Pixel = Row + Column * 3;
        return RGB(Pixel[2], Pixel[1], Pixel[0]);
    }
    }
}

void WritePixel(Bitmap& Image, std::int32_t X, std::int32_t Y, NativePixel Value)
{
    std::uint8_t* const Row = RowStart(Image, Y);
    const auto Column = static_cast<std::size_t>(X);
    switch (Image.BitCount) {
    case 1: {
        const auto Bit = static_cast<std::uint8_t>(0x80U >> (Column % 8));
        Row[Column / 8] = static_cast<std::uint8_t>((Value & 1U) ? (Row[Column / 8] | Bit) : (Row[Column / 8] & ~Bit));
        break;
    }
    case 16:
        Row[Column * 2] = static_cast<std::uint8_t>(Value & 0xFFU);
        Row[Column * 2 + 1] = static_cast<std::uint8_t>((Value >> 8U) & 0x7FU);
        break;
    default: {
        std::uint8_t* const Pixel = Row + Column * 3;
        Pixel[0] = GetBValue(Value);
        Pixel[1] = GetGValue(Value);
        Pixel[2] = GetRValue(Value);
    }
    }
}

// --- Rectangles --------------------------------------------------------------------------------------------------

// Clips the run [Target, Target + Length) to [0, TargetSize) and the run it is read from, [Source, Source + Length),
// to [0, SourceSize); returns how far both starts move and the length left.
struct ClippedRun
{
    std::int32_t Skip = 0;
    std::int32_t Length = 0;
};

ClippedRun ClipRun(std::int64_t Target, std::int64_t Source, std::int64_t Length, std::int64_t TargetSize,
                   std::int64_t SourceSize)
{
    const std::int64_t Skip = std::max<std::int64_t>({0, -Target, -Source});
    const std::int64_t End = std::min({Length, TargetSize - Target, SourceSize - Source});
    if (End <= Skip)
        return {};
    return {static_cast<std::int32_t>(Skip), static_cast<std::int32_t>(End - Skip)};
}

struct Area
{
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

Area ClipToBitmap(const RECT& Rect, const Bitmap& Image)
{
    return Area{std::max(Rect.left, 0), std::max(Rect.top, 0), std::min(Rect.right, Image.Width),
                std::min(Rect.bottom, Image.Height)};
}

template <typename Action>
void ForEachPixel(const Area& Region, Action&& Act)
{
    for (std::int32_t Y = Region.Top; Y < Region.Bottom; ++Y)
        for (std::int32_t X = Region.Left; X < Region.Right; ++X)
            Act(X, Y);
}

// --- Transfers ---------------------------------------------------------------------------------------------------

NativePixel ConvertForTarget(NativePixel Pixel, const Bitmap& From, const Surface& FromSurface, const Bitmap& To,
                             const Surface& ToSurface)
{
    const bool FromMono = From.BitCount == 1;
    const bool ToMono = To.BitCount == 1;
    if (FromMono && ToMono)
        return Pixel;
    if (ToMono)
        return Pixel == ToNative(From.BitCount, FromSurface.BkColour) ? 1U : 0U;
    if (FromMono)
        return ToNative(To.BitCount, Pixel ? ToSurface.BkColour : ToSurface.TextColour);
    return ToNative(To.BitCount, FromNative(From.BitCount, Pixel));
}

NativePixel Combine(NativePixel TargetPixel, NativePixel SourcePixel, std::uint32_t Rop)
{
    switch (Rop) {
    case SRCAND:
        return TargetPixel & SourcePixel;
    case SRCPAINT:
        return TargetPixel | SourcePixel;
    default:
        return SourcePixel;
    }
}

bool IsSupportedRop(std::uint32_t Rop) { return Rop == SRCCOPY || Rop == SRCAND || Rop == SRCPAINT; }

} // namespace

// --- Surfaces ----------------------------------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC Reference)
{
    if (Injected(RasterFault::CreateCompatibleDC) || !ReferenceIsValid(Reference))
        return HDC{};
    const std::uintptr_t Handle = State().NewHandle();
    State().Surfaces.emplace(Handle, Surface{White, Black, StockBitmap});
    return HDC{Handle};
}

int DeleteDC(HDC Handle)
{
    Surface* const Owner = FindSurface(Handle);
    if (!Owner)
        return 0;
    if (Owner->Selected != StockBitmap)
        if (Bitmap* const Held = FindBitmap(Owner->Selected))
            Held->SelectedInto = HDC{};
    State().Surfaces.erase(static_cast<std::uintptr_t>(Handle));
    return 1;
}

HBITMAP SelectObject(HDC Handle, HBITMAP NewBitmap)
{
    if (Injected(RasterFault::SelectObject))
        return HBITMAP{};
    Surface* const Owner = FindSurface(Handle);
    Bitmap* const Image = FindBitmap(NewBitmap);
    if (!Owner || !Image)
        return HBITMAP{};
    const HBITMAP Previous = Owner->Selected;
    if (NewBitmap == Previous)
        return Previous;
    if (NewBitmap != StockBitmap && Image->SelectedInto != HDC{})
        return HBITMAP{};
    if (Previous != StockBitmap)
        if (Bitmap* const Old = FindBitmap(Previous))
            Old->SelectedInto = HDC{};
    if (NewBitmap != StockBitmap)
        Image->SelectedInto = Handle;
    Owner->Selected = NewBitmap;
    return Previous;
}

COLORREF SetBkColor(HDC Handle, COLORREF Colour)
{
    Surface* const Owner = FindSurface(Handle);
    return Owner ? std::exchange(Owner->BkColour, Colour) : CLR_INVALID;
}

COLORREF SetTextColor(HDC Handle, COLORREF Colour)
{
    Surface* const Owner = FindSurface(Handle);
    return Owner ? std::exchange(Owner->TextColour, Colour) : CLR_INVALID;
}

COLORREF GetBkColor(HDC Handle)
{
    const Surface* const Owner = FindSurface(Handle);
    return Owner ? Owner->BkColour : CLR_INVALID;
}

COLORREF GetTextColor(HDC Handle)
{
    const Surface* const Owner = FindSurface(Handle);
    return Owner ? Owner->TextColour : CLR_INVALID;
}

// --- Bitmaps -----------------------------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC Reference, const BITMAPINFOHEADER& Header, UINT Usage)
{
    if (Injected(RasterFault::CreateDIBSection) || !ReferenceIsValid(Reference))
        return HBITMAP{};
    const bool Supported = Header.biSize >= sizeof(BITMAPINFOHEADER) && Header.biWidth > 0 && Header.biHeight != 0 &&
                           Header.biPlanes == 1 && (Header.biBitCount == 16 || Header.biBitCount == 24) &&
                           Header.biCompression == BI_RGB && Usage == DIB_RGB_COLORS &&
                           Header.biHeight != INT32_MIN;
    if (!Supported)
        return HBITMAP{};
    Bitmap Image;
    Image.Width = Header.biWidth;
    Image.Height = Header.biHeight > 0 ? Header.biHeight : -Header.biHeight;
    Image.BitCount = Header.biBitCount;
    Image.Stride = RowStride(Image.Width, Image.BitCount, 4);
    Image.BottomUp = Header.biHeight > 0;
    Image.DibSection = true;
    Image.Bits.assign(Image.Stride * static_cast<std::size_t>(Image.Height), 0);
    const std::uintptr_t Handle = State().NewHandle();
    State().Bitmaps.emplace(Handle, std::move(Image));
    return HBITMAP{Handle};
}

HBITMAP CreateBitmap(std::int32_t Width, std::int32_t Height, UINT Planes, UINT BitsPerPixel, const void* Bits)
{
    if (Injected(RasterFault::CreateBitmap))
        return HBITMAP{};
    if (Width <= 0 || Height <= 0 || Planes != 1 || BitsPerPixel != 1)
        return HBITMAP{};
    Bitmap Image;
    Image.Width = Width;
    Image.Height = Height;
    Image.BitCount = 1;
    Image.Stride = RowStride(Width, 1, 2);
    Image.BottomUp = false;
    Image.Bits.assign(Image.Stride * static_cast<std::size_t>(Height), 0);
    if (Bits)
        std::memcpy(Image.Bits.data(), Bits, Image.Bits.size());
    const std::uintptr_t Handle = State().NewHandle();
    State().Bitmaps.emplace(Handle, std::move(Image));
    return HBITMAP{Handle};
}

int DeleteObject(HBITMAP Handle)
{
    if (Handle == StockBitmap)
        return 1;
    const Bitmap* const Image = FindBitmap(Handle);
    if (!Image || Image->SelectedInto != HDC{})
        return 0;
    State().Bitmaps.erase(static_cast<std::uintptr_t>(Handle));
    return 1;
}

int DeleteObject(HBRUSH Handle) { return State().Brushes.erase(static_cast<std::uintptr_t>(Handle)) == 1 ? 1 : 0; }

std::span<std::uint8_t> DIBSectionBits(HBITMAP Handle)
{
    Bitmap* const Image = Handle == StockBitmap ? nullptr : FindBitmap(Handle);
    if (!Image || !Image->DibSection)
        return {};
    return std::span<std::uint8_t>(Image->Bits);
}

DibSectionFormat DIBSectionFormat(HBITMAP Handle)
{
    const Bitmap* const Image = Handle == StockBitmap ? nullptr : FindBitmap(Handle);
    if (!Image || !Image->DibSection)
        return {};
    return DibSectionFormat{Image->Width, Image->Height, Image->BitCount, Image->Stride, Image->BottomUp};
}

// --- Drawing -----------------------------------------------------------------------------------------------------

int BitBlt(HDC Target, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height, HDC Source,
           std::int32_t SourceX, std::int32_t SourceY, std::uint32_t Rop)
{
    if (Injected(RasterFault::BitBlt) || !IsSupportedRop(Rop))
        return 0;
    Surface* const ToSurface = FindSurface(Target);
    Surface* const FromSurface = FindSurface(Source);
    Bitmap* const To = SelectedBitmap(Target);
    Bitmap* const From = SelectedBitmap(Source);
    if (!ToSurface || !FromSurface || !To || !From)
        return 0;

    const ClippedRun Columns = ClipRun(X, SourceX, Width, To->Width, From->Width);
    const ClippedRun Rows = ClipRun(Y, SourceY, Height, To->Height, From->Height);
    if (Columns.Length == 0 || Rows.Length == 0)
        return 1;

    // Read everything first: source and target may be the same bitmap, with overlapping areas.
    std::vector<NativePixel> Converted(static_cast<std::size_t>(Columns.Length) * static_cast<std::size_t>(Rows.Length));
    auto Cell = Converted.begin();
    for (std::int32_t Row = 0; Row < Rows.Length; ++Row)
        for (std::int32_t Column = 0; Column < Columns.Length; ++Column)
            *Cell++ = ConvertForTarget(ReadPixel(*From, SourceX + Columns.Skip + Column, SourceY + Rows.Skip + Row),
                                       *From, *FromSurface, *To, *ToSurface);

    Cell = Converted.begin();
    const NativePixel Mask = NativeMask(To->BitCount);
    for (std::int32_t Row = 0; Row < Rows.Length; ++Row) {
        for (std::int32_t Column = 0; Column < Columns.Length; ++Column) {
            const std::int32_t TargetX = X + Columns.Skip + Column;
            const std::int32_t TargetY = Y + Rows.Skip + Row;
            const NativePixel Result = Combine(ReadPixel(*To, TargetX, TargetY), *Cell++, Rop) & Mask;
            WritePixel(*To, TargetX, TargetY, Result);
        }
    }
    return 1;
}

int SetRect(RECT& Rect, std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom)
{
    Rect = RECT{Left, Top, Right, Bottom};
    return 1;
}

int InvertRect(HDC Handle, const RECT& Rect)
{
    if (Injected(RasterFault::InvertRect))
        return 0;
    Bitmap* const Image = SelectedBitmap(Handle);
    if (!Image)
        return 0;
    const NativePixel Mask = NativeMask(Image->BitCount);
    ForEachPixel(ClipToBitmap(Rect, *Image),
                 [&](std::int32_t X, std::int32_t Y) { WritePixel(*Image, X, Y, ~ReadPixel(*Image, X, Y) & Mask); });
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF Colour)
{
    if (Injected(RasterFault::CreateSolidBrush))
        return HBRUSH{};
    const std::uintptr_t Handle = State().NewHandle();
    State().Brushes.emplace(Handle, Brush{Colour & 0xFFFFFFU});
    return HBRUSH{Handle};
}

int FillRect(HDC Handle, const RECT& Rect, HBRUSH BrushHandle)
{
    if (Injected(RasterFault::FillRect))
        return 0;
    Bitmap* const Image = SelectedBitmap(Handle);
    const auto Found = State().Brushes.find(static_cast<std::uintptr_t>(BrushHandle));
    if (!Image || Found == State().Brushes.end())
        return 0;
    const NativePixel Value = ToNative(Image->BitCount, Found->second.Colour);
    ForEachPixel(ClipToBitmap(Rect, *Image), [&](std::int32_t X, std::int32_t Y) { WritePixel(*Image, X, Y, Value); });
    return 1;
}

COLORREF GetPixel(HDC Handle, std::int32_t X, std::int32_t Y)
{
    Bitmap* const Image = SelectedBitmap(Handle);
    if (!Image || X < 0 || Y < 0 || X >= Image->Width || Y >= Image->Height)
        return CLR_INVALID;
    return FromNative(Image->BitCount, ReadPixel(*Image, X, Y));
}

COLORREF SetPixel(HDC Handle, std::int32_t X, std::int32_t Y, COLORREF Colour)
{
    Bitmap* const Image = SelectedBitmap(Handle);
    if (!Image || X < 0 || Y < 0 || X >= Image->Width || Y >= Image->Height)
        return CLR_INVALID;
    WritePixel(*Image, X, Y, ToNative(Image->BitCount, Colour));
    return FromNative(Image->BitCount, ReadPixel(*Image, X, Y));
}

int GetDIBits(HDC Handle, HBITMAP BitmapHandle, UINT StartRow, UINT Rows, std::span<std::uint8_t> Bits,
              BITMAPINFOHEADER& Header, std::span<RGBQUAD> ColourTable, UINT Usage)
{
    if (Injected(RasterFault::GetDIBits) || !FindSurface(Handle))
        return 0;
    Bitmap* const Image = FindBitmap(BitmapHandle);
    if (!Image || Usage != DIB_RGB_COLORS)
        return 0;
    const std::int64_t RequestedHeight = Header.biHeight;
    const bool Matches = Header.biSize >= sizeof(BITMAPINFOHEADER) && Header.biWidth == Image->Width &&
                         (RequestedHeight == Image->Height || RequestedHeight == -std::int64_t{Image->Height}) &&
                         Header.biPlanes == 1 && Header.biCompression == BI_RGB &&
                         (Header.biBitCount == 8 || Header.biBitCount == 1);
    if (!Matches || StartRow >= static_cast<UINT>(Image->Height))
        return 0;

    const bool EightBits = Header.biBitCount == 8;
    const std::size_t TableSize = EightBits ? PaletteEntryCount : 2;
    const std::size_t Stride = RowStride(Image->Width, Header.biBitCount, 4);
    const UINT Copied = std::min<UINT>(Rows, static_cast<UINT>(Image->Height) - StartRow);
    if (Copied == 0 || ColourTable.size() < TableSize || Bits.size() < Stride * Copied)
        return 0;

    // Picture row (from the top) of the n-th row in the requested order.
    const bool BottomUp = Header.biHeight > 0;
    auto PictureRow = [&](UINT FileRow) {
        const auto Row = static_cast<std::int32_t>(StartRow + FileRow);
        return BottomUp ? Image->Height - 1 - Row : Row;
    };

    if (EightBits) {
        // The palette is made from the whole picture, so that reading rows in parts gives the same table.
        std::vector<COLORREF> Picture;
        Picture.reserve(static_cast<std::size_t>(Image->Width) * static_cast<std::size_t>(Image->Height));
        ForEachPixel(Area{0, 0, Image->Width, Image->Height},
                     [&](std::int32_t X, std::int32_t Y) { Picture.push_back(FromNative(Image->BitCount, ReadPixel(*Image, X, Y))); });
        const Palette256 Palette = BuildPalette(Picture);
        std::fill(Bits.begin(), Bits.begin() + static_cast<std::ptrdiff_t>(Stride * Copied), std::uint8_t{0});
        for (UINT FileRow = 0; FileRow < Copied; ++FileRow) {
            const std::size_t First = static_cast<std::size_t>(PictureRow(FileRow)) * static_cast<std::size_t>(Image->Width);
            MapToPalette(std::span<const COLORREF>(Picture).subspan(First, static_cast<std::size_t>(Image->Width)),
                         Palette, Bits.subspan(FileRow * Stride, static_cast<std::size_t>(Image->Width)));
        }
        std::copy(Palette.Entries.begin(), Palette.Entries.end(), ColourTable.begin());
    } else {
        std::fill(Bits.begin(), Bits.begin() + static_cast<std::ptrdiff_t>(Stride * Copied), std::uint8_t{0});
        for (UINT FileRow = 0; FileRow < Copied; ++FileRow) {
            std::uint8_t* const Row = Bits.data() + FileRow * Stride;
            for (std::int32_t X = 0; X < Image->Width; ++X) {
                const NativePixel Pixel = ReadPixel(*Image, X, PictureRow(FileRow));
                const bool On = Image->BitCount == 1 ? Pixel != 0 : NearerToWhite(FromNative(Image->BitCount, Pixel));
                if (On)
                    Row[X / 8] = static_cast<std::uint8_t>(Row[X / 8] | (0x80U >> (static_cast<unsigned>(X) % 8)));
            }
        }
        ColourTable[0] = RGBQUAD{0, 0, 0, 0};
        ColourTable[1] = RGBQUAD{255, 255, 255, 0};
    }
    return static_cast<int>(Copied);
}

// --- Test seams --------------------------------------------------------------------------------------------------

LiveObjects CountLiveObjects()
{
    return LiveObjects{static_cast<int>(State().Surfaces.size()), static_cast<int>(State().Bitmaps.size()),
                       static_cast<int>(State().Brushes.size())};
}

ScopedRasterFault::ScopedRasterFault(RasterFault Operation, int WhichCall)
    : m_operation(Operation), m_whichCall(WhichCall)
{
    State().Faults.push_back(this);
}

ScopedRasterFault::~ScopedRasterFault() { std::erase(State().Faults, this); }

bool ScopedRasterFault::CountCall(RasterFault Operation)
{
    if (Operation != m_operation)
        return false;
    ++m_calls;
    const bool Fail = m_whichCall == 0 || m_calls == m_whichCall;
    if (Fail)
        ++m_failures;
    return Fail;
}

} // namespace iconconv
