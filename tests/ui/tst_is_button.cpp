// The program's push button: when it clicks, how keys move the focus, how it looks in each state, its tooltip
// balloon, and its accessible name.
#include "ui/is_button.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <array>

namespace {

// Drives isButton with synthetic mouse, key, enter and tooltip events, then reads the outcome back
// as signal counts, focus, grabbed pixels and accessibility text. Tests that rely on keyboard
// focus build a ButtonWindow and need showActive to succeed first, because a widget holds the
// focus only in an active window. Pixel tests turn a grab into an image and compare colour names
// with isButton's own constants or with colours the test has set. Table-driven tests take their
// rows from the matching _data slot, and each run builds its own widgets, so no row inherits state
// from another.
constexpr QSize TextButtonSize(97, 25);
constexpr QSize IconButtonSize(49, 49);

// Three text buttons side by side in one window, in tab order.
struct ButtonWindow
{
    QWidget window;
    // The window owns the buttons as their parent; these are plain pointers, valid only while the
    // fixture lives. An index is also the place in the focus order.
    std::array<isButton*, 3> buttons{};

    ButtonWindow()
    {
        window.resize(400, 100);
        const std::array captions{QStringLiteral("&Browse"), QStringLiteral("Save"), QStringLiteral("Exit")};
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            buttons[i] = new isButton(&window);
            buttons[i]->setText(captions[i]);
            // Left edges fall at 20, 140 and 260, so 97-pixel buttons stay 23 pixels apart and the
            // last ends inside the 400-pixel window.
            buttons[i]->setGeometry(QRect(QPoint(20 + int(i) * 120, 30), TextButtonSize));
        }
    }

    // Gives false if the window does not become active before the wait times out, so callers check
    // it before they touch the focus.
    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

QIcon solidIcon(const QColor& colour)
{
    QPixmap picture(32, 32);
    picture.fill(colour);
    return QIcon(picture);
}

// The grab renders the widget itself rather than reading the screen, so it also works for a button
// that was never shown. RGB32 gives every image the same opaque pixel layout.
QImage imageOf(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString colourAt(const QImage& image, QPoint pos)
{
    return QColor(image.pixel(pos)).name();
}

QString colourName(QRgb rgb)
{
    return QColor::fromRgb(rgb).name();
}

enum class Gesture {
    LeftClickInside,
    LeftReleasedOutside,
    RightClick,
    MiddleClick,
    DoubleClick,
    Space,
    Enter,
    Return,
    Escape,
    AccessKey,
};

// Sends the events straight to the button, so the pointer's real position does not matter. Key
// gestures expect the caller to have focused the button already.
void perform(Gesture gesture, isButton& button)
{
    const QPoint inside = button.rect().center();
    switch (gesture) {
    case Gesture::LeftClickInside:
        QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
        break;
    case Gesture::LeftReleasedOutside:
        QTest::mousePress(&button, Qt::LeftButton, {}, inside);
        // For a 97-pixel button this is x = 127, past the right edge; the release still goes to
        // the button that took the press.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(button.width() + 30, inside.y()));
        break;
    case Gesture::RightClick:
        QTest::mouseClick(&button, Qt::RightButton, {}, inside);
        break;
    case Gesture::MiddleClick:
        QTest::mouseClick(&button, Qt::MiddleButton, {}, inside);
        break;
    case Gesture::DoubleClick:
        QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
        // The double click event acts as the second press, so it needs its own release below to
        // complete the second click.
        QTest::mouseDClick(&button, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, inside);
        break;
    case Gesture::Space:
        QTest::keyClick(&button, Qt::Key_Space);
        break;
    case Gesture::Enter:
        QTest::keyClick(&button, Qt::Key_Enter);
        break;
    case Gesture::Return:
        QTest::keyClick(&button, Qt::Key_Return);
        break;
    case Gesture::Escape:
        QTest::keyClick(&button, Qt::Key_Escape);
        break;
    case Gesture::AccessKey:
        // Alt+B matches only the caption &Browse, so this gesture is meaningful for the first
        // button of ButtonWindow.
        QTest::keyClick(&button, Qt::Key_B, Qt::AltModifier);
        break;
    }
}

enum class Look { Idle, Hovered, Focused, Pressed };

} // namespace

// Lets QVariant carry the enum through addColumn and QFETCH. It has to stand at global scope,
// before the first use as a column type.
Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(Look)

class TestIsButton : public QObject
{
    Q_OBJECT

private slots:
    void clickRules_data();
    void clickRules();
    void arrowKeysMoveFocus_data();
    void arrowKeysMoveFocus();

