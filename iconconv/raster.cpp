#include "iconconv/raster.h"

#include "iconconv/palette.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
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

// Objects of one kind, by handle. A thread's handles only grow (they come from one rising counter), so appending
// keeps the table sorted and a lookup is a binary search over the few live objects. Storage is kept from one
// save to the next: after the first, making and releasing objects allocates nothing.
template <typename Object>
class HandleTable
{
public:
    Object* Find(std::uintptr_t Handle)
    {
        const auto Found = Position(Handle);
        return Found != m_slots.end() && Found->Handle == Handle ? &Found->Value : nullptr;
    }

    void Add(std::uintptr_t Handle, Object Value)
    {
        const auto Where = Position(Handle); // the end, unless the counter wrapped around
        m_slots.insert(Where, Slot{Handle, std::move(Value)});
    }

    // Moves the object out of the table; false when there is none of that handle.
    bool Remove(std::uintptr_t Handle, Object& Removed)
    {
        const auto Found = Position(Handle);
        if (Found == m_slots.end() || Found->Handle != Handle)
            return false;
        Removed = std::move(Found->Value);
        m_slots.erase(Found);
        return true;
    }

    int Size() const { return static_cast<int>(m_slots.size()); }

private:
    struct Slot
    {
        std::uintptr_t Handle = 0;
        Object Value;
    };

    typename std::vector<Slot>::iterator Position(std::uintptr_t Handle)
    {
        return std::lower_bound(m_slots.begin(), m_slots.end(), Handle,
                                [](const Slot& Entry, std::uintptr_t Wanted) { return Entry.Handle < Wanted; });
    }

    std::vector<Slot> m_slots;
};

struct RasterState
{
    HandleTable<Surface> Surfaces;
    HandleTable<Bitmap> Bitmaps;
    HandleTable<Brush> Brushes;
    Bitmap Stock{1, 1, 1, 2, false, false, std::vector<std::uint8_t>(2, 0), HDC{}};
    std::vector<ScopedRasterFault*> Faults;
    // Pixel storage of released bitmaps, handed to the next bitmaps made, and room for transfers within one bitmap.
    std::vector<std::vector<std::uint8_t>> SpareBits;
    std::vector<std::uint8_t> TransferCopy;
    // An 8-bit read: the picture's colours and their indices, in picture order.
    std::vector<COLORREF> Picture;
    std::vector<std::uint8_t> PictureIndices;

    // Drawn from one counter for all threads: a handle of another thread's table is simply not found here.
    static std::uintptr_t NewHandle()
    {
        static std::atomic<std::uintptr_t> Next{0x10000};
        return Next.fetch_add(1, std::memory_order_relaxed);
    }

    std::vector<std::uint8_t> TakeBits(std::size_t Size)
    {
        std::vector<std::uint8_t> Bits;
        const auto Fits = std::find_if(SpareBits.begin(), SpareBits.end(),
                                       [Size](const std::vector<std::uint8_t>& Spare) { return Spare.capacity() >= Size; });
        if (Fits != SpareBits.end()) {
            Bits = std::move(*Fits);
            SpareBits.erase(Fits);
        }
        Bits.assign(Size, 0);
        return Bits;
    }

    void KeepBits(std::vector<std::uint8_t>&& Bits)
    {
        constexpr std::size_t KeptBuffers = 16;     // more than one save holds at once
        constexpr std::size_t KeptSize = 64 * 1024; // a large picture is given back to the system
        if (SpareBits.size() < KeptBuffers && Bits.capacity() <= KeptSize)
            SpareBits.push_back(std::move(Bits));
    }
};

// One table a thread: conversions on several threads never share an object, a count or an injected fault.
RasterState& State()
{
    thread_local RasterState Instance;
    return Instance;
}

// Every active fault sees the call, so nested faults count independently.
bool Injected(RasterState& Raster, RasterFault Operation)
{
    bool Fail = false;
    for (ScopedRasterFault* Fault : Raster.Faults)
        Fail = Fault->CountCall(Operation) || Fail;
    return Fail;
}

Surface* FindSurface(RasterState& Raster, HDC Handle)
{
    return Raster.Surfaces.Find(static_cast<std::uintptr_t>(Handle));
}

Bitmap* FindBitmap(RasterState& Raster, HBITMAP Handle)
{
    return Handle == StockBitmap ? &Raster.Stock : Raster.Bitmaps.Find(static_cast<std::uintptr_t>(Handle));
}

Bitmap* SelectedBitmap(RasterState& Raster, const Surface* Owner)
{
    return Owner ? FindBitmap(Raster, Owner->Selected) : nullptr;
}

bool ReferenceIsValid(RasterState& Raster, HDC Reference)
{
    return Reference == HDC{} || FindSurface(Raster, Reference) != nullptr;
}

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

constexpr std::array<std::uint8_t, 32> WidenedFive = [] {
    std::array<std::uint8_t, 32> Table{};
    for (std::uint32_t Five = 0; Five < 32; ++Five)
        Table[Five] = Widen5To8(Five);
    return Table;
}();

