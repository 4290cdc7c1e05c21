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
    Object* Find(std::uintptr_t handle)
    {
        const auto found = Position(handle);
        return found != m_slots.end() && found->Handle == handle ? &found->Value : nullptr;
    }

    void Add(std::uintptr_t handle, Object value)
    {
        const auto where = Position(handle); // the end, unless the counter wrapped around
        m_slots.insert(where, Slot{handle, std::move(value)});
    }

    // Moves the object out of the table; false when there is none of that handle.
    bool Remove(std::uintptr_t handle, Object& removed)
    {
        const auto found = Position(handle);
        if (found == m_slots.end() || found->Handle != handle)
            return false;
        removed = std::move(found->Value);
        m_slots.erase(found);
        return true;
    }

    int Size() const { return static_cast<int>(m_slots.size()); }

private:
    struct Slot
    {
        std::uintptr_t Handle = 0;
        Object Value;
    };

    typename std::vector<Slot>::iterator Position(std::uintptr_t handle)
    {
        return std::lower_bound(m_slots.begin(), m_slots.end(), handle,
                                [](const Slot& entry, std::uintptr_t wanted) { return entry.Handle < wanted; });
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
        static std::atomic<std::uintptr_t> next{0x10000};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    std::vector<std::uint8_t> TakeBits(std::size_t size)
    {
        std::vector<std::uint8_t> bits;
        const auto fits = std::find_if(SpareBits.begin(), SpareBits.end(),
                                       [size](const std::vector<std::uint8_t>& spare) { return spare.capacity() >= size; });
        if (fits != SpareBits.end()) {
            bits = std::move(*fits);
            SpareBits.erase(fits);
        }
        bits.assign(size, 0);
        return bits;
    }

    void KeepBits(std::vector<std::uint8_t>&& bits)
    {
        constexpr std::size_t keptBuffers = 16;     // more than one save holds at once
        constexpr std::size_t keptSize = 64 * 1024; // a large picture is given back to the system
        if (SpareBits.size() < keptBuffers && bits.capacity() <= keptSize)
            SpareBits.push_back(std::move(bits));
    }
};

// One table a thread: conversions on several threads never share an object, a count or an injected fault.
RasterState& State()
{
    thread_local RasterState instance;
    return instance;
}

// Every active fault sees the call, so nested faults count independently.
bool Injected(RasterState& raster, RasterFault operation)
{
    bool fail = false;
    for (ScopedRasterFault* fault : raster.Faults)
        fail = fault->CountCall(operation) || fail;
    return fail;
}

Surface* FindSurface(RasterState& raster, HDC handle)
{
    return raster.Surfaces.Find(static_cast<std::uintptr_t>(handle));
}

Bitmap* FindBitmap(RasterState& raster, HBITMAP handle)
{
    return handle == StockBitmap ? &raster.Stock : raster.Bitmaps.Find(static_cast<std::uintptr_t>(handle));
}

Bitmap* SelectedBitmap(RasterState& raster, const Surface* owner)
{
    return owner ? FindBitmap(raster, owner->Selected) : nullptr;
}

bool ReferenceIsValid(RasterState& raster, HDC reference)
{
    return reference == HDC{} || FindSurface(raster, reference) != nullptr;
}

constexpr std::size_t RowStride(std::int32_t width, unsigned bitCount, unsigned alignment)
{
    const std::size_t bits = static_cast<std::size_t>(width) * bitCount;
    const std::size_t alignBits = alignment * 8U;
    return (bits + alignBits - 1) / alignBits * alignment;
}

// --- Pixel formats -----------------------------------------------------------------------------------------------

constexpr std::uint32_t Reduce8To5(std::uint8_t channel) { return channel >> 3U; }
constexpr std::uint8_t Widen5To8(std::uint32_t channel)
{
    return static_cast<std::uint8_t>(((channel & 0x1FU) << 3U) | ((channel & 0x1FU) >> 2U));
}

constexpr std::array<std::uint8_t, 32> WidenedFive = [] {
    std::array<std::uint8_t, 32> table{};
    for (std::uint32_t five = 0; five < 32; ++five)
        table[five] = Widen5To8(five);
    return table;
}();

// Every 16-bit pixel widened to its three bytes (blue, green, red in the low three), so that a row copied from a
// 16-bit surface takes one lookup a pixel. The compiler builds it (128 KiB of the program). Saves 9,751
// instructions a save: 6.8% of an icon's, 68% of a bitmap's (see TransferRow for how these were measured).
const std::array<std::uint32_t, 0x8000>& WidenedFifteen()
{
    static const std::array<std::uint32_t, 0x8000> table = [] {
        std::array<std::uint32_t, 0x8000> made{};
        for (std::uint32_t word = 0; word < made.size(); ++word)
            made[word] = WidenedFive[word & 0x1FU] | (WidenedFive[(word >> 5U) & 0x1FU] << 8U) |
                         (static_cast<std::uint32_t>(WidenedFive[(word >> 10U) & 0x1FU]) << 16U);
        return made;
    }();
    return table;
}

// Nearer to white than to black, by squared distance per channel.
constexpr bool NearerToWhite(COLORREF colour)
{
    auto square = [](int v) { return v * v; };
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const int toBlack = square(r) + square(g) + square(b);
    const int toWhite = square(255 - r) + square(255 - g) + square(255 - b);
    return toWhite < toBlack;
}