    void bodyColour_data();
    void bodyColour();
    void iconStretchedAndCentred_data();
    void iconStretchedAndCentred();
    void captionCentredInButtonTextColour();
    void parentShowsOutsideRoundedCorners();

    void balloonTooltip();
    void accessibleName_data();
    void accessibleName();

};

void TestIsButton::clickRules_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("clicks");

    QTest::newRow("left pressed and released inside") << Gesture::LeftClickInside << 1;
    QTest::newRow("left released outside") << Gesture::LeftReleasedOutside << 0;
    QTest::newRow("right button") << Gesture::RightClick << 0;
    QTest::newRow("middle button") << Gesture::MiddleClick << 0;
    // Each press and release pair counts on its own, hence two clicks rather than one.
    QTest::newRow("double click") << Gesture::DoubleClick << 2;
    QTest::newRow("Space") << Gesture::Space << 1;
    QTest::newRow("Enter") << Gesture::Enter << 0;
    QTest::newRow("Return") << Gesture::Return << 0;
    QTest::newRow("Esc") << Gesture::Escape << 0;
    // The caption marks B as its access key, yet Alt+B is expected to leave the click count at
    // zero.
    QTest::newRow("access key of the caption") << Gesture::AccessKey << 0;
}

void TestIsButton::clickRules()
{
    QFETCH(Gesture, gesture);
    QFETCH(int, clicks);

    ButtonWindow fixture;
    QVERIFY(fixture.showActive());
    isButton& button = *fixture.buttons[0];
    button.setFocus();
    QVERIFY(button.hasFocus());

    // Starts counting only after the focus is settled, so the count covers the gesture alone.
    const QSignalSpy clicked(&button, &QAbstractButton::clicked);
    perform(gesture, button);

    QCOMPARE(clicked.count(), clicks);
    // Holds for every row, including the release outside: no gesture may leave the button stuck in
    // its pressed state.
    QVERIFY(!button.isDown());
}

void TestIsButton::arrowKeysMoveFocus_data()
{
    // The from and to columns are indexes into ButtonWindow::buttons. With three buttons, Right
    // from 2 wraps to 0 and Left from 0 wraps to 2.
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("to");

    QTest::newRow("Right to the next") << 0 << Qt::Key_Right << 1;
    QTest::newRow("Down to the next") << 1 << Qt::Key_Down << 2;
    QTest::newRow("Left to the previous") << 2 << Qt::Key_Left << 1;
    QTest::newRow("Up to the previous") << 1 << Qt::Key_Up << 0;
    QTest::newRow("Right past the last wraps") << 2 << Qt::Key_Right << 0;
    QTest::newRow("Left before the first wraps") << 0 << Qt::Key_Left << 2;
}

void TestIsButton::arrowKeysMoveFocus()
{
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(int, to);

    ButtonWindow fixture;
    QVERIFY(fixture.showActive());
    isButton& start = *fixture.buttons[std::size_t(from)];
    start.setFocus();
    // Watches the button that receives the key, to show that an arrow moves the focus without also
    // clicking.
    const QSignalSpy clicked(&start, &QAbstractButton::clicked);

    QTest::keyClick(&start, key);

    QVERIFY(fixture.buttons[std::size_t(to)]->hasFocus());
    QCOMPARE(clicked.count(), 0);
}

void TestIsButton::bodyColour_data()
{
    QTest::addColumn<Look>("look");
    QTest::addColumn<QRgb>("body");

    QTest::newRow("idle") << Look::Idle << isButton::IdleColour;
    QTest::newRow("pointer over it") << Look::Hovered << isButton::HotColour;
    QTest::newRow("keyboard focus") << Look::Focused << isButton::HotColour;
    QTest::newRow("pressed") << Look::Pressed << isButton::PressedColour;
}

