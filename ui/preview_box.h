// picReal: the 32×32 preview. It keeps what is drawn into it in a persistent image, so repaints, other windows
// and the screen's scale factor never change what a save captures.
#pragma once

#include "iconconv/raster.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class QPixmap;
class QString;

// The preview's background, which a save also takes as the colour that becomes transparent.
inline QColor previewBackColour()
{
    using namespace iconconv;
    return QColor::fromRgb(GetRValue(PreviewBackColour), GetGValue(PreviewBackColour), GetBValue(PreviewBackColour));
}

class PreviewBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Side = 32;

    explicit PreviewBox(QWidget* parent = nullptr);

    QColor backColour() const { return m_backColour; }
    // Setting the background colour clears everything drawn into the preview.
    void setBackColour(const QColor& colour);
    // Removes every icon and picture; only the background colour remains.
    void clearPicture();
    // Draws a picture at its own size with its top-left corner at the preview's top-left pixel; transparent
    // pixels leave the background showing, and whatever lies outside 32×32 is cut off.
    void drawPicture(const QImage& picture);
    // Replaces the content with the background and the picture read from a file. False when the file cannot
    // be read as a picture; the preview is then plain background.
    bool loadPicture(const QString& path);

    // The persistent 32×32 image, what a save captures.
    const QImage& image() const { return m_image; }

    QSize sizeHint() const override { return {Side, Side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backColour;
    QImage m_image;
};
