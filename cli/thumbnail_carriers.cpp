#include "cli/thumbnail_carriers.h"

#include "cli/headless_gui.h"
#include "confine/confinement.h"
#include "iconformat/limits.h"

#include "fileicon/carrier.h"
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"
#include "fileicon/internet_shortcut.h"
#include "fileicon/key_file.h"
#include "fileicon/launcher_icon.h"
#include "fileicon/picture.h"
#include "fileicon/wine_path.h"
#include "iconread/byte_source.h"

#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace cli {
namespace {

iconread::Picture PictureOf(const QImage& image)
{
    return {image.width(), image.height(), fileicon::StraightWords(image)};
}

std::filesystem::path Native(const QString& path) { return fileicon::NativePath(path); }

// What Qt itself opens while a picture is drawn: image format plugins (loaded at the first picture of their
// format), the file types (shared-mime-info), the icon themes and loose pictures a launcher's icon name is looked up
// in, and the fonts an SVG document's text is drawn with. System data that every user may read, and the user's own
// icons and fonts.
std::vector<std::filesystem::path> WhatQtReads()
{
    std::vector<std::filesystem::path> paths{Native(QLibraryInfo::path(QLibraryInfo::PluginsPath)), "/etc/fonts",
                                             "/var/cache/fontconfig", Native(QDir::homePath() + "/.icons")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        for (const char* folder : {"/mime", "/icons", "/pixmaps", "/fonts", "/fontconfig"})
            paths.push_back(Native(data + QLatin1String(folder)));
    for (const QString& cache : QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation))
        paths.push_back(Native(cache + QStringLiteral("/fontconfig")));
    return paths;
}

// The icon file that an Internet shortcut's IconFile= or a launcher's Icon= names by its path, resolved as the
// readers will resolve it; empty when it names none (a launcher's theme icon is in WhatQtReads).
QString NamedIconPath(const QString& input)
{
    const std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(Native(input));
    if (!source)
        return {};
    if (input.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        const std::optional<QString> icon =
            fileicon::ReadDesktopEntryIcon(*source, fileicon::DesktopEntryFile::Launcher);
        return icon && icon->startsWith(QLatin1Char('/')) ? *icon : QString();
    }
    if (!input.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
        return {};
    const std::optional<fileicon::ShortcutIconLocation> location = fileicon::ReadInternetShortcutIconLocation(*source);
    return location ? fileicon::InternetShortcutIconPath(location->File, input) : QString();
}

} // namespace

QtCarrierReader::QtCarrierReader() = default;
QtCarrierReader::~QtCarrierReader() = default;

std::vector<std::filesystem::path> QtCarrierReader::Prepare(const std::string& input)
{
    // SVG documents and text need a Gui application; it starts here, while it may still make its runtime folder.
    m_application = std::make_unique<HeadlessGui>("icon-extractor");
    // Whatever kind the input leads to: a shortcut may name an X cursor as its icon.
    fileicon::OpenCarrierLibraries();
    std::vector<std::filesystem::path> readable = WhatQtReads();
    readable.push_back(confine::CharacterSetConverters());
    // Named as the reader will read it: through a symbolic link, the file it leads to, by that file's own name
    // (a link that is not called .desktop to a launcher) and in that file's folder (a link outside a Wine prefix to
    // a shortcut in one). The input itself is readable by any of its paths.
    const QString given = fileicon::PathFromNative(input);
    const QString path = fileicon::ResolvedPath(given).value_or(given);
    // A shortcut's target and icon, and the %SystemRoot% of an Internet shortcut's, are found in its Wine prefix.
    if (const std::optional<QString> prefix = fileicon::WinePrefixOf(path))
        readable.push_back(Native(*prefix));
    if (const QString icon = NamedIconPath(path); !icon.isEmpty())
        readable.push_back(Native(icon));
    return readable;
}

std::optional<iconread::Picture> QtCarrierReader::Read(const std::string& input, int side)
{
    const fileicon::FileIcon icon = fileicon::OwnIconForFile(fileicon::PathFromNative(input));
    // A theme's icon (a shortcut to a file without one of its own) is the file manager's to show, not ours.
    const int largest = icon.largestSide();
    if (icon.isNull() || largest <= 0)
        return std::nullopt;
    const QImage image = icon.image(std::clamp(std::min(side, largest), 1, limits::MaxDrawnSide));
    if (image.isNull())
        return std::nullopt;
    return PictureOf(image);
}

} // namespace cli