void TestIsButton::bodyColour()
{
    QFETCH(Look, look);
    QFETCH(QRgb, body);

    ButtonWindow fixture;
    QVERIFY(fixture.showActive());
    isButton& button = *fixture.buttons[1];
    // Parks the focus on another button. Focus alone gives HotColour, so a focused button under
    // test would spoil the idle row and let the hover row pass for the wrong reason.
    fixture.buttons[0]->setFocus();

    switch (look) {
    case Look::Idle:
        break;
    case Look::Hovered: {
        // A hand-made enter event produces the hover look without moving the real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&button, &enter);
        break;
    }
    case Look::Focused:
        button.setFocus();
        break;
    case Look::Pressed:
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        break;
    }

    // Left of the caption, clear of the border.
    QCOMPARE(colourAt(imageOf(button), QPoint(10, 12)), colourName(body));

    // Ends the press that the grab needed held down, before the fixture is destroyed.
    if (look == Look::Pressed)
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
}

void TestIsButton::iconStretchedAndCentred_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QRect>("picture");

    // A 35-pixel picture in a 49-pixel button leaves 14 pixels, 7 on each side, so it covers 7 to
    // 41 in both directions. When pressed it covers 8 to 42.
    QTest::newRow("released: 35 x 35 at (7, 7)") << false << QRect(7, 7, 35, 35);
    QTest::newRow("pressed: one pixel right and down") << true << QRect(8, 8, 35, 35);
}

void TestIsButton::iconStretchedAndCentred()
{
    QFETCH(bool, pressed);
    QFETCH(QRect, picture);

    isButton button;
    button.setText(QStringLiteral("."));
    // The source picture is 32 x 32, so filling 35 x 35 takes real stretching; QIcon by itself
    // does not enlarge a pixmap.
    button.setIcon(solidIcon(Qt::red));
    button.setIconSize(35);
    button.resize(IconButtonSize);
    // Sets the pressed look directly, with no mouse event and no click.
    button.setDown(pressed);

    const QImage image = imageOf(button);
    const QString red = QColor(Qt::red).name();
    const QString body = colourName(pressed ? isButton::PressedColour : isButton::IdleColour);
    QCOMPARE(colourAt(image, picture.topLeft()), red);
    QCOMPARE(colourAt(image, picture.topRight()), red);
    QCOMPARE(colourAt(image, picture.bottomLeft()), red);
    QCOMPARE(colourAt(image, picture.bottomRight()), red);
    // Together with the corner checks this fixes both size and position: released, (7, 7) must be
    // red and (6, 6) body, while (41, 41) is red and (42, 42) body.
    QCOMPARE(colourAt(image, picture.topLeft() - QPoint(1, 1)), body);
    QCOMPARE(colourAt(image, picture.bottomRight() + QPoint(1, 1)), body);
}

void TestIsButton::captionCentredInButtonTextColour()
{
    isButton button;
    button.setText(QStringLiteral("Save"));
    button.resize(TextButtonSize);
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Qt::blue);
    button.setPalette(palette);

    // The caption is every pixel between the rounded ends that clearly differs from the body colour.
    const QImage image = imageOf(button);
    const QColor body = QColor::fromRgb(isButton::IdleColour);
    // Cuts off the rounded ends and the border, whose pixels also differ from the body and would
    // otherwise be counted as caption.
    const QRect inner = image.rect().adjusted(isButton::CornerDiameter / 2, 2, -isButton::CornerDiameter / 2, -2);
    QRect caption;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            const int distance = qAbs(pixel.red() - body.red()) + qAbs(pixel.green() - body.green())
                + qAbs(pixel.blue() - body.blue());
            // The distance sums the differences of the three channels, from 0 to 765. A pixel off
            // by 15 in each channel gives 45 and is skipped; 20 in each gives 60 and counts.
            if (distance < 60) // the body, or the faintest edge of a glyph
                continue;
            // Antialiased edges mix blue with the body colour, so the test asks for a clear lead
            // of blue over red instead of pure blue.
            QVERIFY2(pixel.blue() > pixel.red() + 20, qPrintable(pixel.name()));
            // Grows the bounding box pixel by pixel; uniting with the initial null rectangle
            // yields the first pixel alone.
            caption |= QRect(x, y, 1, 1);
        }
    }

    QVERIFY(!caption.isEmpty());
    const QPointF middle = QRectF(caption).center();
    // The middle of a 97 x 25 button is (48.5, 12.5), so the caption's centre may lie between 46.5
    // and 50.5 across and 9.5 and 15.5 down.
    QVERIFY2(qAbs(middle.x() - TextButtonSize.width() / 2.0) <= 2.0, qPrintable(QString::number(middle.x())));
    QVERIFY2(qAbs(middle.y() - TextButtonSize.height() / 2.0) <= 3.0, qPrintable(QString::number(middle.y())));
}

