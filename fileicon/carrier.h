#pragma once
// Files that carry an icon of their own besides icon files, programs and launchers: a cursor theme's cursors,
// animated cursors, Mac icons and applications, shortcuts, ... Each kind has its own reader in a file pair of its
// own; file_icon.cpp asks them in turn, so that adding a kind is a new file pair and one line there.

#include "fileicon/icon_source.h"

#include "iconread/byte_source.h"

#include <QString>

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace fileicon {

// Bytes of a file's start that every reader is shown, enough to recognise any kind by content.
inline constexpr std::size_t CarrierHeadBytes = 16;

// A regular file as a reader sees it.
struct CarrierFile
{
    QString Path;                                       // canonical: a symbolic link's target
    std::shared_ptr<const iconread::ByteSource> Source; // its bytes, opened once for every reader
    std::span<const std::uint8_t> Head;                 // its first CarrierHeadBytes bytes, fewer for a shorter file
    QString Identity;                                   // FileIdentityKey, for the cache of drawn icons
};

// A kind's reader: the file's icon; null when the file is not of that kind or carries no icon that can be read.
using FileCarrierReader = std::shared_ptr<const IconSource> (*)(const CarrierFile& file);

// A kind of folder that carries an icon (a Mac application): `folder` is canonical.
using FolderCarrierReader = std::shared_ptr<const IconSource> (*)(const QString& folder);

// Opens now the libraries that the readers of X cursors, AppImages and installers use, which are otherwise opened at
// the first file of those kinds (carriers/carrier_module.h): for a process about to confine itself, which may open
// no library after that.
void OpenCarrierLibraries();

// Which of pictures of these sizes is drawn at size × size, by the rule the frames of an icon file are chosen by
// (the exact size, else the nearest larger, else the largest smaller; a picture's size is its longer side). Null
// only when `sizes` is empty.
std::optional<std::size_t> ChoosePictureSize(const std::vector<QSize>& sizes, int size);

// A file's own pictures, one per size, decoded when the file was read and drawn as frames are; for the kinds
// whose reader gives whole pictures (X cursors).
class PicturesSource final : public IconSource
{
public:
    PicturesSource(std::vector<QImage> pictures, IconOrigin iconOrigin, QString iconDescription, QString identity);
    IconOrigin origin() const override { return m_origin; }
    QString description() const override { return m_description; }
    QImage image(int size) const override;
    int largestSide() const override;
    QList<QSize> pictureSizes() const override;
    QImage ownPicture(int side) const override;

private:
    std::vector<QImage> m_pictures;
    IconOrigin m_origin;
    QString m_description;
    QString m_identity;
};

} // namespace fileicon
