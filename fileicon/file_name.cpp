/*
 * Converts paths between the system's bytes and QString so that a name that is not UTF-8 still
 * reaches its file. PathFromNative and NativePath are the two directions, and the functions that
 * open or resolve a path, or make it absolute, go through them at their edges. The one repair
 * step, for names that Qt has already decoded lossily, searches the folder on disk for the entry
 * that was meant. Nothing is kept between calls.
 */
#include "fileicon/file_name.h"

#include "iconformat/utf8.h"

#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace fileicon {
namespace {

// Lone surrogates from U+DC80 stand for the bytes 0x80 .. 0xFF that are not part of valid UTF-8.
constexpr char16_t EscapedByteBase = 0xDC00;

// The entry of `folder` that Qt's listing shows as `name`: the name itself when it exists so, else the one entry that
// Qt decodes to `name`; nothing when none or several do.
std::optional<std::string> EntryShownAs(const std::string& folder, const QString& name)
{
    // Tried first because U+FFFD can be a real character of a name. lstat does not follow links,
    // so a dangling symbolic link counts as existing too.
    const std::string asGiven = NativePath(name);
    struct stat status = {};
    if (::lstat((folder + "/" + asGiven).c_str(), &status) == 0)
        return asGiven;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()), ::closedir);
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    // The listing is read to its end even after a match, as only that shows the match to be the
    // only one. The name is copied into `found` because the next readdir may overwrite the entry.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) != name)
            continue;
        if (found)
            return std::nullopt; // two names look the same in the dialog: which one was meant cannot be told
        found = entry->d_name;
    }
    return found;
}

} // namespace

QString PathFromNative(std::string_view native)
{
    QString path;
    // The byte count is enough room: a sequence never gives more UTF-16 units than it has bytes
    // (four bytes give two units, a stray byte gives one).
    path.reserve(static_cast<qsizetype>(native.size()));
    while (!native.empty()) {
        const iconformat::CodePoint decoded = iconformat::DecodeUtf8(native);
        if (decoded.length == 0) {
            // Byte 0xE9 outside valid UTF-8 becomes U+DCE9. Only one byte is consumed, so decoding
            // starts afresh at the very next one.
            path += QChar(static_cast<char16_t>(EscapedByteBase + static_cast<std::uint8_t>(native.front())));
            native.remove_prefix(1);
            continue;
        }
        if (decoded.value >= 0x10000) {
            path += QChar(QChar::highSurrogate(decoded.value));
            path += QChar(QChar::lowSurrogate(decoded.value));
        } else {
            path += QChar(static_cast<char16_t>(decoded.value));
        }
        native.remove_prefix(decoded.length);
    }
    return path;
}

std::string NativePath(const QString& path)
{
    std::string native;
    native.reserve(static_cast<std::size_t>(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs must be tested before escaped bytes, as the second half of a pair can lie in the
        // escape range. U+D83D U+DE00 joins to U+1F600, and the extra step of `i` skips the half
        // already used.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            iconformat::AppendUtf8(native, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (unit >= EscapedByteBase + 0x80 && unit <= EscapedByteBase + 0xFF) {
            // U+DCE9 gives back the single byte 0xE9. These units are surrogates too, so this test
            // has to precede the general one below, which would turn them into U+FFFD.
            native += static_cast<char>(unit - EscapedByteBase);
        } else if (QChar::isSurrogate(unit)) {
            iconformat::AppendUtf8(native, QChar::ReplacementCharacter);
        } else {
            iconformat::AppendUtf8(native, unit);
        }
    }
    return native;
}

QString ReadableName(const QString& path)
{
    return QString::fromStdString(ReadableName(NativePath(path)));
}

bool OpenForReading(QFile& file, const QString& path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting for
    // one.
    const int descriptor = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    if (file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
}

std::optional<QString> ResolvedPath(const QString& path)
{
    // realpath allocates its result with malloc when given no buffer, hence the free as deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(NativePath(path).c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return PathFromNative(resolved.get());
}

QString AbsolutePathFromNative(std::string_view native)
{
    std::error_code ignored;
    const std::filesystem::path given{std::string(native)};
    // The ".." components are removed by text alone, without asking the disk: "/a/link/../b"
    // becomes "/a/b" wherever the link leads. On an error the result is empty and the path is kept
    // as given.
    std::string absolute = std::filesystem::absolute(given, ignored).lexically_normal().native();
    if (absolute.empty())
        absolute = given.native();
    // lexically_normal keeps a trailing slash, "/a/b/../" giving "/a/". The size test leaves the
    // root "/" whole.
    if (absolute.size() > 1 && absolute.ends_with('/'))
        absolute.pop_back();
    return PathFromNative(absolute);
}

QString PathFromQtFileName(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || !path.contains(QChar::ReplacementCharacter))
        return path;
    std::string native;
    // `native` holds the true bytes of the components handled so far, so each lookup searches the
    // real folder even when a parent's name needed matching as well. It is empty for the first
    // component, which EntryShownAs takes as the root.
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::optional<std::string> entry =
            component.contains(QChar::ReplacementCharacter) ? EntryShownAs(native, component) : std::nullopt;
        native += '/';
        native += entry ? *entry : NativePath(component);
    }
    return PathFromNative(native);
}

} // namespace fileicon
