// libFuzzer target of the carriers (carriers/): the first byte picks the kind, the rest is the file.
//   0  an X cursor: libXcursor's first image of each size, packed and unpacked as the child hands them back
//   1  a SquashFS image (or a whole AppImage, its image after the ELF runtime): the icon it holds
//   2  a Windows Installer package: its product icon
//   3  the icon readers' own frames, which draw what the installer and the AppImage hand back
// Each checks on the way what it promises to its caller (pictures within the bounds and whole, an icon no larger
// than a picture may be, found icons handed back unchanged through the pipe's packing).
//
// The X cursor and the SquashFS image are read in this process, without confinement or a child per input, so that
// libFuzzer sees the coverage of our side (the byte callbacks libXcursor and libsquashfs read through, the table of
// contents, the lookup in the image). The installer goes through the production entry and its confined child
// (confine/isolated_call.h), a fork per input: libmsi reads through a null pointer on packages that the mutations
// of a wixl-built one make within seconds (4 of its bytes set to ff ff ff 7f), a fault of the library that the child
// exists to contain and that would otherwise end every run at once. The child ends by the fault's signal, not by the
// sanitizer's or libFuzzer's handlers, so the input is no finding; its answer is no icon, as in the program. The coverage inside the child does not reach libFuzzer, but libmsi and GLib have none
// of ours anyway. libmsi opens the package by name: it is written into an unnamed temporary file, named by
// /proc/self/fd/N as the program names the file it opened. Not a memfd: Landlock takes no rule for a file of the
// kernel's internal filesystem, and the child that cannot confine itself reads nothing. The carriers' module is not
// opened: its C interface and readers are linked in, and the installer's child runs them through that interface.
#include "checks.h"

#include "carriers/appimage.h"
#include "carriers/carrier_module.h"
#include "carriers/installer.h"
#include "carriers/module/readers.h"
#include "confine/isolated_call.h"
#include "carriers/x_cursor.h"
#include "fileicon/key_file.h"
#include "iconformat/limits.h"
#include "iconread/byte_source.h"
#include "iconread/elf_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzzchecks::CheckOwnFrames;
using fuzzchecks::Require;

// A found icon: a name and bytes within the bound, handed back unchanged through the pipe's packing, and drawn by
// the icon readers as Browse draws it.
void CheckFoundIcon(const std::optional<confine::NamedBytes>& icon)
{
    if (!icon)
        return;
    Require(!icon->Name.empty() && !icon->Bytes.empty() && icon->Bytes.size() <= limits::MaxPictureFileBytes);
    const std::optional<confine::NamedBytes> unpacked = confine::UnpackNamedBytes(confine::PackNamedBytes(*icon));
    Require(unpacked && unpacked->Name == icon->Name && unpacked->Bytes == icon->Bytes);
    CheckOwnFrames(std::make_shared<const iconread::MemorySource>(icon->Bytes), icon->Bytes);
}

// Every picture libXcursor gave is packed whole within the bound and unpacked as it was packed.
void CheckXCursor(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > limits::MaxXCursorFileBytes)
        return;
    const std::vector<std::uint8_t> packed = carriers::PackFirstImages(bytes);
    Require(packed.size() <= limits::MaxXCursorPackedBytes);
    const std::map<std::uint32_t, carriers::XCursorImage> images = carriers::UnpackFirstImages(packed);
    Require(images.empty() == packed.empty());
    Require(images.empty() || carriers::IsXCursor(bytes));
    Require(images.size() <= limits::MaxNominalSizes);
    std::size_t pixels = 0;
    for (const auto& [nominal, image] : images) {
        Require(nominal >= 1 && nominal <= static_cast<std::uint32_t>(limits::MaxDecodedSide));
        Require(image.Width >= 1 && image.Width <= static_cast<std::uint32_t>(limits::MaxDecodedSide) &&
                image.Height >= 1 && image.Height <= static_cast<std::uint32_t>(limits::MaxDecodedSide));
        Require(image.Pixels.size() == std::size_t{image.Width} * image.Height);
        pixels += image.Pixels.size();
    }
    Require(packed.size() == images.size() * 3 * sizeof(std::uint32_t) + pixels * sizeof(std::uint32_t));
}

// The image at the start, or after the runtime of a whole AppImage.
void CheckSquashfsImage(std::span<const std::uint8_t> bytes)
{
    const iconread::MemorySource source(bytes);
    std::uint64_t offset = 0;
    if (bytes.size() >= iconread::AppImageSniffBytes &&
        iconread::IsAppImageType2Header(bytes.first(iconread::AppImageSniffBytes))) {
        const std::optional<std::uint64_t> end = iconread::ElfImageEnd(source);
        if (!end || *end >= source.Size())
            return;
        offset = *end;
    }
    CheckFoundIcon(carriers::SquashfsImageIcon(source, offset, [](std::string_view text) {
        return fileicon::DesktopEntryIcon(text, true, fileicon::DesktopEntryFile::Launcher);
    }));
}

// The unnamed temporary file the packages are written into, made once.
int PackageFile()
{
    static const int descriptor = [] {
        const int made = ::open(std::filesystem::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        Require(made >= 0);
        return made;
    }();
    return descriptor;
}

void CheckInstaller(std::span<const std::uint8_t> bytes)
{
    const int file = PackageFile();
    Require(::ftruncate(file, 0) == 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::pwrite(file, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        Require(put > 0);
        written += static_cast<std::size_t>(put);
    }
    const iconread::MemorySource source(bytes);
    CheckFoundIcon(carriers::InstallerIcon(source, "/proc/self/fd/" + std::to_string(file)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    carriers::UseCarriersLinkedIn(*iconextractor_carriers());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    const std::span<const std::uint8_t> bytes(Data + 1, Size - 1);
    switch (Data[0] & 3) {
    case 0:
        CheckXCursor(bytes);
        break;
    case 1:
        CheckSquashfsImage(bytes);
        break;
    case 2:
        CheckInstaller(bytes);
        break;
    default:
        CheckOwnFrames(std::make_shared<const iconread::MemorySource>(bytes), bytes);
        break;
    }
    return 0;
}
