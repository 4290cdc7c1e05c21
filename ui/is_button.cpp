/*
 * Draws a push button with rounded ends that shows its tooltip in a balloon window of its own and
 * describes itself to screen readers. One row-by-row region, computed from the button's size,
 * serves both as the window mask and as the test for where a click counts. Hover, focus and press
 * change only the body colour and a one-pixel shift of the icon, so the handlers mostly store a
 * flag and ask for a repaint. The balloon is made on the first tooltip and reused; the input,
 * leave and hide handlers take it down before passing the event to the base class.
 */
#include "ui/is_button.h"

#include "ui/window_fonts.h"


#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// The balloon that carries a button's tooltip: a rounded box with a small tail pointing at the mouse pointer,
// no title and no icon. It is a child of its button, so it goes away with it.
class isButtonBalloon final : public QWidget
{
public:
    explicit isButtonBalloon(QWidget* owner);

    // Shows the text with the tail's tip at tipBelow, or at tipAbove when the screen has no room below.
    void showText(const QString& text, const QPoint& tipBelow, const QPoint& tipAbove);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    static constexpr int Padding = 6;
    static constexpr int TailHeight = 10;
    static constexpr int TailHalfWidth = 6;
    // The tail's centre keeps at least Radius + TailHalfWidth, 12 pixels, from either side, so its
    // base meets the straight part of the edge and not a rounded corner.
    static constexpr int Radius = 6;
    static constexpr int MaxTextWidth = 320;
    static constexpr int ShowMilliseconds = 10000;

    QRect textBox() const;
    QPainterPath outline() const;

    QString m_text;
    // True while the balloon hangs below the pointer with its tail on the top edge. showText
    // decides it, and outline and paintEvent must both follow it, or the text would run into the
    // tail.
    bool m_tailUp = true;
    // The tail's tip in the balloon's own coordinates, not the screen's.
    int m_tailX = 0;
    QTimer m_hideTimer;
};

isButtonBalloon::isButtonBalloon(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("isButtonBalloon"));
    // The balloon is a top-level window, and showing one would otherwise take activation from the
    // window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QToolTip::font());
    setPalette(QToolTip::palette());
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(ShowMilliseconds);
    QObject::connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

QRect isButtonBalloon::textBox() const
{
    const QFontMetrics metrics(font());
    // The rectangle's width sets where lines wrap; its zero height does not limit the result,
    // which grows with the number of lines.
    return metrics.boundingRect(QRect(0, 0, MaxTextWidth, 0), Qt::TextWordWrap, m_text);
}

void isButtonBalloon::showText(const QString& text, const QPoint& tipBelow, const QPoint& tipAbove)
{
    m_text = text;
    setAccessibleName(text);
    const QRect box = textBox();
    // A text box of 100 by 30 gives a window of 112 by 52: padding on both sides, and the tail's
    // height once. paintEvent takes the same amounts off again, so the two must change together.
    const QSize size(box.width() + 2 * Padding, box.height() + 2 * Padding + TailHeight);
    resize(size);

    const QScreen* screen = QGuiApplication::screenAt(tipBelow);
    // With no screen under the point, a made-up area twice the balloon's size around the tip
    // stands in, in which the balloon always fits below.
    const QRect available = screen ? screen->availableGeometry() : QRect(tipBelow - QPoint(size.width(), 0), size * 2);
    // QRect::bottom() is the last row inside the rectangle, so one is added to compare it with the
    // row just past the balloon.
    m_tailUp = tipBelow.y() + size.height() <= available.bottom() + 1;
    const QPoint tip = m_tailUp ? tipBelow : tipAbove;

    const int preferredLeft = tip.x() - Radius - TailHalfWidth;
    // The balloon slides sideways to stay on the screen while the tail keeps to the pointer. On a
    // screen of columns 0 to 1919, a balloon 200 wide with its tip at 1900 would prefer left 1888,
    // is held at 1720, and gets its tail at 180. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires, when the balloon is wider than the screen.
    const int left = std::clamp(preferredLeft, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    const int lowestTailX = Radius + TailHalfWidth;
    m_tailX = std::clamp(tip.x() - left, lowestTailX, std::max(lowestTailX, size.width() - lowestTailX));
    move(left, m_tailUp ? tip.y() : tip.y() - size.height());

    // Without a compositor a top-level window has no see-through pixels, so the window itself takes the shape.
    QPainterPathStroker edge;
    // The outline is drawn with a pen 1 wide, half of which lies outside the path; the wider
    // stroke here leaves the mask room for that border. The outline depends on the window's size
    // and the tail's fields, so all of these are set before this point.
    edge.setWidth(1.5);
    const QPainterPath shape = outline().united(edge.createStroke(outline()));
    setMask(QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill));

    update();
    show();
    // Starting a running timer restarts it, so a text shown again gets its full time.
    m_hideTimer.start();
}