template <unsigned Bits>
constexpr NativePixel ToNative(COLORREF colour)
{
    if constexpr (Bits == 1)
        return NearerToWhite(colour) ? 1U : 0U;
    else if constexpr (Bits == 16)
        return (Reduce8To5(GetRValue(colour)) << 10U) | (Reduce8To5(GetGValue(colour)) << 5U) |
               Reduce8To5(GetBValue(colour));
    else
        return colour & 0xFFFFFFU;
}

template <unsigned Bits>
constexpr COLORREF FromNative(NativePixel pixel)
{
    if constexpr (Bits == 1)
        return pixel ? White : Black;
    else if constexpr (Bits == 16)
        return RGB(Widen5To8(pixel >> 10U), Widen5To8(pixel >> 5U), Widen5To8(pixel));
    else
        return pixel & 0xFFFFFFU;
}

template <unsigned Bits>
constexpr NativePixel NativeMask = Bits == 1 ? 0x1U : Bits == 16 ? 0x7FFFU : 0xFFFFFFU;

// Calls `act` with the bitmap's depth as a compile-time constant.
template <typename Action>
decltype(auto) WithDepth(std::uint16_t bitCount, Action&& act)
{
    switch (bitCount) {
    case 1:
        return act(std::integral_constant<unsigned, 1>{});
    case 16:
        return act(std::integral_constant<unsigned, 16>{});
    default:
        return act(std::integral_constant<unsigned, 24>{});
    }
}

NativePixel ToNative(std::uint16_t bitCount, COLORREF colour)
{
    return WithDepth(bitCount, [colour](auto bits) { return ToNative<bits()>(colour); });
}

// Pixels of one stored row, `x` counted from its left end.
template <unsigned Bits>
NativePixel ReadPixel(const std::uint8_t* row, std::int32_t x)
{
    const auto column = static_cast<std::size_t>(x);
    if constexpr (Bits == 1)
        return (row[column / 8] >> (7U - column % 8)) & 1U;
    else if constexpr (Bits == 16)
        return (row[column * 2] | (static_cast<NativePixel>(row[column * 2 + 1]) << 8U)) & 0x7FFFU;
    else
        return RGB(row[column * 3 + 2], row[column * 3 + 1], row[column * 3]);
}

template <unsigned Bits>
void WritePixel(std::uint8_t* row, std::int32_t x, NativePixel value)
{
    const auto column = static_cast<std::size_t>(x);
    if constexpr (Bits == 1) {
        const auto bit = static_cast<std::uint8_t>(0x80U >> (column % 8));
        row[column / 8] = static_cast<std::uint8_t>((value & 1U) ? (row[column / 8] | bit) : (row[column / 8] & ~bit));
    } else if constexpr (Bits == 16) {
        row[column * 2] = static_cast<std::uint8_t>(value & 0xFFU);
        row[column * 2 + 1] = static_cast<std::uint8_t>((value >> 8U) & 0x7FU);
    } else {
        row[column * 3] = GetBValue(value);
        row[column * 3 + 1] = GetGValue(value);
        row[column * 3 + 2] = GetRValue(value);
    }
}

std::uint8_t* RowStart(std::uint8_t* bits, const Bitmap& image, std::int32_t y)
{
    const std::int32_t stored = image.BottomUp ? image.Height - 1 - y : y;
    return bits + static_cast<std::size_t>(stored) * image.Stride;
}

std::uint8_t* RowStart(Bitmap& image, std::int32_t y) { return RowStart(image.Bits.data(), image, y); }

// Calls act(byte, mask) for each byte of a monochrome row that holds pixels x .. x + count - 1, where mask has the
// bits of those pixels; the other bits of the byte must stay as they are.
template <typename Action>
void ForEachMaskedByte(std::uint8_t* row, std::int32_t x, std::int32_t count, Action&& act)
{
    std::int32_t pixel = x;
    const std::int32_t end = x + count;
    while (pixel < end) {
        const std::int32_t byteEnd = std::min(end, (pixel / 8 + 1) * 8);
        const unsigned fromPixel = 0xFFU >> (pixel % 8);                  // pixel and the pixels right of it
        const unsigned fromEnd = 0xFFU >> (byteEnd - (pixel / 8) * 8);    // byteEnd and right of it (none at 8)
        const auto mask = static_cast<std::uint8_t>(fromPixel & ~fromEnd);
        act(row[pixel / 8], mask, pixel);
        pixel = byteEnd;
    }
}

// --- Rectangles --------------------------------------------------------------------------------------------------

// Clips the run [target, target + length) to [0, targetSize) and the run it is read from, [source, source + length),
// to [0, sourceSize); returns how far both starts move and the length left.
struct ClippedRun
{
    std::int32_t Skip = 0;
    std::int32_t Length = 0;
};

ClippedRun ClipRun(std::int64_t target, std::int64_t source, std::int64_t length, std::int64_t targetSize,
                   std::int64_t sourceSize)
{
    const std::int64_t skip = std::max<std::int64_t>({0, -target, -source});
    const std::int64_t end = std::min({length, targetSize - target, sourceSize - source});
    if (end <= skip)
        return {};
    return {static_cast<std::int32_t>(skip), static_cast<std::int32_t>(end - skip)};
}

