// The icons window's frame strip: every frame of one group side by side, each at its own size where the strip is
// large enough, else scaled down (all scaled frames to the same largest side) and labelled with the percentage
// shown. Under each frame its size, depth, encoding and bytes; a cursor frame's hot spot is marked on its picture.
//
// Each frame is a focusable tile of its own, so the focused frame is what a screen reader names. Only the selected
// tile (or the first, while none is) takes Tab, so Tab enters the strip once and leaves it with one more press;
// the arrows, Home and End move the selection within it. Frames sit at the top of the strip.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace iconread {
struct IconGroup;
}
class FrameTile;

class FrameStrip : public QWidget
{
    Q_OBJECT

public:
    explicit FrameStrip(QWidget* parent = nullptr);

    // Shows the frames of `group`; `pictures` holds one picture per frame, in the group's order (null: missing or
    // not decoded). No frame is selected afterwards.
    void setFrames(const iconread::IconGroup& group, const QList<QImage>& pictures);
    void clear();

    int count() const { return static_cast<int>(m_tiles.size()); }
    // The selected frame's position in the group; -1 while none is.
    int selectedFrame() const { return m_selected; }
    void selectFrame(int frame);
    QImage picture(int frame) const;
    // The tile of a frame: its accessible name is the frame's label (for tests and screen readers).
    QWidget* tile(int frame) const;
    // What is written under a frame, line by line.
    QString caption(int frame) const;
    // Where the frame's picture is drawn, in its tile's coordinates.
    QRect pictureRect(int frame) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The selection moved (by a key, a click or selectFrame); -1 when it was cleared.
    void frameSelected(int frame);
    // A frame is being dragged out: its picture goes as a PNG.
    void frameDragged(int frame);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class FrameTile;
    void layoutTiles();
    // The largest side a scaled frame gets when the strip is `width` wide; frames smaller stay at their own size.
    int fittingSide(int width, int height) const;
    QSize tileSizeFor(int frame, int side) const;
    void moveSelection(int frame, bool focus);
    void updateTabStops();

    QList<FrameTile*> m_tiles;
    int m_selected = -1;
};
