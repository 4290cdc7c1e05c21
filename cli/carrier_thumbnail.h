#pragma once
// The thumbnail of a file that carries its icon inside a container read by the carriers' module
// (carriers/carrier_module.h): an X cursor, a Windows Installer package, an AppImage. Plain C++, so that the light
// thumbnailer draws them without starting the program with Qt.
//
// In two steps around the confinement. Before it, the container is read in the module's own confined child and its
// picture's bytes handed back, not parsed: only their first bytes are looked at, to know whether the plain readers
// draw them (an X cursor's images; an icon file, a program or a PNG picture) or only Qt does (an SVG or XPM
// picture, an AppImage's picture that its launcher names), which the light thumbnailer must know while it may still
// hand the file over. After it, the bytes are decoded and drawn.

#include "iconread/byte_source.h"
#include "iconread/frame_decoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// What a container handed back for its icon, as it came out of the module's child.
struct CarriedPicture
{
    enum class Form { XCursorImages, PictureFile } Kind = Form::PictureFile;
    std::vector<std::uint8_t> Bytes; // packed images (carriers::UnpackFirstImages), or the named picture file's
};

struct CarrierLook
{
    enum class Outcome {
        NotCarried,    // no container the module reads: the input is the other readers'
        Drawable,      // Picture holds what the plain readers draw
        NeedsQt,       // found, but only the program with Qt draws it (or finds it: an AppImage's launcher icon)
        NoIcon,        // the container holds no icon, or its reading failed
        ModuleMissing, // the module could not be opened; standard error has said why
    } Result = Outcome::NotCarried;
    std::optional<CarriedPicture> Picture;
};

// Reads the container `source` (opened from `path`) in the module's child; to be called before the process confines
// itself, which then no longer needs to make children.
CarrierLook LookIntoCarrier(const iconread::ByteSource& source, const std::string& path);

// The picture for a thumbnail of `side`, at its own size (the caller fits it, FitWithin): an X cursor's
// image as the icon files' frames are chosen (iconread::ChooseFrame: the smallest at least `side` large, else the
// largest), unpremultiplied (iconconv/premultiplied.h); an icon file's or program's frame as OwnIconFrame chooses it;
// a PNG picture decoded. Null when the bytes do not decode.
std::optional<iconread::Picture> DrawCarriedPicture(const CarriedPicture& carried, int side);

} // namespace cli
