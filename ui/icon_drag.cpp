#include "ui/icon_drag.h"

#include "ui/file_export.h"
#include "ui/group_export.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

namespace ui {

namespace {

// Owns the drag folder; a child of the application object, so the folder goes when the application does.
class DragFolderOwner final : public QObject
{
public:
    DragFolderOwner(const QString& pattern, QObject* parent) : QObject(parent), m_folder(pattern) {}
    QString path() const { return m_folder.isValid() ? m_folder.path() : QString(); }

private:
    QTemporaryDir m_folder;
};

QString DragFolderBase()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() || !QDir().mkpath(cache) ? QString() : cache;
}

// A local file as a URI of its name's bytes: names that are not UTF-8 reach the file manager as they are.
QByteArray FileUri(const QString& path)
{
    return "file://" + QByteArray::fromStdString(fileicon::NativePath(path)).toPercentEncoding("/");
}

} // namespace

std::unique_ptr<QMimeData> PictureData(const QImage& picture)
{
    if (picture.isNull())
        return nullptr;
    QByteArray png;
    try {
        png = PngBytes(picture);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/png"), png);
    data->setImageData(picture);
    return data;
}

QString DragFolder()
{
    static QPointer<DragFolderOwner> owner;
    if (!owner) {
        const QString base = DragFolderBase();
        if (base.isEmpty() || !QCoreApplication::instance())
            return {};
        owner = new DragFolderOwner(base + QStringLiteral("/icon-extractor-XXXXXX"), QCoreApplication::instance());
    }
    return owner->path();
}

std::unique_ptr<QMimeData> GroupFilesData(const fileicon::FileGroups& groups, const std::vector<std::size_t>& positions,
                                          const QString& source, const QString& folder, QStringList* failures)
{
    if (folder.isEmpty())
        return nullptr;
    QByteArray uris;
    for (const std::size_t position : positions) {
        if (position >= groups.groups().size())
            continue;
        const iconread::IconGroup& group = groups.groups()[position];
        const bool cursor = group.Kind == iconread::GroupKind::Cursor;
        const QString target =
            folder + QLatin1Char('/') + GroupFileName(source, group, cursor ? QStringLiteral("cur") : QStringLiteral("ico"));
        try {
            ReplaceFileWith(target, OriginalBytes(groups, position));
            uris += FileUri(target) + "\r\n";
        } catch (const std::exception& failure) {
            if (failures)
                *failures << fileicon::GroupLabel(group) + QStringLiteral(": ") + PlainReason(QString::fromUtf8(failure.what()));
        }
    }
    if (uris.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), uris);
    return data;
}

} // namespace ui
