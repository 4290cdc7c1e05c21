// The main window's pictures, compiled into the program, decoded without Qt's image readers.
//
// Qt's way in, QIcon(":/app.ico"), first lists every image plugin installed
// (and loads its ICO plugin) and takes a whole decompressed copy of the file, all while the window starts. Here the
// icons and the pointer are read by the readers that Browse uses for icon files, in place from the resource's
// bytes. The result is what Qt's own reading gives (the tests compare them).
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace ui {

// An icon resource as Qt reads an icon file into a QIcon: one picture per size, the deepest of the frames of that
// size, at the place of the first frame of that size. Null when no frame decodes.
QIcon ResourceIcon(const QString& path);

// The first frame of an icon or cursor resource (a cursor's picture), Format_ARGB32 with straight alpha; null when none
// decodes.
QImage ResourcePicture(const QString& path);

} // namespace ui
