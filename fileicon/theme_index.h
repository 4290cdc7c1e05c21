#pragma once
// One icon theme as its index.theme describes it, the chain of themes it inherits from, and the lookup of an icon
// name in a theme by the rules of icon themes. Read leniently, as desktops read them: a line or value that does not
// parse is passed over.

#include "fileicon/icon_theme.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace fileicon {

// Every theme's fallback, looked up after the chosen theme and all it inherits.
inline const QString Hicolor = QStringLiteral("hicolor");

// A directory of a theme as its group in index.theme describes it: Type defaults to Threshold, MinSize and MaxSize
// to Size, Scale to 1.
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

// A theme: the themes it inherits from (Inherits=), and its directories in the order of Directories= and then
// ScaledDirectories=.
struct Theme
{
    QString Name;
    QStringList Parents;
    std::vector<ThemeDirectory> Directories;
};

// A theme name as a folder name: nothing that leaves the base folder.
bool IsPlainName(const QString& name);

// True for a regular file (after following symbolic links).
bool IsRegularFile(const QString& path);

// The theme called `name`, its index.theme read from the first base folder that has one (its icons may be spread over
// all of them); only the directories that are installed are kept. Null when no base folder has its index.
std::shared_ptr<const Theme> LoadTheme(const QString& name, const QStringList& baseFolders);

// The file for `name` at size × size in one theme: a directory made for that size first, else the nearest (ties: the
// first in the theme's order; directories of scale 1 before denser ones). Null when the theme lacks the name.
std::optional<ThemeIconFile> LookupInTheme(const Theme& inTheme, const QString& name, int size);

// An unthemed icon: `name` with a PNG, SVG or XPM suffix directly in one of the base folders, the first found.
std::optional<ThemeIconFile> LookupUnthemed(const QString& name, const QStringList& baseFolders);

// The themes that a theme's icons are looked up in, in order: the theme, what it inherits (depth first, each once),
// then hicolor. Each is read when a lookup first gets to it: most icons are found in the first theme. Safe in any
// thread.
class ThemeChain
{
public:
    ThemeChain(const QString& name, QStringList baseFolders);

    // The `index`-th theme of the chain; null past its end.
    std::shared_ptr<const Theme> at(std::size_t index);

private:
    bool loadNext();

    const QStringList m_baseFolders;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<const Theme>> m_loaded;
    QStringList m_pending; // a stack: the next theme to read is at the back
    QStringList m_visited;
    bool m_hicolorDone = false;
};

} // namespace fileicon
