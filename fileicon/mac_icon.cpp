/*
 * Reads Mac icons, either from an .icns file recognised by its content or from an .app folder
 * whose property list names the icon. Both ways end in ReadMacIcon, which reads only the directory
 * of pictures; MacIconSource keeps that directory with the byte source and decodes a picture when
 * one is asked for. For a bundle, the property list and the icon must lie inside it after links
 * are resolved, and these checks come before the files are opened.
 */
#include "fileicon/mac_icon.h"

#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"
#include "iconformat/limits.h"

#include "iconread/icon_frames.h"
#include "iconread/mac_icon.h"
#include "iconread/own_frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace fileicon {
namespace {

// Shares ownership of the byte source, because the directory entries only describe the pictures
// and decode() goes back to the source for their data.
class MacIconSource final : public IconSource
{
public:
    MacIconSource(std::shared_ptr<const iconread::ByteSource> source, std::vector<iconread::MacIconImage> images,
                  IconOrigin iconOrigin, QString identity)
        : m_source(std::move(source)), m_images(std::move(images)), m_origin(iconOrigin),
          m_identity(std::move(identity))
    {
    }
    IconOrigin origin() const override { return m_origin; }
    QString description() const override
    {
        QStringList sizes;
        for (const iconread::MacIconImage& image : m_images)
            sizes.append(QStringLiteral("%1x%2").arg(image.Width).arg(image.Height));
        // Several elements may have the same size; two of 32x32 are described as one "32x32".
        sizes.removeDuplicates();
        return QStringLiteral("Mac icon, sizes %1").arg(sizes.join(QLatin1String(", ")));
    }
    QList<QSize> pictureSizes() const override
    {
        QList<QSize> sizes;
        for (const iconread::MacIconImage& image : m_images) {
            if (!sizes.contains(QSize(image.Width, image.Height)))
                sizes.append(QSize(image.Width, image.Height));
        }
        return sizes;
    }
    int largestSide() const override
    {
        int side = 0;
        for (const iconread::MacIconImage& image : m_images)
            side = std::max({side, image.Width, image.Height});
        return side;
    }
    QImage ownPicture(int side) const override
    {
        // Only an exact square match counts, and nothing is scaled. When an element of that size
        // does not decode, the next one of the same size is tried.
        for (const iconread::MacIconImage& image : m_images) {
            if (image.Width == side && image.Height == side) {
                if (QImage picture = decode(image); !picture.isNull())
                    return picture;
            }
        }
        return {};
    }
    QImage image(int size) const override
    {
        // Without an identity all such icons would share the key "icns:" and get each other's
        // pictures, so they are drawn afresh each time.
        if (m_identity.isEmpty())
            return draw(size);
        return CachedIcon(QStringLiteral("icns:") + m_identity, size, [&] { return draw(size); }, CacheShare::OneFile);
    }

private:
    QImage decode(const iconread::MacIconImage& image) const
    {
        const std::optional<iconread::Picture> picture = iconread::DecodeMacIconElement(*m_source, image);
        return picture ? ImageFromPicture(*picture) : QImage();
    }

    QImage draw(int size) const
    {
        // The index handed to the decoder is used on m_images directly, so the entries must stand
        // in the same order as m_images. A null picture is reported as nullopt, so that a failed
        // decode is not taken for a result.
        const std::vector<iconread::FrameEntry> entries = iconread::MacIconFrameEntries(m_images);
        const std::optional<QImage> picture =
            iconread::FirstDecodedFrame(entries, size, [&](std::size_t index) -> std::optional<QImage> {
                QImage decoded = decode(m_images[index]);
                return decoded.isNull() ? std::nullopt : std::optional<QImage>(std::move(decoded));
            });
        return picture ? FitToSquare(*picture, size) : QImage();
    }

