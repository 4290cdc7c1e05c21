/*
 * Keeps drawn pictures in two byte-bounded, least-recently-used caches, one per CacheShare.
 * CachedIcon joins key and size, looks the result up, and on a miss runs the drawing function with
 * no lock held before storing what it returned. Each cache pairs a list in order of use with a
 * hash of iterators into that list, and both change together under the cache's own mutex.
 */
#include "fileicon/icon_cache.h"

#include <QHash>

#include <list>
#include <optional>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace fileicon {
namespace {

// Enough for some hundred distinct icons at the usual sizes, small beside the program's own memory.
constexpr qsizetype SharedCacheBytes = 24 * 1024 * 1024;
// The last few files browsed, even with their 256-pixel frames.
constexpr qsizetype OneFileCacheBytes = 2 * 1024 * 1024;

class IconCache
{
public:
    explicit IconCache(qsizetype capacity) : m_capacity(capacity) {}

    std::optional<QImage> find(const QString& key)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return std::nullopt;
        // splice moves the node without copying it, so the iterator kept in m_index stays valid.
        m_order.splice(m_order.begin(), m_order, *found); // most recently used first
        return (*found)->second;
    }

    void insert(const QString& key, const QImage& picture)
    {
        // An entry's cost is its pixels, two bytes per key character and a flat 64. dropOldest
        // must subtract by the same formula, or m_bytes drifts from what the list holds.
        const qsizetype bytes = picture.sizeInBytes() + key.size() * 2 + 64;
        if (bytes > m_capacity)
            return;
        const std::lock_guard lock(m_mutex);
        // A second thread that missed the same key ends here; another node would have no index
        // entry of its own.
        if (m_index.contains(key))
            return;
        m_order.emplace_front(key, picture);
        m_index.insert(key, m_order.begin());
        m_bytes += bytes;
        while (m_bytes > m_capacity)
            dropOldest();
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_order.clear();
        m_index.clear();
        m_bytes = 0;
    }

private:
    using Entry = std::pair<QString, QImage>;

    void dropOldest()
    {
        const Entry& oldest = m_order.back();
        m_bytes -= oldest.second.sizeInBytes() + oldest.first.size() * 2 + 64;
        // `oldest` refers into the list's last node, so the node goes last.
        m_index.remove(oldest.first);
        m_order.pop_back();
    }

    const qsizetype m_capacity;
    std::mutex m_mutex;
    std::list<Entry> m_order;
    QHash<QString, std::list<Entry>::iterator> m_index;
    qsizetype m_bytes = 0;
};

IconCache& TheCache(CacheShare share)
{
    static IconCache shared(SharedCacheBytes);
    static IconCache oneFile(OneFileCacheBytes);
    return share == CacheShare::Shared ? shared : oneFile;
}

} // namespace

QImage CachedIcon(const QString& key, int size, const std::function<QImage()>& draw, CacheShare share)
{
    IconCache& cache = TheCache(share);
    // The line break keeps key "a1" at size 6 apart from key "a" at size 16.
    const QString sizedKey = key + QLatin1Char('\n') + QString::number(size);
    if (std::optional<QImage> known = cache.find(sizedKey))
        return *known;
    QImage drawn = draw();
    cache.insert(sizedKey, drawn);
    return drawn;
}

void ClearIconCache()
{
    TheCache(CacheShare::Shared).clear();
    TheCache(CacheShare::OneFile).clear();
}

QString FileIdentityKey(const struct stat& status)
{
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(status.st_dev)
        .arg(status.st_ino)
        .arg(status.st_size)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec);
}

} // namespace fileicon
