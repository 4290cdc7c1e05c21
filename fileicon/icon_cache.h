#pragma once
// Icons once drawn, kept for the next time the same picture is asked for at the same size: Browse on a file seen
// before, or the command line meeting one file type ten thousand times. Bounded in bytes, least recently used
// first out; safe in any thread.

#include <QImage>
#include <QString>

#include <functional>

struct stat;

namespace fileicon {

// Who meets a picture again. Theme icons and pictures that launchers name are shared by many files; a file's own
// frames are met again only when that one file is browsed again, so they get a small share of their own and a run
// over ten thousand distinct icon files keeps its memory flat.
enum class CacheShare { Shared, OneFile };

// The picture cached under `key` at `size`, drawn by `draw` when missing. A null picture is cached as well (a file
// whose frames do not decode stays undecodable). Two threads that miss at once may both draw; both get equal pictures.
QImage CachedIcon(const QString& key, int size, const std::function<QImage()>& draw,
                  CacheShare share = CacheShare::Shared);

// Forgets every cached picture.
void ClearIconCache();

// A key that changes whenever the file's content may have: device, inode, size and modification time.
QString FileIdentityKey(const struct stat& status);

} // namespace fileicon
