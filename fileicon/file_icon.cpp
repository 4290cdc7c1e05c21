#include "fileicon/file_icon.h"

#include "fileicon/shell_icon.h"

#include <QIcon>
#include <QPixmap>

namespace fileicon {

class IconSource
{
public:
    virtual ~IconSource() = default;
    virtual IconOrigin origin() const = 0;
    virtual QString description() const = 0;
    virtual QImage image(int Size) const = 0;
};

namespace {

// The file type's icon from the icon theme.
class FileTypeSource final : public IconSource
{
public:
    explicit FileTypeSource(QString Path) : m_path(std::move(Path)) {}
    IconOrigin origin() const override { return IconOrigin::FileType; }
    QString description() const override { return ShellIconName(m_path); }
    QImage image(int Size) const override
    {
        return ShellIconPixmap(m_path, Size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private:
    QString m_path;
};

} // namespace

FileIcon::FileIcon(std::shared_ptr<const IconSource> Source) : m_source(std::move(Source)) {}

IconOrigin FileIcon::origin() const
{
    return m_source ? m_source->origin() : IconOrigin::None;
}

QString FileIcon::description() const
{
    return m_source ? m_source->description() : QString();
}

QImage FileIcon::image(int Size) const
{
    return m_source ? m_source->image(Size) : QImage();
}

FileIcon IconForFile(const QString& Path)
{
    if (!ShellMimeType(Path).isValid())
        return {};
    return FileIcon(std::make_shared<FileTypeSource>(Path));
}

} // namespace fileicon
