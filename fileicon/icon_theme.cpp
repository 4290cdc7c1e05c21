/*
 * Finds icon files by name and size in one chosen theme and draws them. The single CurrentTheme
 * picks that theme on first use, from the session's theme, the preferred installed ones or
 * hicolor, and hands it out as a shared pointer, so a caller can finish with it after a reset.
 * ChosenTheme then walks its chain of themes and remembers each answer, while drawn pictures go
 * through CachedIcon. A change of session theme drops the choice, and with it the pictures drawn
 * so far.
 */
#include "fileicon/icon_theme.h"

#include "fileicon/file_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"
#include "fileicon/theme_index.h"
#include "iconformat/limits.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QIcon>
#include <QThread>

#include <memory>
#include <mutex>

namespace fileicon {
namespace {

// Lookups remembered per chosen theme before the memory starts over.
constexpr qsizetype MaxRememberedLookups = 8192;

QStringList XdgDataFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset, here and for XDG_DATA_DIRS.
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{dataHome} + dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The chosen theme with its chain, and what was looked up in it.
class ChosenTheme
{
public:
    ChosenTheme(QString name, const QStringList& baseFolders)
        : m_name(std::move(name)), m_baseFolders(baseFolders), m_chain(m_name, m_baseFolders)
    {
    }

    const QString& name() const { return m_name; }

    // True when a theme of the chain (not only the unthemed icons) has `name`.
    bool themeHas(const QString& name) const
    {
        // lookUp also falls back to unthemed icons; a positive DirectorySize is what marks a hit
        // as coming from a theme's folder.
        const std::optional<ThemeIconFile> found = find(name, LargeIconSize);
        return found && found->DirectorySize > 0;
    }

    std::optional<ThemeIconFile> find(const QString& name, int size) const
    {
        const QString key = name + QLatin1Char('\n') + QString::number(size);
        {
            // The lock covers only the memory, not the search below, so a slow search does not
            // hold up other threads. Two threads may search for the same name at once; the later
            // insert then replaces the earlier entry under the same key.
            const std::lock_guard lock(m_mutex);
            const auto known = m_found.constFind(key);
            if (known != m_found.constEnd())
                return *known;
        }
        const std::optional<ThemeIconFile> found = lookUp(name, size);
        const std::lock_guard lock(m_mutex);
        // A full memory is emptied whole instead of entry by entry. Misses are stored too, as an
        // empty optional, so a name the theme lacks is not searched for again until then.
        if (m_found.size() >= MaxRememberedLookups)
            m_found.clear();
        m_found.insert(key, found);
        return found;
    }

private:
    std::optional<ThemeIconFile> lookUp(const QString& name, int size) const
    {
        if (!IsPlainName(name))
            return std::nullopt;
        // The chain ends at the first null theme. The first theme that has the name wins, even if
        // a later one has a folder closer to the size.
        for (std::size_t index = 0; const std::shared_ptr<const Theme> theme = m_chain.at(index); ++index) {
            if (std::optional<ThemeIconFile> found = LookupInTheme(*theme, name, size))
                return found;
        }
        return LookupUnthemed(name, m_baseFolders);
    }