struct Area
{
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

Area ClipToBitmap(const RECT& rect, const Bitmap& image)
{
    return Area{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, image.Width),
                std::min(rect.bottom, image.Height)};
}

// Calls act(row, left, count) for each stored row that the area covers.
template <typename Action>
void ForEachRowOf(Bitmap& image, const Area& region, Action&& act)
{
    if (region.Right <= region.Left)
        return;
    for (std::int32_t y = region.Top; y < region.Bottom; ++y)
        act(RowStart(image, y), region.Left, region.Right - region.Left);
}

// --- Transfers ---------------------------------------------------------------------------------------------------

template <std::uint32_t Rop, typename Word = NativePixel>
constexpr Word Combine(Word targetPixel, Word sourcePixel)
{
    if constexpr (Rop == SRCAND)
        return targetPixel & sourcePixel;
    else if constexpr (Rop == SRCPAINT)
        return targetPixel | sourcePixel;
    else
        return sourcePixel;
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
std::array<std::uint8_t, 3> StoredBytes(NativePixel pixel)
{
    if constexpr (Bits == 16)
        return {static_cast<std::uint8_t>(pixel & 0xFFU), static_cast<std::uint8_t>((pixel >> 8U) & 0x7FU), 0};
    else
        return {GetBValue(pixel), GetGValue(pixel), GetRValue(pixel)};
}

template <unsigned ToBits>
void PrepareFourPixels(ConversionColours& colours)
{
    constexpr std::size_t size = ToBits / 8;
    const std::array<std::uint8_t, 3> one = StoredBytes<ToBits>(colours.TargetBk);
    const std::array<std::uint8_t, 3> zero = StoredBytes<ToBits>(colours.TargetText);
    for (std::size_t nibble = 0; nibble < 16; ++nibble)
        for (std::size_t pixel = 0; pixel < 4; ++pixel)
            for (std::size_t byte = 0; byte < size; ++byte)
                colours.FourPixels[nibble][pixel * size + byte] = ((nibble >> (3 - pixel)) & 1U) ? one[byte] : zero[byte];
}

template <unsigned FromBits, unsigned ToBits>
NativePixel Convert(NativePixel pixel, const ConversionColours& colours)
{
    if constexpr (FromBits == ToBits)
        return pixel;
    else if constexpr (ToBits == 1)
        return pixel == colours.SourceBk ? 1U : 0U;
    else if constexpr (FromBits == 1)
        return pixel ? colours.TargetBk : colours.TargetText;
    else
        return ToNative<ToBits>(FromNative<FromBits>(pixel));
}

// Eight colour pixels from `x` on as one byte of a monochrome row: 1 where the pixel equals `key`, the first pixel in
// the most significant bit.
template <unsigned Bits>
[[gnu::always_inline]] inline unsigned EqualityBits(const std::uint8_t* row, std::int32_t x, NativePixel key)
{
    if constexpr (Bits == 16 && std::endian::native == std::endian::little) {
        // Saves 23,874 instructions of an icon save (17%; see TransferRow).
        // Four 15-bit words at a time: a word that differs from the key gets its top bit set by the addition (no
        // carry leaves a word, since both terms are below 0x8000); the four top bits of the equal words are then
        // gathered into a nibble, the first word highest.
        constexpr std::uint64_t low15 = 0x7FFF7FFF7FFF7FFFULL, top = 0x8000800080008000ULL;
        const std::uint64_t keys = key * 0x0001000100010001ULL;
        unsigned bits8 = 0;
        for (int half = 0; half < 2; ++half) {
            std::uint64_t words = 0;
            std::memcpy(&words, row + static_cast<std::size_t>(x + 4 * half) * 2, sizeof words);
            const std::uint64_t differs = ((words & low15) ^ keys) + low15;
            const std::uint64_t equal = (~differs & top) >> 15U; // bit 0, 16, 32, 48
            const auto nibble = static_cast<unsigned>((equal * 0x8000400020001000ULL) >> 60U);
            bits8 |= nibble << (4 - 4 * half);
        }
        return bits8;
    }
    std::uint64_t equal = 0; // one byte a pixel, 0 or 1, the first pixel in the lowest byte
    for (std::int32_t pixel = 0; pixel < 8; ++pixel)
        equal |= std::uint64_t{ReadPixel<Bits>(row, x + pixel) == key} << (8 * pixel);
    return static_cast<unsigned>((equal * 0x8040201008040201ULL) >> 56U); // gathers the bytes' low bits, reversed
}

// target = target op source over a run of bytes, eight at a time: saves 22,554 instructions of an icon save against
// a byte at a time (16%; see TransferRow).
template <std::uint32_t Rop>
[[gnu::always_inline]] inline void CombineBytes(std::uint8_t* __restrict target, const std::uint8_t* __restrict source,
                                                std::size_t bytes)
{
    if constexpr (Rop == SRCCOPY) {
        std::memcpy(target, source, bytes);
    } else {
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t to = 0, from = 0;
            std::memcpy(&to, target + i, 8);
            std::memcpy(&from, source + i, 8);
            to = Combine<Rop>(to, from);
            std::memcpy(target + i, &to, 8);
        }
        if (i + 4 <= bytes) { // the four bytes that end a run of four 24-bit pixels
            std::uint32_t to = 0, from = 0;
            std::memcpy(&to, target + i, 4);
            std::memcpy(&from, source + i, 4);
            to = static_cast<std::uint32_t>(Combine<Rop>(to, from));
            std::memcpy(target + i, &to, 4);
            i += 4;
        }
        for (; i < bytes; ++i)
            target[i] = static_cast<std::uint8_t>(Combine<Rop>(target[i], source[i]));
    }
}

