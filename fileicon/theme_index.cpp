/*
 * Loads freedesktop icon themes from a list of base folders and finds icon files in them by name
 * and size. ThemeChain::at loads themes on demand, in inheritance order, through LoadTheme, which
 * parses index.theme and keeps the listed directories that exist on disk. LookupInTheme then
 * searches one loaded theme, first for a directory that matches the size and then for the nearest
 * one; LookupUnthemed looks for files directly in the base folders. The chain's queue and its
 * loaded themes change only under the mutex that at() takes.
 */
#include "fileicon/theme_index.h"

#include "fileicon/key_file.h"
#include "fileicon/picture.h"
#include "iconformat/limits.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace fileicon {
namespace {

// The order is the preference: where one folder holds the same name in several formats, the
// earlier suffix wins.
const std::array<QLatin1String, 3> IconSuffixes = {QLatin1String(".png"), QLatin1String(".svg"),
                                                   QLatin1String(".xpm")};

bool IsFolder(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The icon theme rules for matching a directory to a size, at scale 1.
bool DirectoryMatchesSize(const ThemeDirectory& directory, int size)
{
    // A directory of another scale is never an exact match, so LookupInTheme can reach it only in
    // its second pass, by distance.
    if (directory.Scale != 1)
        return false;
    switch (directory.Type) {
    case ThemeDirectory::Kind::Fixed:
        return directory.Size == size;
    case ThemeDirectory::Kind::Scalable:
        return directory.MinSize <= size && size <= directory.MaxSize;
    case ThemeDirectory::Kind::Threshold:
        // With Size 48 and Threshold 2, sizes 46 to 50 match.
        return directory.Size - directory.Threshold <= size && size <= directory.Size + directory.Threshold;
    }
    return false;
}

// How far a directory is from the wanted size in real pixels, nominal size times scale; smaller is
// nearer. A Fixed directory of Size 24 and Scale 2 is 8 away from 40. A Scalable one of 16 to 64
// at scale 1 is 0 away from any size in that range and 16 away from 80.
int DirectorySizeDistance(const ThemeDirectory& directory, int size)
{
    const int scale = directory.Scale;
    switch (directory.Type) {
    case ThemeDirectory::Kind::Fixed:
        return std::abs(directory.Size * scale - size);
    case ThemeDirectory::Kind::Scalable:
        if (size < directory.MinSize * scale)
            return directory.MinSize * scale - size;
        if (size > directory.MaxSize * scale)
            return size - directory.MaxSize * scale;
        return 0;
    case ThemeDirectory::Kind::Threshold:
        if (size < (directory.Size - directory.Threshold) * scale)
            return directory.MinSize * scale - size;
        if (size > (directory.Size + directory.Threshold) * scale)
            return size - directory.MaxSize * scale;
        return 0;
    }
    return INT_MAX;
}

// The whole text must be a number within the bounds: "48px", an empty text, a leading space or
// plus sign, and a number too large for int all give nothing.
std::optional<int> ParseInt(std::string_view text, int lowest, int highest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

QStringList ParseList(std::string_view text)
{
    // Items are trimmed and empty ones dropped, so a trailing comma, as in "a, b,", adds no empty
    // name.
    QStringList items;
    for (const QString& item : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items << trimmed;
    }
    return items;
}

// What index.theme says, leniently: a line or value that does not parse is passed over, as desktops do.
struct ThemeIndex
{
    QStringList Directories;
    QStringList Parents;
    QHash<QString, ThemeDirectory> Groups;
};

void ReadDirectoryKey(ThemeDirectory& directory, std::string_view key, std::string_view value)
{
    // With sizes and thresholds up to 65536 and scales up to 16, the sums and products in the size
    // matching stay far below the limit of int.
    constexpr int largest = 65536;
    if (key == "Size")
        directory.Size = ParseInt(value, 1, largest).value_or(0);
    else if (key == "MinSize")
        directory.MinSize = ParseInt(value, 1, largest).value_or(0);
    else if (key == "MaxSize")
        directory.MaxSize = ParseInt(value, 1, largest).value_or(0);
    else if (key == "Threshold")
        directory.Threshold = ParseInt(value, 0, largest).value_or(2);
    else if (key == "Scale")
        directory.Scale = ParseInt(value, 1, 16).value_or(1);
    else if (key == "Type" && value == "Fixed")
        directory.Type = ThemeDirectory::Kind::Fixed;
    else if (key == "Type" && value == "Scalable")
        directory.Type = ThemeDirectory::Kind::Scalable;
}

ThemeIndex ParseThemeIndex(const QByteArray& bytes)
{
    ThemeIndex index;
    QString group;
    ForEachKeyFileLine(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), true,
                       [&](const KeyFileLine& line) {
                           if (line.LineKind == KeyFileLine::Kind::Group)
                               group = QString::fromUtf8(line.Group.data(), static_cast<qsizetype>(line.Group.size()));
                           // Entries with a locale, such as Name[de], are passed over so that a
                           // translation cannot replace the plain value.
                           if (line.LineKind != KeyFileLine::Kind::Entry || !line.Locale.empty())
                               return true;
                           if (group == QLatin1String("Icon Theme")) {
                               if (line.Key == "Directories" || line.Key == "ScaledDirectories")
                                   index.Directories << ParseList(line.Value);
                               else if (line.Key == "Inherits")
                                   index.Parents = ParseList(line.Value);
                           } else if (!group.isEmpty()) {
                               // Each other group is stored under its name, whether or not it is a
                               // listed directory; LoadTheme matches the two afterwards, so groups
                               // may come in any order.
                               ReadDirectoryKey(index.Groups[group], line.Key, line.Value);
                           }
                           return true;
                       });
    return index;
}

// The names in a folder, each read once while a theme is loaded: a theme lists hundreds of directories, most of
// which are not installed, and two levels of listings answer for all of them without a stat each.
class FolderListings
{
public:
    // Walks the path one part at a time: for "48x48/apps" it looks for "48x48" in the theme
    // folder's listing, then for "apps" in the listing of "48x48". A missing first part ends the
    // walk without opening anything further.
    bool hasPath(const QString& folder, const QString& relative)
    {
        QString parent = folder;
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!entries(parent).contains(part))
                return false;
            parent += QLatin1Char('/') + part;
        }
        return true;
    }

private:
    // The reference points into m_entries, so use it before the next call, whose insert may move
    // the entries.
    const QSet<QString>& entries(const QString& folder)
    {
        const auto known = m_entries.constFind(folder);
        if (known != m_entries.constEnd())
            return *known;
        QSet<QString> names;
        // A folder that cannot be opened is remembered as empty, so it is not tried again and
        // nothing is found below it.
        if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.insert(QFile::decodeName(entry->d_name));
            }
            ::closedir(dir);
        }
        return *m_entries.insert(folder, std::move(names));
    }

    QHash<QString, QSet<QString>> m_entries;
};

