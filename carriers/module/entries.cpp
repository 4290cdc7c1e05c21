// The C interface of the carriers' module (carrier_module_abi.h) over the readers: the only symbols the module
// exports. Nothing thrown in here leaves it: a reader that runs out of memory finds nothing.
#include "carriers/carrier_module_abi.h"
#include "carriers/module/readers.h"

#include <string_view>

namespace {

// The caller's file, read through its callback.
class CallerFile final : public iconread::ByteSource
{
public:
    // The struct is kept by reference, so this object must not outlive the call it was made in.
    explicit CallerFile(const IconExtractorFile& file) : m_file(file) {}
    std::uint64_t Size() const override { return m_file.Size; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override
    {
        // The range is checked by subtraction before the callback runs, so a huge offset cannot
        // wrap: with a Size of 100, offset 90 allows 10 bytes and no more.
        return offset <= m_file.Size && out.size() <= m_file.Size - offset &&
               m_file.Read(m_file.Context, offset, out.data(), out.size()) != 0;
    }

private:
    const IconExtractorFile& m_file;
};

// `context` is the std::optional<std::string> to fill. The bytes are copied because they are lent
// only during the call; if this never runs, the optional stays empty.
void TakeName(void* context, const std::uint8_t* bytes, std::size_t size)
{
    static_cast<std::optional<std::string>*>(context)->emplace(reinterpret_cast<const char*>(bytes), size);
}

void HandOver(const std::optional<carriers::NamedBytes>& found, IconExtractorTakeNamedBytes* take, void* context)
{
    if (found)
        take(context, found->Name.data(), found->Name.size(), found->Bytes.data(), found->Bytes.size());
}

void XCursorFirstImages(const std::uint8_t* bytes, std::size_t size, IconExtractorTakeBytes* take, void* context)
{
    try {
        const std::vector<std::uint8_t> packed = carriers::PackFirstImages(std::span(bytes, size));
        if (!packed.empty())
            take(context, packed.data(), packed.size());
    } catch (...) {
    }
}

void SquashfsImageIcon(const IconExtractorFile* file, std::uint64_t imageOffset,
                       IconExtractorLauncherIcon* launcherIcon, void* launcherContext,
                       IconExtractorTakeNamedBytes* take, void* takeContext)
{
    try {
        // Turns the callback pair back into a return value: TakeName fills `name` before
        // launcherIcon returns.
        const carriers::LauncherIconReader launcher = [&](std::string_view text) -> std::optional<std::string> {
            std::optional<std::string> name;
            launcherIcon(launcherContext, text.data(), text.size(), TakeName, &name);
            return name;
        };
        // The CallerFile and the result are temporaries that last until this statement ends, so
        // `take` still reads live bytes.
        HandOver(carriers::SquashfsImageIcon(CallerFile(*file), imageOffset, launcher), take, takeContext);
    } catch (...) {
    }
}

void InstallerProductIcon(const char* path, IconExtractorTakeNamedBytes* take, void* context)
{
    try {
        HandOver(carriers::ReadProductIcon(path), take, context);
    } catch (...) {
    }
}

// Filled by position, so the order must follow the struct's fields. Its static storage keeps the
// pointer handed out below valid while the module stays loaded.
constexpr IconExtractorCarriers Calls = {XCursorFirstImages, SquashfsImageIcon, InstallerProductIcon};

} // namespace

extern "C" __attribute__((visibility("default"))) const char* iconextractor_carriers_interface(void)
{
    return ICONEXTRACTOR_CARRIERS_INTERFACE;
}

extern "C" __attribute__((visibility("default"))) const IconExtractorCarriers* iconextractor_carriers(void)
{
    return &Calls;
}
