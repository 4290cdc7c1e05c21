/*
 * Lays out the frames of one icon or cursor group in a row, as tiles that paint themselves and
 * report focus, keys and drags back to the strip. setFrames builds a tile per frame; layoutTiles
 * asks fittingSide for one common side and has every tile compute its picture size, caption and
 * own size from it. The same tile measurement serves the size hints, so hints and layout agree.
 * The strip owns the selection: tiles call moveSelection, which updates the tiles' panels and Tab
 * stops before it emits frameSelected.
 */
#include "ui/frame_strip.h"

#include "fileicon/file_groups.h"

#include "iconread/groups.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>

namespace {

// The smallest side a scaled frame is given; below it the strip scrolls instead.
constexpr int SmallestScaledSide = 16;

// A style that reports a margin of 0 or none at all still yields 3 pixels, which the ring drawn 2
// pixels inside the tile's edge relies on to stay clear of the picture.
int Padding(const QWidget& widget)
{
    // The focus ring and the selection's panel need room around the picture and its caption.
    return std::max(3, widget.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &widget) + 2);
}

int Spacing(const QWidget& widget)
{
    // Styles may answer -1 when they have no single spacing value; 6 pixels stand in for it, since
    // a negative gap would make tiles overlap.
    const int spacing = widget.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &widget);
    return spacing >= 0 ? spacing : 6;
}

// The frame's label split into the lines under its picture: "48×48", "32-bit PNG", "1.2 KB".
QStringList CaptionLines(const iconread::GroupFrame& frame)
{
    // The split relies on the label's word order: "48×48 32-bit PNG 1.2 KB" gives five words, of
    // which the second and third share a line and the rest form the last one.
    const QStringList words = fileicon::FrameLabel(frame).split(QLatin1Char(' '));
    // The indexing below needs at least three words; a shorter label is shown one word per line.
    if (words.size() < 3)
        return words;
    // A missing frame's label keeps its second word on a line of its own and joins everything
    // after it.
    if (frame.Missing)
        return {words[0], words[1], words.mid(2).join(QLatin1Char(' '))};
    return {words[0], words[1] + QLatin1Char(' ') + words[2], words.mid(3).join(QLatin1Char(' '))};
}

} // namespace

// One frame: its picture at the side the strip gives it, its caption below, the selection's panel and the focus
// ring around both.
class FrameTile final : public QWidget
{
public:
    // The picture is taken by value and moved into m_picture last. Members initialise in
    // declaration order, so m_ownSize, declared earlier, still reads the size from the unmoved
    // picture. A null picture falls back to the size the group states for the frame.
    FrameTile(FrameStrip& strip, int index, const iconread::GroupFrame& frame, bool cursor, QImage picture)
        : QWidget(&strip)
        , m_strip(strip)
        , m_index(index)
        , m_ownSize(picture.isNull() ? QSize(frame.Frame.Width, frame.Frame.Height) : picture.size())
        , m_shownSize(m_ownSize)
        , m_lines(CaptionLines(frame))
        , m_picture(std::move(picture))
    {
        if (cursor && !frame.Missing)
            m_hotSpot = QPoint(frame.HotSpotX, frame.HotSpotY);
        setObjectName(QStringLiteral("frame%1").arg(index));
        setAccessibleName(fileicon::FrameLabel(frame));
        setToolTip(fileicon::FrameLabel(frame));
        // Every tile starts as click-only; updateTabStops then raises one of them to a Tab stop.
        setFocusPolicy(Qt::ClickFocus);
        // Hover repaints the tile on enter and leave, so the style can draw its panel in the
        // hovered state.
        setAttribute(Qt::WA_Hover);
    }

    const QImage& picture() const { return m_picture; }
    QSize ownSize() const { return m_ownSize; }

    // The side a frame larger than `side` is fitted into; a smaller one keeps its own size.
    QSize shownSizeFor(int side) const
    {
        // An empty size is returned as it is, because there is nothing to scale.
        if (m_ownSize.isEmpty() || (m_ownSize.width() <= side && m_ownSize.height() <= side))
            return m_ownSize;
        // For side 64, a 256×128 frame becomes 64×32. A 256×1 frame would become 64×0, so the
        // result is raised to at least one pixel each way.
        return m_ownSize.scaled(side, side, Qt::KeepAspectRatio).expandedTo({1, 1});
    }

