#include "fileicon/shortcut_icon.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_name.h"
#include "fileicon/wine_path.h"

#include "iconread/shell_link.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace fileicon {
namespace {

// What a shortcut shows: the icon of the file it points to.
class ShortcutSource final : public IconSource
{
public:
    ShortcutSource(FileIcon icon, QString iconDescription, IconLocation location)
        : m_icon(std::move(icon)), m_description(std::move(iconDescription)), m_location(std::move(location))
    {
    }
    std::optional<IconLocation> pointedLocation() const override { return m_location; }
    IconOrigin origin() const override { return IconOrigin::Shortcut; }
    QString description() const override { return m_description; }
    QImage image(int size) const override { return m_icon.image(size); }
    int largestSide() const override { return m_icon.largestSide(); }

private:
    FileIcon m_icon;
    QString m_description;
    IconLocation m_location;
};

QString FromUtf16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A Windows or Internet shortcut: what it leads to is another hop, and a shortcut's icon is found in one.
bool IsShortcut(const QString& path)
{
    if (path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
        return true;
    const std::unique_ptr<iconread::FileSource> source = iconread::FileSource::Open(NativePath(path).c_str());
    std::array<std::uint8_t, iconread::ShellLinkSniffBytes> head = {};
    return source && source->Size() >= head.size() && source->Read(0, head) && iconread::IsShellLinkHeader(head);
}

// The icon of the file a Windows path names. ownOnly: only a file's own icon counts (an icon location must lead
// to an icon, not to a file type's icon).
FileIcon IconAt(const QString& windowsPath, const QString& prefix, const QString& folder, bool ownOnly, int index,
                QString& resolved)
{
    if (windowsPath.isEmpty())
        return {};
    const std::optional<QString> path = ResolveWindowsPath(windowsPath, prefix, folder);
    if (!path || (QFileInfo(*path).isFile() && IsShortcut(*path)))
        return {};
    FileIcon icon = IconAtIndex(*path, index);
    if (icon.isNull() || (ownOnly && icon.origin() == IconOrigin::FileType))
        return {};
    resolved = *path;
    return icon;
}

} // namespace

std::shared_ptr<const IconSource> MakeShortcutSource(FileIcon icon, QString description, IconLocation location)
{
    return std::make_shared<ShortcutSource>(std::move(icon), std::move(description), std::move(location));
}

std::shared_ptr<const IconSource> ShortcutIconSource(const iconread::ByteSource& source, const QString& path)
{
    std::array<std::uint8_t, iconread::ShellLinkSniffBytes> head = {};
    if (source.Size() < head.size() || !source.Read(0, head) || !iconread::IsShellLinkHeader(head))
        return nullptr;
    const std::optional<iconread::ShellLink> link = iconread::ReadShellLink(source);
    if (!link)
        return nullptr;
    const QString prefix = WinePrefixOf(path).value_or(QString());
    const QString folder = QFileInfo(path).absolutePath();
    QString resolved;
    // The unexpanded copy first: its variables are expanded to this prefix's folders, not the writer's machine's.
    for (const std::u16string* location : {&link->IconEnvironmentLocation, &link->IconLocation}) {
        FileIcon icon = IconAt(FromUtf16(*location), prefix, folder, true, link->IconIndex, resolved);
        if (!icon.isNull())
            return MakeShortcutSource(std::move(icon), QStringLiteral("%1, icon %2").arg(resolved).arg(link->IconIndex),
                                      IconLocation{resolved, link->IconIndex});
    }
    for (const std::u16string* target : {&link->EnvironmentTarget, &link->LocalTarget, &link->RelativeTarget}) {
        FileIcon icon = IconAt(FromUtf16(*target), prefix, folder, false, 0, resolved);
        if (!icon.isNull())
            return MakeShortcutSource(std::move(icon), resolved, IconLocation{resolved, 0});
    }
    return nullptr;
}

std::shared_ptr<const IconSource> ShortcutIcon(const CarrierFile& file)
{
    return file.Source ? ShortcutIconSource(*file.Source, file.Path) : nullptr;
}

} // namespace fileicon
