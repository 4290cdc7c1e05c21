#pragma once
// A small raster layer with the effects of the desktop graphics interface that the icon conversion relies on:
// memory surfaces holding one selected bitmap, 1-, 16- and 24-bit bitmaps, solid brushes and block transfers.
//
// Objects live in a table of the thread that made them and are named by handles. Each thread has its own table,
// live-object counts and injected faults, so conversions may run on several threads at once; an object belongs to
// its thread, and its handle is invalid on any other. Handle values are never reused, in any thread, so a stale
// handle is an invalid handle, not another object. A thread's objects are released when the thread ends.
//
// Coordinates are pixels with (0, 0) at the top-left corner of a bitmap, y growing downwards, whatever the order
// in which the bitmap stores its rows.

#include "iconformat/dib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace iconconv {

using UINT = std::uint32_t;

// A colour laid out 0x00BBGGRR: red in the low byte.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GetGValue(COLORREF c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(COLORREF c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// Returned by the colour queries when the surface or the position is not valid.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Handles; the value 0 (HDC{} and so on) stands for "none". HDC{} as a reference surface means the screen.
enum class HDC : std::uintptr_t {};
enum class HBITMAP : std::uintptr_t {};
enum class HBRUSH : std::uintptr_t {};

// The bitmap records of the file formats (iconformat/dib.h) are the raster layer's bitmap descriptions too.
using iconformat::BI_RGB;
using iconformat::BITMAPINFOHEADER;
using iconformat::BitmapInfoWithTable;
using iconformat::BottomUpDibHeader;
using iconformat::RGBQUAD;

// Right and bottom are exclusive: SetRect(r, 0, 0, 32, 32) covers 32 × 32 pixels.
struct RECT
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

inline constexpr UINT DIB_RGB_COLORS = 0;

enum RasterOp : std::uint32_t {
    SRCCOPY = 0x00CC0020,  // target = source
    SRCAND = 0x008800C6,   // target = target AND source
    SRCPAINT = 0x00EE0086, // target = target OR source
};

// --- Surfaces ---------------------------------------------------------------------------------------------------

// A new memory surface: background colour white, text colour black, holding a 1 × 1 monochrome stock bitmap
// (shared by all surfaces, never counted as live and never deleted). `reference` may be HDC{} for the screen;
// any other value must be a live surface. Returns HDC{} on failure.
HDC CreateCompatibleDC(HDC reference);

// Releases the surface; the bitmap it held is no longer selected and may then be deleted. Nonzero on success.
int DeleteDC(HDC surface);

// Puts `bitmap` into `surface` and returns the bitmap that was there before (the stock bitmap for a new surface).
// Returns HBITMAP{} and changes nothing when either handle is invalid or the bitmap is selected into another
// surface. Selecting the returned stock bitmap back frees the surface's bitmap.
HBITMAP SelectObject(HDC surface, HBITMAP bitmap);

// Both return the previous colour, or CLR_INVALID for an invalid surface.
COLORREF SetBkColor(HDC surface, COLORREF colour);
COLORREF SetTextColor(HDC surface, COLORREF colour);
COLORREF GetBkColor(HDC surface);
COLORREF GetTextColor(HDC surface);

// --- Bitmaps ----------------------------------------------------------------------------------------------------

// A device-independent bitmap of 16 or 24 bits per pixel (biSize at least 40, 1 plane, BI_RGB, width > 0,
// height != 0, usage DIB_RGB_COLORS). Pixels start black.
//  - 24 bits: 3 bytes a pixel in the order blue, green, red.
//  - 16 bits: one little-endian 16-bit word a pixel, X1R5G5B5 (bits 10-14 red, 5-9 green, 0-4 blue, bit 15
//    unused and 0): 8-bit channels are cut to their top 5 bits; read back, a 5-bit value v becomes (v<<3)|(v>>2).
//  - Each row is padded to a multiple of 4 bytes; rows run bottom-up when biHeight > 0, top-down when < 0.
// `reference` is checked like CreateCompatibleDC's. Returns HBITMAP{} on failure.
HBITMAP CreateDIBSection(HDC reference, const BITMAPINFOHEADER& header, UINT usage);