    QString captionFor(QSize shown) const
    {
        QStringList lines = m_lines;
        // The width check guards the division. A 256-pixel frame shown at 96 gives 37.5, which
        // rounds to "shown at 38%".
        if (shown != m_ownSize && m_ownSize.width() > 0) {
            const int percent = static_cast<int>(std::lround(100.0 * shown.width() / m_ownSize.width()));
            lines << FrameStrip::tr("shown at %1%").arg(percent);
        }
        return lines.join(QLatin1Char('\n'));
    }

    QSize captionSize(const QString& caption) const
    {
        // The large rectangle leaves room for the caption's line breaks without cutting it, so the
        // result is the text's natural size.
        return fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignHCenter | Qt::AlignTop, caption).size();
    }

    QSize tileSizeFor(int side) const
    {
        const QSize shown = shownSizeFor(side);
        const QSize caption = captionSize(captionFor(shown));
        const int padding = Padding(*this);
        // The height is the picture, half a padding as gap, the caption, and a padding above and
        // below. With padding 4, a 64×64 picture and an 80×45 caption give 88×119. pictureRect and
        // the caption area in paintEvent use the same parts, so change them together.
        return {std::max(shown.width(), caption.width()) + 2 * padding,
                shown.height() + padding / 2 + caption.height() + 2 * padding};
    }

    void showAtSide(int side)
    {
        m_shownSize = shownSizeFor(side);
        m_caption = captionFor(m_shownSize);
        // The last caption line is the percentage whenever the picture is scaled; at its own size
        // the description is cleared, so no old percentage lingers after a resize.
        setAccessibleDescription(m_shownSize != m_ownSize ? m_caption.section(QLatin1Char('\n'), -1) : QString());
        resize(tileSizeFor(side));
        update();
    }

    const QString& caption() const { return m_caption; }

    QRect pictureRect() const
    {
        const int padding = Padding(*this);
        return {(width() - m_shownSize.width()) / 2, padding, m_shownSize.width(), m_shownSize.height()};
    }

    // Changes the look alone; FrameStrip::moveSelection decides which tile is selected and keeps
    // m_selected of the strip in step.
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionViewItem panel;
        panel.initFrom(this);
        panel.rect = rect();
        panel.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        panel.showDecorationSelected = true;
        if (m_selected)
            panel.state |= QStyle::State_Selected;
        style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, &painter, this);

        const QRect pictureArea = pictureRect();
        if (m_picture.isNull()) {
            // A frame that is missing or does not decode keeps its place as an outline.
            painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DashLine));
            // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
            // adjustment by -1.
            painter.drawRect(pictureArea.adjusted(0, 0, -1, -1));
        } else {
            // Smoothing is limited to scaled pictures, so a frame at its own size is not blurred.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, m_shownSize != m_ownSize);
            painter.drawImage(pictureArea, m_picture);
        }
        if (m_hotSpot)
            drawHotSpot(painter, pictureArea);

        const int padding = Padding(*this);
        const QRect captionArea(0, pictureArea.bottom() + 1 + padding / 2, width(), height());
        style()->drawItemText(&painter, captionArea, Qt::AlignHCenter | Qt::AlignTop, palette(), isEnabled(),
                              m_caption, m_selected ? QPalette::HighlightedText : QPalette::Text);

        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(1, 1, -1, -1);
            focus.backgroundColor = palette().color(m_selected ? QPalette::Highlight : QPalette::Window);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            // Some styles draw their focus rectangle in the selection's own colour: a ring of the colour that
            // stands out from the panel shows the focus under every theme.
            painter.setPen(QPen(palette().color(m_selected ? QPalette::HighlightedText : QPalette::Highlight), 1,
                                Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            // Leaves two pixels free on each side: the far edges take -3 because the pen adds one
            // pixel there.
            painter.drawRect(rect().adjusted(2, 2, -3, -3));
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // Focus gained by a click or Tab selects the tile. The focus argument is false because the
        // tile already has it.
        m_strip.moveSelection(m_index, false);
        update();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

    // Moves are clamped at both ends, so Right on the last frame stays there instead of wrapping.
    // Other keys go to the base class, which lets them travel on to the parent.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int last = m_strip.count() - 1;
        int target = -1;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            target = std::max(0, m_index - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            target = std::min(last, m_index + 1);
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = last;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
        // Setting the focus can reenter moveSelection through focusInEvent; the outer call then
        // finds the frame already selected and returns, so frameSelected is emitted once.
        m_strip.moveSelection(target, true);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !m_pressedAt ||
            (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the signal, so one press starts at most one drag, even if more moves
        // arrive while the drag runs its own event loop. A tile without a picture uses up the
        // press without a drag.
        m_pressedAt.reset();
        if (!m_picture.isNull())
            emit m_strip.frameDragged(m_index);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_pressedAt.reset();
        QWidget::mouseReleaseEvent(event);
    }

private:
    // A cross over the hot spot's pixel, light under dark, so that it shows on any picture and any background.
    void drawHotSpot(QPainter& painter, const QRect& pictureArea) const
    {
        // The lower bound of 1 avoids dividing by zero for a frame without a size.
        const double scaleX = static_cast<double>(m_shownSize.width()) / std::max(1, m_ownSize.width());
        const double scaleY = static_cast<double>(m_shownSize.height()) / std::max(1, m_ownSize.height());
        // Adding 0.5 aims at the pixel's centre before scaling: hot spot (10, 4) of a 32×32 cursor
        // shown at 16×16 lands at (5.25, 2.25) within the picture.
        const QPointF centre(pictureArea.left() + (m_hotSpot->x() + 0.5) * scaleX,
                             pictureArea.top() + (m_hotSpot->y() + 0.5) * scaleY);
        // An arm is a sixth of the shorter side, 8 pixels for 48×48, but at least 3 so that it
        // stays visible on small pictures.
        const double arm = std::max(3.0, std::min(m_shownSize.width(), m_shownSize.height()) / 6.0);
        // The saved state keeps antialiasing and the cross's pen out of the caption and focus
        // ring, which paintEvent draws next with the same painter.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::red), 1.0}}) {
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
            painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
        }
        painter.restore();
    }

    FrameStrip& m_strip;
    int m_index;
    QSize m_ownSize;
    // Differs from m_ownSize exactly when the picture is scaled; painting and the accessible
    // description test for that.
    QSize m_shownSize;
    QStringList m_lines;
    // Filled by showAtSide, so it is empty until the strip has laid the tile out.
    QString m_caption;
    QImage m_picture;
    std::optional<QPoint> m_hotSpot;
    // Where the left button went down, in tile coordinates; empty once a drag has begun or a
    // button is released.
    std::optional<QPoint> m_pressedAt;
    bool m_selected = false;
};

FrameStrip::FrameStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frameStrip"));
    setAccessibleName(tr("Frames"));
    setFocusPolicy(Qt::NoFocus);
}

