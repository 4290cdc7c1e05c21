/*
 * Loads the carriers' shared module at run time and puts C++ calls around its C table of
 * functions. ProgramCarrierModule settles once where the table comes from: one linked into the
 * program if it was registered, else the module file found through safefile::OwnFilePath. Each
 * CarrierModule method then hands the module a callback and the address of a local result, which
 * the callback fills before the method returns. Errors on the way end as an empty result.
 */
#include "carriers/carrier_module.h"

#include "safefile/own_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace carriers {
namespace {

constexpr const char* ModuleFileName = "icon-extractor-carriers.so";

// Null means that the module file is to be opened. Only the address is kept, so the table must
// outlive its use.
std::atomic<const IconExtractorCarriers*> g_linkedIn{nullptr};

// The callbacks below run inside the module's call and must not throw into its C frames: a piece that cannot be
// kept (no memory) is dropped, and the file has no icon.
void TakeBytes(void* context, const std::uint8_t* bytes, std::size_t size)
{
    try {
        // Replaces what an earlier call left: of two calls, the second one's bytes remain.
        static_cast<std::vector<std::uint8_t>*>(context)->assign(bytes, bytes + size);
    } catch (...) {
        static_cast<std::vector<std::uint8_t>*>(context)->clear();
    }
}

void TakeNamedBytes(void* context, const char* name, std::size_t nameSize, const std::uint8_t* bytes,
                    std::size_t size)
{
    // The name comes with its length, so it needs no terminating zero.
    auto* found = static_cast<std::optional<NamedBytes>*>(context);
    try {
        *found = NamedBytes{std::string(name, nameSize), std::vector<std::uint8_t>(bytes, bytes + size)};
    } catch (...) {
        found->reset();
    }
}

int ReadSource(void* context, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    // A read that throws counts as a failed one, 0 to the module.
    try {
        return static_cast<const iconread::ByteSource*>(context)->Read(offset, std::span(out, size)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void ReadLauncherIcon(void* context, const char* text, std::size_t size, IconExtractorTakeBytes* take,
                      void* takeContext)
{
    try {
        const std::optional<std::string> icon =
            (*static_cast<const LauncherIconReader*>(context))(std::string_view(text, size));
        // Without an icon name `take` is not called at all. The bytes live only until this
        // function returns, so `take` must copy them.
        if (icon)
            take(takeContext, reinterpret_cast<const std::uint8_t*>(icon->data()), icon->size());
    } catch (...) {
    }
}

// The dynamic loader's text of its last failure on this thread. Asked for once more after it is read, glibc frees it;
// else it would live until the thread ends.
std::string TakeLoaderError()
{
    const char* const text = ::dlerror();
    // Copied before the second dlerror, which may free the text.
    std::string error = text ? text : "the dynamic loader gave no reason";
    ::dlerror();
    return error;
}

std::optional<CarrierModule> OpenProgramModule()
{
    if (const IconExtractorCarriers* linkedIn = g_linkedIn.load())
        return CarrierModule(*linkedIn);
    const std::optional<std::filesystem::path> path = safefile::OwnFilePath(ModuleFileName, R_OK);
    OpenedCarrierModule opened = path ? OpenCarrierModule(*path)
                                      : OpenedCarrierModule{std::nullopt, std::string(ModuleFileName) +
                                                                              " is not installed beside the program"};
    if (!opened.Module)
        std::fprintf(stderr, "%s: X cursors, AppImages and Windows Installer packages cannot be read: %s\n",
                     program_invocation_short_name, opened.Problem.c_str());
    return opened.Module;
}

} // namespace

std::vector<std::uint8_t> CarrierModule::XCursorFirstImages(std::span<const std::uint8_t> bytes) const
{
    std::vector<std::uint8_t> packed;
    m_calls->XCursorFirstImages(bytes.data(), bytes.size(), TakeBytes, &packed);
    return packed;
}

std::optional<NamedBytes> CarrierModule::SquashfsImageIcon(const iconread::ByteSource& source,
                                                           std::uint64_t imageOffset,
                                                           const LauncherIconReader& launcherIcon) const
{
    // The casts only fit the void* contexts: the callbacks turn them back into const pointers.
    // `file` and `found` are on this stack, so their addresses are good for this call alone.
    const IconExtractorFile file{source.Size(), ReadSource, const_cast<iconread::ByteSource*>(&source)};
    std::optional<NamedBytes> found;
    m_calls->SquashfsImageIcon(&file, imageOffset, ReadLauncherIcon, const_cast<LauncherIconReader*>(&launcherIcon),
                               TakeNamedBytes, &found);
    return found;
}

std::optional<NamedBytes> CarrierModule::InstallerProductIcon(const std::string& path) const
{
    std::optional<NamedBytes> found;
    m_calls->InstallerProductIcon(path.c_str(), TakeNamedBytes, &found);
    return found;
}

OpenedCarrierModule OpenCarrierModule(const std::filesystem::path& path)
{
    // Never closed: the module's calls are handed out for the rest of the process.
    void* const module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // With RTLD_NOW a symbol that cannot be resolved fails here, with the loader's reason, and not
    // in the middle of a later call.
    if (!module)
        return {std::nullopt, TakeLoaderError()};
    const auto interface = reinterpret_cast<const char* (*)()>(::dlsym(module, "iconextractor_carriers_interface"));
    if (!interface) {
        // The failed dlsym left an error text; taking it frees it, and the message below replaces
        // it.
        TakeLoaderError();
        return {std::nullopt, path.string() + " is no module of this program"};
    }
    // Compared before the table is asked for, since another build's table could be laid out
    // differently.
    if (const char* text = interface(); std::strcmp(text, ICONEXTRACTOR_CARRIERS_INTERFACE) != 0)
        return {std::nullopt, path.string() + " is of another build (" + text + "; this program needs " +
                                  ICONEXTRACTOR_CARRIERS_INTERFACE + ")"};
    const auto calls =
        reinterpret_cast<const IconExtractorCarriers* (*)()>(::dlsym(module, "iconextractor_carriers"));
    if (!calls || !calls()) {
        TakeLoaderError();
        return {std::nullopt, path.string() + " is no module of this program"};
    }
    return {CarrierModule(*calls()), {}};
}

const CarrierModule* ProgramCarrierModule()
{
    // Initialised once, even with several threads. A failure is kept too: no second attempt, and
    // its message is printed once.
    static const std::optional<CarrierModule> module = OpenProgramModule();
    return module ? &*module : nullptr;
}

// Must come before the first ProgramCarrierModule call, whose result is kept; later it changes
// nothing there.
void UseCarriersLinkedIn(const IconExtractorCarriers& calls)
{
    g_linkedIn.store(&calls);
}

} // namespace carriers
