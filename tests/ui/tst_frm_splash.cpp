// The About window's life: its timer, Close, typed keys, links, and the main window's About command.
#include "test_support.h"

#include "ui/form1.h"
#include "ui/frm_splash.h"
#include "ui/is_button.h"
#include "ui/link_label.h"
#include "ui/link_opener.h"
#include "ui/site.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {


// A short countdown for the tests only: the window's own interval is four seconds.
constexpr int ShortInterval = 60;

} // namespace

// Every test starts with a new, exposed Form1, while the message boxes and the link opener are
// replaced by recorders held as members. The tests open the window through about(), then use
// m_form->splash() to see whether the form still has it loaded, which is a separate question from
// whether it is visible.
class TestFrmSplash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looksAsDesigned();
    void aboutShowsTheWindowWithItsCloseButton();
    void tickUnloadsAndShowsTheMainWindow_data();
    void tickUnloadsAndShowsTheMainWindow();
    void nextAboutLoadsAFreshWindow();
    void aboutWhileHiddenDoesNotRestartTheCountdown();
    void keys_data();
    void keys();
    void linksKeepTheWindowOpen_data();
    void linksKeepTheWindowOpen();

private:
    std::unique_ptr<Form1> m_form;
    ScriptedMessageBoxes m_boxes;
    std::unique_ptr<ScopedMessageBoxes> m_boxesScope;
    RecordingOpener m_opener;
    std::unique_ptr<ScopedLinkOpener> m_openerScope;

    frmSplash* about();
};

// Both replacements are in force before the form exists, and cleanup() undoes the three in
// reverse.
void TestFrmSplash::init()
{
    m_boxesScope = std::make_unique<ScopedMessageBoxes>(m_boxes);
    // The recorder outlives a single test, so without this the Downloads row would still find the
    // address opened by the Register row.
    m_opener.opened.clear();
    m_openerScope = std::make_unique<ScopedLinkOpener>(m_opener);
    m_form = std::make_unique<Form1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestFrmSplash::cleanup()
{
    // Explicit, because members are destroyed in reverse order of declaration, which would end
    // both scopes before the form goes.
    m_form.reset();
    m_openerScope.reset();
    m_boxesScope.reset();
}

// The pointer is good only until the window unloads, so tests that outlast it keep it in a
// QPointer.
frmSplash* TestFrmSplash::about()
{
    m_form->button(6)->click();
    return m_form->splash();
}

void TestFrmSplash::looksAsDesigned()
{
    frmSplash splash;
    QCOMPARE(splash.size(), QSize(487, 278));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.windowFlags() & Qt::Tool); // no task bar entry
    QCOMPARE(splash.Timer1()->interval(), 4000);
    QVERIFY(splash.Timer1()->isActive());
    // This window is never shown, so isVisible() would be false whatever the button's state;
    // isVisibleTo() tells whether it would appear along with its parent.
    QVERIFY(!splash.closeButton()->isVisibleTo(&splash));
    QCOMPARE(splash.registerButton()->geometry(), QRect(216, 136, 113, 28));
    QCOMPARE(splash.downloadsButton()->geometry(), QRect(344, 136, 113, 28));
    QCOMPARE(splash.closeButton()->geometry(), QRect(272, 216, 113, 20));
    QCOMPARE(splash.linkLabel()->text(), QString::fromUtf8(site::SiteAddress));
    QCOMPARE(splash.linkLabel()->geometry(), QRect(232, 56, 233, 33));
}

void TestFrmSplash::aboutShowsTheWindowWithItsCloseButton()
{
    frmSplash* splash = about();
    QVERIFY(splash);
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    QVERIFY(splash->closeButton()->isVisible());
    // Centred on the screen.
    const QPoint screenCentre = splash->screen()->availableGeometry().center();
    // Centres are whole pixels, so rounding may put each axis off by one: 1 + 1 = 2 still passes.
    QVERIFY((splash->frameGeometry().center() - screenCentre).manhattanLength() <= 2);
}

void TestFrmSplash::tickUnloadsAndShowsTheMainWindow_data()
{
    QTest::addColumn<bool>("closedFirst");
    QTest::newRow("shown") << false;
    QTest::newRow("hidden by Close") << true;
}

