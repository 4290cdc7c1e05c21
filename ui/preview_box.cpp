#include "ui/preview_box.h"

#include <QImageReader>
#include <QPainter>

PreviewBox::PreviewBox(QWidget* parent)
    : QWidget(parent)
    , m_backColour(Qt::white)
    , m_image(Side, Side, QImage::Format_RGB32)
{
    setFixedSize(Side, Side);
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    update();
}

bool PreviewBox::loadPicture(const QString& path)
{
    clearPicture();
    QImageReader reader(path);
    // The file may carry any name the user chose (an icon called "x.bmp"): trust its bytes, not its suffix.
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;
    drawPicture(picture);
    return true;
}

void PreviewBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_image);
}
