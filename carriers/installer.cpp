#include "carriers/installer.h"

#include "carriers/carrier_module.h"
#include "iconformat/limits.h"

#include "confine/confinement.h"
#include "safefile/descriptor.h"

#include <array>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace carriers {
namespace {

// libmsi's documentation promises nothing about calls from several threads; the package is read one at a time.
std::mutex& LibmsiMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::optional<NamedBytes> ReadProductIconIsolated(int descriptor)
{
    const CarrierModule* const module = ProgramCarrierModule();
    if (!module)
        return std::nullopt;
    // libmsi opens by name: it is given this descriptor's name, so it reads the file open here.
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    const std::scoped_lock lock(LibmsiMutex()); // no other thread inside libmsi while the child is made
    return confine::FindIsolated([&] { return module->InstallerProductIcon(path); },
                                 static_cast<std::size_t>(limits::MaxPictureFileBytes),
                                 // The package, and the converters of the code page its strings are in.
                                 {std::filesystem::path(path), confine::CharacterSetConverters()});
}

bool IsCompoundFile(const iconread::ByteSource& source)
{
    std::array<std::uint8_t, CompoundFileSignature.size()> head = {};
    return source.Size() >= head.size() && source.Read(0, head) && head == CompoundFileSignature;
}

std::optional<NamedBytes> InstallerIcon(const iconread::ByteSource& source, const std::filesystem::path& path)
{
    if (!IsCompoundFile(source))
        return std::nullopt;
    // Opened without blocking and looked at before libmsi gets its name: it reads the regular file looked at, never a
    // FIFO put in its place.
    const safefile::OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status = {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return ReadProductIconIsolated(file.get());
}

} // namespace carriers