// Every 16-bit pixel widened to its three bytes (blue, green, red in the low three), so that a row copied from a
// 16-bit surface takes one lookup a pixel. The compiler builds it (128 KiB of the program). Saves 9,751
// instructions a save: 6.8% of an icon's, 68% of a bitmap's (see TransferRow for how these were measured).
const std::array<std::uint32_t, 0x8000>& WidenedFifteen()
{
    static const std::array<std::uint32_t, 0x8000> Table = [] {
        std::array<std::uint32_t, 0x8000> Made{};
        for (std::uint32_t Word = 0; Word < Made.size(); ++Word)
            Made[Word] = WidenedFive[Word & 0x1FU] | (WidenedFive[(Word >> 5U) & 0x1FU] << 8U) |
                         (static_cast<std::uint32_t>(WidenedFive[(Word >> 10U) & 0x1FU]) << 16U);
        return Made;
    }();
    return Table;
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

template <unsigned Bits>
constexpr NativePixel ToNative(COLORREF Colour)
{
    if constexpr (Bits == 1)
        return NearerToWhite(Colour) ? 1U : 0U;
    else if constexpr (Bits == 16)
        return (Reduce8To5(GetRValue(Colour)) << 10U) | (Reduce8To5(GetGValue(Colour)) << 5U) |
               Reduce8To5(GetBValue(Colour));
    else
        return Colour & 0xFFFFFFU;
}

template <unsigned Bits>
constexpr COLORREF FromNative(NativePixel Pixel)
{
    if constexpr (Bits == 1)
        return Pixel ? White : Black;
    else if constexpr (Bits == 16)
        return RGB(Widen5To8(Pixel >> 10U), Widen5To8(Pixel >> 5U), Widen5To8(Pixel));
    else
        return Pixel & 0xFFFFFFU;
}

template <unsigned Bits>
constexpr NativePixel NativeMask = Bits == 1 ? 0x1U : Bits == 16 ? 0x7FFFU : 0xFFFFFFU;

// Calls Act with the bitmap's depth as a compile-time constant.
template <typename Action>
decltype(auto) WithDepth(std::uint16_t BitCount, Action&& Act)
{
    switch (BitCount) {
    case 1:
        return Act(std::integral_constant<unsigned, 1>{});
    case 16:
        return Act(std::integral_constant<unsigned, 16>{});
    default:
        return Act(std::integral_constant<unsigned, 24>{});
    }
}

NativePixel ToNative(std::uint16_t BitCount, COLORREF Colour)
{
    return WithDepth(BitCount, [Colour](auto Bits) { return ToNative<Bits()>(Colour); });
}

// Pixels of one stored row, X counted from its left end.
template <unsigned Bits>
NativePixel ReadPixel(const std::uint8_t* Row, std::int32_t X)
{
    const auto Column = static_cast<std::size_t>(X);
    if constexpr (Bits == 1)
        return (Row[Column / 8] >> (7U - Column % 8)) & 1U;
    else if constexpr (Bits == 16)
        return (Row[Column * 2] | (static_cast<NativePixel>(Row[Column * 2 + 1]) << 8U)) & 0x7FFFU;
    else
        return RGB(Row[Column * 3 + 2], Row[Column * 3 + 1], Row[Column * 3]);
}

template <unsigned Bits>
void WritePixel(std::uint8_t* Row, std::int32_t X, NativePixel Value)
{
    const auto Column = static_cast<std::size_t>(X);
    if constexpr (Bits == 1) {
        const auto Bit = static_cast<std::uint8_t>(0x80U >> (Column % 8));
        Row[Column / 8] = static_cast<std::uint8_t>((Value & 1U) ? (Row[Column / 8] | Bit) : (Row[Column / 8] & ~Bit));
    } else if constexpr (Bits == 16) {
        Row[Column * 2] = static_cast<std::uint8_t>(Value & 0xFFU);
        Row[Column * 2 + 1] = static_cast<std::uint8_t>((Value >> 8U) & 0x7FU);
    } else {
        Row[Column * 3] = GetBValue(Value);
        Row[Column * 3 + 1] = GetGValue(Value);
        Row[Column * 3 + 2] = GetRValue(Value);
    }
}

std::uint8_t* RowStart(std::uint8_t* Bits, const Bitmap& Image, std::int32_t Y)
{
    const std::int32_t Stored = Image.BottomUp ? Image.Height - 1 - Y : Y;
    return Bits + static_cast<std::size_t>(Stored) * Image.Stride;
}

std::uint8_t* RowStart(Bitmap& Image, std::int32_t Y) { return RowStart(Image.Bits.data(), Image, Y); }

// Calls Act(Byte, Mask) for each byte of a monochrome row that holds pixels X .. X + Count - 1, where Mask has the
// bits of those pixels; the other bits of the byte must stay as they are.
template <typename Action>
void ForEachMaskedByte(std::uint8_t* Row, std::int32_t X, std::int32_t Count, Action&& Act)
{
    std::int32_t Pixel = X;
    const std::int32_t End = X + Count;
    while (Pixel < End) {
        const std::int32_t ByteEnd = std::min(End, (Pixel / 8 + 1) * 8);
        const unsigned FromPixel = 0xFFU >> (Pixel % 8);                  // Pixel and the pixels right of it
        const unsigned FromEnd = 0xFFU >> (ByteEnd - (Pixel / 8) * 8);    // ByteEnd and right of it (none at 8)
        const auto Mask = static_cast<std::uint8_t>(FromPixel & ~FromEnd);
        Act(Row[Pixel / 8], Mask, Pixel);
        Pixel = ByteEnd;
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

// Calls Act(Row, Left, Count) for each stored row that the area covers.
template <typename Action>
void ForEachRowOf(Bitmap& Image, const Area& Region, Action&& Act)
{
    if (Region.Right <= Region.Left)
        return;
    for (std::int32_t Y = Region.Top; Y < Region.Bottom; ++Y)
        Act(RowStart(Image, Y), Region.Left, Region.Right - Region.Left);
}

// --- Transfers ---------------------------------------------------------------------------------------------------

template <std::uint32_t Rop, typename Word = NativePixel>
constexpr Word Combine(Word TargetPixel, Word SourcePixel)
{
    if constexpr (Rop == SRCAND)
        return TargetPixel & SourcePixel;
    else if constexpr (Rop == SRCPAINT)
        return TargetPixel | SourcePixel;
    else
        return SourcePixel;
}

// What a conversion between formats looks at, in the formats where it is compared or written.
struct ConversionColours
{
    NativePixel SourceBk = 0;   // colour → monochrome: the source's background colour, in the source's format
    NativePixel TargetBk = 0;   // monochrome → colour: the target's background colour, in the target's format
    NativePixel TargetText = 0; // ... and its text colour
    // Monochrome → colour: the stored bytes of four target pixels for each pattern of four source bits (the first
    // pixel in bit 3): text colour for 0, background colour for 1. Filled only for those transfers.
    std::array<std::array<std::uint8_t, 12>, 16> FourPixels;
};

// The bytes of a colour pixel in its stored order (two of them at 16 bits).
template <unsigned Bits>
std::array<std::uint8_t, 3> StoredBytes(NativePixel Pixel)
{
    if constexpr (Bits == 16)
        return {static_cast<std::uint8_t>(Pixel & 0xFFU), static_cast<std::uint8_t>((Pixel >> 8U) & 0x7FU), 0};
    else
        return {GetBValue(Pixel), GetGValue(Pixel), GetRValue(Pixel)};
}

template <unsigned ToBits>
void PrepareFourPixels(ConversionColours& Colours)
{
    constexpr std::size_t Size = ToBits / 8;
    const std::array<std::uint8_t, 3> One = StoredBytes<ToBits>(Colours.TargetBk);
    const std::array<std::uint8_t, 3> Zero = StoredBytes<ToBits>(Colours.TargetText);
    for (std::size_t Nibble = 0; Nibble < 16; ++Nibble)
        for (std::size_t Pixel = 0; Pixel < 4; ++Pixel)
            for (std::size_t Byte = 0; Byte < Size; ++Byte)
                Colours.FourPixels[Nibble][Pixel * Size + Byte] = ((Nibble >> (3 - Pixel)) & 1U) ? One[Byte] : Zero[Byte];
}

template <unsigned FromBits, unsigned ToBits>
NativePixel Convert(NativePixel Pixel, const ConversionColours& Colours)
{
    if constexpr (FromBits == ToBits)
        return Pixel;
    else if constexpr (ToBits == 1)
        return Pixel == Colours.SourceBk ? 1U : 0U;
    else if constexpr (FromBits == 1)
        return Pixel ? Colours.TargetBk : Colours.TargetText;
    else
        return ToNative<ToBits>(FromNative<FromBits>(Pixel));
}

// Eight colour pixels from X on as one byte of a monochrome row: 1 where the pixel equals Key, the first pixel in
// the most significant bit.
template <unsigned Bits>
[[gnu::always_inline]] inline unsigned EqualityBits(const std::uint8_t* Row, std::int32_t X, NativePixel Key)
{
    if constexpr (Bits == 16 && std::endian::native == std::endian::little) {
        // Saves 23,874 instructions of an icon save (17%; see TransferRow).
        // Four 15-bit words at a time: a word that differs from the key gets its top bit set by the addition (no
        // carry leaves a word, since both terms are below 0x8000); the four top bits of the equal words are then
        // gathered into a nibble, the first word highest.
        constexpr std::uint64_t Low15 = 0x7FFF7FFF7FFF7FFFULL, Top = 0x8000800080008000ULL;
        const std::uint64_t Keys = Key * 0x0001000100010001ULL;
        unsigned Bits8 = 0;
        for (int Half = 0; Half < 2; ++Half) {
            std::uint64_t Words = 0;
            std::memcpy(&Words, Row + static_cast<std::size_t>(X + 4 * Half) * 2, sizeof Words);
            const std::uint64_t Differs = ((Words & Low15) ^ Keys) + Low15;
            const std::uint64_t Equal = (~Differs & Top) >> 15U; // bit 0, 16, 32, 48
            const auto Nibble = static_cast<unsigned>((Equal * 0x8000400020001000ULL) >> 60U);
            Bits8 |= Nibble << (4 - 4 * Half);
        }
        return Bits8;
    }
    std::uint64_t Equal = 0; // one byte a pixel, 0 or 1, the first pixel in the lowest byte
    for (std::int32_t Pixel = 0; Pixel < 8; ++Pixel)
        Equal |= std::uint64_t{ReadPixel<Bits>(Row, X + Pixel) == Key} << (8 * Pixel);
    return static_cast<unsigned>((Equal * 0x8040201008040201ULL) >> 56U); // gathers the bytes' low bits, reversed
}

// Target = Target op Source over a run of bytes, eight at a time: saves 22,554 instructions of an icon save against
// a byte at a time (16%; see TransferRow).
template <std::uint32_t Rop>
[[gnu::always_inline]] inline void CombineBytes(std::uint8_t* __restrict Target, const std::uint8_t* __restrict Source,
                                                std::size_t Bytes)
{
    if constexpr (Rop == SRCCOPY) {
        std::memcpy(Target, Source, Bytes);
    } else {
        std::size_t I = 0;
        for (; I + 8 <= Bytes; I += 8) {
            std::uint64_t To = 0, From = 0;
            std::memcpy(&To, Target + I, 8);
            std::memcpy(&From, Source + I, 8);
            To = Combine<Rop>(To, From);
            std::memcpy(Target + I, &To, 8);
        }
        if (I + 4 <= Bytes) { // the four bytes that end a run of four 24-bit pixels
            std::uint32_t To = 0, From = 0;
            std::memcpy(&To, Target + I, 4);
            std::memcpy(&From, Source + I, 4);
            To = static_cast<std::uint32_t>(Combine<Rop>(To, From));
            std::memcpy(Target + I, &To, 4);
            I += 4;
        }
        for (; I < Bytes; ++I)
            Target[I] = static_cast<std::uint8_t>(Combine<Rop>(Target[I], Source[I]));
    }
}

// Transfers Count pixels of one row; source and target rows never overlap (BitBlt copies a source that is also
// the target). Each pair of formats has its own loop: colour formats alike combine byte by byte, monochrome ones
// a byte of eight pixels at a time where the rows allow it, and a monochrome source chooses between two stored
// colours; the 16-bit word's unused top bit always ends 0.
template <unsigned FromBits, unsigned ToBits, std::uint32_t Rop>
[[gnu::always_inline]] inline void TransferRow(const std::uint8_t* __restrict From, std::int32_t FromX, std::uint8_t* __restrict To,
                 std::int32_t ToX, std::int32_t Count, const ConversionColours& Colours)
{
    const auto Combined = [](unsigned TargetByte, unsigned SourceByte) {
        return static_cast<std::uint8_t>(Combine<Rop>(TargetByte, SourceByte));
    };
    // What each path saves against the per-pixel loop at the end, counted with callgrind over ConvertIconToBytes of
    // iconconv_bench's typical capture (143,638 instructions a save with every path; the many-colour capture's
    // 1,183,247 are mostly the quantizer's): 24 → 24 byte runs 41,392 (29%), aligned 1 → 1 whole bytes 23,353
    // (16%), colour → 1 whole bytes 40,824 (28%), 1 → colour four-pixel patterns 43,179 (30%), 16 → 24 21,078
    // (15%; for a bitmap, whose save takes 14,420, more than the rest of it).
    if constexpr (FromBits == 24 && ToBits == 24) {
        const std::uint8_t* const Source = From + static_cast<std::size_t>(FromX) * 3;
        std::uint8_t* const Target = To + static_cast<std::size_t>(ToX) * 3;
        CombineBytes<Rop>(Target, Source, static_cast<std::size_t>(Count) * 3);
    } else if constexpr (FromBits == 1 && ToBits == 1) {
        if (FromX % 8 == 0 && ToX % 8 == 0) {
            const std::uint8_t* const Source = From + FromX / 8;
            std::uint8_t* const Target = To + ToX / 8;
            const std::int32_t Whole = Count / 8;
            CombineBytes<Rop>(Target, Source, static_cast<std::size_t>(Whole));
            if (const std::int32_t Rest = Count % 8) {
                const auto Mask = static_cast<std::uint8_t>(0xFF00U >> Rest);
                Target[Whole] = static_cast<std::uint8_t>((Target[Whole] & ~Mask) |
                                                          (Combined(Target[Whole], Source[Whole]) & Mask));
            }
            return;
        }
        ForEachMaskedByte(To, ToX, Count, [&](std::uint8_t& Byte, std::uint8_t Mask, std::int32_t First) {
            unsigned Bits = 0;
            for (std::int32_t Pixel = First; Pixel < First + 8 && (Mask & (0x80U >> (Pixel % 8))); ++Pixel)
                Bits |= ReadPixel<1>(From, FromX + (Pixel - ToX)) << (7U - static_cast<unsigned>(Pixel % 8));
            Byte = static_cast<std::uint8_t>((Byte & ~Mask) | (Combined(Byte, Bits) & Mask));
        });
    } else if constexpr (ToBits == 1) {
        const NativePixel Key = Colours.SourceBk;
        if (ToX % 8 == 0) { // whole target bytes first
            const std::int32_t Whole = Count / 8;
            for (std::int32_t Byte = 0; Byte < Whole; ++Byte)
                To[ToX / 8 + Byte] = Combined(To[ToX / 8 + Byte], EqualityBits<FromBits>(From, FromX + 8 * Byte, Key));
            FromX += 8 * Whole;
            ToX += 8 * Whole;
            Count -= 8 * Whole;
        }
        ForEachMaskedByte(To, ToX, Count, [&](std::uint8_t& Byte, std::uint8_t Mask, std::int32_t First) {
            unsigned Bits = 0;
            const std::int32_t Shift = FromX - ToX;
            if (Mask == 0xFF) {
                Bits = EqualityBits<FromBits>(From, First + Shift, Key);
            } else {
                for (std::int32_t Pixel = First; Pixel < First + 8 && (Mask & (0x80U >> (Pixel % 8))); ++Pixel)
                    if (ReadPixel<FromBits>(From, Pixel + Shift) == Key)
                        Bits |= 0x80U >> (Pixel % 8);
            }
            Byte = static_cast<std::uint8_t>((Byte & ~Mask) | (Combined(Byte, Bits) & Mask));
        });
    } else if constexpr (FromBits == 1) {
        // Four source pixels at a time: their stored bytes come from the table of the 16 patterns.
        constexpr std::size_t Size = ToBits / 8;
        constexpr std::size_t Run = 4 * Size;
        std::uint8_t* Target = To + static_cast<std::size_t>(ToX) * Size;
        std::int32_t I = 0;
        for (; I + 4 <= Count; I += 4, Target += Run) {
            const auto Position = static_cast<std::size_t>(FromX + I);
            const auto Offset = static_cast<unsigned>(Position % 8);
            unsigned Window = static_cast<unsigned>(From[Position / 8]) << 8U;
            if (Offset > 4) // the four pixels reach into the next byte, which holds pixels of the run
                Window |= From[Position / 8 + 1];
            const std::uint8_t* const Pattern = Colours.FourPixels[(Window >> (12U - Offset)) & 0xFU].data();
            CombineBytes<Rop>(Target, Pattern, Run);
        }
        for (; I < Count; ++I, Target += Size) {
            const std::uint8_t* const Pattern = Colours.FourPixels[ReadPixel<1>(From, FromX + I) ? 0xFU : 0U].data();
            for (std::size_t Byte = 0; Byte < Size; ++Byte)
                Target[Byte] = Combined(Target[Byte], Pattern[Byte]);
        }
    } else if constexpr (FromBits == 16 && ToBits == 24) {
        const std::uint8_t* Source = From + static_cast<std::size_t>(FromX) * 2;
        std::uint8_t* Target = To + static_cast<std::size_t>(ToX) * 3;
        std::int32_t I = 0;
        if constexpr (Rop == SRCCOPY && std::endian::native == std::endian::little) {
            const std::array<std::uint32_t, 0x8000>& Widened = WidenedFifteen();
            for (; I + 1 < Count; ++I, Source += 2, Target += 3) { // four bytes: the last is the next pixel's
                const unsigned Word = (Source[0] | (static_cast<unsigned>(Source[1]) << 8U)) & 0x7FFFU;
                std::memcpy(Target, &Widened[Word], 4);
            }
        }
        for (; I < Count; ++I, Source += 2, Target += 3) {
            const unsigned Word = Source[0] | (static_cast<unsigned>(Source[1]) << 8U);
            Target[0] = Combined(Target[0], WidenedFive[Word & 0x1FU]);
            Target[1] = Combined(Target[1], WidenedFive[(Word >> 5U) & 0x1FU]);
            Target[2] = Combined(Target[2], WidenedFive[(Word >> 10U) & 0x1FU]);
        }
    } else {
        for (std::int32_t I = 0; I < Count; ++I) {
            const NativePixel Converted = Convert<FromBits, ToBits>(ReadPixel<FromBits>(From, FromX + I), Colours);
            if constexpr (Rop == SRCCOPY)
                WritePixel<ToBits>(To, ToX + I, Converted);
            else
                WritePixel<ToBits>(To, ToX + I,
                                   Combine<Rop>(ReadPixel<ToBits>(To, ToX + I), Converted) & NativeMask<ToBits>);
        }
    }
}

// A block of rows: where the first row of each side starts, the step from one row to the next (negative for
// bitmaps stored bottom-up), and the run of pixels in each row.
struct RowBlock
{
    const std::uint8_t* From = nullptr;
    std::ptrdiff_t FromStep = 0;
    std::int32_t FromX = 0;
    std::uint8_t* To = nullptr;
    std::ptrdiff_t ToStep = 0;
    std::int32_t ToX = 0;
    std::int32_t Count = 0;
    std::int32_t Rows = 0;
};

template <unsigned FromBits, unsigned ToBits, std::uint32_t Rop>
void TransferRows(const RowBlock& Block, const ConversionColours& Colours)
{
    const std::uint8_t* From = Block.From;
    std::uint8_t* To = Block.To;
    for (std::int32_t Row = 0; Row < Block.Rows; ++Row, From += Block.FromStep, To += Block.ToStep)
        TransferRow<FromBits, ToBits, Rop>(From, Block.FromX, To, Block.ToX, Block.Count, Colours);
}

using RowTransfer = void (*)(const RowBlock&, const ConversionColours&);

template <unsigned FromBits, std::uint32_t Rop>
RowTransfer ChooseTransferTo(std::uint16_t ToBits)
{
    return WithDepth(ToBits, [](auto To) -> RowTransfer { return &TransferRows<FromBits, decltype(To)::value, Rop>; });
}

template <std::uint32_t Rop>
RowTransfer ChooseTransfer(std::uint16_t FromBits, std::uint16_t ToBits)
{
    return WithDepth(FromBits, [ToBits](auto From) { return ChooseTransferTo<decltype(From)::value, Rop>(ToBits); });
}

RowTransfer ChooseTransfer(std::uint16_t FromBits, std::uint16_t ToBits, std::uint32_t Rop)
{
    switch (Rop) {
    case SRCAND:
        return ChooseTransfer<SRCAND>(FromBits, ToBits);
    case SRCPAINT:
        return ChooseTransfer<SRCPAINT>(FromBits, ToBits);
    default:
        return ChooseTransfer<SRCCOPY>(FromBits, ToBits);
    }
}

bool IsSupportedRop(std::uint32_t Rop) { return Rop == SRCCOPY || Rop == SRCAND || Rop == SRCPAINT; }

// --- Reading rows ------------------------------------------------------------------------------------------------

// Every pixel of the bitmap as a colour, row by row from the top.
void ReadPicture(Bitmap& Image, std::vector<COLORREF>& Picture)
{
    Picture.resize(static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height));
    auto Out = Picture.begin();
    WithDepth(Image.BitCount, [&](auto Bits) {
        for (std::int32_t Y = 0; Y < Image.Height; ++Y) {
            const std::uint8_t* const Row = RowStart(Image, Y);
            // Read pixel by pixel: a four-byte load a pixel saved 1,758 instructions of an icon save (1.2%).
            for (std::int32_t X = 0; X < Image.Width; ++X)
                *Out++ = FromNative<Bits()>(ReadPixel<Bits()>(Row, X));
        }
    });
}

// One row at 1 bit a pixel, leftmost pixel in the most significant bit; the row must be zero beforehand.
void ReadMonochromeRow(Bitmap& Image, std::int32_t PictureRow, std::uint8_t* Out)
{
    const std::uint8_t* const Row = RowStart(Image, PictureRow);
    if (Image.BitCount == 1) { // copied whole: saves 15,102 instructions of an icon save (11%; see TransferRow)
        const auto Whole = static_cast<std::size_t>(Image.Width / 8);
        std::memcpy(Out, Row, Whole);
        if (const std::int32_t Rest = Image.Width % 8)
            Out[Whole] = static_cast<std::uint8_t>(Row[Whole] & (0xFF00U >> Rest));
        return;
    }
    WithDepth(Image.BitCount, [&](auto Bits) {
        for (std::int32_t X = 0; X < Image.Width; ++X)
            if (NearerToWhite(FromNative<Bits()>(ReadPixel<Bits()>(Row, X))))
                Out[X / 8] = static_cast<std::uint8_t>(Out[X / 8] | (0x80U >> (static_cast<unsigned>(X) % 8)));
    });
}

} // namespace

// --- Surfaces ----------------------------------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC Reference)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::CreateCompatibleDC) || !ReferenceIsValid(Raster, Reference))
        return HDC{};
    const std::uintptr_t Handle = RasterState::NewHandle();
    Raster.Surfaces.Add(Handle, Surface{White, Black, StockBitmap});
    return HDC{Handle};
}

