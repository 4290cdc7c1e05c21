#include "carriers/appimage.h"

#include "carriers/carrier_module.h"
#include "iconformat/limits.h"
#include "iconread/elf_image.h"

#include <array>

namespace carriers {

std::optional<NamedBytes> AppImageIcon(const iconread::ByteSource& source, const LauncherIconReader& launcherIcon)
{
    std::array<std::uint8_t, iconread::AppImageSniffBytes> head = {};
    if (source.Size() < head.size() || !source.Read(0, head) || !iconread::IsAppImageType2Header(head))
        return std::nullopt;
    const CarrierModule* const module = ProgramCarrierModule();
    if (!module)
        return std::nullopt;
    // libsquashfs and its decompressors read the image in a child process: a fault there costs this icon only. The
    // ELF headers that say where the image starts are read there too, so that the light thumbnailer, which reads an
    // AppImage before it confines itself, parses nothing of the file in its own process.
    return confine::FindIsolated(
        [&]() -> std::optional<NamedBytes> {
            const std::optional<std::uint64_t> imageOffset = iconread::ElfImageEnd(source);
            if (!imageOffset || *imageOffset >= source.Size())
                return std::nullopt;
            return module->SquashfsImageIcon(source, *imageOffset, launcherIcon);
        },
        static_cast<std::size_t>(limits::MaxPictureFileBytes));
}

} // namespace carriers
