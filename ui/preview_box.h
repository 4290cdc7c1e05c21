// picReal: the 32×32 preview. It keeps what is drawn into it in a persistent image, so repaints, other windows
// and the screen's scale factor never change what a save captures. On a scaled screen an icon is shown drawn at
// the screen's own pixels, so it stays sharp, while the persistent image keeps its 32×32 picture.
#pragma once

#include "fileicon/file_icon.h"
#include "fileicon/preview_file.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class QString;

// The preview's background, which a save also takes as the colour that becomes transparent.
inline QColor previewBackColour()
{
    return fileicon::PreviewBackground();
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
    // Draws the icon at size × size pixels as drawPicture does. Into a plain preview on a scaled screen, the
    // screen shows it rendered at the screen's pixels.
    void drawIcon(const fileicon::FileIcon& icon, int size);
    // Replaces the content with the background and the picture read from a file. False when the file cannot
    // be read as a picture; the preview is then plain background.
    bool loadPicture(const QString& path);

    // The file the shown picture came from, told to assistive technology as the preview's description.
    void setSourceFile(const QString& path);

    // The persistent 32×32 image, what a save captures.
    const QImage& image() const { return m_image; }
    // What the screen shows: the sharp rendering of the icon at the screen's pixel ratio, or the persistent image.
    QImage displayImage() const;

    QSize sizeHint() const override { return {Side, Side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void forgetSharpIcon();
    void renderSharpIcon(qreal pixelRatio);

    QColor m_backColour;
    QImage m_image;
    bool m_plain = true; // m_image holds nothing but the background
    fileicon::FileIcon m_sharpIcon; // the icon the screen shows sharp; null when it shows m_image
    int m_sharpSize = 0;
    QImage m_sharpImage; // m_sharpIcon over the background, at the pixel ratio it was last shown at
};
