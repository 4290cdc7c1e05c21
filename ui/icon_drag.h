// What the icons window hands to other programs, by the clipboard or by a drag: a frame's picture as PNG data (and
// as an image, for programs that take only that), or groups as their original .ico and .cur files, written into a
// folder of the program's own that goes when the program ends.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <vector>

class QMimeData;

namespace fileicon {
class FileGroups;
}

namespace ui {

// A picture as `image/png` bytes and as Qt's image data (each platform offers its bitmap types from it); null when
// the picture is null or cannot be encoded.
std::unique_ptr<QMimeData> PictureData(const QImage& picture);

// The folder that dragged groups are written into: the program's own folder under the user's runtime folder
// (QStandardPaths::RuntimeLocation, else the cache folder), made when first asked for and removed with everything
// in it when the application object goes. Empty when it cannot be made.
QString DragFolder();

// The groups at `positions` of `groups` (read from `source`) as files in `folder`, named as --all names them, and
// their `text/uri-list`. Groups that cannot be written (a missing frame) are left out and named in `failures`;
// null when none was written.
std::unique_ptr<QMimeData> GroupFilesData(const fileicon::FileGroups& groups, const std::vector<std::size_t>& positions,
                                          const QString& source, const QString& folder, QStringList* failures = nullptr);

} // namespace ui
