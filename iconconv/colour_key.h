#pragma once
// Colour-key replacement: copies a rectangle of one surface into another at the same place, turning every pixel
// of one colour into another on the way. Works on whole rectangles with a monochrome mask and block transfers;
// no pixel is touched one at a time.
//
// All three routines return true on success and false as soon as a deciding step fails; on every return they
// have released every surface, bitmap and brush they made and put the source's background colour back. None of
// them throws (unless the installed message handler does).

#include "iconconv/raster.h"

#include <cstdint>
#include <functional>
#include <string>

namespace iconconv {

// Describes every 24-bit surface the module makes: ChangePixels fills it (40, width, height, 1 plane, 24 bits,
// BI_RGB, the rest 0), ReplaceMaskedPixels writes width and height into it again, and SaveIconFile sets it for
// its 32 × 32 working surface. One record a thread: shared by the routines of one conversion, so they are not
// re-entrant, but conversions on different threads do not meet.
extern thread_local BITMAPINFOHEADER Surface24Header;

// Fills Surface24Header for a width × height surface at 24 bits a pixel, every other field 0.
void DescribeSurface24(std::int32_t width, std::int32_t height);

// The one message ChangePixels shows. The core has no windows: the program installs a handler that shows a modal
// box; the default writes the text to standard error. An empty handler puts the default back. The handler is one
// for the whole process and may be called from any thread that converts; it may itself set a new handler.
using MessageHandler = std::function<void(const std::string&)>;
void SetMessageHandler(MessageHandler handler);

// Writes the width × height rectangle at (x, y) of sourceSurface to the same rectangle of targetSurface, with
// every pixel equal to oldColour (at the source's precision) replaced by newColour. Reports a failed selection of
// its fill bitmap through the message handler: "In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0".
bool ChangePixels(HDC sourceSurface, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  COLORREF oldColour, COLORREF newColour, HDC targetSurface);

// As ChangePixels, but the replacement comes from fillSurface (at least width × height, read from (0, 0)).
// targetSurface is written only by the last transfer: after a false result it is unchanged.
bool ReplaceMaskedPixels(HDC sourceSurface, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         COLORREF oldColour, HDC fillSurface, HDC targetSurface);

// Writes into the monochrome keyMaskSurface, from (0, 0), 1 for each pixel of the source rectangle equal to
// oldColour and 0 for every other. Note the order: the mask surface comes before the colour.
bool BuildColourMask(HDC sourceSurface, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     HDC keyMaskSurface, COLORREF oldColour);

} // namespace iconconv
