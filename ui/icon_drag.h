// What the icons window hands to other programs, by the clipboard or by a drag: a frame's picture as PNG data (and
// as an image, for programs that take only that), or groups as their original .ico and .cur files, written into a
// folder of the program's own that goes when the program ends.
#pragma once

#include "ui/group_export.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QMimeData;
class QThreadPool;

namespace ui {

// A picture as `image/png` bytes and as Qt's image data (each platform offers its bitmap types from it); null when
// the picture is null or cannot be encoded.
std::unique_ptr<QMimeData> PictureData(const QImage& picture);
// The same of a picture whose PNG bytes were made already, off the window's thread (PicturePng): the data is made
// on the thread that hands it on, and encoding a large frame there would hold it up.
std::unique_ptr<QMimeData> PictureData(const QImage& picture, const QByteArray& png);
// The PNG bytes PictureData offers; empty when the picture is null or cannot be encoded. Safe on any thread.
QByteArray PicturePng(const QImage& picture);

// The folder that dragged groups are written into: the program's own folder under the user's runtime folder
// (QStandardPaths::RuntimeLocation, else the cache folder), made when first asked for and removed with everything
// in it when the application object goes. Empty when it cannot be made.
QString DragFolder();

// The longest a drop waits, all told, for the dragged files not yet written.
constexpr std::chrono::milliseconds DropWait{2000};

// A drag of groups: `files` (GroupExportFiles, as Save Selected makes them) written into `folder` by a job on `pool`
// that starts now, so that no group's file is read and no file written on the window's thread. The data offers
// `text/uri-list` at once and makes it when it is asked for, by the drop: it waits for the files not yet written,
// `wait` at most in all, and lists those written, in their order. A group that could not be written (a missing
// frame), or whose file was still being read when the wait ended, is left out. Once the data goes (the drag is
// over), the job stops before its next file. Null when there are no files or no folder.
std::unique_ptr<QMimeData> GroupFilesData(std::vector<ExportFile> files, const QString& folder, QThreadPool& pool,
                                          std::chrono::milliseconds wait = DropWait);

} // namespace ui