int DeleteDC(HDC Handle)
{
    RasterState& Raster = State();
    Surface Removed;
    if (!Raster.Surfaces.Remove(static_cast<std::uintptr_t>(Handle), Removed))
        return 0;
    if (Removed.Selected != StockBitmap)
        if (Bitmap* const Held = FindBitmap(Raster, Removed.Selected))
            Held->SelectedInto = HDC{};
    return 1;
}

HBITMAP SelectObject(HDC Handle, HBITMAP NewBitmap)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::SelectObject))
        return HBITMAP{};
    Surface* const Owner = FindSurface(Raster, Handle);
    Bitmap* const Image = FindBitmap(Raster, NewBitmap);
    if (!Owner || !Image)
        return HBITMAP{};
    const HBITMAP Previous = Owner->Selected;
    if (NewBitmap == Previous)
        return Previous;
    if (NewBitmap != StockBitmap && Image->SelectedInto != HDC{})
        return HBITMAP{};
    if (Previous != StockBitmap)
        if (Bitmap* const Old = FindBitmap(Raster, Previous))
            Old->SelectedInto = HDC{};
    if (NewBitmap != StockBitmap)
        Image->SelectedInto = Handle;
    Owner->Selected = NewBitmap;
    return Previous;
}

COLORREF SetBkColor(HDC Handle, COLORREF Colour)
{
    Surface* const Owner = FindSurface(State(), Handle);
    return Owner ? std::exchange(Owner->BkColour, Colour) : CLR_INVALID;
}

