/*
 * Turns the icon that carriers::InstallerIcon reads from an installer package into an IconSource,
 * by passing its bytes, name and origin to EmbeddedIconSource.
 */
#include "fileicon/installer_icon.h"

#include "fileicon/embedded_icon.h"

#include "carriers/installer.h"

#include <QFile>

namespace fileicon {

std::shared_ptr<const IconSource> InstallerIconSource(const iconread::ByteSource& source, const QString& path,
                                                      const QString& identity)
{
    const std::optional<confine::NamedBytes> icon =
        carriers::InstallerIcon(source, std::filesystem::path(QFile::encodeName(path).toStdString()));
    if (!icon)
        return nullptr;
    const QString name = QString::fromStdString(icon->Name);
    // The bytes are copied because `icon` ends with this call. An empty identity stays empty: with
    // the suffix added, all packages without one would share the key ":installer".
    return EmbeddedIconSource({QByteArray(reinterpret_cast<const char*>(icon->Bytes.data()),
                                          static_cast<qsizetype>(icon->Bytes.size())),
                               name, IconOrigin::Installer, path + QStringLiteral(": Icon ") + name,
                               identity.isEmpty() ? QString() : identity + QStringLiteral(":installer")});
}

std::shared_ptr<const IconSource> InstallerIcon(const CarrierFile& file)
{
    return file.Source ? InstallerIconSource(*file.Source, file.Path, file.Identity) : nullptr;
}

} // namespace fileicon
