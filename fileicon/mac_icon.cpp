#include "fileicon/mac_icon.h"

#include "fileicon/file_name.h"
#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"

#include "iconread/icon_frames.h"
#include "iconread/mac_icon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstring>
#include <sys/stat.h>

namespace fileicon {
namespace {

// Pictures tried for one size before giving up, as for an icon file's frames.
constexpr int MaxPictureAttempts = 8;

QImage ToImage(const iconread::Picture& Picture)
{
    QImage image(Picture.Width, Picture.Height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < Picture.Height; ++y)
        std::memcpy(image.scanLine(y), Picture.Pixels.data() + static_cast<std::size_t>(y) * Picture.Width,
                    static_cast<std::size_t>(Picture.Width) * sizeof(std::uint32_t));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class MacIconSource final : public IconSource
{
public:
    MacIconSource(std::shared_ptr<const iconread::ByteSource> Source, std::vector<iconread::MacIconImage> Images,
                  IconOrigin Origin, QString Identity)
        : m_source(std::move(Source)), m_images(std::move(Images)), m_origin(Origin), m_identity(std::move(Identity))
    {
    }
    IconOrigin origin() const override { return m_origin; }
    QString description() const override
    {
        QStringList sizes;
        for (const iconread::MacIconImage& image : m_images)
            sizes.append(QStringLiteral("%1x%2").arg(image.Width).arg(image.Height));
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
    QImage image(int Size) const override
    {
        if (m_identity.isEmpty())
            return draw(Size);
        return CachedIcon(QStringLiteral("icns:") + m_identity, Size, [&] { return draw(Size); }, CacheShare::OneFile);
    }

private:
    QImage decode(const iconread::MacIconImage& Image) const
    {
        if (Image.Encoding != iconread::MacIconEncoding::Png) {
            const std::optional<iconread::Picture> picture = iconread::DecodeMacIconImage(*m_source, Image);
            return picture ? ToImage(*picture) : QImage();
        }
        QByteArray bytes(static_cast<qsizetype>(Image.Data.Size), Qt::Uninitialized);
        if (!m_source->Read(Image.Data.Offset, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                          static_cast<std::size_t>(bytes.size()))))
            return {};
        const QImage picture = DecodeRasterPicture(bytes, iconread::MaxFrameSide);
        return picture.size() == QSize(Image.Width, Image.Height) ? picture : QImage();
    }

    QImage draw(int Size) const
    {
        std::vector<iconread::MacIconImage> remaining = m_images;
        for (int attempt = 0; attempt < MaxPictureAttempts && !remaining.empty(); ++attempt) {
            std::vector<QSize> sizes;
            for (const iconread::MacIconImage& image : remaining)
                sizes.emplace_back(image.Width, image.Height);
            const std::optional<std::size_t> chosen = ChoosePictureSize(sizes, Size);
            if (!chosen)
                return {};
            if (const QImage picture = decode(remaining[*chosen]); !picture.isNull())
                return FitToSquare(picture, Size);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*chosen));
        }
        return {};
    }

    std::shared_ptr<const iconread::ByteSource> m_source;
    std::vector<iconread::MacIconImage> m_images;
    IconOrigin m_origin;
    QString m_identity;
};

std::shared_ptr<const IconSource> ReadMacIcon(std::shared_ptr<const iconread::ByteSource> Source, IconOrigin Origin,
                                              QString Identity)
{
    std::optional<std::vector<iconread::MacIconImage>> images = iconread::ReadMacIconDirectory(*Source);
    if (!images)
        return nullptr;
    return std::make_shared<MacIconSource>(std::move(Source), std::move(*images), Origin, std::move(Identity));
}

// The bundle's icon file, only when it lies inside Resources once links are resolved.
QString IconInsideResources(const QString& Resources, const QString& Name)
{
    if (Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name == QLatin1String("..") || Name == QLatin1String("."))
        return {};
    const QString file = QFileInfo(Name).suffix().isEmpty() ? Name + QStringLiteral(".icns") : Name;
    const QString canonicalResources = QFileInfo(Resources).canonicalFilePath();
    const QString target = QFileInfo(Resources + QLatin1Char('/') + file).canonicalFilePath();
    if (canonicalResources.isEmpty() || target.isEmpty() || !target.startsWith(canonicalResources + QLatin1Char('/')))
        return {};
    return target;
}

} // namespace

std::shared_ptr<const IconSource> MacIconFileIcon(const CarrierFile& File)
{
    if (File.Head.size() < 4 || std::memcmp(File.Head.data(), "icns", 4) != 0)
        return nullptr;
    return ReadMacIcon(File.Source, IconOrigin::IconFile, File.Identity);
}

std::optional<QString> BundleIconFileName(const QByteArray& PropertyList)
{
    QXmlStreamReader xml(PropertyList);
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
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            --depth;
            if (xml.hasError())
                return std::nullopt;
            if (wanted)
                return xml.name() == QLatin1String("string") ? std::optional(text.trimmed()) : std::nullopt;
            wanted = xml.name() == QLatin1String("key") && text == QLatin1String("CFBundleIconFile");
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const IconSource> MacAppBundleIcon(const QString& Folder)
{
    if (!Folder.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        return nullptr;
    const QString contents = Folder + QStringLiteral("/Contents");
    const std::optional<QByteArray> list = ReadWholeSmallFile(contents + QStringLiteral("/Info.plist"),
                                                              MaxPropertyListBytes);
    if (!list || list->startsWith("bplist"))
        return nullptr; // a binary property list is not read
    const std::optional<QString> name = BundleIconFileName(*list);
    if (!name)
        return nullptr;
    const QString icon = IconInsideResources(contents + QStringLiteral("/Resources"), *name);
    if (icon.isEmpty())
        return nullptr;
    const std::string native = NativePath(icon);
    struct stat status = {};
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(native.c_str());
    return source ? ReadMacIcon(std::move(source), IconOrigin::Bundle, FileIdentityKey(status)) : nullptr;
}

} // namespace fileicon
