#pragma once
// Icon themes as the desktop looks icons up: by name and pixel size in the chosen theme, then in the themes it
// inherits from, then in hicolor, then among unthemed icons (base folders such as /usr/share/pixmaps).
//
// Qt's own icon loader is for the window's thread only; this one reads index.theme files itself, so lookups and
// drawing run in any thread at the same time. It is set up on first use, not at start: nothing here touches the disk
// before the first icon is asked for.

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace fileicon {

// The folders that hold icon themes and unthemed icons, in lookup order: ~/.icons, then icons/ in
// $XDG_DATA_HOME and each of $XDG_DATA_DIRS, then /usr/share/pixmaps.
QStringList IconBaseFolders();

// The installed themes that are tried when the session set none (or one without file-type icons), best first.
QStringList PreferredIconThemes();

// The theme to draw with: the session's theme when it has file-type icons, else the first of
// PreferredIconThemes() that has them, else hicolor.
QString ChooseIconTheme(const QString& sessionTheme);

// Notes the session's icon theme (what Qt reports for the desktop) for the set-up on first use. Cheap: reads no
// file. Call it on the window's thread; the command line calls it once before it starts its workers. Without it
// the set-up asks Qt itself when it runs on the application's thread, and uses no session theme elsewhere.
// A session theme that differs from the one noted before makes the next lookup choose again.
void EnsureIconTheme();

// The theme chosen for drawing (sets it up on first use).
QString IconThemeName();

// One icon file found for a name and size.
struct ThemeIconFile
{
    QString Path;
    int DirectorySize = 0; // the pixel size its folder is made for (Size × Scale)
    bool Scalable = false; // the folder is of type Scalable
};

// The file for `name` at size × size pixels, by the lookup rules of icon themes: in each theme of the chain a folder
// made for that size first, else the folder of the nearest size; then unthemed icons. Null when no theme of the
// chain and no base folder has the name. Cached; safe in any thread.
std::optional<ThemeIconFile> FindThemeIcon(const QString& name, int size);

// The first of `names` that the theme chain (or the unthemed icons) has at any size; empty when none.
QString FirstThemeIcon(const QStringList& names);

// The named icon drawn at size × size: Format_ARGB32_Premultiplied; null when not found or not drawable.
QImage ThemeIconImage(const QString& name, int size);

// Forgets the chosen theme and every lookup, so that the next use sets up again (tests and benchmarks: a cold start).
void ResetIconTheme();

} // namespace fileicon