// Transfers `count` pixels of one row; source and target rows never overlap (BitBlt copies a source that is also
// the target). Each pair of formats has its own loop: colour formats alike combine byte by byte, monochrome ones
// a byte of eight pixels at a time where the rows allow it, and a monochrome source chooses between two stored
// colours; the 16-bit word's unused top bit always ends 0.
template <unsigned FromBits, unsigned ToBits, std::uint32_t Rop>
[[gnu::always_inline]] inline void TransferRow(const std::uint8_t* __restrict from, std::int32_t fromX, std::uint8_t* __restrict to,
                 std::int32_t toX, std::int32_t count, const ConversionColours& colours)
{
    const auto combined = [](unsigned targetByte, unsigned sourceByte) {
        return static_cast<std::uint8_t>(Combine<Rop>(targetByte, sourceByte));
    };
    // What each path saves against the per-pixel loop at the end, counted with callgrind over ConvertIconToBytes of
    // iconconv_bench's typical capture (143,638 instructions a save with every path; the many-colour capture's
    // 1,183,247 are mostly the quantizer's): 24 → 24 byte runs 41,392 (29%), aligned 1 → 1 whole bytes 23,353
    // (16%), colour → 1 whole bytes 40,824 (28%), 1 → colour four-pixel patterns 43,179 (30%), 16 → 24 21,078
    // (15%; for a bitmap, whose save takes 14,420, more than the rest of it).
    if constexpr (FromBits == 24 && ToBits == 24) {
        const std::uint8_t* const source = from + static_cast<std::size_t>(fromX) * 3;
        std::uint8_t* const target = to + static_cast<std::size_t>(toX) * 3;
        CombineBytes<Rop>(target, source, static_cast<std::size_t>(count) * 3);
    } else if constexpr (FromBits == 1 && ToBits == 1) {
        if (fromX % 8 == 0 && toX % 8 == 0) {
            const std::uint8_t* const source = from + fromX / 8;
            std::uint8_t* const target = to + toX / 8;
            const std::int32_t whole = count / 8;
            CombineBytes<Rop>(target, source, static_cast<std::size_t>(whole));
            if (const std::int32_t rest = count % 8) {
                const auto mask = static_cast<std::uint8_t>(0xFF00U >> rest);
                target[whole] = static_cast<std::uint8_t>((target[whole] & ~mask) |
                                                          (combined(target[whole], source[whole]) & mask));
            }
            return;
        }
        ForEachMaskedByte(to, toX, count, [&](std::uint8_t& byte, std::uint8_t mask, std::int32_t first) {
            unsigned bits = 0;
            for (std::int32_t pixel = first; pixel < first + 8 && (mask & (0x80U >> (pixel % 8))); ++pixel)
                bits |= ReadPixel<1>(from, fromX + (pixel - toX)) << (7U - static_cast<unsigned>(pixel % 8));
            byte = static_cast<std::uint8_t>((byte & ~mask) | (combined(byte, bits) & mask));
        });
    } else if constexpr (ToBits == 1) {
        const NativePixel key = colours.SourceBk;
        if (toX % 8 == 0) { // whole target bytes first
            const std::int32_t whole = count / 8;
            for (std::int32_t byte = 0; byte < whole; ++byte)
                to[toX / 8 + byte] = combined(to[toX / 8 + byte], EqualityBits<FromBits>(from, fromX + 8 * byte, key));
            fromX += 8 * whole;
            toX += 8 * whole;
            count -= 8 * whole;
        }
        ForEachMaskedByte(to, toX, count, [&](std::uint8_t& byte, std::uint8_t mask, std::int32_t first) {
            unsigned bits = 0;
            const std::int32_t shift = fromX - toX;
            if (mask == 0xFF) {
                bits = EqualityBits<FromBits>(from, first + shift, key);
            } else {
                for (std::int32_t pixel = first; pixel < first + 8 && (mask & (0x80U >> (pixel % 8))); ++pixel)
                    if (ReadPixel<FromBits>(from, pixel + shift) == key)
                        bits |= 0x80U >> (pixel % 8);
            }
            byte = static_cast<std::uint8_t>((byte & ~mask) | (combined(byte, bits) & mask));
        });
    } else if constexpr (FromBits == 1) {
        // Four source pixels at a time: their stored bytes come from the table of the 16 patterns.
        constexpr std::size_t size = ToBits / 8;
        constexpr std::size_t run = 4 * size;
        std::uint8_t* target = to + static_cast<std::size_t>(toX) * size;
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4, target += run) {
            const auto position = static_cast<std::size_t>(fromX + i);
            const auto offset = static_cast<unsigned>(position % 8);
            unsigned window = static_cast<unsigned>(from[position / 8]) << 8U;
            if (offset > 4) // the four pixels reach into the next byte, which holds pixels of the run
                window |= from[position / 8 + 1];
            const std::uint8_t* const pattern = colours.FourPixels[(window >> (12U - offset)) & 0xFU].data();
            CombineBytes<Rop>(target, pattern, run);
        }
        for (; i < count; ++i, target += size) {
            const std::uint8_t* const pattern = colours.FourPixels[ReadPixel<1>(from, fromX + i) ? 0xFU : 0U].data();
            for (std::size_t byte = 0; byte < size; ++byte)
                target[byte] = combined(target[byte], pattern[byte]);
        }
    } else if constexpr (FromBits == 16 && ToBits == 24) {
        const std::uint8_t* source = from + static_cast<std::size_t>(fromX) * 2;
        std::uint8_t* target = to + static_cast<std::size_t>(toX) * 3;
        std::int32_t i = 0;
        if constexpr (Rop == SRCCOPY && std::endian::native == std::endian::little) {
            const std::array<std::uint32_t, 0x8000>& widened = WidenedFifteen();
            for (; i + 1 < count; ++i, source += 2, target += 3) { // four bytes: the last is the next pixel's
                const unsigned word = (source[0] | (static_cast<unsigned>(source[1]) << 8U)) & 0x7FFFU;
                std::memcpy(target, &widened[word], 4);
            }
        }
        for (; i < count; ++i, source += 2, target += 3) {
            const unsigned word = source[0] | (static_cast<unsigned>(source[1]) << 8U);
            target[0] = combined(target[0], WidenedFive[word & 0x1FU]);
            target[1] = combined(target[1], WidenedFive[(word >> 5U) & 0x1FU]);
            target[2] = combined(target[2], WidenedFive[(word >> 10U) & 0x1FU]);
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const NativePixel converted = Convert<FromBits, ToBits>(ReadPixel<FromBits>(from, fromX + i), colours);
            if constexpr (Rop == SRCCOPY)
                WritePixel<ToBits>(to, toX + i, converted);
            else
                WritePixel<ToBits>(to, toX + i,
                                   Combine<Rop>(ReadPixel<ToBits>(to, toX + i), converted) & NativeMask<ToBits>);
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
void TransferRows(const RowBlock& block, const ConversionColours& colours)
{
    const std::uint8_t* from = block.From;
    std::uint8_t* to = block.To;
    for (std::int32_t row = 0; row < block.Rows; ++row, from += block.FromStep, to += block.ToStep)
        TransferRow<FromBits, ToBits, Rop>(from, block.FromX, to, block.ToX, block.Count, colours);
}

using RowTransfer = void (*)(const RowBlock&, const ConversionColours&);

template <unsigned FromBits, std::uint32_t Rop>
RowTransfer ChooseTransferTo(std::uint16_t toBits)
{
    return WithDepth(toBits, [](auto to) -> RowTransfer { return &TransferRows<FromBits, decltype(to)::value, Rop>; });
}

template <std::uint32_t Rop>
RowTransfer ChooseTransfer(std::uint16_t fromBits, std::uint16_t toBits)
{
    return WithDepth(fromBits, [toBits](auto from) { return ChooseTransferTo<decltype(from)::value, Rop>(toBits); });
}

RowTransfer ChooseTransfer(std::uint16_t fromBits, std::uint16_t toBits, std::uint32_t rop)
{
    switch (rop) {
    case SRCAND:
        return ChooseTransfer<SRCAND>(fromBits, toBits);
    case SRCPAINT:
        return ChooseTransfer<SRCPAINT>(fromBits, toBits);
    default:
        return ChooseTransfer<SRCCOPY>(fromBits, toBits);
    }
}

bool IsSupportedRop(std::uint32_t rop) { return rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT; }

// --- Reading rows ------------------------------------------------------------------------------------------------

// Every pixel of the bitmap as a colour, row by row from the top.
void ReadPicture(Bitmap& image, std::vector<COLORREF>& picture)
{
    picture.resize(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height));
    auto out = picture.begin();
    WithDepth(image.BitCount, [&](auto bits) {
        for (std::int32_t y = 0; y < image.Height; ++y) {
            const std::uint8_t* const row = RowStart(image, y);
            // Read pixel by pixel: a four-byte load a pixel saved 1,758 instructions of an icon save (1.2%).
            for (std::int32_t x = 0; x < image.Width; ++x)
                *out++ = FromNative<bits()>(ReadPixel<bits()>(row, x));
        }
    });
}

// One row at 1 bit a pixel, leftmost pixel in the most significant bit; the row must be zero beforehand.
void ReadMonochromeRow(Bitmap& image, std::int32_t pictureRow, std::uint8_t* out)
{
    const std::uint8_t* const row = RowStart(image, pictureRow);
    if (image.BitCount == 1) { // copied whole: saves 15,102 instructions of an icon save (11%; see TransferRow)
        const auto whole = static_cast<std::size_t>(image.Width / 8);
        std::memcpy(out, row, whole);
        if (const std::int32_t rest = image.Width % 8)
            out[whole] = static_cast<std::uint8_t>(row[whole] & (0xFF00U >> rest));
        return;
    }
    WithDepth(image.BitCount, [&](auto bits) {
        for (std::int32_t x = 0; x < image.Width; ++x)
            if (NearerToWhite(FromNative<bits()>(ReadPixel<bits()>(row, x))))
                out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80U >> (static_cast<unsigned>(x) % 8)));
    });
}

} // namespace