COLORREF SetTextColor(HDC Handle, COLORREF Colour)
{
    Surface* const Owner = FindSurface(State(), Handle);
    return Owner ? std::exchange(Owner->TextColour, Colour) : CLR_INVALID;
}

COLORREF GetBkColor(HDC Handle)
{
    const Surface* const Owner = FindSurface(State(), Handle);
    return Owner ? Owner->BkColour : CLR_INVALID;
}

COLORREF GetTextColor(HDC Handle)
{
    const Surface* const Owner = FindSurface(State(), Handle);
    return Owner ? Owner->TextColour : CLR_INVALID;
}

// --- Bitmaps -----------------------------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC Reference, const BITMAPINFOHEADER& Header, UINT Usage)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::CreateDIBSection) || !ReferenceIsValid(Raster, Reference))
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
    Image.Bits = Raster.TakeBits(Image.Stride * static_cast<std::size_t>(Image.Height));
    const std::uintptr_t Handle = RasterState::NewHandle();
    Raster.Bitmaps.Add(Handle, std::move(Image));
    return HBITMAP{Handle};
}

HBITMAP CreateBitmap(std::int32_t Width, std::int32_t Height, UINT Planes, UINT BitsPerPixel, const void* Bits)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::CreateBitmap))
        return HBITMAP{};
    if (Width <= 0 || Height <= 0 || Planes != 1 || BitsPerPixel != 1)
        return HBITMAP{};
    Bitmap Image;
    Image.Width = Width;
    Image.Height = Height;
    Image.BitCount = 1;
    Image.Stride = RowStride(Width, 1, 2);
    Image.BottomUp = false;
    Image.Bits = Raster.TakeBits(Image.Stride * static_cast<std::size_t>(Height));
    if (Bits)
        std::memcpy(Image.Bits.data(), Bits, Image.Bits.size());
    const std::uintptr_t Handle = RasterState::NewHandle();
    Raster.Bitmaps.Add(Handle, std::move(Image));
    return HBITMAP{Handle};
}

