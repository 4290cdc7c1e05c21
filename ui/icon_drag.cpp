#include "ui/icon_drag.h"

#include "ui/file_export.h"

#include "fileicon/file_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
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

// What a drag's data and the job writing its files share. The data may go before the job ends (the drag is over):
// the job then stops before its next file, and nothing of the window is left for it to touch.
struct FilesWritten
{
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray uris; // of the files written so far, in order
    bool finished = false;
    std::atomic<bool> unwanted = false;
};

// A drag of groups' files. Qt asks for a drag's data on the window's thread, synchronously, when the drop wants it
// (on X11 at the drop, between two events of the drag's own loop): the files are written by then in all but a
// hostile case (a file over a slow mount, a selection of thousands), where the drop waits a bounded time and takes
// those written, so that the window never freezes on a file.
class GroupFilesMimeData final : public QMimeData
{
public:
    GroupFilesMimeData(std::shared_ptr<FilesWritten> written, std::chrono::milliseconds wait)
        : m_written(std::move(written))
        , m_wait(wait)
    {
    }
    ~GroupFilesMimeData() override { m_written->unwanted = true; }

    QStringList formats() const override { return {UriList()}; }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (format != UriList())
            return QMimeData::retrieveData(format, type);
        // One bound for the whole drop, however often it asks (once per type it converts to): the first ask starts
        // it, later ones wait what is left of it.
        if (!m_deadline)
            m_deadline = std::chrono::steady_clock::now() + m_wait;
        std::unique_lock lock(m_written->mutex);
        m_written->changed.wait_until(lock, *m_deadline, [this] { return m_written->finished; });
        // The base class turns these bytes into the URLs that urls() gives.
        return m_written->uris;
    }

private:
    static QString UriList() { return QStringLiteral("text/uri-list"); }

    std::shared_ptr<FilesWritten> m_written;
    std::chrono::milliseconds m_wait;
    mutable std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

} // namespace

std::unique_ptr<QMimeData> PictureData(const QImage& picture)
{
    return PictureData(picture, PicturePng(picture));
}

std::unique_ptr<QMimeData> PictureData(const QImage& picture, const QByteArray& png)
{
    if (picture.isNull() || png.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/png"), png);
    data->setImageData(picture);
    return data;
}

QByteArray PicturePng(const QImage& picture)
{
    try {
        return PngBytes(picture);
    } catch (const std::exception&) {
        return {};
    }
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

std::unique_ptr<QMimeData> GroupFilesData(std::vector<ExportFile> files, const QString& folder, QThreadPool& pool,
                                          std::chrono::milliseconds wait)
{
    if (files.empty() || folder.isEmpty())
        return nullptr;
    auto written = std::make_shared<FilesWritten>();
    // Before the cells' pictures waiting on the pool: the drop is waiting for these.
    constexpr int BeforeCells = 1;
    pool.start(
        [files = std::move(files), folder, written] {
            for (const ExportFile& file : files) {
                if (written->unwanted)
                    break;
                const QString target = folder + QLatin1Char('/') + file.name;
                try {
                    ReplaceFileWith(target, file.bytes());
                } catch (const std::exception&) {
                    // Left out of the drop, as a file that was never dragged: the drag has no box to tell it in.
                    continue;
                }
                const std::lock_guard lock(written->mutex);
                written->uris += FileUri(target) + "\r\n";
            }
            {
                const std::lock_guard lock(written->mutex);
                written->finished = true;
            }
            written->changed.notify_all();
        },
        BeforeCells);
    return std::make_unique<GroupFilesMimeData>(std::move(written), wait);
}

} // namespace ui