// --- Surfaces ----------------------------------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC reference)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::CreateCompatibleDC) || !ReferenceIsValid(raster, reference))
        return HDC{};
    const std::uintptr_t handle = RasterState::NewHandle();
    raster.Surfaces.Add(handle, Surface{White, Black, StockBitmap});
    return HDC{handle};
}

int DeleteDC(HDC handle)
{
    RasterState& raster = State();
    Surface removed;
    if (!raster.Surfaces.Remove(static_cast<std::uintptr_t>(handle), removed))
        return 0;
    if (removed.Selected != StockBitmap)
        if (Bitmap* const held = FindBitmap(raster, removed.Selected))
            held->SelectedInto = HDC{};
    return 1;
}

HBITMAP SelectObject(HDC handle, HBITMAP newBitmap)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::SelectObject))
        return HBITMAP{};
    Surface* const owner = FindSurface(raster, handle);
    Bitmap* const image = FindBitmap(raster, newBitmap);
    if (!owner || !image)
        return HBITMAP{};
    const HBITMAP previous = owner->Selected;
    if (newBitmap == previous)
        return previous;
    if (newBitmap != StockBitmap && image->SelectedInto != HDC{})
        return HBITMAP{};
    if (previous != StockBitmap)
        if (Bitmap* const old = FindBitmap(raster, previous))
            old->SelectedInto = HDC{};
    if (newBitmap != StockBitmap)
        image->SelectedInto = handle;
    owner->Selected = newBitmap;
    return previous;
}

