#pragma once
// What the desktop shows for a file, as a picture that can be drawn at any size. The one place that decides it:
// the main window's Browse and the command line both ask here, so they never disagree.
//
// Sources, first that applies: the file's own icon (a launcher's Icon=, a folder's .directory, an icon or cursor
// file's frames, a Windows program's first icon group), else its file type's icon from the icon theme.

#include "iconformat/limits.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace fileicon {

// The large-icon size that Browse asks for.
inline constexpr int LargeIconSize = 32;

enum class IconOrigin {
    None,
    FileType,
    Launcher, // the Icon= of a launcher, or of the .directory file in a folder
    IconFile, // an icon or cursor file's own frames, also an animated cursor's, an X cursor's or a Mac icon's
    Program,
    Shortcut, // the icon a shortcut names (.url), or that of what it points to (.lnk)
    Bundle,   // a Mac application's icon (.app folder)
    AppImage, // the icon inside an AppImage
    Installer, // a Windows Installer package's product icon
};

class IconSource; // how one kind of icon is drawn; defined by the implementation

// The file and icon index a shortcut's icon comes from ("App.exe", 1: its icon group 1; −N the group of resource
// ID N).
struct IconLocation
{
    QString path;
    int index = 0;
};

// FileIcon::largestSide() of an icon drawn from a scalable picture (SVG): as sharp at any size.
inline constexpr int ScalableSide = limits::MaxDrawnSide;
class IconFrames; // fileicon/frame_icon.h

class FileIcon
{
public:
    FileIcon() = default;
    explicit FileIcon(std::shared_ptr<const IconSource> source);
    // The type's icon of a file whose own icon is broken, and why.
    FileIcon(std::shared_ptr<const IconSource> source, QString ownIconProblem);

    bool isNull() const { return !m_source; }
    IconOrigin origin() const;
    // Where the picture comes from, for messages and logs (a theme icon name, a file path, "frame 32x32, 8 bit").
    QString description() const;

    // The icon drawn at size × size pixels as the desktop draws it at that size: the source's own frame of that size,
    // else the nearest larger one scaled down smoothly, else the largest smaller one scaled up; a scalable source is
    // rendered at that size. Format_ARGB32_Premultiplied, device pixel ratio 1. Null when isNull(), `size` is not
    // within 1 .. limits::MaxDrawnSide, or nothing can be drawn after all. The same file and size give the same
    // picture; safe to call from any thread.
    QImage image(int size) const;

    // The file carries an icon of its own (an icon or cursor file's frames, a program's icon group, a launcher's or
    // a folder's Icon= that names a picture or an icon of the theme) that cannot be drawn at the size Browse asks
    // for: a broken frame, a picture that does not decode. The picture is then the type's icon.
    // The side of the largest picture the icon holds of its own; ScalableSide for an SVG; 0 for a theme's icon.
    int largestSide() const;
    // The sizes of the pictures an X cursor or a Mac icon holds, for listing; empty for any other icon.
    QList<QSize> pictureSizes() const;
    // Its own picture of exactly side × side as decoded, straight alpha, where it holds one that is no frame of a
    // group (an X cursor's, a Mac icon's): what a PNG at its own size writes unchanged. Null otherwise.
    QImage ownPicture(int side) const;
    // For a shortcut's icon, the file and index it comes from; nothing for any other icon.
    std::optional<IconLocation> pointedLocation() const;
    bool ownIconBroken() const { return !m_ownIconProblem.isEmpty(); }
    // Why, for messages: "frame 256x256, PNG: IHDR: CRC error". Empty when the own icon is not broken.
    QString ownIconProblem() const { return m_ownIconProblem; }

private:
    std::shared_ptr<const IconSource> m_source;
    QString m_ownIconProblem;
};

// The file's icon. Safe to call from any thread, at the same time; never blocks on FIFOs or devices, never reads
// more of a file than the parts it needs. Null for a path that does not exist or when nothing at all can be drawn.
// `path` reaches the file by its bytes: a name that is not UTF-8 comes in as fileicon::PathFromNative gives it.
FileIcon IconForFile(const QString& path);

// The icon the file carries itself (frames, a cursor, a shortcut's or a package's icon), as IconForFile finds it,
// but never a theme's icon: null when the file has none that draws at LargeIconSize. For a caller that must not
// look at the icon theme (a thumbnailer: the file manager shows the type's icon itself).
FileIcon OwnIconForFile(const QString& path);

// An icon drawn from frames already read (one group of a file), as IconForFile draws a file's own frames.
FileIcon FramesIcon(std::shared_ptr<const IconFrames> frames);

} // namespace fileicon
