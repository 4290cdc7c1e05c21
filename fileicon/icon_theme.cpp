#include "fileicon/icon_theme.h"

#include "fileicon/file_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/key_file.h"
#include "fileicon/picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QIcon>
#include <QThread>

#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace fileicon {
namespace {

// index.theme files are a few ten KiB; hicolor's, the largest, lists some hundred folders.
constexpr qint64 MaxThemeIndexBytes = 1024 * 1024;
constexpr int MaxThemeDirectories = 4096;
// Themes in one inheritance chain, hicolor included: a bound on a loop of Inherits= between themes.
constexpr int MaxThemesInChain = 16;
// Lookups remembered per chosen theme before the memory starts over.
constexpr qsizetype MaxRememberedLookups = 8192;

const QString Hicolor = QStringLiteral("hicolor");
const std::array<QLatin1String, 3> IconSuffixes = {QLatin1String(".png"), QLatin1String(".svg"),
                                                   QLatin1String(".xpm")};

bool IsFile(const QString& Path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(Path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsFolder(const QString& Path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(Path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A theme name as a folder name: nothing that leaves the base folder.
bool IsPlainName(const QString& Name)
{
    return !Name.isEmpty() && !Name.contains(QLatin1Char('/')) && Name != QLatin1String(".") &&
           Name != QLatin1String("..");
}

QStringList XdgDataFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{dataHome} + dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

struct ThemeDirectory
{
    enum class Kind { Fixed, Scalable, Threshold };
    QString Path;
    Kind Type = Kind::Threshold;
    int Size = 0;
    int MinSize = 0;
    int MaxSize = 0;
    int Threshold = 2;
    int Scale = 1;
    QStringList Folders; // the content folders in which this directory exists, each with a trailing '/'
};

struct Theme
{
    QString Name;
    QStringList Parents;
    std::vector<ThemeDirectory> Directories;
};

// The icon theme rules for matching a directory to a size, at scale 1.
bool DirectoryMatchesSize(const ThemeDirectory& Directory, int Size)
{
    if (Directory.Scale != 1)
        return false;
    switch (Directory.Type) {
    case ThemeDirectory::Kind::Fixed:
        return Directory.Size == Size;
    case ThemeDirectory::Kind::Scalable:
        return Directory.MinSize <= Size && Size <= Directory.MaxSize;
    case ThemeDirectory::Kind::Threshold:
        return Directory.Size - Directory.Threshold <= Size && Size <= Directory.Size + Directory.Threshold;
    }
    return false;
}

int DirectorySizeDistance(const ThemeDirectory& Directory, int Size)
{
    const int scale = Directory.Scale;
    switch (Directory.Type) {
    case ThemeDirectory::Kind::Fixed:
        return std::abs(Directory.Size * scale - Size);
    case ThemeDirectory::Kind::Scalable:
        if (Size < Directory.MinSize * scale)
            return Directory.MinSize * scale - Size;
        if (Size > Directory.MaxSize * scale)
            return Size - Directory.MaxSize * scale;
        return 0;
    case ThemeDirectory::Kind::Threshold:
        if (Size < (Directory.Size - Directory.Threshold) * scale)
            return Directory.MinSize * scale - Size;
        if (Size > (Directory.Size + Directory.Threshold) * scale)
            return Size - Directory.MaxSize * scale;
        return 0;
    }
    return INT_MAX;
}

std::optional<int> ParseInt(std::string_view Text, int Lowest, int Highest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < Lowest || value > Highest)
        return std::nullopt;
    return value;
}

QStringList ParseList(std::string_view Text)
{
    QStringList items;
    for (const QString& item : QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).split(QLatin1Char(','))) {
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

void ReadDirectoryKey(ThemeDirectory& Directory, std::string_view Key, std::string_view Value)
{
    constexpr int Largest = 65536;
    if (Key == "Size")
        Directory.Size = ParseInt(Value, 1, Largest).value_or(0);
    else if (Key == "MinSize")
        Directory.MinSize = ParseInt(Value, 1, Largest).value_or(0);
    else if (Key == "MaxSize")
        Directory.MaxSize = ParseInt(Value, 1, Largest).value_or(0);
    else if (Key == "Threshold")
        Directory.Threshold = ParseInt(Value, 0, Largest).value_or(2);
    else if (Key == "Scale")
        Directory.Scale = ParseInt(Value, 1, 16).value_or(1);
    else if (Key == "Type" && Value == "Fixed")
        Directory.Type = ThemeDirectory::Kind::Fixed;
    else if (Key == "Type" && Value == "Scalable")
        Directory.Type = ThemeDirectory::Kind::Scalable;
}

ThemeIndex ParseThemeIndex(const QByteArray& Bytes)
{
    ThemeIndex index;
    QString group;
    ForEachKeyFileLine(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())), true,
                       [&](const KeyFileLine& line) {
                           if (line.LineKind == KeyFileLine::Kind::Group)
                               group = QString::fromUtf8(line.Group.data(), static_cast<qsizetype>(line.Group.size()));
                           if (line.LineKind != KeyFileLine::Kind::Entry || !line.Locale.empty())
                               return true;
                           if (group == QLatin1String("Icon Theme")) {
                               if (line.Key == "Directories" || line.Key == "ScaledDirectories")
                                   index.Directories << ParseList(line.Value);
                               else if (line.Key == "Inherits")
                                   index.Parents = ParseList(line.Value);
                           } else if (!group.isEmpty()) {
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
    bool hasPath(const QString& Folder, const QString& Relative)
    {
        QString parent = Folder;
        for (const QString& part : Relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!entries(parent).contains(part))
                return false;
            parent += QLatin1Char('/') + part;
        }
        return true;
    }

private:
    const QSet<QString>& entries(const QString& Folder)
    {
        const auto known = m_entries.constFind(Folder);
        if (known != m_entries.constEnd())
            return *known;
        QSet<QString> names;
        if (DIR* dir = ::opendir(QFile::encodeName(Folder).constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.insert(QFile::decodeName(entry->d_name));
            }
            ::closedir(dir);
        }
        return *m_entries.insert(Folder, std::move(names));
    }

    QHash<QString, QSet<QString>> m_entries;
};

// Loads a theme's index from the first base folder that has one; the theme's icons may be spread over all of them.
std::shared_ptr<const Theme> LoadTheme(const QString& Name, const QStringList& BaseFolders)
{
    if (!IsPlainName(Name))
        return nullptr;
    std::optional<QByteArray> indexBytes;
    QStringList contentFolders;
    for (const QString& base : BaseFolders) {
        const QString folder = base + QLatin1Char('/') + Name;
        if (!IsFolder(folder))
            continue;
        contentFolders << folder;
        if (!indexBytes)
            indexBytes = ReadWholeSmallFile(folder + QStringLiteral("/index.theme"), MaxThemeIndexBytes);
    }
    if (!indexBytes)
        return nullptr;
    const ThemeIndex index = ParseThemeIndex(*indexBytes);
    auto theme = std::make_shared<Theme>();
    theme->Name = Name;
    theme->Parents = index.Parents;
    FolderListings listings;
    for (const QString& path : index.Directories) {
        if (static_cast<int>(theme->Directories.size()) >= MaxThemeDirectories)
            break;
        ThemeDirectory directory = index.Groups.value(path);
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

// The themes that a theme's icons are looked up in, in order: the theme, what it inherits (depth first, each once),
// then hicolor. Each is read when a lookup first gets to it: most icons are found in the first theme.
class ThemeChain
{
public:
    ThemeChain(const QString& Name, QStringList BaseFolders) : m_baseFolders(std::move(BaseFolders))
    {
        m_pending.push_back(Name);
    }

    // The Index-th theme of the chain; null past its end.
    std::shared_ptr<const Theme> at(std::size_t Index)
    {
        const std::lock_guard lock(m_mutex);
        while (m_loaded.size() <= Index && loadNext()) {
        }
        return Index < m_loaded.size() ? m_loaded[Index] : nullptr;
    }

private:
    bool loadNext()
    {
        while (!m_pending.empty()) {
            const QString name = m_pending.back();
            m_pending.pop_back();
            if (m_visited.contains(name) || m_visited.size() >= MaxThemesInChain || name == Hicolor)
                continue;
            m_visited << name;
            std::shared_ptr<const Theme> theme = LoadTheme(name, m_baseFolders);
            if (!theme)
                continue;
            for (auto parent = theme->Parents.crbegin(); parent != theme->Parents.crend(); ++parent)
                m_pending.push_back(*parent);
            m_loaded.push_back(std::move(theme));
            return true;
        }
        if (m_hicolorDone)
            return false;
        m_hicolorDone = true;
        std::shared_ptr<const Theme> hicolor = LoadTheme(Hicolor, m_baseFolders);
        if (!hicolor)
            return false;
        m_loaded.push_back(std::move(hicolor));
        return true;
    }

    const QStringList m_baseFolders;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<const Theme>> m_loaded;
    QStringList m_pending; // a stack: the next theme to read is at the back
    QStringList m_visited;
    bool m_hicolorDone = false;
};

// The first file for Name in a theme directory: its content folders in base folder order, each PNG, SVG, XPM.
std::optional<ThemeIconFile> FirstFileIn(const ThemeDirectory& Directory, const QString& Name)
{
    for (const QString& folder : Directory.Folders) {
        for (const QLatin1String& suffix : IconSuffixes) {
            QString path = folder + Name + suffix;
            if (IsFile(path))
                return ThemeIconFile{std::move(path), Directory.Size * Directory.Scale,
                                     Directory.Type == ThemeDirectory::Kind::Scalable};
        }
    }
    return std::nullopt;
}

std::optional<ThemeIconFile> LookupInTheme(const Theme& InTheme, const QString& Name, int Size)
{
    for (const ThemeDirectory& directory : InTheme.Directories) {
        if (DirectoryMatchesSize(directory, Size)) {
            if (std::optional<ThemeIconFile> found = FirstFileIn(directory, Name))
                return found;
        }
    }
    // Else the nearest size, the first folder of it in the theme's order. Folders for denser screens (Scale 2, 3)
    // hold the designs of a smaller nominal size: one of them is only taken when no folder of scale 1 has the icon.
    std::optional<ThemeIconFile> closest;
    std::pair<bool, int> closestRank;
    for (const ThemeDirectory& directory : InTheme.Directories) {
        const std::pair<bool, int> rank{directory.Scale != 1, DirectorySizeDistance(directory, Size)};
        if (closest && rank >= closestRank)
            continue;
        if (std::optional<ThemeIconFile> found = FirstFileIn(directory, Name)) {
            closest = std::move(found);
            closestRank = rank;
        }
    }
    return closest;
}

// The chosen theme with its chain, and what was looked up in it.
class ChosenTheme
{
public:
    ChosenTheme(QString Name, const QStringList& BaseFolders)
        : m_name(std::move(Name)), m_baseFolders(BaseFolders), m_chain(m_name, m_baseFolders)
    {
    }

    const QString& name() const { return m_name; }

    // True when a theme of the chain (not only the unthemed icons) has Name.
    bool themeHas(const QString& Name) const
    {
        const std::optional<ThemeIconFile> found = find(Name, LargeIconSize);
        return found && found->DirectorySize > 0;
    }

    std::optional<ThemeIconFile> find(const QString& Name, int Size) const
    {
        const QString key = Name + QLatin1Char('\n') + QString::number(Size);
        {
            const std::lock_guard lock(m_mutex);
            const auto known = m_found.constFind(key);
            if (known != m_found.constEnd())
                return *known;
        }
        const std::optional<ThemeIconFile> found = lookUp(Name, Size);
        const std::lock_guard lock(m_mutex);
        if (m_found.size() >= MaxRememberedLookups)
            m_found.clear();
        m_found.insert(key, found);
        return found;
    }

private:
    std::optional<ThemeIconFile> lookUp(const QString& Name, int Size) const
    {
        if (!IsPlainName(Name))
            return std::nullopt;
        for (std::size_t index = 0; const std::shared_ptr<const Theme> theme = m_chain.at(index); ++index) {
            if (std::optional<ThemeIconFile> found = LookupInTheme(*theme, Name, Size))
                return found;
        }
        // Unthemed icons lie directly in a base folder.
        for (const QString& base : m_baseFolders) {
            for (const QLatin1String& suffix : IconSuffixes) {
                const QString path = base + QLatin1Char('/') + Name + suffix;
                if (IsFile(path))
                    return ThemeIconFile{path, 0, false};
            }
        }
        return std::nullopt;
    }

    const QString m_name;
    const QStringList m_baseFolders;
    mutable ThemeChain m_chain;
    mutable std::mutex m_mutex;
    mutable QHash<QString, std::optional<ThemeIconFile>> m_found;
};

bool HasFileTypeIcons(const ChosenTheme& Candidate)
{
    return Candidate.themeHas(QStringLiteral("folder")) &&
           (Candidate.themeHas(QStringLiteral("text-x-generic")) || Candidate.themeHas(QStringLiteral("text-plain")));
}

// hicolor is every theme's fallback, not a theme of its own; "default" names the cursor theme; dark variants are
// drawn for dark backgrounds, not for the light grey preview.
bool IsCandidateTheme(const QString& Name)
{
    return Name != Hicolor && Name != QLatin1String("locolor") && Name != QLatin1String("default") &&
           !Name.contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

QStringList InstalledIconThemes()
{
    QStringList themes;
    for (const QString& base : IconBaseFolders()) {
        const QDir baseDir(base);
        for (const QString& name : baseDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!themes.contains(name) && IsFile(baseDir.filePath(name + QStringLiteral("/index.theme"))))
                themes << name;
        }
    }
    return themes;
}

std::shared_ptr<const ChosenTheme> MakeChosenTheme(const QString& SessionTheme)
{
    const QStringList baseFolders = IconBaseFolders();
    if (!SessionTheme.isEmpty() && SessionTheme != Hicolor) {
        auto session = std::make_shared<const ChosenTheme>(SessionTheme, baseFolders);
        if (HasFileTypeIcons(*session))
            return session;
    }
    for (const QString& name : PreferredIconThemes()) {
        auto candidate = std::make_shared<const ChosenTheme>(name, baseFolders);
        if (HasFileTypeIcons(*candidate))
            return candidate;
    }
    return std::make_shared<const ChosenTheme>(Hicolor, baseFolders);
}

bool OnApplicationThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// The theme in use, made on first use. A mutex rather than a one-time flag, so that tests and benchmarks can start
// over cold.
class CurrentTheme
{
public:
    std::shared_ptr<const ChosenTheme> get()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_theme) {
            if (!m_session && OnApplicationThread())
                m_session = QIcon::themeName();
            m_theme = MakeChosenTheme(m_session.value_or(QString()));
        }
        return m_theme;
    }

    void noteSession(const QString& Session)
    {
        const std::lock_guard lock(m_mutex);
        if (m_session == Session)
            return;
        m_session = Session;
        dropTheme();
    }

    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_session.reset();
        dropTheme();
    }

private:
    void dropTheme()
    {
        if (m_theme)
            ClearIconCache(); // pictures drawn with the old theme
        m_theme.reset();
    }

    std::mutex m_mutex;
    std::optional<QString> m_session;
    std::shared_ptr<const ChosenTheme> m_theme;
};

CurrentTheme& Current()
{
    static CurrentTheme current;
    return current;
}

QImage DrawThemeIconFile(const ThemeIconFile& File, int Size)
{
    const std::optional<QByteArray> bytes = ReadWholeSmallFile(File.Path, MaxPictureFileBytes);
    if (!bytes)
        return {};
    return DrawPictureBytes(*bytes, File.Path, Size);
}

} // namespace

QStringList IconBaseFolders()
{
    QStringList folders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& dataFolder : XdgDataFolders())
        folders << dataFolder + QStringLiteral("/icons");
    folders << QStringLiteral("/usr/share/pixmaps");
    folders.removeDuplicates();
    return folders;
}

QStringList PreferredIconThemes()
{
    // Breeze first: it is Qt's own desktop theme, drawn as SVG at every size, with a distinct icon for almost
    // every file type. Adwaita (GNOME) next: complete, but many types share its generic icons. Then other
    // widespread full-colour themes; any other installed theme after them. A GNOME session gets Adwaita first.
    QStringList order = {QStringLiteral("breeze"), QStringLiteral("Adwaita"),    QStringLiteral("Papirus"),
                         QStringLiteral("Yaru"),   QStringLiteral("elementary"), QStringLiteral("oxygen"),
                         QStringLiteral("Tango"),  QStringLiteral("gnome")};
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        order.move(order.indexOf(QStringLiteral("Adwaita")), 0);

    const QStringList installed = InstalledIconThemes();
    QStringList preferred;
    for (const QString& name : order) {
        if (installed.contains(name))
            preferred << name;
    }
    for (const QString& name : installed) {
        if (!preferred.contains(name) && IsCandidateTheme(name))
            preferred << name;
    }
    return preferred;
}

QString ChooseIconTheme(const QString& SessionTheme)
{
    return MakeChosenTheme(SessionTheme)->name();
}

void EnsureIconTheme()
{
    Current().noteSession(QIcon::themeName());
}

QString IconThemeName()
{
    return Current().get()->name();
}

std::optional<ThemeIconFile> FindThemeIcon(const QString& Name, int Size)
{
    if (Size < 1 || Size > MaxIconSize)
        return std::nullopt;
    return Current().get()->find(Name, Size);
}

QString FirstThemeIcon(const QStringList& Names)
{
    const std::shared_ptr<const ChosenTheme> theme = Current().get();
    for (const QString& name : Names) {
        if (theme->find(name, LargeIconSize))
            return name;
    }
    return {};
}

QImage ThemeIconImage(const QString& Name, int Size)
{
    const std::optional<ThemeIconFile> file = FindThemeIcon(Name, Size);
    if (!file)
        return {};
    return CachedIcon(QStringLiteral("theme:") + file->Path, Size, [&] { return DrawThemeIconFile(*file, Size); });
}

void ResetIconTheme()
{
    Current().reset();
    ClearIconCache();
}

} // namespace fileicon