// The first file for `name` in a theme directory: its content folders in base folder order, each PNG, SVG, XPM.
std::optional<ThemeIconFile> FirstFileIn(const ThemeDirectory& directory, const QString& name)
{
    for (const QString& folder : directory.Folders) {
        for (const QLatin1String& suffix : IconSuffixes) {
            QString path = folder + name + suffix;
            // The size reported is in real pixels: Size 24 at Scale 2 gives 48.
            if (IsRegularFile(path))
                return ThemeIconFile{std::move(path), directory.Size * directory.Scale,
                                     directory.Type == ThemeDirectory::Kind::Scalable};
        }
    }
    return std::nullopt;
}

} // namespace

bool IsRegularFile(const QString& path)
{
    struct stat status = {};
    // stat follows symbolic links, so an icon that is a link to a regular file counts, and a
    // broken link does not.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// A theme name as a folder name: nothing that leaves the base folder.
bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

std::shared_ptr<const Theme> LoadTheme(const QString& name, const QStringList& baseFolders)
{
    if (!IsPlainName(name))
        return nullptr;
    std::optional<QByteArray> indexBytes;
    QStringList contentFolders;
    for (const QString& base : baseFolders) {
        const QString folder = base + QLatin1Char('/') + name;
        if (!IsFolder(folder))
            continue;
        contentFolders << folder;
        // The index comes from the first base folder that yields a readable one, but each folder
        // of this name adds to the content. A user's folder with a few icons and no index.theme
        // thus extends the installed theme.
        if (!indexBytes)
            indexBytes = ReadWholeSmallFile(folder + QStringLiteral("/index.theme"), limits::MaxThemeIndexBytes);
    }
    if (!indexBytes)
        return nullptr;
    const ThemeIndex index = ParseThemeIndex(*indexBytes);
    auto theme = std::make_shared<Theme>();
    theme->Name = name;
    theme->Parents = index.Parents;
    FolderListings listings;
    for (const QString& path : index.Directories) {
        // The limit counts directories kept, not those listed; listed ones that are not installed
        // use none of it.
        if (static_cast<int>(theme->Directories.size()) >= limits::MaxThemeDirectories)
            break;
        ThemeDirectory directory = index.Groups.value(path);
        // Absolute paths and ".." parts are refused because the path is appended to the theme's
        // folder and must not lead out of it. Whole parts are compared, so a name such as "a..b"
        // passes.
        if (directory.Size <= 0 || path.startsWith(QLatin1Char('/')) || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
            continue; // a directory without its size is not part of the theme
        directory.Path = path;
        if (directory.MinSize <= 0)
            directory.MinSize = directory.Size;
        if (directory.MaxSize <= 0)
            directory.MaxSize = directory.Size;
        for (const QString& folder : contentFolders) {
            if (listings.hasPath(folder, path))
                directory.Folders << folder + QLatin1Char('/') + path + QLatin1Char('/');
        }
        if (!directory.Folders.isEmpty())
            theme->Directories.push_back(std::move(directory));
    }
    return theme;
}

std::optional<ThemeIconFile> LookupInTheme(const Theme& inTheme, const QString& name, int size)
{
    for (const ThemeDirectory& directory : inTheme.Directories) {
        if (DirectoryMatchesSize(directory, size)) {
            if (std::optional<ThemeIconFile> found = FirstFileIn(directory, name))
                return found;
        }
    }
    // Else the nearest size, the first folder of it in the theme's order. Folders for denser screens (Scale 2, 3)
    // hold the designs of a smaller nominal size: one of them is only taken when no folder of scale 1 has the icon.
    std::optional<ThemeIconFile> closest;
    std::pair<bool, int> closestRank;
    for (const ThemeDirectory& directory : inTheme.Directories) {
        // Pairs compare by their first member, and false sorts before true. For size 48, a Fixed
        // 32 at scale 1 ranks (false, 16) and beats a Fixed 24 at scale 2 with (true, 0).
        const std::pair<bool, int> rank{directory.Scale != 1, DirectorySizeDistance(directory, size)};
        // An equal rank does not replace the earlier find, which keeps the theme's order. Checking
        // the rank first also spares the file lookups in directories that could not win.
        if (closest && rank >= closestRank)
            continue;
        if (std::optional<ThemeIconFile> found = FirstFileIn(directory, name)) {
            closest = std::move(found);
            closestRank = rank;
        }
    }
    return closest;
}

std::optional<ThemeIconFile> LookupUnthemed(const QString& name, const QStringList& baseFolders)
{
    for (const QString& base : baseFolders) {
        for (const QLatin1String& suffix : IconSuffixes) {
            QString path = base + QLatin1Char('/') + name + suffix;
            // Size 0 and not scalable: a file outside a theme has no nominal size. The base folder
            // counts before the format, so an XPM in the first folder wins over a PNG in the
            // second.
            if (IsRegularFile(path))
                return ThemeIconFile{std::move(path), 0, false};
        }
    }
    return std::nullopt;
}

ThemeChain::ThemeChain(const QString& name, QStringList baseFolders) : m_baseFolders(std::move(baseFolders))
{
    m_pending.push_back(name);
}

std::shared_ptr<const Theme> ThemeChain::at(std::size_t index)
{
    const std::lock_guard lock(m_mutex);
    // Loads no further than the index asked for. An index past the end of the chain gives null,
    // which tells a caller to stop.
    while (m_loaded.size() <= index && loadNext()) {
    }
    return index < m_loaded.size() ? m_loaded[index] : nullptr;
}

// Appends the next theme to m_loaded, or returns false when the chain is complete. Call it with
// m_mutex held.
bool ThemeChain::loadNext()
{
    while (!m_pending.empty()) {
        const QString name = m_pending.back();
        m_pending.pop_back();
        // The visited names stop themes that inherit each other from looping, and their number is
        // bounded even when the themes do not load. Hicolor is skipped here, wherever it is
        // inherited, because it must come last.
        if (m_visited.contains(name) || m_visited.size() >= limits::MaxThemesInChain || name == Hicolor)
            continue;
        m_visited << name;
        std::shared_ptr<const Theme> theme = LoadTheme(name, m_baseFolders);
        if (!theme)
            continue;
        // The queue is taken from the back, so parents go in reversed and the first one listed is
        // loaded next, before its siblings. If A inherits B and C, and B inherits D, the order is
        // A, B, D, C, then hicolor.
        for (auto parent = theme->Parents.crbegin(); parent != theme->Parents.crend(); ++parent)
            m_pending.push_back(*parent);
        m_loaded.push_back(std::move(theme));
        return true;
    }
    if (m_hicolorDone)
        return false;
    // Set before loading, so that a missing hicolor is looked for once and not on each later call.
    m_hicolorDone = true;
    std::shared_ptr<const Theme> hicolor = LoadTheme(Hicolor, m_baseFolders);
    if (!hicolor)
        return false;
    m_loaded.push_back(std::move(hicolor));
    return true;
}

} // namespace fileicon