void FrameStrip::clear()
{
    const bool hadSelection = m_selected >= 0;
    m_selected = -1;
    // Hidden now, so that a tile's focus moves on before the strip is refilled, and deleted later: the strip may be
    // cleared while one of its tiles is still in an event handler (a drag's own event loop lets Browse run).
    for (FrameTile* tile : std::as_const(m_tiles)) {
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    updateGeometry();
    // Sent last, when the strip is already empty, so a listener that queries it sees no frames and
    // no selection.
    if (hadSelection)
        emit frameSelected(-1);
}

void FrameStrip::setFrames(const iconread::IconGroup& group, const QList<QImage>& pictures)
{
    clear();
    const bool cursor = group.Kind == iconread::GroupKind::Cursor;
    for (std::size_t i = 0; i < group.Frames.size(); ++i) {
        // A list shorter than the group is accepted: the remaining frames get null pictures and
        // appear as outlines.
        const QImage picture = i < static_cast<std::size_t>(pictures.size()) ? pictures[static_cast<qsizetype>(i)] : QImage();
        auto* tile = new FrameTile(*this, static_cast<int>(i), group.Frames[i], cursor, picture);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        tile->show();
        m_tiles << tile;
    }
    updateTabStops();
    layoutTiles();
    updateGeometry();
}

// A position outside the group, -1 included, gives a null image; the three accessors below answer
// such positions with an empty result too.
QImage FrameStrip::picture(int frame) const
{
    return frame >= 0 && frame < count() ? m_tiles[frame]->picture() : QImage();
}

QWidget* FrameStrip::tile(int frame) const
{
    return frame >= 0 && frame < count() ? m_tiles[frame] : nullptr;
}

QString FrameStrip::caption(int frame) const
{
    return frame >= 0 && frame < count() ? m_tiles[frame]->caption() : QString();
}

QRect FrameStrip::pictureRect(int frame) const
{
    return frame >= 0 && frame < count() ? m_tiles[frame]->pictureRect() : QRect();
}

void FrameStrip::selectFrame(int frame)
{
    moveSelection(frame, false);
}

// Accepts -1 to clear the selection and ignores other positions out of range. The focus is set
// even when the frame is already selected, so the early return must come after it.
void FrameStrip::moveSelection(int frame, bool focus)
{
    if (frame < -1 || frame >= count())
        return;
    if (focus && frame >= 0)
        m_tiles[frame]->setFocus(Qt::TabFocusReason);
    if (frame == m_selected)
        return;
    if (m_selected >= 0)
        m_tiles[m_selected]->setSelected(false);
    m_selected = frame;
    if (frame >= 0)
        m_tiles[frame]->setSelected(true);
    updateTabStops();
    emit frameSelected(frame);
}

void FrameStrip::updateTabStops()
{
    // With no selection, -1 becomes 0 and the first tile takes the Tab stop.
    const int stop = std::max(0, m_selected);
    for (int i = 0; i < count(); ++i)
        m_tiles[i]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Does no range check; callers pass positions below count().
QSize FrameStrip::tileSizeFor(int frame, int side) const
{
    return m_tiles[frame]->tileSizeFor(side);
}

int FrameStrip::fittingSide(int width, int height) const
{
    // The search starts at the largest own side, where nothing is scaled, and goes down a pixel at
    // a time to the first side that fits.
    int largest = SmallestScaledSide;
    for (const FrameTile* tile : m_tiles)
        largest = std::max({largest, tile->ownSize().width(), tile->ownSize().height()});
    const int spacing = Spacing(*this);
    const auto fits = [&](int side) {
        // One gap leads the row and one follows each tile: three tiles 90 wide with spacing 6 need
        // 6 + 3 × 96 = 294 pixels.
        int total = spacing;
        for (int i = 0; i < count(); ++i) {
            const QSize tile = tileSizeFor(i, side);
            if (tile.height() + 2 * spacing > height)
                return false;
            total += tile.width() + spacing;
        }
        return total <= width;
    };
    // Not a bisection: a side that scales one frame more adds a line "shown at" to its caption, which can make a
    // smaller side wider than a larger one.
    for (int side = largest; side > SmallestScaledSide; --side) {
        if (fits(side))
            return side;
    }
    // Returned without a test, so the row may still be larger than the given area.
    return SmallestScaledSide;
}

void FrameStrip::layoutTiles()
{
    if (m_tiles.isEmpty())
        return;
    const int side = fittingSide(width(), height());
    const int spacing = Spacing(*this);
    int x = spacing;
    for (FrameTile* tile : std::as_const(m_tiles)) {
        // Must precede the step to the next x, since it sets the tile's width.
        tile->showAtSide(side);
        tile->move(x, spacing);
        x += tile->width() + spacing;
    }
}

QSize FrameStrip::minimumSizeHint() const
{
    // The narrowest of the strip's layouts: at the smallest side every large frame adds "shown at" to its caption,
    // so a side where fewer frames are scaled may be narrower.
    QList<int> sides{SmallestScaledSide};
    for (const FrameTile* tile : m_tiles)
        sides << std::max(tile->ownSize().width(), tile->ownSize().height());
    const int spacing = Spacing(*this);
    QSize least;
    for (const int side : std::as_const(sides)) {
        QSize whole(spacing, 0);
        for (int i = 0; i < count(); ++i) {
            const QSize tile = tileSizeFor(i, side);
            whole.rwidth() += tile.width() + spacing;
            whole.rheight() = std::max(whole.height(), tile.height() + 2 * spacing);
        }
        // The first pass finds an empty size and takes its width as it is; later passes can only
        // lower it.
        least.setWidth(least.isEmpty() ? whole.width() : std::min(least.width(), whole.width()));
        // The height comes from the smallest side, not from whichever side gave the least width.
        if (side == SmallestScaledSide)
            least.setHeight(whole.height());
    }
    return least;
}

QSize FrameStrip::sizeHint() const
{
    const int spacing = Spacing(*this);
    QSize whole(spacing, 0);
    for (int i = 0; i < count(); ++i) {
        // 1 << 16 is 65536, so frames up to that side are measured unscaled, without a "shown at"
        // line.
        const QSize tile = tileSizeFor(i, 1 << 16);
        whole.rwidth() += tile.width() + spacing;
        whole.rheight() = std::max(whole.height(), tile.height() + 2 * spacing);
    }
    return whole;
}

void FrameStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

void FrameStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Font and style determine caption sizes, padding and spacing, so both the tiles and the size
    // hints have to be worked out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        layoutTiles();
        updateGeometry();
    }
}