QPainterPath isButtonBalloon::outline() const
{
    const qreal bodyTop = m_tailUp ? TailHeight : 0;
    // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps the straight edges
    // sharp.
    const QRectF body(0.5, bodyTop + 0.5, width() - 1.0, height() - TailHeight - 1.0);
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, Radius, Radius);

    // The tail's base lies one pixel inside the body so that the two shapes overlap and unite into
    // one outline, with no line drawn between them.
    const qreal baseY = m_tailUp ? body.top() + 1.0 : body.bottom() - 1.0;
    const qreal tipY = m_tailUp ? 0.5 : height() - 0.5;
    QPainterPath tail;
    tail.moveTo(m_tailX - TailHalfWidth, baseY);
    tail.lineTo(m_tailX, tipY);
    tail.lineTo(m_tailX + TailHalfWidth, baseY);
    tail.closeSubpath();
    return bodyPath.united(tail).simplified();
}

void isButtonBalloon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ToolTipText), 1.0));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPath(outline());

    const int textTop = (m_tailUp ? TailHeight : 0) + Padding;
    const QRect textArea(Padding, textTop, width() - 2 * Padding, height() - TailHeight - 2 * Padding);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(textArea, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void isButtonBalloon::mousePressEvent(QMouseEvent*)
{
    hide();
}

namespace {

// How far below the pointer's hot spot the tail points, so that the pointer does not hide it.
constexpr int PointerHeight = 18;

// Screen readers name an icon button after its tooltip: its caption is only a dot.
class isButtonAccessible final : public QAccessibleWidget
{
public:
    explicit isButtonAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }

    // An accessible name set on the widget wins, then the tooltip of a button with an icon, then
    // the caption.
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (!button()->icon().isNull() && !button()->toolTip().isEmpty())
            return button()->toolTip();
        return withoutAccessKeyMarks(button()->text());
    }

    QAccessible::State state() const override
    {
        QAccessible::State current = QAccessibleWidget::state();
        current.pressed = button()->isDown();
        return current;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        // click() takes the same path as a user's click, signals included, and does nothing on a
        // disabled button.
        if (actionName == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    // The cast holds because AccessibleInterfaceFor makes this interface only for the class name
    // isButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    // Drops each mark and keeps the character after it, so "Save && &Close" becomes "Save &
    // Close". An ampersand at the very end marks nothing and stays.
    static QString withoutAccessKeyMarks(const QString& caption)
    {
        QString plain;
        plain.reserve(caption.size());
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
                ++i;
            plain.append(caption.at(i));
        }
        return plain;
    }
};

// Qt asks the installed factories in turn; null leaves the object to the others and to Qt's own.
QAccessibleInterface* AccessibleInterfaceFor(const QString& className, QObject* object)
{
    if (className == QLatin1String("isButton") && object && object->isWidgetType())
        return new isButtonAccessible(static_cast<QWidget*>(object)); // owned by Qt's accessibility cache
    return nullptr;
}

void InstallAccessibilityOnce()
{
    // A static local is initialised once, so the factory is installed by the first button and
    // later constructors pass straight through.
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleInterfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

isButton::isButton(QWidget* parent)
    : QAbstractButton(parent)
{
    InstallAccessibilityOnce();
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(DefaultIconSize);
}

isButton::~isButton() = default;

int isButton::IconSize() const
{
    return iconSize().width();
}

void isButton::setIconSize(int side)
{
    QAbstractButton::setIconSize(QSize(side, side));
}

int isButton::IconAlign() const
{
    return m_iconAlign;
}

void isButton::setIconAlign(int align)
{
    m_iconAlign = align;
    update();
}

int isButton::ToolTipType() const
{
    return m_toolTipType;
}

void isButton::setToolTipType(int type)
{
    m_toolTipType = type;
    // A balloon already on screen belongs to the former type, so it goes at once.
    hideBalloon();
}

// Builds the shape a row at a time, each row cut in at both ends by the corner ellipse. An empty
// size gives an empty region.
QRegion isButton::roundedShape(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return {};

    // The corner ellipse shrinks with a button smaller than the corners.
    const double rx = std::min(CornerDiameter, w) / 2.0;
    const double ry = std::min(CornerDiameter, h) / 2.0;
    const auto rowInset = [&](int y) {
        const double centreY = y + 0.5;
        // The row's distance into the top or bottom corner band, zero between them. With rx and ry
        // of 10, row 0 has its centre at 0.5, so dy is 9.5, the ellipse starts 6.88 pixels in, and
        // the inset rounds to 7.
        const double dy = std::max({ry - centreY, centreY - (h - ry), 0.0});
        if (dy == 0.0)
            return 0;
        const double edge = rx - rx * std::sqrt(std::max(0.0, 1.0 - (dy / ry) * (dy / ry)));
        // A pixel belongs to the shape when its centre lies inside the ellipse.
        return static_cast<int>(std::ceil(edge - 0.5));
    };

    QRegion shape;
    for (int y = 0; y < h; ++y) {
        const int inset = rowInset(y);
        if (inset == 0) {
            // The straight part in the middle goes in as one rectangle.
            const int last = h - 1 - y;
            // Rows mirror each other top to bottom, so the first uncut row also gives the last
            // one. With a height of 30 and radii of 10, row 7 is the first, the rectangle covers
            // rows 7 to 22, and the loop goes on at 23.
            shape += QRect(0, y, w, last - y + 1);
            y = last;
            continue;
        }
        // In a very narrow button the insets can meet, and such a row adds nothing.
        if (w > 2 * inset)
            shape += QRect(inset, y, w - 2 * inset, 1);
    }
    return shape;
}

QSize isButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize textSize(metrics.horizontalAdvance(text()) + 2 * CornerDiameter, metrics.height() + 10);
    // A default QSize is invalid, with sides of -1, so without an icon it never wins in
    // expandedTo. An icon of 24 pixels asks for 38 by 38.
    const QSize pictureSize = icon().isNull() ? QSize() : iconSize() + QSize(14, 14);
    return textSize.expandedTo(pictureSize).expandedTo(minimumSizeHint());
}

QSize isButton::minimumSizeHint() const
{
    return {CornerDiameter, CornerDiameter};
}

bool isButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        if (m_toolTipType != BalloonToolTip)
            break;
        if (toolTip().isEmpty())
            hideBalloon();
        else
            showBalloon(static_cast<QHelpEvent*>(event)->globalPos());
        // Reporting the event as handled keeps the base class from showing the standard tooltip
        // beside the balloon.
        return true;
    case QEvent::ToolTipChange:
        // The balloon holds a copy of the old text; the new one appears with the next tooltip
        // event.
        hideBalloon();
        break;
    case QEvent::Shortcut:
        // Access keys never press the button.
        return true;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

// Pressed comes before hovered or focused, since a button held down is usually also one of those.
QColor isButton::bodyColour() const
{
    if (isDown())
        return QColor::fromRgb(PressedColour);
    if (m_hovered || hasFocus())
        return QColor::fromRgb(HotColour);
    return QColor::fromRgb(IdleColour);
}

void isButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBody(painter);
    if (!icon().isNull())
        paintIcon(painter);
    paintCaption(painter);
}

