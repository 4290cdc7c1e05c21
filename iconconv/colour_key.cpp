#include "iconconv/colour_key.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace iconconv {

thread_local BITMAPINFOHEADER Surface24Header{};

namespace {

// Through C's stdio rather than <iostream>, whose set-up in every program that includes it builds the streams and
// their locale before main, for a line that is rarely written.
void WriteToStandardError(const std::string& Text)
{
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fputc('\n', stderr);
}

struct InstalledHandler
{
    std::mutex Lock;
    MessageHandler Handler = WriteToStandardError;
};

InstalledHandler& CurrentHandler()
{
    static InstalledHandler Installed;
    return Installed;
}

void ShowMessage(const std::string& Text)
{
    // Called on a copy, outside the lock: a handler may run a modal loop or install another handler.
    MessageHandler Handler;
    {
        const std::lock_guard Guard(CurrentHandler().Lock);
        Handler = CurrentHandler().Handler;
    }
    Handler(Text);
}

// Puts a surface's background colour back when the scope ends.
class BkColourRestorer
{
public:
    BkColourRestorer(HDC Surface, COLORREF Saved) : m_surface(Surface), m_saved(Saved) {}
    ~BkColourRestorer() { SetBkColor(m_surface, m_saved); }
    BkColourRestorer(const BkColourRestorer&) = delete;
    BkColourRestorer& operator=(const BkColourRestorer&) = delete;

private:
    HDC m_surface;
    COLORREF m_saved;
};

// A surface compatible with `Reference` holding a new bitmap; false when the selection fails (a failed creation
// shows up here as well, since selecting a null handle fails).
template <typename BitmapMaker>
bool MakeSurfaceWith(HDC Reference, BitmapMaker MakeBitmap, UniqueBitmap& Bitmap, UniqueDC& Surface)
{
    Surface.reset(CreateCompatibleDC(Reference));
    Bitmap.reset(MakeBitmap());
    return SelectObject(Surface.get(), Bitmap.get()) != HBITMAP{};
}

} // namespace

void DescribeSurface24(std::int32_t Width, std::int32_t Height)
{
    Surface24Header = BottomUpDibHeader(Width, Height, 24);
}

void SetMessageHandler(MessageHandler Handler)
{
    MessageHandler Installed = Handler ? std::move(Handler) : MessageHandler(WriteToStandardError);
    const std::lock_guard Guard(CurrentHandler().Lock);
    std::swap(CurrentHandler().Handler, Installed); // the old handler is destroyed after the lock is released
}

bool ChangePixels(HDC SourceSurface, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                  COLORREF OldColour, COLORREF NewColour, HDC TargetSurface)
{
    // Released in reverse: CopyDC, then CopyBitmap, then the brush.
    UniqueBrush Brush;
    UniqueBitmap CopyBitmap;
    UniqueDC CopyDC;

    RECT Area;
    SetRect(Area, 0, 0, Width, Height);
    Brush.reset(CreateSolidBrush(NewColour));

    CopyDC.reset(CreateCompatibleDC(SourceSurface));
    DescribeSurface24(Width, Height);
    CopyBitmap.reset(CreateDIBSection(SourceSurface, Surface24Header, DIB_RGB_COLORS));
    if (SelectObject(CopyDC.get(), CopyBitmap.get()) == HBITMAP{}) {
        ShowMessage("In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0");
        return false;
    }
    if (FillRect(CopyDC.get(), Area, Brush.get()) == 0)
        return false;
    return ReplaceMaskedPixels(SourceSurface, X, Y, Width, Height, OldColour, CopyDC.get(), TargetSurface);
}

bool ReplaceMaskedPixels(HDC SourceSurface, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                         COLORREF OldColour, HDC FillSurface, HDC TargetSurface)
{
    // Declared so that the three surfaces go first, then the three bitmaps, each in the order made.
    UniqueBitmap SourceCopyBitmap;
    UniqueBitmap CompositeBitmap;
    UniqueBitmap KeyMaskBitmap;
    UniqueDC SourceCopyDC;
    UniqueDC CompositeDC;
    UniqueDC KeyMaskDC;

    const auto MonochromeMaker = [&] { return CreateBitmap(Width, Height, 1, 1, nullptr); };
    const auto ColourMaker = [&] { return CreateDIBSection(SourceSurface, Surface24Header, DIB_RGB_COLORS); };
    if (!MakeSurfaceWith(SourceSurface, MonochromeMaker, KeyMaskBitmap, KeyMaskDC))
        return false;
    if (!BuildColourMask(SourceSurface, X, Y, Width, Height, KeyMaskDC.get(), OldColour))
        return false; // mask: 1 at key pixels

    Surface24Header.biWidth = Width;
    Surface24Header.biHeight = Height;
    if (!MakeSurfaceWith(SourceSurface, ColourMaker, CompositeBitmap, CompositeDC))
        return false;
    if (!MakeSurfaceWith(SourceSurface, ColourMaker, SourceCopyBitmap, SourceCopyDC))
        return false;

    // Only the last transfer decides; a failure in between leaves wrong pixels, not a failed call.
    BitBlt(SourceCopyDC.get(), 0, 0, Width, Height, SourceSurface, X, Y, SRCCOPY);
    BitBlt(CompositeDC.get(), 0, 0, Width, Height, FillSurface, 0, 0, SRCCOPY); // NewColour everywhere
    // Both colour surfaces keep white background and black text, so a mask bit 1 acts as all bits set.
    BitBlt(CompositeDC.get(), 0, 0, Width, Height, KeyMaskDC.get(), 0, 0, SRCAND); // NewColour at keys, else black
    RECT Area;
    SetRect(Area, 0, 0, Width, Height);
    InvertRect(KeyMaskDC.get(), Area);                                              // mask: 0 at key pixels
    BitBlt(SourceCopyDC.get(), 0, 0, Width, Height, KeyMaskDC.get(), 0, 0, SRCAND); // black at keys, else source
    BitBlt(CompositeDC.get(), 0, 0, Width, Height, SourceCopyDC.get(), 0, 0, SRCPAINT);
    return BitBlt(TargetSurface, X, Y, Width, Height, CompositeDC.get(), 0, 0, SRCCOPY) != 0;
}

bool BuildColourMask(HDC SourceSurface, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                     HDC KeyMaskSurface, COLORREF OldColour)
{
    UniqueBitmap TempMaskBitmap;
    UniqueDC TempMaskDC;
    const auto MonochromeMaker = [&] { return CreateBitmap(Width, Height, 1, 1, nullptr); };
    if (!MakeSurfaceWith(SourceSurface, MonochromeMaker, TempMaskBitmap, TempMaskDC))
        return false;

    // Destroyed before the owners above: the colour goes back first, then the surface, then its bitmap.
    const BkColourRestorer RestoreBkColour(SourceSurface, SetBkColor(SourceSurface, OldColour));
    BitBlt(TempMaskDC.get(), 0, 0, Width, Height, SourceSurface, X, Y, SRCCOPY);
    return BitBlt(KeyMaskSurface, 0, 0, Width, Height, TempMaskDC.get(), 0, 0, SRCCOPY) != 0;
}

} // namespace iconconv