// A monochrome bitmap (planes 1, bitsPerPixel 1; anything else fails). `bits`, when given, holds the rows
// top-down, each padded to a multiple of 2 bytes, the leftmost pixel in the most significant bit, 1 = white;
// without it every pixel starts 0 (black).
HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, UINT planes, UINT bitsPerPixel, const void* bits);

// Releases a bitmap or a brush. A bitmap still selected into a surface is NOT released: the call fails and the
// bitmap stays alive, so surfaces must be deleted before their bitmaps. Deleting the stock bitmap does nothing.
int DeleteObject(HBITMAP bitmap);
int DeleteObject(HBRUSH brush);

// The storage of a bitmap made by CreateDIBSection, as described there: what the platform's bits pointer gives.
struct DibSectionFormat
{
    std::int32_t Width = 0;
    std::int32_t Height = 0; // always positive here
    std::uint16_t BitCount = 0;
    std::size_t Stride = 0; // bytes a row, padding included
    bool BottomUp = true;   // the first stored row is the bottom row of the picture
};

// Empty span / nullopt-like zero format for anything that is not a live DIB section. The span stays valid until
// the bitmap is deleted.
std::span<std::uint8_t> DIBSectionBits(HBITMAP bitmap);
DibSectionFormat DIBSectionFormat(HBITMAP bitmap);

// --- Drawing ----------------------------------------------------------------------------------------------------

// Copies width × height pixels from (sourceX, sourceY) of `source` to (x, y) of `target`, clipped to both
// bitmaps, converting each source pixel to the target's format first:
//  - colour → monochrome: 1 where the source pixel equals the SOURCE surface's background colour, compared at
//    the source's precision (5 bits a channel for 16 bits), else 0;
//  - monochrome → colour: 1 becomes the TARGET surface's background colour, 0 its text colour;
//  - monochrome → monochrome: the bits are copied;
//  - colour → colour: converted to the target's precision.
// Then SRCCOPY, SRCAND or SRCPAINT combine source and target bitwise in the target's format. A surface may be
// both source and target. Nonzero on success (also when nothing is left after clipping).
int BitBlt(HDC target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC source,
           std::int32_t sourceX, std::int32_t sourceY, std::uint32_t rop);

