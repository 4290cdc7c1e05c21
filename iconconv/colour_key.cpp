#include "iconconv/colour_key.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace iconconv {

thread_local BITMAPINFOHEADER Surface24Header{};

namespace {

// Through C's stdio rather than <iostream>, whose set-up in every program that includes it builds the streams and
// their locale before main, for a line that is rarely written.
void WriteToStandardError(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

struct InstalledHandler
{
    std::mutex Lock;
    MessageHandler Handler = WriteToStandardError;
};

InstalledHandler& CurrentHandler()
{
    static InstalledHandler installed;
    return installed;
}

void ShowMessage(const std::string& text)
{
    // Called on a copy, outside the lock: a handler may run a modal loop or install another handler.
    MessageHandler handler;
    {
        const std::lock_guard guard(CurrentHandler().Lock);
        handler = CurrentHandler().Handler;
    }
    handler(text);
}

// Puts a surface's background colour back when the scope ends.
class BkColourRestorer
{
public:
    BkColourRestorer(HDC surface, COLORREF saved) : m_surface(surface), m_saved(saved) {}
    ~BkColourRestorer() { SetBkColor(m_surface, m_saved); }
    BkColourRestorer(const BkColourRestorer&) = delete;
    BkColourRestorer& operator=(const BkColourRestorer&) = delete;

private:
    HDC m_surface;
    COLORREF m_saved;
};

// A surface compatible with `reference` holding a new bitmap; false when the selection fails (a failed creation
// shows up here as well, since selecting a null handle fails).
template <typename BitmapMaker>
bool MakeSurfaceWith(HDC reference, BitmapMaker makeBitmap, UniqueBitmap& bitmap, UniqueDC& surface)
{
    surface.reset(CreateCompatibleDC(reference));
    bitmap.reset(makeBitmap());
    return SelectObject(surface.get(), bitmap.get()) != HBITMAP{};
}

} // namespace

void DescribeSurface24(std::int32_t width, std::int32_t height)
{
    Surface24Header = BottomUpDibHeader(width, height, 24);
}

void SetMessageHandler(MessageHandler handler)
{
    MessageHandler installed = handler ? std::move(handler) : MessageHandler(WriteToStandardError);
    const std::lock_guard guard(CurrentHandler().Lock);
    std::swap(CurrentHandler().Handler, installed); // the old handler is destroyed after the lock is released
}

bool ChangePixels(HDC sourceSurface, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  COLORREF oldColour, COLORREF newColour, HDC targetSurface)
{
    // Released in reverse: copyDc, then copyBitmap, then the brush.
    UniqueBrush brush;
    UniqueBitmap copyBitmap;
    UniqueDC copyDc;

    RECT area;
    SetRect(area, 0, 0, width, height);
    brush.reset(CreateSolidBrush(newColour));

    copyDc.reset(CreateCompatibleDC(sourceSurface));
    DescribeSurface24(width, height);
    copyBitmap.reset(CreateDIBSection(sourceSurface, Surface24Header, DIB_RGB_COLORS));
    if (SelectObject(copyDc.get(), copyBitmap.get()) == HBITMAP{}) {
        ShowMessage("In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0");
        return false;
    }
    if (FillRect(copyDc.get(), area, brush.get()) == 0)
        return false;
    return ReplaceMaskedPixels(sourceSurface, x, y, width, height, oldColour, copyDc.get(), targetSurface);
}

bool ReplaceMaskedPixels(HDC sourceSurface, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         COLORREF oldColour, HDC fillSurface, HDC targetSurface)
{
    // Declared so that the three surfaces go first, then the three bitmaps, each in the order made.
    UniqueBitmap sourceCopyBitmap;
    UniqueBitmap compositeBitmap;
    UniqueBitmap keyMaskBitmap;
    UniqueDC sourceCopyDc;
    UniqueDC compositeDc;
    UniqueDC keyMaskDc;

    const auto monochromeMaker = [&] { return CreateBitmap(width, height, 1, 1, nullptr); };
    const auto colourMaker = [&] { return CreateDIBSection(sourceSurface, Surface24Header, DIB_RGB_COLORS); };
    if (!MakeSurfaceWith(sourceSurface, monochromeMaker, keyMaskBitmap, keyMaskDc))
        return false;
    if (!BuildColourMask(sourceSurface, x, y, width, height, keyMaskDc.get(), oldColour))
        return false; // mask: 1 at key pixels

    Surface24Header.biWidth = width;
    Surface24Header.biHeight = height;
    if (!MakeSurfaceWith(sourceSurface, colourMaker, compositeBitmap, compositeDc))
        return false;
    if (!MakeSurfaceWith(sourceSurface, colourMaker, sourceCopyBitmap, sourceCopyDc))
        return false;

    // Only the last transfer decides; a failure in between leaves wrong pixels, not a failed call.
    BitBlt(sourceCopyDc.get(), 0, 0, width, height, sourceSurface, x, y, SRCCOPY);
    BitBlt(compositeDc.get(), 0, 0, width, height, fillSurface, 0, 0, SRCCOPY); // fillSurface everywhere
    // Both colour surfaces keep white background and black text, so a mask bit 1 acts as all bits set.
    BitBlt(compositeDc.get(), 0, 0, width, height, keyMaskDc.get(), 0, 0, SRCAND); // fillSurface at keys, else black
    RECT area;
    SetRect(area, 0, 0, width, height);
    InvertRect(keyMaskDc.get(), area);                                              // mask: 0 at key pixels
    BitBlt(sourceCopyDc.get(), 0, 0, width, height, keyMaskDc.get(), 0, 0, SRCAND); // black at keys, else source
    BitBlt(compositeDc.get(), 0, 0, width, height, sourceCopyDc.get(), 0, 0, SRCPAINT);
    return BitBlt(targetSurface, x, y, width, height, compositeDc.get(), 0, 0, SRCCOPY) != 0;
}

bool BuildColourMask(HDC sourceSurface, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     HDC keyMaskSurface, COLORREF oldColour)
{
    UniqueBitmap tempMaskBitmap;
    UniqueDC tempMaskDc;
    const auto monochromeMaker = [&] { return CreateBitmap(width, height, 1, 1, nullptr); };
    if (!MakeSurfaceWith(sourceSurface, monochromeMaker, tempMaskBitmap, tempMaskDc))
        return false;

    // Destroyed before the owners above: the colour goes back first, then the surface, then its bitmap.
    const BkColourRestorer restoreBkColour(sourceSurface, SetBkColor(sourceSurface, oldColour));
    BitBlt(tempMaskDc.get(), 0, 0, width, height, sourceSurface, x, y, SRCCOPY);
    return BitBlt(keyMaskSurface, 0, 0, width, height, tempMaskDc.get(), 0, 0, SRCCOPY) != 0;
}

} // namespace iconconv
