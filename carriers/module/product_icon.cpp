#include "carriers/module/readers.h"

#include "iconformat/limits.h"

#include <libmsi.h>

#include <array>
#include <memory>

namespace carriers {
namespace {

// libmsi and the libraries below it log a warning for each broken structure of a hostile file; a file without an
// icon is no news to the user, and the command line's standard error is for its own messages. Only messages logged
// by this thread while it reads a package are dropped; every other goes on to the handler that was there.
thread_local bool ReadingPackage = false;

void DropPackageMessages(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer previous)
{
    if (ReadingPackage && !(level & G_LOG_FLAG_FATAL))
        return;
    reinterpret_cast<GLogFunc>(previous)(domain, level, message, nullptr);
}

// Installs the filter once, in front of the handler that was there.
void FilterPackageMessages()
{
    static const bool installed = [] {
        GLogFunc previous = g_log_set_default_handler(g_log_default_handler, nullptr);
        g_log_set_default_handler(DropPackageMessages, reinterpret_cast<gpointer>(previous));
        return true;
    }();
    (void)installed;
}

class ScopedPackageReading
{
public:
    ScopedPackageReading() { ReadingPackage = true; }
    ScopedPackageReading(const ScopedPackageReading&) = delete;
    ScopedPackageReading& operator=(const ScopedPackageReading&) = delete;
    ~ScopedPackageReading() { ReadingPackage = false; }
};

struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GOwner = std::unique_ptr<T, GObjectDeleter>;

// A GError that is freed whatever happens; libmsi's messages are not shown, the file simply has no own icon.
class ErrorSlot
{
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() { g_clear_error(&m_error); }
    GError** operator&() { g_clear_error(&m_error); return &m_error; }

private:
    GError* m_error = nullptr;
};

// The first row of `query` (run with `parameter` in its one placeholder, when given); null when there is none.
GOwner<LibmsiRecord> FirstRow(LibmsiDatabase* database, const char* query, const char* parameter)
{
    ErrorSlot error;
    const GOwner<LibmsiQuery> msiQuery(libmsi_query_new(database, query, &error));
    if (!msiQuery)
        return nullptr;
    GOwner<LibmsiRecord> parameters;
    if (parameter) {
        parameters.reset(libmsi_record_new(1));
        if (!parameters || !libmsi_record_set_string(parameters.get(), 1, parameter))
            return nullptr;
    }
    if (!libmsi_query_execute(msiQuery.get(), parameters.get(), &error))
        return nullptr;
    GOwner<LibmsiRecord> row(libmsi_query_fetch(msiQuery.get(), &error));
    libmsi_query_close(msiQuery.get(), &error);
    return row;
}

// All of a stream, when it holds at most `limit` bytes.
std::optional<std::vector<std::uint8_t>> ReadStream(GInputStream* stream, std::size_t limit)
{
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 64 * 1024> chunk = {};
    for (;;) {
        ErrorSlot error;
        const gssize read = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return bytes;
        if (bytes.size() + static_cast<std::size_t>(read) > limit)
            return std::nullopt;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + read);
    }
}

} // namespace

std::optional<NamedBytes> ReadProductIcon(const std::string& path)
{
    FilterPackageMessages();
    const ScopedPackageReading quiet;
    ErrorSlot error;
    const GOwner<LibmsiDatabase> database(libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
    if (!database)
        return std::nullopt;
    const GOwner<LibmsiRecord> property =
        FirstRow(database.get(), "SELECT `Value` FROM `Property` WHERE `Property` = 'ARPPRODUCTICON'", nullptr);
    if (!property)
        return std::nullopt;
    const std::unique_ptr<gchar, decltype(&g_free)> name(libmsi_record_get_string(property.get(), 1), g_free);
    if (!name || !*name)
        return std::nullopt;
    const GOwner<LibmsiRecord> icon = FirstRow(database.get(), "SELECT `Data` FROM `Icon` WHERE `Name` = ?", name.get());
    if (!icon)
        return std::nullopt;
    const GOwner<GInputStream> stream(libmsi_record_get_stream(icon.get(), 1));
    if (!stream)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = ReadStream(stream.get(), limits::MaxPictureFileBytes);
    if (!bytes)
        return std::nullopt;
    return NamedBytes{name.get(), std::move(*bytes)};
}

} // namespace carriers