void isButton::paintBody(QPainter& painter) const
{
    const QColor body = bodyColour();
    // The radius shrinks by the same half pixel as the rectangle, so the border's curve stays
    // parallel to the mask's.
    const qreal radius = CornerDiameter / 2.0 - 0.5;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(body.darker(135), 1.0));
    painter.setBrush(body);
    painter.drawPath(path);
    painter.restore();
}

void isButton::paintIcon(QPainter& painter) const
{
    const QSize side = iconSize();
    QPoint topLeft((width() - side.width()) / 2, (height() - side.height()) / 2);
    if (isDown())
        topLeft += QPoint(1, 1);

    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap picture = icon().pixmap(side, devicePixelRatioF(), mode);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An icon may return a pixmap smaller than asked for; drawing into the full rectangle scales
    // it to the icon size.
    painter.drawPixmap(QRect(topLeft, side), picture);
    painter.restore();
}

void isButton::paintCaption(QPainter& painter) const
{
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    // Access key marks are removed without an underline, in keeping with event(), which ignores
    // access keys.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextHideMnemonic, text());
}

void isButton::resizeEvent(QResizeEvent* event)
{
    // The mask does not follow the widget's size by itself, so it is rebuilt at each resize.
    setMask(roundedShape(size()));
    QAbstractButton::resizeEvent(event);
}