int DeleteObject(HBITMAP Handle)
{
    if (Handle == StockBitmap)
        return 1;
    RasterState& Raster = State();
    const Bitmap* const Image = FindBitmap(Raster, Handle);
    if (!Image || Image->SelectedInto != HDC{})
        return 0;
    Bitmap Removed;
    Raster.Bitmaps.Remove(static_cast<std::uintptr_t>(Handle), Removed);
    Raster.KeepBits(std::move(Removed.Bits));
    return 1;
}

int DeleteObject(HBRUSH Handle)
{
    Brush Removed;
    return State().Brushes.Remove(static_cast<std::uintptr_t>(Handle), Removed) ? 1 : 0;
}

std::span<std::uint8_t> DIBSectionBits(HBITMAP Handle)
{
    Bitmap* const Image = Handle == StockBitmap ? nullptr : FindBitmap(State(), Handle);
    if (!Image || !Image->DibSection)
        return {};
    return std::span<std::uint8_t>(Image->Bits);
}

DibSectionFormat DIBSectionFormat(HBITMAP Handle)
{
    const Bitmap* const Image = Handle == StockBitmap ? nullptr : FindBitmap(State(), Handle);
    if (!Image || !Image->DibSection)
        return {};
    return DibSectionFormat{Image->Width, Image->Height, Image->BitCount, Image->Stride, Image->BottomUp};
}

