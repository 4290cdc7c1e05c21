#pragma once
// The 256-colour palette that an 8-bit bitmap read produces, and the mapping of pixels onto it.
//
// - At most 256 distinct colours: the palette holds exactly those colours, sorted by their 0x00BBGGRR value (so
//   black, when present, is entry 0), and every pixel maps to its own colour: the conversion is lossless. After
//   the 16-bit capture of a 32 × 32 preview this is nearly every icon.
// - More colours: median cut over the colour histogram, each box weighted by pixel count and represented by its
//   rounded mean; pixels map to the nearest entry (squared RGB distance, lowest index on a tie). When the picture
//   has black, entry 0 is reserved for black, so black pixels land on a black entry.
// - Entries past `Used` are zero; rgbReserved is always 0. The result depends only on the pixels.

#include "iconconv/raster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace iconconv {

inline constexpr std::size_t PaletteEntryCount = 256;

struct Palette256
{
    std::array<RGBQUAD, PaletteEntryCount> Entries{};
    std::size_t Used = 0;
};

Palette256 BuildPalette(std::span<const COLORREF> Pixels);

// Writes one index a pixel; `Indices` must be as long as `Pixels` (a shorter span is a programming error and
// throws std::invalid_argument).
void MapToPalette(std::span<const COLORREF> Pixels, const Palette256& Palette, std::span<std::uint8_t> Indices);

// BuildPalette and MapToPalette in one pass over the picture, with the same results; `Indices` as for MapToPalette.
Palette256 QuantizePicture(std::span<const COLORREF> Pixels, std::span<std::uint8_t> Indices);

// The entry nearest to `Colour` (an exact match when there is one).
std::uint8_t NearestPaletteIndex(const Palette256& Palette, COLORREF Colour);

constexpr COLORREF ColourOf(const RGBQUAD& Entry) { return RGB(Entry.rgbRed, Entry.rgbGreen, Entry.rgbBlue); }
constexpr RGBQUAD QuadOf(COLORREF Colour)
{
    return RGBQUAD{GetBValue(Colour), GetGValue(Colour), GetRValue(Colour), 0};
}

} // namespace iconconv
