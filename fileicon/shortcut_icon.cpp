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
    ShortcutSource(FileIcon Icon, QString Description, IconLocation Location)
        : m_icon(std::move(Icon)), m_description(std::move(Description)), m_location(std::move(Location))
    {
    }
    std::optional<IconLocation> pointedLocation() const override { return m_location; }
    IconOrigin origin() const override { return IconOrigin::Shortcut; }
    QString description() const override { return m_description; }
    QImage image(int Size) const override { return m_icon.image(Size); }
    int largestSide() const override { return m_icon.largestSide(); }

private:
    FileIcon m_icon;
    QString m_description;
    IconLocation m_location;
};

QString FromUtf16(const std::u16string& Text)
{
    return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

bool IsShortcut(const QString& Path)
{
    const std::unique_ptr<iconread::FileSource> source = iconread::FileSource::Open(NativePath(Path).c_str());
    std::array<std::uint8_t, iconread::ShellLinkSniffBytes> head = {};
    return source && source->Size() >= head.size() && source->Read(0, head) && iconread::IsShellLinkHeader(head);
}

// The icon of the file a Windows path names. OwnOnly: only a file's own icon counts (an icon location must lead
// to an icon, not to a file type's icon).
FileIcon IconAt(const QString& WindowsPath, const QString& Prefix, const QString& Folder, bool OwnOnly, int Index,
                QString& Resolved)
{
    if (WindowsPath.isEmpty())
        return {};
    const std::optional<QString> path = ResolveWindowsPath(WindowsPath, Prefix, Folder);
    if (!path || (QFileInfo(*path).isFile() && IsShortcut(*path)))
        return {};
    FileIcon icon = IconAtIndex(*path, Index);
    if (icon.isNull() || (OwnOnly && icon.origin() == IconOrigin::FileType))
        return {};
    Resolved = *path;
    return icon;
}

} // namespace

std::shared_ptr<const IconSource> ShortcutIconSource(const iconread::ByteSource& Source, const QString& Path)
{
    std::array<std::uint8_t, iconread::ShellLinkSniffBytes> head = {};
    if (Source.Size() < head.size() || !Source.Read(0, head) || !iconread::IsShellLinkHeader(head))
        return nullptr;
    const std::optional<iconread::ShellLink> link = iconread::ReadShellLink(Source);
    if (!link)
        return nullptr;
    const QString prefix = WinePrefixOf(Path).value_or(QString());
    const QString folder = QFileInfo(Path).absolutePath();
    QString resolved;
    // The unexpanded copy first: its variables are expanded to this prefix's folders, not the writer's machine's.
    for (const std::u16string* location : {&link->IconEnvironmentLocation, &link->IconLocation}) {
        FileIcon icon = IconAt(FromUtf16(*location), prefix, folder, true, link->IconIndex, resolved);
        if (!icon.isNull())
            return std::make_shared<ShortcutSource>(std::move(icon),
                                                    QStringLiteral("%1, icon %2").arg(resolved).arg(link->IconIndex),
                                                    IconLocation{resolved, link->IconIndex});
    }
    for (const std::u16string* target : {&link->EnvironmentTarget, &link->LocalTarget, &link->RelativeTarget}) {
        FileIcon icon = IconAt(FromUtf16(*target), prefix, folder, false, 0, resolved);
        if (!icon.isNull())
            return std::make_shared<ShortcutSource>(std::move(icon), resolved, IconLocation{resolved, 0});
    }
    return nullptr;
}

std::shared_ptr<const IconSource> ShortcutIcon(const CarrierFile& File)
{
    return File.Source ? ShortcutIconSource(*File.Source, File.Path) : nullptr;
}

} // namespace fileicon