// --- Drawing -----------------------------------------------------------------------------------------------------

int BitBlt(HDC Target, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height, HDC Source,
           std::int32_t SourceX, std::int32_t SourceY, std::uint32_t Rop)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::BitBlt) || !IsSupportedRop(Rop))
        return 0;
    const Surface* const ToSurface = FindSurface(Raster, Target);
    const Surface* const FromSurface = FindSurface(Raster, Source);
    Bitmap* const To = SelectedBitmap(Raster, ToSurface);
    Bitmap* const From = SelectedBitmap(Raster, FromSurface);
    if (!ToSurface || !FromSurface || !To || !From)
        return 0;

    const ClippedRun Columns = ClipRun(X, SourceX, Width, To->Width, From->Width);
    const ClippedRun Rows = ClipRun(Y, SourceY, Height, To->Height, From->Height);
    if (Columns.Length == 0 || Rows.Length == 0)
        return 1;

    // Within one bitmap the areas may overlap: the source is read from a copy taken before anything is written.
    std::uint8_t* SourceBits = From->Bits.data();
    if (From == To) {
        Raster.TransferCopy.assign(From->Bits.begin(), From->Bits.end());
        SourceBits = Raster.TransferCopy.data();
    }

    ConversionColours Colours;
    Colours.SourceBk = ToNative(From->BitCount, FromSurface->BkColour);
    Colours.TargetBk = ToNative(To->BitCount, ToSurface->BkColour);
    Colours.TargetText = ToNative(To->BitCount, ToSurface->TextColour);
    if (From->BitCount == 1 && To->BitCount == 16)
        PrepareFourPixels<16>(Colours);
    else if (From->BitCount == 1 && To->BitCount == 24)
        PrepareFourPixels<24>(Colours);
    const auto Step = [](const Bitmap& Image) {
        const auto Stride = static_cast<std::ptrdiff_t>(Image.Stride);
        return Image.BottomUp ? -Stride : Stride;
    };
    const RowBlock Block{RowStart(SourceBits, *From, SourceY + Rows.Skip), Step(*From), SourceX + Columns.Skip,
                         RowStart(*To, Y + Rows.Skip),                     Step(*To),   X + Columns.Skip,
                         Columns.Length,                                   Rows.Length};
    ChooseTransfer(From->BitCount, To->BitCount, Rop)(Block, Colours);
    return 1;
}