void TestFrmSplash::tickUnloadsAndShowsTheMainWindow()
{
    QFETCH(bool, closedFirst);
    QPointer<frmSplash> splash = about();
    if (closedFirst) {
        splash->closeButton()->click();
        QVERIFY(!splash->isVisible());
        QVERIFY(m_form->splash()); // hidden, still loaded
        QVERIFY(splash->Timer1()->isActive());
    }
    // Hidden first, so that the visibility checked at the end can only come from the tick.
    m_form->hide();
    // Setting the interval of a running QTimer starts it again, so the tick comes about 60 ms from
    // here.
    splash->Timer1()->setInterval(ShortInterval);
    QTRY_VERIFY(splash.isNull());
    QCOMPARE(m_form->splash(), nullptr);
    QVERIFY(m_form->isVisible());
}

void TestFrmSplash::nextAboutLoadsAFreshWindow()
{
    QPointer<frmSplash> first = about();
    first->Timer1()->setInterval(ShortInterval);
    QTRY_VERIFY(first.isNull());
    frmSplash* second = about();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    // The first window's timer was cut to 60 ms; 4000 here shows that the change did not carry
    // over.
    QCOMPARE(second->Timer1()->interval(), 4000);
    QVERIFY(second->Timer1()->isActive());
}

void TestFrmSplash::aboutWhileHiddenDoesNotRestartTheCountdown()
{
    frmSplash* splash = about();
    // Leaves about 3970 of the 4000 ms; a countdown restarted by About would be back near 4000,
    // above the value noted next.
    QTest::qWait(30);
    const int before = splash->Timer1()->remainingTime();
    splash->closeButton()->click();
    QCOMPARE(about(), splash);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->Timer1()->remainingTime() <= before);
    QVERIFY(splash->Timer1()->remainingTime() < splash->Timer1()->interval());
}

// In these rows a key unloads the window exactly when it carries text, control characters such as
// Esc's included.
void TestFrmSplash::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unloads");
    QTest::newRow("letter") << int(Qt::Key_A) << "a" << true;
    QTest::newRow("digit") << int(Qt::Key_7) << "7" << true;
    QTest::newRow("Space on the focused Register button") << int(Qt::Key_Space) << " " << true;
    QTest::newRow("Enter") << int(Qt::Key_Return) << "\r" << true;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << "\x1b" << true;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << "\b" << true;
    QTest::newRow("arrow") << int(Qt::Key_Right) << "" << false;
    QTest::newRow("function key") << int(Qt::Key_F5) << "" << false;
}

void TestFrmSplash::keys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, unloads);
    QPointer<frmSplash> splash = about();
    QVERIFY(QTest::qWaitForWindowActive(splash));
    splash->registerButton()->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(splash->registerButton(), &press);
    // The press may already have deleted the window and its button. If not, the release must
    // follow, since a push button clicks on Space only when the key is let go.
    if (!splash.isNull()) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(splash->registerButton(), &release);
    }
    QCOMPARE(m_form->splash() == nullptr, unloads);
    // The focused button never acts on a key that closed the window.
    QVERIFY(m_opener.opened.isEmpty());
    // The form lets go of the window at once, but the object itself may be deleted later, from the
    // event loop.
    if (unloads)
        QTRY_VERIFY(splash.isNull());
}

void TestFrmSplash::linksKeepTheWindowOpen_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("Register") << "register" << "/signup.php";
    QTest::newRow("Downloads") << "downloads" << "/downloads.php";
    QTest::newRow("link label") << "label" << "";
}

void TestFrmSplash::linksKeepTheWindowOpen()
{
    QFETCH(QString, control);
    QFETCH(QString, suffix);
    frmSplash* splash = about();
    // Rows name the control by a string because the widgets exist only after about().
    if (control == QLatin1String("register"))
        splash->registerButton()->click();
    else if (control == QLatin1String("downloads"))
        splash->downloadsButton()->click();
    else
        QTest::mouseClick(splash->linkLabel(), Qt::LeftButton);
    // Comparing the whole list also proves that one click opened a single address.
    QCOMPARE(m_opener.opened, QStringList{QString::fromUtf8(site::SiteAddress) + suffix});
    QCOMPARE(m_form->splash(), splash);
    QVERIFY(splash->isVisible());
}

QTEST_MAIN(TestFrmSplash)
#include "tst_frm_splash.moc"