    std::shared_ptr<const iconread::ByteSource> m_source;
    std::vector<iconread::MacIconImage> m_images;
    IconOrigin m_origin;
    QString m_identity;
};

std::shared_ptr<const IconSource> ReadMacIcon(std::shared_ptr<const iconread::ByteSource> source, IconOrigin origin,
                                              QString identity)
{
    // The directory is read before `source` is moved into the new object; the order must stay.
    std::optional<std::vector<iconread::MacIconImage>> images = iconread::ReadMacIconDirectory(*source);
    if (!images)
        return nullptr;
    return std::make_shared<MacIconSource>(std::move(source), std::move(*images), origin, std::move(identity));
}

// True when `path`, links resolved, lies inside `folder` (links resolved): links inside a bundle are followed only
// while they stay in it.
bool StaysInside(const QString& path, const QString& folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a neighbour out: "/a/Foo.app-old/x" starts with "/a/Foo.app" but not
    // with "/a/Foo.app/". A missing path resolves to an empty string and so fails as well.
    return !canonicalFolder.isEmpty() && canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

// The bundle's icon file, only when it lies inside Resources once links are resolved.
QString IconInsideResources(const QString& resources, const QString& name)
{
    // The name must be a single path component, so it cannot step out of Resources before links
    // even matter.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    // "AppIcon" becomes "AppIcon.icns", while "AppIcon.icns" stays. A dot inside the name counts
    // as a suffix too: "App.v2" is looked for as it stands.
    const QString file = QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".icns") : name;
    const QString canonicalResources = QFileInfo(resources).canonicalFilePath();
    const QString target = QFileInfo(resources + QLatin1Char('/') + file).canonicalFilePath();
    if (canonicalResources.isEmpty() || target.isEmpty() || !target.startsWith(canonicalResources + QLatin1Char('/')))
        return {};
    return target;
}

} // namespace

std::shared_ptr<const IconSource> MacIconFileIcon(const CarrierFile& file)
{
    // The kind comes from the first bytes of the file; its name plays no part.
    if (iconread::OwnFramesKindOf(file.Head) != iconread::OwnFramesKind::MacIcon)
        return nullptr;
    return ReadMacIcon(file.Source, IconOrigin::IconFile, file.Identity);
}

// Walks the elements while `depth` counts the open ones: plist is 1, dict is 2, and the keys and
// values are 3. `wanted` carries from a key to the element right after it. For a key
// CFBundleIconFile followed by a string " AppIcon ", the first sets `wanted` and the second
// returns "AppIcon".
std::optional<QString> BundleIconFileName(const QByteArray& propertyList)
{
    QXmlStreamReader xml(propertyList);
    // <plist><dict> ... <key>CFBundleIconFile</key><string>name</string> ... </dict></plist>; only the top-level
    // dictionary's own keys count, not those of dictionaries inside it.
    int depth = 0;
    bool wanted = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1 && xml.name() != QLatin1String("plist"))
                return std::nullopt;
            if (depth == 2 && xml.name() != QLatin1String("dict"))
                return std::nullopt;
            if (depth != 3)
                continue;
            // Reads through to the end tag and drops child elements, so a dictionary nested as a
            // value is swallowed whole and its keys are never compared.
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            // The end tag was consumed by readElementText and will not reach the EndElement
            // branch, so it is counted here.
            --depth;
            if (xml.hasError())
                return std::nullopt;
            // The reader now stands on the end tag, whose name is still that of the element just
            // read. A value of another type, such as an array, ends the search with null.
            if (wanted)
                return xml.name() == QLatin1String("string") ? std::optional(text.trimmed()) : std::nullopt;
            // Set anew for every element, so it holds for the next one only. Testing the element
            // name keeps a string value with the text "CFBundleIconFile" from passing as the key.
            wanted = xml.name() == QLatin1String("key") && text == QLatin1String("CFBundleIconFile");
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const IconSource> MacAppBundleIcon(const QString& folder)
{
    if (!folder.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        return nullptr;
    const QString contents = folder + QStringLiteral("/Contents");
    // Checked before the list is read, so a link that leads out of the bundle is not followed.
    // Both paths must exist, since a missing one does not resolve.
    if (!StaysInside(contents + QStringLiteral("/Info.plist"), folder) ||
        !StaysInside(contents + QStringLiteral("/Resources"), folder))
        return nullptr;
    const std::optional<QByteArray> list =
        ReadWholeSmallFile(contents + QStringLiteral("/Info.plist"), limits::MaxPropertyListBytes);
    if (!list || list->startsWith("bplist"))
        return nullptr; // a binary property list is not read
    const std::optional<QString> name = BundleIconFileName(*list);
    if (!name)
        return nullptr;
    const QString icon = IconInsideResources(contents + QStringLiteral("/Resources"), *name);
    if (icon.isEmpty())
        return nullptr;
    // `icon` is already the resolved path, so the status and the identity made from it belong to
    // the icon file itself and not to a link.
    const std::string native = NativePath(icon);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(native.c_str());
    return source ? ReadMacIcon(std::move(source), IconOrigin::Bundle, FileIdentityKey(status)) : nullptr;
}

} // namespace fileicon
