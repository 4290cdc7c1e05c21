/*
 * Turns a Windows path into the canonical Unix path of something that exists, or null as soon as a
 * step fails. ResolveWindowsPath expands variables, strips quotes and the long-path prefix, then
 * picks a root: DriveRoot's folder for a drive letter, the prefix (or / without one) for a
 * relative path. WalkComponents descends from there through MatchEntry, one component at a time,
 * and checks the end with InsideRoot. WinePrefixOf finds the prefix that the resolver takes. No
 * state is kept between calls.
 */
#include "fileicon/wine_path.h"

#include "iconformat/limits.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <array>
#include <pwd.h>
#include <unistd.h>

namespace fileicon {
namespace {

// The Unix user's name, which Wine gives the Windows user of its prefixes.
QString WineUserName()
{
    std::array<char, 1024> buffer = {};
    passwd entry = {};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the uid has no entry, leaving `found` null, so both are
    // tested. pw_name points into `buffer`, hence the copy before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

// Wine's defaults for the variables that shortcuts use; USERNAME stands for the user's folder name.
std::optional<QString> WineVariable(const QString& name)
{
    struct Default
    {
        const char* Name;
        const char* Value;
    };
    // The count has to equal the rows: a spare element would hold null pointers. HOMEPATH has no
    // drive, so %HOMEDRIVE%%HOMEPATH% resolves, while HOMEPATH alone starts with a backslash,
    // which ResolveWindowsPath refuses.
    static constexpr std::array<Default, 20> defaults = {{
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramW6432", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
        {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
        {"SystemRoot", "C:\\windows"},
        {"windir", "C:\\windows"},
        {"SystemDrive", "C:"},
        {"HOMEDRIVE", "C:"},
        {"ProgramData", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PUBLIC", "C:\\users\\Public"},
        {"USERPROFILE", "C:\\users\\USERNAME"},
        {"HOMEPATH", "\\users\\USERNAME"},
        {"APPDATA", "C:\\users\\USERNAME\\AppData\\Roaming"},
        {"LOCALAPPDATA", "C:\\users\\USERNAME\\AppData\\Local"},
        {"TEMP", "C:\\users\\USERNAME\\AppData\\Local\\Temp"},
        {"TMP", "C:\\users\\USERNAME\\AppData\\Local\\Temp"},
        {"USERNAME", "USERNAME"},
    }};
    for (const Default& known : defaults) {
        if (name.compare(QLatin1String(known.Name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(known.Value).replace(QLatin1String("USERNAME"), WineUserName());
    }
    return std::nullopt;
}

// The canonical folder a drive letter stands for; null when the prefix has no such drive.
std::optional<QString> DriveRoot(QChar letter, const QString& prefix)
{
    const QChar lowerLetter = letter.toLower();
    if (!prefix.isEmpty()) {
        // The dosdevices link wins over the defaults below. canonicalFilePath is empty for a
        // missing or dangling link; that, or a link to something other than a folder, falls
        // through.
        const QString device = QFileInfo(prefix + QStringLiteral("/dosdevices/") + lowerLetter + QLatin1Char(':')).canonicalFilePath();
        if (!device.isEmpty() && QFileInfo(device).isDir())
            return device;
        if (lowerLetter == QLatin1Char('c')) {
            const QString drive = QFileInfo(prefix + QStringLiteral("/drive_c")).canonicalFilePath();
            if (!drive.isEmpty())
                return drive;
        }
    }
    // Reached without a prefix too, so Z: paths resolve for a shortcut outside any prefix.
    if (lowerLetter == QLatin1Char('z'))
        return QStringLiteral("/");
    return std::nullopt;
}

// `folder`'s entry named `name`, matched exactly, else without regard to case (the first such entry listed).
std::optional<QString> MatchEntry(const QString& folder, const QString& name)
{
    // The root becomes an empty string here so that the result is "/usr", not "//usr".
    const QString exact = (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The cap bounds the work in a huge folder: an entry listed after it is found by its exact
    // name only.
    for (int scanned = 0; scanned < limits::MaxFolderEntriesScanned && entries.hasNext(); ++scanned) {
        entries.next();
        if (entries.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return entries.filePath();
    }
    return std::nullopt;
}

// The added slash keeps siblings apart: "/p/wine2" is not inside "/p/wine". For "/" it would make
// "//", which no canonical path starts with, so that root is handled first.
bool InsideRoot(const QString& path, const QString& root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The components after the root, walked from `start` inside `root`; ".." never climbs above `root`.
std::optional<QString> WalkComponents(const QString& root, QStringList start, const QStringList& components)
{
    if (components.size() > limits::MaxWindowsPathComponents)
        return std::nullopt;
    // A stack of full paths, the current folder last; empty means the walk stands at `root`.
    QStringList walked = std::move(start);
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (walked.isEmpty())
                return std::nullopt;
            // Goes back to the folder the walk came through, even when the last entry is a link to
            // somewhere else.
            walked.removeLast();
            continue;
        }
        const QString folder = walked.isEmpty() ? root : walked.constLast();
        const std::optional<QString> entry = MatchEntry(folder, component);
        if (!entry)
            return std::nullopt;
        walked.append(*entry);
    }
    const QString path = walked.isEmpty() ? root : walked.constLast();
    // The walk itself follows links without looking where they lead, so containment is tested on
    // the canonical path. `root` must be canonical as well, or the comparison would fail for paths
    // inside it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !InsideRoot(canonical, root))
        return std::nullopt;
    return canonical;
}

} // namespace

std::optional<QString> WinePrefixOf(const QString& filePath)
{
    QDir folder = QFileInfo(filePath).absoluteDir();
    // Starts at the folder containing the file and climbs; the depth limit ends the loop on any
    // path.
    for (int depth = 0; depth < 256; ++depth) {
        if (QFileInfo(folder.filePath(QStringLiteral("drive_c"))).isDir() ||
            QFileInfo(folder.filePath(QStringLiteral("dosdevices"))).isDir())
            return folder.absolutePath();
        if (folder.isRoot() || !folder.cdUp())
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> ExpandWindowsVariables(const QString& path)
{
    QString expanded;
    qsizetype position = 0;
    while (position < path.size()) {
        const qsizetype open = path.indexOf(QLatin1Char('%'), position);
        if (open < 0) {
            expanded += path.mid(position);
            break;
        }
        const qsizetype close = path.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0)
            return std::nullopt;
        const std::optional<QString> value = WineVariable(path.mid(open + 1, close - open - 1));
        if (!value)
            return std::nullopt;
        // The value is appended without being scanned again. In "%windir%\a.ico" the signs are at
        // 0 and 7, so "C:\windows" is appended and the scan goes on at 8 with "\a.ico".
        expanded += path.mid(position, open - position) + *value;
        position = close + 1;
    }
    return expanded;
}

std::optional<QString> ResolveWindowsPath(const QString& windowsPath, const QString& prefix, const QString& baseFolder)
{
    if (windowsPath.size() > limits::MaxWindowsPathLength)
        return std::nullopt;
    std::optional<QString> path = ExpandWindowsVariables(windowsPath.trimmed());
    // An empty path would otherwise walk nowhere and resolve to the base folder itself.
    if (!path || path->isEmpty())
        return std::nullopt;
    if (path->size() >= 2 && path->startsWith(QLatin1Char('"')) && path->endsWith(QLatin1Char('"')))
        *path = path->mid(1, path->size() - 2);
    // Slashes are unified before the prefix test and the splits below, which look for backslashes
    // only.
    path->replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (path->startsWith(QLatin1String("\\\\?\\")))
        *path = path->mid(4);
    if (path->startsWith(QLatin1Char('\\')))
        return std::nullopt; // a network share, or a path on whichever drive was current: nothing to go by
    // isLetter accepts letters of every script, so the ASCII bound is what limits drives to A-Z in
    // either case.
    const bool drivePath = path->size() >= 2 && path->at(1) == QLatin1Char(':') && path->at(0).isLetter() &&
                           path->at(0).unicode() < 128;
    if (drivePath) {
        const std::optional<QString> root = DriveRoot(path->at(0), prefix);
        if (!root)
            return std::nullopt;
        // For "C:\a\b" the rest splits into "", "a" and "b"; the walk skips the empty part.
        return WalkComponents(*root, {}, path->mid(2).split(QLatin1Char('\\')));
    }
    const QString base = QFileInfo(baseFolder).canonicalFilePath();
    const QString root = prefix.isEmpty() ? QStringLiteral("/") : QFileInfo(prefix).canonicalFilePath();
    if (base.isEmpty() || root.isEmpty() || !InsideRoot(base, root))
        return std::nullopt;
    // The walk starts at the shortcut's folder but may climb up to the root.
    QStringList start;
    // Lists the folders from just below the root down to the base, so that each ".." can remove
    // one. With root /p and base /p/drive_c/Games, `start` is /p/drive_c, /p/drive_c/Games, and
    // "..\x.ico" is looked up in /p/drive_c.
    for (QString folder = base; folder != root && folder.size() > root.size(); folder = QFileInfo(folder).path())
        start.prepend(folder);
    return WalkComponents(root, start, path->split(QLatin1Char('\\')));
}

} // namespace fileicon