COLORREF SetBkColor(HDC handle, COLORREF colour)
{
    Surface* const owner = FindSurface(State(), handle);
    return owner ? std::exchange(owner->BkColour, colour) : CLR_INVALID;
}

COLORREF SetTextColor(HDC handle, COLORREF colour)
{
    Surface* const owner = FindSurface(State(), handle);
    return owner ? std::exchange(owner->TextColour, colour) : CLR_INVALID;
}

COLORREF GetBkColor(HDC handle)
{
    const Surface* const owner = FindSurface(State(), handle);
    return owner ? owner->BkColour : CLR_INVALID;
}

COLORREF GetTextColor(HDC handle)
{
    const Surface* const owner = FindSurface(State(), handle);
    return owner ? owner->TextColour : CLR_INVALID;
}

// --- Bitmaps -----------------------------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC reference, const BITMAPINFOHEADER& header, UINT usage)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::CreateDIBSection) || !ReferenceIsValid(raster, reference))
        return HBITMAP{};
    const bool supported = header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth > 0 && header.biHeight != 0 &&
                           header.biPlanes == 1 && (header.biBitCount == 16 || header.biBitCount == 24) &&
                           header.biCompression == BI_RGB && usage == DIB_RGB_COLORS &&
                           header.biHeight != INT32_MIN;
    if (!supported)
        return HBITMAP{};
    Bitmap image;
    image.Width = header.biWidth;
    image.Height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
    image.BitCount = header.biBitCount;
    image.Stride = RowStride(image.Width, image.BitCount, 4);
    image.BottomUp = header.biHeight > 0;
    image.DibSection = true;
    image.Bits = raster.TakeBits(image.Stride * static_cast<std::size_t>(image.Height));
    const std::uintptr_t handle = RasterState::NewHandle();
    raster.Bitmaps.Add(handle, std::move(image));
    return HBITMAP{handle};
}

HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::CreateBitmap))
        return HBITMAP{};
    if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 1)
        return HBITMAP{};
    Bitmap image;
    image.Width = width;
    image.Height = height;
    image.BitCount = 1;
    image.Stride = RowStride(width, 1, 2);
    image.BottomUp = false;
    image.Bits = raster.TakeBits(image.Stride * static_cast<std::size_t>(height));
    if (bits)
        std::memcpy(image.Bits.data(), bits, image.Bits.size());
    const std::uintptr_t handle = RasterState::NewHandle();
    raster.Bitmaps.Add(handle, std::move(image));
    return HBITMAP{handle};
}

int DeleteObject(HBITMAP handle)
{
    if (handle == StockBitmap)
        return 1;
    RasterState& raster = State();
    const Bitmap* const image = FindBitmap(raster, handle);
    if (!image || image->SelectedInto != HDC{})
        return 0;
    Bitmap removed;
    raster.Bitmaps.Remove(static_cast<std::uintptr_t>(handle), removed);
    raster.KeepBits(std::move(removed.Bits));
    return 1;
}

int DeleteObject(HBRUSH handle)
{
    Brush removed;
    return State().Brushes.Remove(static_cast<std::uintptr_t>(handle), removed) ? 1 : 0;
}

std::span<std::uint8_t> DIBSectionBits(HBITMAP handle)
{
    Bitmap* const image = handle == StockBitmap ? nullptr : FindBitmap(State(), handle);
    if (!image || !image->DibSection)
        return {};
    return std::span<std::uint8_t>(image->Bits);
}