    // m_chain is constructed from m_name and m_baseFolders, so these two must stay declared before
    // it.
    const QString m_name;
    const QStringList m_baseFolders;
    mutable ThemeChain m_chain;
    // Guards m_found only. lookUp uses m_chain without it, so the chain has to cope with
    // simultaneous calls itself.
    mutable std::mutex m_mutex;
    mutable QHash<QString, std::optional<ThemeIconFile>> m_found;
};

bool HasFileTypeIcons(const ChosenTheme& candidate)
{
    // A folder icon and one of two text icons stand for file-type icons as a whole; a theme with
    // only application icons fails this test.
    return candidate.themeHas(QStringLiteral("folder")) &&
           (candidate.themeHas(QStringLiteral("text-x-generic")) || candidate.themeHas(QStringLiteral("text-plain")));
}

// hicolor is every theme's fallback, not a theme of its own; "default" names the cursor theme; dark variants are
// drawn for dark backgrounds, not for the light grey preview.
bool IsCandidateTheme(const QString& name)
{
    return name != Hicolor && name != QLatin1String("locolor") && name != QLatin1String("default") &&
           !name.contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

QStringList InstalledIconThemes()
{
    QStringList themes;
    for (const QString& base : IconBaseFolders()) {
        const QDir baseDir(base);
        for (const QString& name : baseDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // A theme may be spread over several base folders but is listed once, at its first
            // place. A folder without index.theme is no theme.
            if (!themes.contains(name) && IsRegularFile(baseDir.filePath(name + QStringLiteral("/index.theme"))))
                themes << name;
        }
    }
    return themes;
}

// Tries the session's theme, then each preferred one, and builds a full ChosenTheme to test it, so
// the lookups made by the test stay remembered in the winner. The session's theme skips
// IsCandidateTheme, so a dark one is accepted here. hicolor is returned untested, which means the
// result is not null.
std::shared_ptr<const ChosenTheme> MakeChosenTheme(const QString& sessionTheme)
{
    const QStringList baseFolders = IconBaseFolders();
    if (!sessionTheme.isEmpty() && sessionTheme != Hicolor) {
        auto session = std::make_shared<const ChosenTheme>(sessionTheme, baseFolders);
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
        // Held while the theme is chosen, so threads arriving together wait for one choice instead
        // of each making their own.
        const std::lock_guard lock(m_mutex);
        if (!m_theme) {
            // On another thread m_session stays unset, which differs from a noted empty name: a
            // later noteSession then counts as a change and the theme is chosen again.
            if (!m_session && OnApplicationThread())
                m_session = QIcon::themeName();
            m_theme = MakeChosenTheme(m_session.value_or(QString()));
        }
        return m_theme;
    }

    void noteSession(const QString& session)
    {
        const std::lock_guard lock(m_mutex);
        if (m_session == session)
            return;
        m_session = session;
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
        // With no theme chosen yet, no theme picture has been drawn through it, so the cache can
        // stay.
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

QImage DrawThemeIconFile(const ThemeIconFile& file, int size)
{
    const std::optional<QByteArray> bytes = ReadWholeSmallFile(file.Path, limits::MaxPictureFileBytes);
    if (!bytes)
        return {};
    return DrawPictureBytes(*bytes, file.Path, size);
}

} // namespace

QStringList IconBaseFolders()
{
    QStringList folders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& dataFolder : XdgDataFolders())
        folders << dataFolder + QStringLiteral("/icons");
    folders << QStringLiteral("/usr/share/pixmaps");
    // The first of two equal folders is kept, so the lookup order holds when XDG_DATA_DIRS repeats
    // a folder.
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
    // The variable can list several names, as in "ubuntu:GNOME", hence a search within it. The
    // order then starts Adwaita, breeze, Papirus.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        order.move(order.indexOf(QStringLiteral("Adwaita")), 0);

    const QStringList installed = InstalledIconThemes();
    QStringList preferred;
    for (const QString& name : order) {
        if (installed.contains(name))
            preferred << name;
    }
    // The remaining themes follow in the order of their base folders, by name within each. Only
    // these pass through IsCandidateTheme; the names listed above do not.
    for (const QString& name : installed) {
        if (!preferred.contains(name) && IsCandidateTheme(name))
            preferred << name;
    }
    return preferred;
}

QString ChooseIconTheme(const QString& sessionTheme)
{
    return MakeChosenTheme(sessionTheme)->name();
}

void EnsureIconTheme()
{
    Current().noteSession(QIcon::themeName());
}

QString IconThemeName()
{
    return Current().get()->name();
}

std::optional<ThemeIconFile> FindThemeIcon(const QString& name, int size)
{
    // Checked before Current().get(), so a size out of range neither sets up the theme nor takes a
    // place in its memory.
    if (size < 1 || size > limits::MaxDrawnSide)
        return std::nullopt;
    return Current().get()->find(name, size);
}

QString FirstThemeIcon(const QStringList& names)
{
    // One theme is held for the whole loop, so a reset in between cannot mix answers from two
    // themes.
    const std::shared_ptr<const ChosenTheme> theme = Current().get();
    for (const QString& name : names) {
        if (theme->find(name, LargeIconSize))
            return name;
    }
    return {};
}

QImage ThemeIconImage(const QString& name, int size)
{
    const std::optional<ThemeIconFile> file = FindThemeIcon(name, size);
    if (!file)
        return {};
    // The key is the file found, not the name asked for, so two names that lead to the same path
    // share one picture.
    return CachedIcon(QStringLiteral("theme:") + file->Path, size, [&] { return DrawThemeIconFile(*file, size); });
}

void ResetIconTheme()
{
    Current().reset();
    // reset() clears the cache only when a theme had been chosen; this also drops pictures cached
    // without one.
    ClearIconCache();
}

} // namespace fileicon