int SetRect(RECT& rect, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Inverts every bit inside the rectangle (clipped): monochrome 1 ↔ 0, colour every channel bit. Nonzero on success.
int InvertRect(HDC surface, const RECT& rect);

HBRUSH CreateSolidBrush(COLORREF colour);

// Paints the rectangle (clipped) in the brush's colour at the surface's precision; on a monochrome surface a
// colour becomes white (1) when it lies nearer to white than to black. Nonzero on success.
int FillRect(HDC surface, const RECT& rect, HBRUSH brush);

// The colour of one pixel (16-bit pixels widened as described at CreateDIBSection; monochrome black or white),
// CLR_INVALID outside the bitmap or for an invalid surface.
COLORREF GetPixel(HDC surface, std::int32_t x, std::int32_t y);

// Sets one pixel at the surface's precision; returns the colour stored, read back, or CLR_INVALID.
COLORREF SetPixel(HDC surface, std::int32_t x, std::int32_t y, COLORREF colour);

// Reads the rows of `bitmap` (it may stay selected into `surface`) in the format that `header` asks for:
//  - `header`: biSize at least 40, biWidth and |biHeight| equal to the bitmap's, 1 plane, BI_RGB, biBitCount 8 or 1;
//    `usage` DIB_RGB_COLORS.
//  - `bits` receives rows startRow .. startRow + rows - 1 in file order (bottom-up for a positive biHeight, row 0
//    being the bottom row), each padded to a multiple of 4 bytes.
//  - 8 bits: one palette index a pixel; `colourTable` (at least 256 entries) receives the palette of palette.h:
//    the picture's own colours when it has at most 256 of them, else a quantized palette.
//  - 1 bit: leftmost pixel in the most significant bit; `colourTable` (at least 2 entries) receives black, white.
//    A colour pixel becomes 1 when it lies nearer to white than to black.
// Returns the number of rows copied, 0 on failure. Spans that are too small are a failure, never an overflow.
int GetDIBits(HDC surface, HBITMAP bitmap, UINT startRow, UINT rows, std::span<std::uint8_t> bits,
              BITMAPINFOHEADER& header, std::span<RGBQUAD> colourTable, UINT usage);

template <std::size_t Entries>
int GetDIBits(HDC surface, HBITMAP bitmap, UINT startRow, UINT rows, std::span<std::uint8_t> bits,
              BitmapInfoWithTable<Entries>& info, UINT usage)
{
    return GetDIBits(surface, bitmap, startRow, rows, bits, info.bmiHeader, std::span<RGBQUAD>(info.bmiColors),
                     usage);
}

// --- Ownership --------------------------------------------------------------------------------------------------

// Owns one handle and releases it on destruction. Move-only.
//
// ORDER RULE: a bitmap cannot be deleted while a surface holds it (DeleteObject fails and the bitmap leaks). In a
// scope, declare the bitmap owners BEFORE the surface owners, so that the surfaces are destroyed first:
//     UniqueBitmap bitmap;   // destroyed second
//     UniqueDC surface;      // destroyed first
template <typename Handle, int (*Release)(Handle)>
class UniqueHandle
{
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle owned) : m_handle(owned) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Handle{}; }

    // Gives up ownership without releasing.
    Handle release() { return std::exchange(m_handle, Handle{}); }

    void reset(Handle owned = Handle{})
    {
        const Handle old = std::exchange(m_handle, owned);
        if (old != Handle{})
            Release(old);
    }

private:
    Handle m_handle{};
};

namespace detail {
inline int DeleteBitmap(HBITMAP bitmap) { return DeleteObject(bitmap); }
inline int DeleteBrush(HBRUSH brush) { return DeleteObject(brush); }
} // namespace detail

using UniqueDC = UniqueHandle<HDC, &DeleteDC>;
using UniqueBitmap = UniqueHandle<HBITMAP, &detail::DeleteBitmap>;
using UniqueBrush = UniqueHandle<HBRUSH, &detail::DeleteBrush>;

// --- Test seams -------------------------------------------------------------------------------------------------

// Objects made on this thread and not yet released; the stock bitmap is not counted.
struct LiveObjects
{
    int surfaces = 0;
    int bitmaps = 0;
    int brushes = 0;

    friend bool operator==(const LiveObjects&, const LiveObjects&) = default;
};
LiveObjects CountLiveObjects();

enum class RasterFault {
    CreateCompatibleDC,
    CreateDIBSection,
    CreateBitmap,
    SelectObject,
    BitBlt,
    InvertRect,
    CreateSolidBrush,
    FillRect,
    GetDIBits,
};

// While alive, makes the chosen call of one operation on this thread fail as the platform would report it (a null
// handle, 0, or for SelectObject HBITMAP{}), without any effect. `whichCall` 1 = the next call, 3 = the third call
// from now, 0 = every call. Faults may be nested; each counts calls on its own. Other threads are not affected.
class ScopedRasterFault
{
public:
    ScopedRasterFault(RasterFault operation, int whichCall);
    ~ScopedRasterFault();
    ScopedRasterFault(const ScopedRasterFault&) = delete;
    ScopedRasterFault& operator=(const ScopedRasterFault&) = delete;

    // Calls of the operation seen since construction, and how many of them were made to fail.
    int Calls() const { return m_calls; }
    int Failures() const { return m_failures; }

    // Used by the layer: counts one call and says whether it must fail.
    bool CountCall(RasterFault operation);

private:
    RasterFault m_operation;
    int m_whichCall;
    int m_calls = 0;
    int m_failures = 0;
};

} // namespace iconconv