DibSectionFormat DIBSectionFormat(HBITMAP handle)
{
    const Bitmap* const image = handle == StockBitmap ? nullptr : FindBitmap(State(), handle);
    if (!image || !image->DibSection)
        return {};
    return DibSectionFormat{image->Width, image->Height, image->BitCount, image->Stride, image->BottomUp};
}

// --- Drawing -----------------------------------------------------------------------------------------------------

int BitBlt(HDC target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC source,
           std::int32_t sourceX, std::int32_t sourceY, std::uint32_t rop)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::BitBlt) || !IsSupportedRop(rop))
        return 0;
    const Surface* const toSurface = FindSurface(raster, target);
    const Surface* const fromSurface = FindSurface(raster, source);
    Bitmap* const to = SelectedBitmap(raster, toSurface);
    Bitmap* const from = SelectedBitmap(raster, fromSurface);
    if (!toSurface || !fromSurface || !to || !from)
        return 0;

    const ClippedRun columns = ClipRun(x, sourceX, width, to->Width, from->Width);
    const ClippedRun rows = ClipRun(y, sourceY, height, to->Height, from->Height);
    if (columns.Length == 0 || rows.Length == 0)
        return 1;

    // Within one bitmap the areas may overlap: the source is read from a copy taken before anything is written.
    std::uint8_t* sourceBits = from->Bits.data();
    if (from == to) {
        raster.TransferCopy.assign(from->Bits.begin(), from->Bits.end());
        sourceBits = raster.TransferCopy.data();
    }

    ConversionColours colours;
    colours.SourceBk = ToNative(from->BitCount, fromSurface->BkColour);
    colours.TargetBk = ToNative(to->BitCount, toSurface->BkColour);
    colours.TargetText = ToNative(to->BitCount, toSurface->TextColour);
    if (from->BitCount == 1 && to->BitCount == 16)
        PrepareFourPixels<16>(colours);
    else if (from->BitCount == 1 && to->BitCount == 24)
        PrepareFourPixels<24>(colours);
    const auto step = [](const Bitmap& image) {
        const auto stride = static_cast<std::ptrdiff_t>(image.Stride);
        return image.BottomUp ? -stride : stride;
    };
    const RowBlock block{RowStart(sourceBits, *from, sourceY + rows.Skip), step(*from), sourceX + columns.Skip,
                         RowStart(*to, y + rows.Skip),                     step(*to),   x + columns.Skip,
                         columns.Length,                                   rows.Length};
    ChooseTransfer(from->BitCount, to->BitCount, rop)(block, colours);
    return 1;
}

int SetRect(RECT& rect, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    rect = RECT{left, top, right, bottom};
    return 1;
}

int InvertRect(HDC handle, const RECT& rect)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::InvertRect))
        return 0;
    Bitmap* const image = SelectedBitmap(raster, FindSurface(raster, handle));
    if (!image)
        return 0;
    WithDepth(image->BitCount, [&](auto bits) {
        constexpr unsigned depth = decltype(bits)::value;
        ForEachRowOf(*image, ClipToBitmap(rect, *image), [](std::uint8_t* row, std::int32_t left, std::int32_t count) {
            if constexpr (depth == 1)
                ForEachMaskedByte(row, left, count,
                                  [](std::uint8_t& byte, std::uint8_t mask, std::int32_t) { byte ^= mask; });
            else
                for (std::int32_t x = left; x < left + count; ++x)
                    WritePixel<depth>(row, x, ~ReadPixel<depth>(row, x) & NativeMask<depth>);
        });
    });
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::CreateSolidBrush))
        return HBRUSH{};
    const std::uintptr_t handle = RasterState::NewHandle();
    raster.Brushes.Add(handle, Brush{colour & 0xFFFFFFU});
    return HBRUSH{handle};
}

int FillRect(HDC handle, const RECT& rect, HBRUSH brushHandle)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::FillRect))
        return 0;
    Bitmap* const image = SelectedBitmap(raster, FindSurface(raster, handle));
    const Brush* const paint = raster.Brushes.Find(static_cast<std::uintptr_t>(brushHandle));
    if (!image || !paint)
        return 0;
    WithDepth(image->BitCount, [&](auto bits) {
        constexpr unsigned depth = decltype(bits)::value;
        const NativePixel value = ToNative<depth>(paint->Colour);
        const std::uint8_t* painted = nullptr; // a colour row already painted, copied into the others
        ForEachRowOf(*image, ClipToBitmap(rect, *image), [value, &painted](std::uint8_t* row, std::int32_t left, std::int32_t count) {
            if constexpr (depth == 1) {
                ForEachMaskedByte(row, left, count, [value](std::uint8_t& byte, std::uint8_t mask, std::int32_t) {
                    byte = static_cast<std::uint8_t>(value ? (byte | mask) : (byte & ~mask));
                });
            } else if (painted) {
                std::memcpy(row + static_cast<std::size_t>(left) * (depth / 8),
                            painted + static_cast<std::size_t>(left) * (depth / 8), static_cast<std::size_t>(count) * (depth / 8));
            } else {
                for (std::int32_t x = left; x < left + count; ++x)
                    WritePixel<depth>(row, x, value);
                painted = row;
            }
        });
    });
    return 1;
}