int SetRect(RECT& Rect, std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom)
{
    Rect = RECT{Left, Top, Right, Bottom};
    return 1;
}

int InvertRect(HDC Handle, const RECT& Rect)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::InvertRect))
        return 0;
    Bitmap* const Image = SelectedBitmap(Raster, FindSurface(Raster, Handle));
    if (!Image)
        return 0;
    WithDepth(Image->BitCount, [&](auto Bits) {
        constexpr unsigned Depth = decltype(Bits)::value;
        ForEachRowOf(*Image, ClipToBitmap(Rect, *Image), [](std::uint8_t* Row, std::int32_t Left, std::int32_t Count) {
            if constexpr (Depth == 1)
                ForEachMaskedByte(Row, Left, Count,
                                  [](std::uint8_t& Byte, std::uint8_t Mask, std::int32_t) { Byte ^= Mask; });
            else
                for (std::int32_t X = Left; X < Left + Count; ++X)
                    WritePixel<Depth>(Row, X, ~ReadPixel<Depth>(Row, X) & NativeMask<Depth>);
        });
    });
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF Colour)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::CreateSolidBrush))
        return HBRUSH{};
    const std::uintptr_t Handle = RasterState::NewHandle();
    Raster.Brushes.Add(Handle, Brush{Colour & 0xFFFFFFU});
    return HBRUSH{Handle};
}

