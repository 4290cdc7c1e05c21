// The windows under a dark desktop theme: they keep the light colours their pictures were drawn for, so every
// caption stays readable, while the file dialogs and message boxes take the desktop's own colours.
#include "test_support.h"

#include "ui/form1.h"
#include "ui/frm_splash.h"
#include "ui/is_button.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

#include <algorithm>

namespace {

// A dark scheme as desktops ship it: light text on dark faces.
QPalette darkDesktopPalette()
{
    const QColor face(49, 54, 59);
    const QColor text(239, 240, 241);
    QPalette palette;
    // Without a colour group, setColor sets the active, inactive and disabled groups alike, so the
    // comparisons in dialogsKeepTheDesktopColours hold whichever group a window is in.
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::ToolTipBase, QPalette::AlternateBase})
        palette.setColor(role, face);
    palette.setColor(QPalette::Base, QColor(35, 38, 41));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::ToolTipText,
                            QPalette::HighlightedText, QPalette::BrightText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
    palette.setColor(QPalette::Link, QColor(41, 128, 185));
    return palette;
}

} // namespace

// The dark palette is installed once for the whole run and the tests build their own windows under
// it, so a test that changed the application palette would change the ground under the later ones.
class TestDarkTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void buttonCaptionsStayReadable_data();
    void buttonCaptionsStayReadable();
    void aboutTitleStaysReadable();
    void mainWindowTextIsDark();
    void dialogsKeepTheDesktopColours();

private:
    QPalette m_desktopPalette;
    // Declared before the scope built on it, so that it also outlives that scope when the members
    // are destroyed.
    ScriptedMessageBoxes m_boxes;
    std::unique_ptr<ScopedMessageBoxes> m_boxesScope;
};

void TestDarkTheme::initTestCase()
{
    // The copy must be taken before the next line replaces the palette; cleanupTestCase puts it
    // back.
    m_desktopPalette = QApplication::palette();
    QApplication::setPalette(darkDesktopPalette());
    m_boxesScope = std::make_unique<ScopedMessageBoxes>(m_boxes);
}

void TestDarkTheme::cleanupTestCase()
{
    m_boxesScope.reset();
    QApplication::setPalette(m_desktopPalette);
}

void TestDarkTheme::buttonCaptionsStayReadable_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("focused");
    // Two focus states times three captions in each of two windows give 12 rows, named for example
    // "About window Close idle".
    for (const bool focused : {false, true}) {
        const char* state = focused ? "focused" : "idle";
        for (const char* caption : {"Browse", "Save", "Exit"})
            QTest::addRow("main window %s %s", caption, state) << false << caption << focused;
        for (const char* caption : {"Register", "Downloads", "Close"})
            QTest::addRow("About window %s %s", caption, state) << true << caption << focused;
    }
}

void TestDarkTheme::buttonCaptionsStayReadable()
{
    QFETCH(bool, about);
    QFETCH(QString, caption);
    QFETCH(bool, focused);

    Form1 form;
    form.show();
    QWidget* window = &form;
    if (about) {
        // About() comes first because splash() is asked for the window it opens; from here on the
        // button is looked for in that window alone.
        form.About();
        window = form.splash();
    }
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    // A widget reports focus only while its window is active, so without this wait the focused
    // rows could not reach their state.
    QVERIFY(QTest::qWaitForWindowActive(window));

    isButton* button = nullptr;
    for (isButton* candidate : window->findChildren<isButton*>())
        if (candidate->text() == caption && candidate->isVisible())
            button = candidate;
    QVERIFY(button);
    // The idle rows clear the focus explicitly, since a window may give it to one of its buttons
    // when it is activated.
    if (focused)
        button->setFocus();
    else
        button->clearFocus();
    // Proves that the state was reached; otherwise a focused row could pass by measuring the idle
    // look.
    QCOMPARE(button->hasFocus(), focused);

    const double ratio = captionContrast(button->grab().toImage());
    // 4.5:1 is the accessibility guidelines' minimum for text of normal size.
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("caption contrast %1:1").arg(ratio, 0, 'f', 2)));
}

void TestDarkTheme::aboutTitleStaysReadable()
{
    frmSplash about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QLabel* title = nullptr;
    for (QLabel* label : about.findChildren<QLabel*>())
        if (label->text() == QLatin1String("Quintabell Icon Extractor 1.0"))
            title = label;
    QVERIFY(title);

    // The title's pixels are those that change when it is hidden; each is compared with the picture behind it.
    const QRect area = title->geometry();
    const QImage withTitle = about.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    title->hide();
    const QImage behind = about.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // Equal colours have a ratio of 1, so pixels the title does not touch leave the result alone.
    // The maximum picks the solid core of the letters over their blended edges.
    double best = 1.0;
    for (int y = 0; y < withTitle.height(); ++y)
        for (int x = 0; x < withTitle.width(); ++x)
            best = std::max(best, contrastRatio(withTitle.pixelColor(x, y), behind.pixelColor(x, y)));
    // Large bold text (19 px bold): the guidelines ask 3:1 of it.
    QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("title contrast %1:1").arg(best, 0, 'f', 2)));
}

void TestDarkTheme::mainWindowTextIsDark()
{
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto* statusBar = form.findChild<QStatusBar*>(QStringLiteral("sB1"));
    QVERIFY(statusBar);
    // By the usual luminance formula the desktop's face comes to about 0.04 and its text to about
    // 0.87, so a bar that took over the dark palette would fail both this check and the next.
    QVERIFY(relativeLuminance(statusBar->palette().color(QPalette::Window)) > 0.7);
    QVERIFY(relativeLuminance(statusBar->palette().color(QPalette::WindowText)) < 0.05);
    const auto* label = form.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label);
    // Asks for the role the label really paints its text with, which need not be WindowText.
    QVERIFY(relativeLuminance(label->palette().color(label->foregroundRole())) < 0.05);
}

void TestDarkTheme::dialogsKeepTheDesktopColours()
{
    Form1 form;
    const QMessageBox box(&form);
    const QFileDialog dialog(&form);
    const QPalette desktop = darkDesktopPalette();
    // Both dialogs have the light form as parent. Qt does not hand a parent's palette on to child
    // windows by default, and this loop shows that nothing else does so here.
    for (const QWidget* window : {static_cast<const QWidget*>(&box), static_cast<const QWidget*>(&dialog)}) {
        QCOMPARE(window->palette().color(QPalette::Window), desktop.color(QPalette::Window));
        QCOMPARE(window->palette().color(QPalette::WindowText), desktop.color(QPalette::WindowText));
    }
    // Guards the loop above: if the form itself had the desktop's colours, matching dialogs would
    // prove nothing.
    QVERIFY(form.palette().color(QPalette::Window) != desktop.color(QPalette::Window));
}

QTEST_MAIN(TestDarkTheme)
#include "tst_dark_theme.moc"
