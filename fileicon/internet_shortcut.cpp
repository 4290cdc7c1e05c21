/*
 * Follows a .url file to the icon it names. The shortcut's text is parsed into an icon file and
 * index, the file value is turned into a local path, and TargetIcon reads that path as a program,
 * an icon file or a picture. The result is wrapped as a shortcut's source that also tells the path
 * and index. A step that fails ends the whole attempt with null.
 */
#include "fileicon/internet_shortcut.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/key_file.h"
#include "fileicon/launcher_icon.h"
#include "fileicon/shortcut_icon.h"
#include "fileicon/wine_path.h"
#include "iconformat/limits.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <charconv>
#include <string>
#include <sys/stat.h>

namespace fileicon {
namespace {

// The whole value must be a decimal number that fits an int: "-5" gives -5, while "3x", "+3" and
// an empty value give null.
std::optional<int> ParseIndex(std::string_view value)
{
    int index = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return index;
}

// A Windows drive path: "C:\\...", "c:/...".
bool IsDrivePath(const QString& path)
{
    return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == QLatin1Char(':') &&
           (path[2] == QLatin1Char('\\') || path[2] == QLatin1Char('/'));
}

FileIcon TargetIcon(const QString& path, int index)
{
    // A group other than the first, named by IconIndex=, as --icon draws it.
    if (index != 0) {
        // An index that leads to no icon is not an error: the code goes on as for index 0.
        if (FileIcon icon = GroupIconAtIndex(path, index); !icon.isNull())
            return icon;
    }
    const std::string native = NativePath(path);
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(native.c_str());
    if (!source)
        return {};
    std::array<std::uint8_t, FrameSniffBytes> head = {};
    // The size is compared first, so a file shorter than the sniffed head is not read here and
    // goes on to the launcher's reading below.
    if (source->Size() >= head.size() && source->Read(0, head) &&
        SniffFrameContainer(head) == FrameContainer::Program) {
        struct stat status = {};
        const QString identity = ::stat(native.c_str(), &status) == 0 ? FileIdentityKey(status) : QString();
        std::shared_ptr<const IconFrames> frames = IconFrames::Read(std::move(source), FrameContainer::Program, identity);
        return FramesIcon(std::move(frames)); // a program: the frames of its first icon group
    }
    // Icon files and pictures by the launchers' own reading of an icon path, with its size caps.
    return FileIcon(LauncherIconSource(path));
}

} // namespace

std::optional<ShortcutIconLocation> InternetShortcutIconLocation(std::string_view text, bool complete)
{
    const std::optional<KeyFileGroup> entries =
        ReadKeyFileGroup(text, complete, "InternetShortcut", GroupPlace::Anywhere);
    if (!entries)
        return std::nullopt;
    const auto file = entries->find("IconFile");
    if (file == entries->end() || file->second.empty() || file->second.size() > limits::MaxIconNameBytes)
        return std::nullopt;
    const auto index = entries->find("IconIndex");
    // A missing IconIndex= means 0, but one that is present and malformed rejects the whole
    // location, icon file included.
    const std::optional<int> number = index != entries->end() ? ParseIndex(index->second) : std::optional<int>(0);
    if (!number)
        return std::nullopt;
    return ShortcutIconLocation{std::string(file->second), *number};
}

std::optional<ShortcutIconLocation> ReadInternetShortcutIconLocation(const iconread::ByteSource& source)
{
    const std::optional<DesktopEntryText> read = ReadDesktopEntryText(source);
    return read ? InternetShortcutIconLocation(read->Text, read->Complete) : std::nullopt;
}

// A desktop's .url and .lnk beside it find the same icon: a drive path is resolved as a Windows shortcut's is.
QString InternetShortcutIconPath(const std::string& value, const QString& shortcutPath)
{
    const QString text = QString::fromStdString(value);
    // Tested before the text is parsed as an address, so a '%' or '#' in a plain path stays part
    // of the file name.
    if (text.startsWith(QLatin1Char('/')))
        return text;
    const QUrl address(text, QUrl::StrictMode);
    if (address.isValid() && address.isLocalFile() && address.host().isEmpty())
        return address.toLocalFile();
    // Variables are expanded before the test, because a value such as %SystemRoot%\a.ico shows its
    // drive letter only afterwards.
    const std::optional<QString> expanded = ExpandWindowsVariables(text);
    if (!expanded || !IsDrivePath(*expanded))
        return {};
    // Outside a Wine prefix an empty one is passed on, together with the shortcut's own folder.
    return ResolveWindowsPath(*expanded, WinePrefixOf(shortcutPath).value_or(QString()),
                              QFileInfo(shortcutPath).absolutePath())
        .value_or(QString());
}

std::shared_ptr<const IconSource> InternetShortcutIcon(const CarrierFile& file)
{
    // The name is tested before the contents, so a file with another ending costs no read.
    if (!file.Path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
        return nullptr;
    const std::optional<ShortcutIconLocation> location = ReadInternetShortcutIconLocation(*file.Source);
    if (!location)
        return nullptr;
    const QString path = InternetShortcutIconPath(location->File, file.Path);
    if (path.isEmpty())
        return nullptr;
    FileIcon target = TargetIcon(path, location->Index);
    if (target.isNull())
        return nullptr;
    return MakeShortcutSource(std::move(target), QStringLiteral("%1, index %2").arg(path).arg(location->Index),
                              IconLocation{path, location->Index});
}

} // namespace fileicon
