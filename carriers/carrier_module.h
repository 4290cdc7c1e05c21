#pragma once
// The carriers' module (carrier_module_abi.h), which alone links libXcursor, libsquashfs and libmsi, is opened when
// the program first reads a file of those kinds, not when it starts: most runs never meet an X cursor, an AppImage or
// an installer, and the libraries with theirs (GIO, GObject, libgsf, libxml2, libmount, the decompressors: 12 of the
// window's 85 shared libraries; libXcursor stays, Qt's xcb platform loads it) cost every start of the window 1.7 MiB
// of its peak memory, 5% (bench/startup_time.sh: 32.9 MiB before, 31.2 MiB after, 24.1 MiB a bare Qt window). It is
// opened in this process, before the confined child that runs its code is made: the child reads no library by name.

#include "carriers/appimage.h"
#include "carriers/carrier_module_abi.h"

#include "iconread/byte_source.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace carriers {

// The module's calls in this side's C++; each is run in the confined child its caller makes.
class CarrierModule
{
public:
    explicit CarrierModule(const IconExtractorCarriers& calls) : m_calls(&calls) {}

    // PackFirstImages of the X cursor in `bytes` (module/readers.h).
    std::vector<std::uint8_t> XCursorFirstImages(std::span<const std::uint8_t> bytes) const;
    // SquashfsImageIcon of the image at `imageOffset` of `source`.
    std::optional<NamedBytes> SquashfsImageIcon(const iconread::ByteSource& source, std::uint64_t imageOffset,
                                                const LauncherIconReader& launcherIcon) const;
    // ReadProductIcon of the package at `path`.
    std::optional<NamedBytes> InstallerProductIcon(const std::string& path) const;

private:
    const IconExtractorCarriers* m_calls;
};

// What opening a module gave: its calls, or why there are none.
struct OpenedCarrierModule
{
    std::optional<CarrierModule> Module;
    std::string Problem;
};

// Opens the module at `path` for good (dlopen with RTLD_NOW | RTLD_LOCAL, never closed: children made later run its
// code) and checks its interface text before it looks up its calls.
OpenedCarrierModule OpenCarrierModule(const std::filesystem::path& path);

// This program's module (icon-extractor-carriers.so), found as its own files are (safefile/own_file.h: installed, in
// the package's libexec folder beside the program with Qt), opened once by the first call from any thread. Null when
// it is missing or of another build: the files it reads then have no icon of their own, and standard error says why,
// once.
const CarrierModule* ProgramCarrierModule();

// For a process that links the module's code in (the fuzz target, whose coverage reaches that code so): these calls
// serve in place of the module's, which is then never opened. Called before the first file is read.
void UseCarriersLinkedIn(const IconExtractorCarriers& calls);

} // namespace carriers