int FillRect(HDC Handle, const RECT& Rect, HBRUSH BrushHandle)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::FillRect))
        return 0;
    Bitmap* const Image = SelectedBitmap(Raster, FindSurface(Raster, Handle));
    const Brush* const Paint = Raster.Brushes.Find(static_cast<std::uintptr_t>(BrushHandle));
    if (!Image || !Paint)
        return 0;
    WithDepth(Image->BitCount, [&](auto Bits) {
        constexpr unsigned Depth = decltype(Bits)::value;
        const NativePixel Value = ToNative<Depth>(Paint->Colour);
        const std::uint8_t* Painted = nullptr; // a colour row already painted, copied into the others
        ForEachRowOf(*Image, ClipToBitmap(Rect, *Image), [Value, &Painted](std::uint8_t* Row, std::int32_t Left, std::int32_t Count) {
            if constexpr (Depth == 1) {
                ForEachMaskedByte(Row, Left, Count, [Value](std::uint8_t& Byte, std::uint8_t Mask, std::int32_t) {
                    Byte = static_cast<std::uint8_t>(Value ? (Byte | Mask) : (Byte & ~Mask));
                });
            } else if (Painted) {
                std::memcpy(Row + static_cast<std::size_t>(Left) * (Depth / 8),
                            Painted + static_cast<std::size_t>(Left) * (Depth / 8), static_cast<std::size_t>(Count) * (Depth / 8));
            } else {
                for (std::int32_t X = Left; X < Left + Count; ++X)
                    WritePixel<Depth>(Row, X, Value);
                Painted = Row;
            }
        });
    });
    return 1;
}

COLORREF GetPixel(HDC Handle, std::int32_t X, std::int32_t Y)
{
    RasterState& Raster = State();
    Bitmap* const Image = SelectedBitmap(Raster, FindSurface(Raster, Handle));
    if (!Image || X < 0 || Y < 0 || X >= Image->Width || Y >= Image->Height)
        return CLR_INVALID;
    return WithDepth(Image->BitCount,
                     [&](auto Bits) { return FromNative<Bits()>(ReadPixel<Bits()>(RowStart(*Image, Y), X)); });
}

COLORREF SetPixel(HDC Handle, std::int32_t X, std::int32_t Y, COLORREF Colour)
{
    RasterState& Raster = State();
    Bitmap* const Image = SelectedBitmap(Raster, FindSurface(Raster, Handle));
    if (!Image || X < 0 || Y < 0 || X >= Image->Width || Y >= Image->Height)
        return CLR_INVALID;
    return WithDepth(Image->BitCount, [&](auto Bits) {
        std::uint8_t* const Row = RowStart(*Image, Y);
        WritePixel<Bits()>(Row, X, ToNative<Bits()>(Colour));
        return FromNative<Bits()>(ReadPixel<Bits()>(Row, X));
    });
}

int GetDIBits(HDC Handle, HBITMAP BitmapHandle, UINT StartRow, UINT Rows, std::span<std::uint8_t> Bits,
              BITMAPINFOHEADER& Header, std::span<RGBQUAD> ColourTable, UINT Usage)
{
    RasterState& Raster = State();
    if (Injected(Raster, RasterFault::GetDIBits) || !FindSurface(Raster, Handle))
        return 0;
    Bitmap* const Image = FindBitmap(Raster, BitmapHandle);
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

    // Rows are copied whole below; padding, and rows whose bits are set one at a time, start from zero.
    const bool WholeRows = Stride * 8 == static_cast<std::size_t>(Image->Width) * Header.biBitCount &&
                           (EightBits || Image->BitCount == 1);
    if (!WholeRows)
        std::fill(Bits.begin(), Bits.begin() + static_cast<std::ptrdiff_t>(Stride * Copied), std::uint8_t{0});
    if (EightBits) {
        // The palette is made from the whole picture, so that reading rows in parts gives the same table.
        const auto PictureWidth = static_cast<std::size_t>(Image->Width);
        ReadPicture(*Image, Raster.Picture);
        Raster.PictureIndices.resize(Raster.Picture.size());
        const Palette256 Palette = QuantizePicture(Raster.Picture, Raster.PictureIndices);
        for (UINT FileRow = 0; FileRow < Copied; ++FileRow)
            std::memcpy(Bits.data() + FileRow * Stride,
                        Raster.PictureIndices.data() + static_cast<std::size_t>(PictureRow(FileRow)) * PictureWidth,
                        PictureWidth);
        std::copy(Palette.Entries.begin(), Palette.Entries.end(), ColourTable.begin());
    } else {
        for (UINT FileRow = 0; FileRow < Copied; ++FileRow)
            ReadMonochromeRow(*Image, PictureRow(FileRow), Bits.data() + FileRow * Stride);
        ColourTable[0] = RGBQUAD{0, 0, 0, 0};
        ColourTable[1] = RGBQUAD{255, 255, 255, 0};
    }
    return static_cast<int>(Copied);
}

// --- Test seams --------------------------------------------------------------------------------------------------

LiveObjects CountLiveObjects()
{
    RasterState& Raster = State();
    return LiveObjects{Raster.Surfaces.Size(), Raster.Bitmaps.Size(), Raster.Brushes.Size()};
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
