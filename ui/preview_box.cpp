#include "ui/preview_box.h"

#include "fileicon/file_name.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QtMath>

PreviewBox::PreviewBox(QWidget* parent)
    : QWidget(parent)
    , m_backColour(Qt::white)
    , m_image(Side, Side, QImage::Format_RGB32)
{
    setFixedSize(Side, Side);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Extracted icon"));
    m_image.setDevicePixelRatio(1.0);
    clearPicture();
}

void PreviewBox::setBackColour(const QColor& colour)
{
    m_backColour = colour;
    clearPicture();
}

void PreviewBox::clearPicture()
{
    m_image.fill(m_backColour);
    m_plain = true;
    forgetSharpIcon();
    setSourceFile(QString());
    update();
}

void PreviewBox::drawPicture(const QImage& picture)
{
    if (picture.isNull())
        return;
    QPainter painter(&m_image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Drawn at its own pixel size, whatever device pixel ratio the picture was made for.
    QImage unscaled = picture;
    unscaled.setDevicePixelRatio(1.0);
    painter.drawImage(QPoint(0, 0), unscaled);
    painter.end();
    m_plain = false;
    forgetSharpIcon();
    update();
}

void PreviewBox::drawIcon(const fileicon::FileIcon& icon, int size)
{
    const bool wasPlain = m_plain;
    drawPicture(icon.image(size));
    // Over anything but the plain background the sharp rendering would hide what was there: the screen then
    // shows the persistent image.
    if (!wasPlain || icon.isNull() || m_plain)
        return;
    m_sharpIcon = icon;
    m_sharpSize = size;
    if (devicePixelRatioF() > 1.0)
        renderSharpIcon(devicePixelRatioF());
}

bool PreviewBox::loadPicture(const QString& path)
{
    clearPicture();
    QFile file;
    if (!fileicon::OpenForReading(file, path))
        return false;
    QImageReader reader(&file);
    // The file may carry any name the user chose (an icon called "x.bmp"): trust its bytes, not its suffix.
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;
    drawPicture(picture);
    setSourceFile(path);
    return true;
}

void PreviewBox::setSourceFile(const QString& path)
{
    // The widget announces every description it is given, so an unchanged one is not given again. A name that is not
    // UTF-8 or holds control characters is read out as the messages show it.
    const QString description = fileicon::ReadableName(path);
    if (description != accessibleDescription())
        setAccessibleDescription(description);
}

void PreviewBox::forgetSharpIcon()
{
    m_sharpIcon = {};
    m_sharpSize = 0;
    m_sharpImage = {};
}

void PreviewBox::renderSharpIcon(qreal pixelRatio)
{
    const int pixels = qCeil(Side * pixelRatio);
    QImage sharp(pixels, pixels, QImage::Format_RGB32);
    sharp.fill(m_backColour);
    sharp.setDevicePixelRatio(pixelRatio);
    QImage icon = m_sharpIcon.image(qRound(m_sharpSize * pixelRatio));
    if (icon.isNull()) {
        // Nothing to draw at this size: the screen keeps showing the persistent image.
        forgetSharpIcon();
        return;
    }
    icon.setDevicePixelRatio(pixelRatio);
    QPainter painter(&sharp);
    painter.drawImage(QPointF(0, 0), icon);
    painter.end();
    m_sharpImage = sharp;
}

QImage PreviewBox::displayImage() const
{
    const bool sharp = !m_sharpImage.isNull() && qFuzzyCompare(m_sharpImage.devicePixelRatio(), devicePixelRatioF());
    return sharp ? m_sharpImage : m_image;
}

void PreviewBox::paintEvent(QPaintEvent*)
{
    const qreal pixelRatio = devicePixelRatioF();
    // Rendered when first shown at a ratio, and again when the window moves to a screen of another ratio.
    if (!m_sharpIcon.isNull() && pixelRatio > 1.0 && !qFuzzyCompare(m_sharpImage.devicePixelRatio(), pixelRatio))
        renderSharpIcon(pixelRatio);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), displayImage());
}