COLORREF GetPixel(HDC handle, std::int32_t x, std::int32_t y)
{
    RasterState& raster = State();
    Bitmap* const image = SelectedBitmap(raster, FindSurface(raster, handle));
    if (!image || x < 0 || y < 0 || x >= image->Width || y >= image->Height)
        return CLR_INVALID;
    return WithDepth(image->BitCount,
                     [&](auto bits) { return FromNative<bits()>(ReadPixel<bits()>(RowStart(*image, y), x)); });
}

COLORREF SetPixel(HDC handle, std::int32_t x, std::int32_t y, COLORREF colour)
{
    RasterState& raster = State();
    Bitmap* const image = SelectedBitmap(raster, FindSurface(raster, handle));
    if (!image || x < 0 || y < 0 || x >= image->Width || y >= image->Height)
        return CLR_INVALID;
    return WithDepth(image->BitCount, [&](auto bits) {
        std::uint8_t* const row = RowStart(*image, y);
        WritePixel<bits()>(row, x, ToNative<bits()>(colour));
        return FromNative<bits()>(ReadPixel<bits()>(row, x));
    });
}

int GetDIBits(HDC handle, HBITMAP bitmapHandle, UINT startRow, UINT rows, std::span<std::uint8_t> bits,
              BITMAPINFOHEADER& header, std::span<RGBQUAD> colourTable, UINT usage)
{
    RasterState& raster = State();
    if (Injected(raster, RasterFault::GetDIBits) || !FindSurface(raster, handle))
        return 0;
    Bitmap* const image = FindBitmap(raster, bitmapHandle);
    if (!image || usage != DIB_RGB_COLORS)
        return 0;
    const std::int64_t requestedHeight = header.biHeight;
    const bool matches = header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth == image->Width &&
                         (requestedHeight == image->Height || requestedHeight == -std::int64_t{image->Height}) &&
                         header.biPlanes == 1 && header.biCompression == BI_RGB &&
                         (header.biBitCount == 8 || header.biBitCount == 1);
    if (!matches || startRow >= static_cast<UINT>(image->Height))
        return 0;

    const bool eightBits = header.biBitCount == 8;
    const std::size_t tableSize = eightBits ? PaletteEntryCount : 2;
    const std::size_t stride = RowStride(image->Width, header.biBitCount, 4);
    const UINT copied = std::min<UINT>(rows, static_cast<UINT>(image->Height) - startRow);
    if (copied == 0 || colourTable.size() < tableSize || bits.size() < stride * copied)
        return 0;

    // Picture row (from the top) of the n-th row in the requested order.
    const bool bottomUp = header.biHeight > 0;
    auto pictureRow = [&](UINT fileRow) {
        const auto row = static_cast<std::int32_t>(startRow + fileRow);
        return bottomUp ? image->Height - 1 - row : row;
    };

    // Rows are copied whole below; padding, and rows whose bits are set one at a time, start from zero.
    const bool wholeRows = stride * 8 == static_cast<std::size_t>(image->Width) * header.biBitCount &&
                           (eightBits || image->BitCount == 1);
    if (!wholeRows)
        std::fill(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(stride * copied), std::uint8_t{0});
    if (eightBits) {
        // The palette is made from the whole picture, so that reading rows in parts gives the same table.
        const auto pictureWidth = static_cast<std::size_t>(image->Width);
        ReadPicture(*image, raster.Picture);
        raster.PictureIndices.resize(raster.Picture.size());
        const Palette256 palette = QuantizePicture(raster.Picture, raster.PictureIndices);
        for (UINT fileRow = 0; fileRow < copied; ++fileRow)
            std::memcpy(bits.data() + fileRow * stride,
                        raster.PictureIndices.data() + static_cast<std::size_t>(pictureRow(fileRow)) * pictureWidth,
                        pictureWidth);
        std::copy(palette.Entries.begin(), palette.Entries.end(), colourTable.begin());
    } else {
        for (UINT fileRow = 0; fileRow < copied; ++fileRow)
            ReadMonochromeRow(*image, pictureRow(fileRow), bits.data() + fileRow * stride);
        colourTable[0] = RGBQUAD{0, 0, 0, 0};
        colourTable[1] = RGBQUAD{255, 255, 255, 0};
    }
    return static_cast<int>(copied);
}

// --- Test seams --------------------------------------------------------------------------------------------------

LiveObjects CountLiveObjects()
{
    RasterState& raster = State();
    return LiveObjects{raster.Surfaces.Size(), raster.Bitmaps.Size(), raster.Brushes.Size()};
}

ScopedRasterFault::ScopedRasterFault(RasterFault operation, int whichCall)
    : m_operation(operation), m_whichCall(whichCall)
{
    State().Faults.push_back(this);
}

ScopedRasterFault::~ScopedRasterFault() { std::erase(State().Faults, this); }

bool ScopedRasterFault::CountCall(RasterFault operation)
{
    if (operation != m_operation)
        return false;
    ++m_calls;
    const bool fail = m_whichCall == 0 || m_calls == m_whichCall;
    if (fail)
        ++m_failures;
    return fail;
}

} // namespace iconconv
