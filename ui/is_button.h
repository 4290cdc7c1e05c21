// isButton: the program's own push button, drawn the same on every desktop.
//
// A rounded body (18 x 18 corners) whose colour tells the state: light grey when idle, blue while the pointer is
// over it or while it holds the keyboard focus, a darker blue while it is pressed. Icon buttons show their
// picture stretched to IconSize x IconSize in the middle, with the caption drawn over it; text buttons show the
// caption centred. Tooltips appear as balloons.
//
// clicked() comes only from a left mouse button released over the button it was pressed on, or from Space
// released while the button has the focus: Enter, Return, Esc and access keys never click, so a stray key in a
// window cannot start a command. The arrow keys move the focus along the tab order.
#pragma once

#include <QAbstractButton>
#include <QRegion>

class isButtonBalloon;
class QTimer;

class isButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(int IconSize READ IconSize WRITE setIconSize)
    Q_PROPERTY(int IconAlign READ IconAlign WRITE setIconAlign)
    Q_PROPERTY(int ToolTipType READ ToolTipType WRITE setToolTipType)

public:
    // Body colours of the three states.
    static constexpr QRgb IdleColour = 0xffe8e7ea;    // RGB(232,231,234)
    static constexpr QRgb HotColour = 0xff6aa6e2;     // RGB(106,166,226): pointer over it, or keyboard focus
    static constexpr QRgb PressedColour = 0xff6a9bcc; // RGB(106,155,204)

    static constexpr int CornerDiameter = 18;
    static constexpr int DefaultIconSize = 35;

    // The two ways a tooltip can appear.
    static constexpr int StandardToolTip = 0;
    static constexpr int BalloonToolTip = 1;

    // The icon alignment the windows use; it is the only one drawn.
    static constexpr int IconCentred = 0;

    explicit isButton(QWidget* parent = nullptr);
    ~isButton() override;

    // Side of the square the icon is stretched to, in pixels.
    int IconSize() const;
    using QAbstractButton::setIconSize;
    void setIconSize(int side);

    int IconAlign() const;
    void setIconAlign(int align);

    int ToolTipType() const;
    void setToolTipType(int type);

    // The button's outline: every pixel of the widget except the four rounded corners.
    static QRegion roundedShape(const QSize& size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor bodyColour() const;
    void paintBody(QPainter& painter) const;
    void paintIcon(QPainter& painter) const;
    void paintCaption(QPainter& painter) const;
    void showBalloon(const QPoint& globalPos);
    void hideBalloon();

    int m_iconAlign = IconCentred;
    int m_toolTipType = BalloonToolTip;
    bool m_hovered = false;
    isButtonBalloon* m_balloon = nullptr; // owned by this button through Qt's parent chain
};

// A button of the windows: placed at `geometry` (pixels) of `parent`, with the caption in Verdana 8.25.
isButton* PlaceButton(QWidget* parent, const QRect& geometry, const QString& caption);
