#include "cli/carrier_thumbnail.h"

#include "cli/thumbnail_picture.h"

#include "carriers/appimage.h"
#include "carriers/carrier_module.h"
#include "carriers/installer.h"
#include "carriers/x_cursor.h"
#include "confine/isolated_call.h"
#include "iconconv/premultiplied.h"
#include "iconformat/limits.h"
#include "iconformat/png.h"
#include "iconread/elf_image.h"
#include "iconread/icon_frames.h"
#include "iconread/own_frames.h"
#include "iconread/png_frame.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <utility>

namespace cli {
namespace {

enum class Container { None, XCursor, Installer, AppImage };

Container ContainerOf(const iconread::ByteSource& source)
{
    std::array<std::uint8_t, std::max(iconread::AppImageSniffBytes, carriers::CompoundFileSignature.size())> head{};
    const std::span<std::uint8_t> read =
        std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), source.Size())));
    if (!source.Read(0, read))
        return Container::None;
    if (carriers::IsXCursor(read))
        return Container::XCursor;
    if (carriers::IsCompoundFile(source))
        return Container::Installer;
    if (read.size() >= iconread::AppImageSniffBytes &&
        iconread::IsAppImageType2Header(read.first(iconread::AppImageSniffBytes)))
        return Container::AppImage;
    return Container::None;
}

// Whether the plain readers draw a picture file by its first bytes: an icon file or a program by their frames (as
// the program with Qt draws them), a PNG picture. SVG and XPM need Qt.
bool PlainReadersDraw(std::span<const std::uint8_t> bytes)
{
    const std::optional<iconread::OwnFramesKind> kind =
        iconread::OwnFramesKindOf(bytes.first(std::min(bytes.size(), iconread::OwnFramesHeadBytes)));
    return kind == iconread::OwnFramesKind::IconFile || kind == iconread::OwnFramesKind::Program ||
           iconformat::HasPngSignature(bytes);
}

CarrierLook LookAtPictureFile(std::optional<confine::NamedBytes> found, CarrierLook::Outcome whenNone)
{
    if (!found)
        return {whenNone, std::nullopt};
    if (!PlainReadersDraw(found->Bytes))
        return {CarrierLook::Outcome::NeedsQt, std::nullopt};
    return {CarrierLook::Outcome::Drawable,
            CarriedPicture{CarriedPicture::Form::PictureFile, std::move(found->Bytes)}};
}

CarrierLook LookAtXCursor(const iconread::ByteSource& source, const carriers::CarrierModule& module)
{
    if (source.Size() > limits::MaxXCursorFileBytes)
        return {CarrierLook::Outcome::NoIcon, std::nullopt};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source.Size()));
    if (!source.Read(0, bytes))
        return {CarrierLook::Outcome::NoIcon, std::nullopt};
    // libXcursor reads the file in the module's confined child; what it packs is unpacked after the confinement.
    confine::IsolatedResult packed = confine::RunIsolated(
        [&]() -> std::optional<std::vector<std::uint8_t>> { return module.XCursorFirstImages(bytes); },
        limits::MaxXCursorPackedBytes);
    if (!packed.Bytes || packed.Bytes->empty())
        return {CarrierLook::Outcome::NoIcon, std::nullopt};
    return {CarrierLook::Outcome::Drawable,
            CarriedPicture{CarriedPicture::Form::XCursorImages, std::move(*packed.Bytes)}};
}

std::optional<iconread::Picture> XCursorPicture(std::span<const std::uint8_t> packed, int side)
{
    const std::map<std::uint32_t, carriers::XCursorImage> images = carriers::UnpackFirstImages(packed);
    std::vector<const carriers::XCursorImage*> pictures;
    std::vector<std::pair<int, int>> sizes;
    for (const auto& [nominal, image] : images) {
        pictures.push_back(&image);
        sizes.emplace_back(static_cast<int>(image.Width), static_cast<int>(image.Height));
    }
    const std::optional<std::size_t> chosen = iconread::ChoosePictureSize(sizes, side);
    if (!chosen)
        return std::nullopt;
    const carriers::XCursorImage& image = *pictures[*chosen];
    // A colour above its alpha (which no tool writes) comes out white, as it would cut down to the alpha first.
    return iconread::Picture{static_cast<int>(image.Width), static_cast<int>(image.Height),
                             iconconv::StraightPixels(image.Pixels)};
}

std::optional<iconread::Picture> PictureFilePicture(const std::vector<std::uint8_t>& bytes, int side)
{
    if (iconformat::HasPngSignature(bytes))
        return iconread::DecodePngFrame(bytes);
    // The frames are read from bytes that live as long as the call.
    const auto source = std::make_shared<const iconread::MemorySource>(std::span<const std::uint8_t>(bytes));
    return OwnIconFrame(source, side);
}

} // namespace

CarrierLook LookIntoCarrier(const iconread::ByteSource& source, const std::string& path)
{
    const Container container = ContainerOf(source);
    if (container == Container::None)
        return {};
    const carriers::CarrierModule* const module = carriers::ProgramCarrierModule();
    if (!module)
        return {CarrierLook::Outcome::ModuleMissing, std::nullopt};
    switch (container) {
    case Container::XCursor:
        return LookAtXCursor(source, *module);
    case Container::Installer:
        return LookAtPictureFile(carriers::InstallerIcon(source, path), CarrierLook::Outcome::NoIcon);
    case Container::AppImage:
        // Without the key-file parser of the program with Qt, only .DirIcon is looked at: a picture that the
        // launcher names instead is that program's to find.
        return LookAtPictureFile(
            carriers::AppImageIcon(source, [](std::string_view) { return std::optional<std::string>(); }),
            CarrierLook::Outcome::NeedsQt);
    case Container::None:
        break;
    }
    return {};
}

std::optional<iconread::Picture> DrawCarriedPicture(const CarriedPicture& carried, int side)
{
    return carried.Kind == CarriedPicture::Form::XCursorImages ? XCursorPicture(carried.Bytes, side)
                                                               : PictureFilePicture(carried.Bytes, side);
}

} // namespace cli
