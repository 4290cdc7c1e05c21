#pragma once
// The 256-colour palette that an 8-bit bitmap read produces, and the mapping of pixels onto it.
//
// - At most 256 distinct colours: the palette holds exactly those colours, sorted by their 0x00BBGGRR value (so
//   black, when present, is entry 0), and every pixel maps to its own colour: the conversion is lossless. After
//   the 16-bit capture of a 32 × 32 preview this is nearly every icon.
// - More colours: median cut over the colour histogram, each time splitting the box of the largest squared error
//   (weighted by pixel counts) across its channel of largest variance, at the value that leaves the least error;
//   then a pass of k-means weighted by pixel counts: every colour goes to its nearest entry (squared RGB distance,
//   lowest index on a tie) and every entry moves to the rounded mean of its colours. No dithering. When the picture
//   has black, entry 0 is reserved for black and never moves, so black pixels land on a black entry.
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

Palette256 BuildPalette(std::span<const COLORREF> pixels);

// Writes one index a pixel; `indices` must be as long as `pixels` (a shorter span is a programming error and
// throws std::invalid_argument).
void MapToPalette(std::span<const COLORREF> pixels, const Palette256& palette, std::span<std::uint8_t> indices);

// BuildPalette and the indices of the pixels in one go, as an 8-bit read needs them: with an exact palette each
// pixel's own colour, else the entry that the pixel's colour was last assigned to, whose centre it helped to make
// (MapToPalette would take the nearest entry instead, which after the last move of the entries may differ).
// `indices` as for MapToPalette. Working storage is kept a thread, so after the first call nothing is allocated.
Palette256 QuantizePicture(std::span<const COLORREF> pixels, std::span<std::uint8_t> indices);

// The entry nearest to `colour` (an exact match when there is one).
std::uint8_t NearestPaletteIndex(const Palette256& palette, COLORREF colour);

constexpr COLORREF ColourOf(const RGBQUAD& entry) { return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }
constexpr RGBQUAD QuadOf(COLORREF colour)
{
    return RGBQUAD{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
}

} // namespace iconconv