void TestIsButton::parentShowsOutsideRoundedCorners()
{
    const QColor background(10, 120, 30);
    QWidget parent;
    parent.resize(120, 100);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, background);
    parent.setPalette(palette);
    // Makes the parent paint its Window colour, which the corner checks then look for.
    parent.setAutoFillBackground(true);
    auto* button = new isButton(&parent);
    button->setGeometry(QRect(QPoint(20, 20), IconButtonSize));
    button->setFocusPolicy(Qt::NoFocus); // the only control would take the focus and turn blue
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    const QImage image = imageOf(parent);
    const QRect area = button->geometry();
    // These points are in the parent's coordinates: the button's corners run from (20, 20) to (68,
    // 68), with its centre at (44, 44).
    QCOMPARE(colourAt(image, area.topLeft()), background.name());
    QCOMPARE(colourAt(image, area.topRight()), background.name());
    QCOMPARE(colourAt(image, area.bottomLeft()), background.name());
    QCOMPARE(colourAt(image, area.bottomRight()), background.name());
    QCOMPARE(colourAt(image, area.center()), colourName(isButton::IdleColour));

    // The mask uses the button's own coordinates. The outermost corner is cut away, while the
    // middle of the top edge and a point three pixels in on the diagonal remain.
    QVERIFY(!button->mask().contains(QPoint(0, 0)));
    QVERIFY(button->mask().contains(QPoint(24, 0)));
    QVERIFY(button->mask().contains(QPoint(3, 3)));
}

void TestIsButton::balloonTooltip()
{
    ButtonWindow fixture;
    QVERIFY(fixture.showActive());
    isButton& button = *fixture.buttons[0];
    const QPoint pointer = button.mapToGlobal(QPoint(10, 10));
    // Sends the tooltip request directly, so the test need not wait for the usual hover delay.
    const auto askForTip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), pointer);
        QApplication::sendEvent(&button, &help);
    };

    // The request without a text has to come first, since a balloon created later would still be
    // found as a child of the button.
    askForTip();
    QVERIFY2(!button.findChild<QWidget*>(QStringLiteral("isButtonBalloon")), "no balloon without a tooltip text");

    button.setToolTip(QStringLiteral("Free registrtion!!Click here"));
    askForTip();
    auto* balloon = button.findChild<QWidget*>(QStringLiteral("isButtonBalloon"));
    QVERIFY(balloon);
    QVERIFY(balloon->isVisible());
    // The balloon is the button's child for lookup and ownership, yet a top-level window of its
    // own, so the button's edges do not clip it.
    QVERIFY(balloon->isWindow());
    QCOMPARE(balloon->accessibleName(), button.toolTip());
    QVERIFY2(balloon->geometry().top() > pointer.y(), "the balloon hangs below the pointer");
    QVERIFY(!balloon->grab().isNull());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    // Reads the same pointer again, so leaving must hide the balloon rather than destroy it at
    // once.
    QVERIFY(!balloon->isVisible());
}

void TestIsButton::accessibleName_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("name");

    QTest::newRow("text button: its caption") << "Exit" << false << "" << "Exit";
    QTest::newRow("access key mark dropped") << "&Browse" << false << "" << "Browse";
    // A picture button has only a dot as caption, which would tell a screen reader nothing, so the
    // tooltip supplies the name; the next row falls back to the dot.
    QTest::newRow("icon button: its tooltip") << "." << true << "About" << "About";
    QTest::newRow("icon button without tooltip: caption") << "." << true << "" << ".";
}

void TestIsButton::accessibleName()
{
    QFETCH(QString, caption);
    QFETCH(bool, withIcon);
    QFETCH(QString, toolTip);
    QFETCH(QString, name);

    isButton button;
    button.setText(caption);
    if (withIcon)
        button.setIcon(solidIcon(Qt::red));
    button.setToolTip(toolTip);

    // Qt's accessibility cache owns the returned interface, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

QTEST_MAIN(TestIsButton)
#include "tst_is_button.moc"