// The base class asks this while handling the mouse, so a press in a cut-off corner is no press.
bool isButton::hitButton(const QPoint& pos) const
{
    return roundedShape(size()).contains(pos);
}

void isButton::keyPressEvent(QKeyEvent* event)
{
    hideBalloon();
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        focusNextChild();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        focusPreviousChild();
        break;
    default:
        // Space presses the button and its release clicks; every other key is left to the window.
        QAbstractButton::keyPressEvent(event);
        break;
    }
}

void isButton::mousePressEvent(QMouseEvent* event)
{
    hideBalloon();
    QAbstractButton::mousePressEvent(event);
}

void isButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void isButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    hideBalloon();
    update();
    QAbstractButton::leaveEvent(event);
}

void isButton::focusInEvent(QFocusEvent* event)
{
    update();
    QAbstractButton::focusInEvent(event);
}

void isButton::focusOutEvent(QFocusEvent* event)
{
    update();
    QAbstractButton::focusOutEvent(event);
}

void isButton::hideEvent(QHideEvent* event)
{
    // The balloon is a separate window, not part of the button's surface, so it is taken down
    // explicitly.
    hideBalloon();
    QAbstractButton::hideEvent(event);
}

void isButton::showBalloon(const QPoint& globalPos)
{
    if (!m_balloon)
        m_balloon = new isButtonBalloon(this);
    // The tip goes below the pointer, or exactly at it when the balloon has to flip above: for a
    // pointer at y 500, 518 or 500.
    m_balloon->showText(toolTip(), globalPos + QPoint(0, PointerHeight), globalPos);
}

void isButton::hideBalloon()
{
    if (m_balloon)
        m_balloon->hide();
}

// The parent owns the button. Under a parent that is already visible, the caller still has to show
// it, as Qt does not show children added later.
isButton* PlaceButton(QWidget* parent, const QRect& geometry, const QString& caption)
{
    auto* button = new isButton(parent);
    button->setGeometry(geometry);
    button->setText(caption);
    button->setFont(Verdana825());
    return button;
}
