/*
 * Turns the icon found inside an AppImage into something drawable: carriers::AppImageIcon yields a
 * name and bytes, and EmbeddedIconSource picks the reader by those bytes.
 */
#include "fileicon/appimage_icon.h"

#include "fileicon/embedded_icon.h"
#include "fileicon/key_file.h"

#include "carriers/appimage.h"

namespace fileicon {

std::shared_ptr<const IconSource> AppImageIconSource(const iconread::ByteSource& source, const QString& path,
                                                     const QString& identity)
{
    const std::optional<confine::NamedBytes> icon = carriers::AppImageIcon(source, [](std::string_view text) {
        return DesktopEntryIcon(text, true, DesktopEntryFile::Launcher);
    });
    if (!icon)
        return nullptr;
    const QString name = QString::fromStdString(icon->Name);
    // An empty identity stays empty, which turns caching off. Otherwise the entry's name is
    // appended, so identity K and .DirIcon give K:.DirIcon.
    return EmbeddedIconSource({QByteArray(reinterpret_cast<const char*>(icon->Bytes.data()),
                                          static_cast<qsizetype>(icon->Bytes.size())),
                               name, IconOrigin::AppImage, path + QStringLiteral(": ") + name,
                               identity.isEmpty() ? QString() : identity + QLatin1Char(':') + name});
}

std::shared_ptr<const IconSource> AppImageIcon(const CarrierFile& file)
{
    // Checked here because AppImageIconSource takes the source by reference.
    return file.Source ? AppImageIconSource(*file.Source, file.Path, file.Identity) : nullptr;
}

} // namespace fileicon
