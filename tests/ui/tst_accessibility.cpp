// What assistive technology learns of the windows: a name for every button and for the preview, the preview's
// source file as its description, and every change of the status line.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/form1.h"
#include "ui/frm_splash.h"
#include "ui/is_button.h"
#include "ui/preview_box.h"
#include "ui/site.h"
#include "fileicon/shell_icon.h"

#include <QAccessible>
#include <QFile>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The placeholder text makes a missing interface show up as a readable mismatch in QCOMPARE
// instead of a null dereference.
QString accessibleText(QObject* object, QAccessible::Text kind)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(kind) : QStringLiteral("<no accessible interface>");
}

// What assistive technology is told, in order: the status bar's new texts and the preview's new descriptions.
QStringList g_announced;

// Qt takes a plain function pointer here, which cannot carry a test object; that is why the texts
// collect in a global list. Each text is queried at the moment of the event, so the list holds
// what a screen reader would read then.
void recordAnnouncements(QAccessibleEvent* event)
{
    // Name changes count for a status bar alone, whereas description changes are noted from
    // whichever object sends them.
    if (event->type() == QAccessible::NameChanged && qobject_cast<QStatusBar*>(event->object()))
        g_announced << accessibleText(event->object(), QAccessible::Name);
    if (event->type() == QAccessible::DescriptionChanged)
        g_announced << QStringLiteral("description: ") + accessibleText(event->object(), QAccessible::Description);
}

} // namespace

// One form is built for each data row and torn down after it, while the event handler and the
// scripted message boxes stay installed for the whole run.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyButtonHasAName_data();
    void everyButtonHasAName();
    void previewIsNamedAndDescribedByItsFile();
    void statusAndPreviewChangesAreAnnounced();

private:
    QAccessible::UpdateHandler m_previousHandler = nullptr;
    QTemporaryDir m_dir;
    ScriptedMessageBoxes m_boxes;
    // Declared after m_boxes, which it refers to, so it is destroyed first.
    std::unique_ptr<ScopedMessageBoxes> m_boxesScope;
    std::unique_ptr<Form1> m_form;
};

void TestAccessibility::initTestCase()
{
    QVERIFY(m_dir.isValid());
    fileicon::EnsureIconTheme();
    // As when a screen reader is running: only then does Qt pass accessibility events on.
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    // The handler that was installed before is kept, because cleanupTestCase has to put it back.
    m_previousHandler = QAccessible::installUpdateHandler(recordAnnouncements);
    m_boxesScope = std::make_unique<ScopedMessageBoxes>(m_boxes);
}

void TestAccessibility::cleanupTestCase()
{
    m_boxesScope.reset();
    QAccessible::installUpdateHandler(m_previousHandler);
}

void TestAccessibility::init()
{
    m_form = std::make_unique<Form1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Showing the form may itself raise events; clearing last means a test sees just the
    // announcements of its own actions.
    g_announced.clear();
}

void TestAccessibility::cleanup()
{
    m_form.reset();
}

// The object column has two meanings: with about set it is the text of a button in the splash
// window, otherwise the object name of a child of the form.
void TestAccessibility::everyButtonHasAName_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    const QString SiteName = QString::fromUtf8(site::SiteName);
    QTest::newRow("Browse") << false << "isButton1" << "Browse";
    QTest::newRow("Save") << false << "isButton2" << "Save";
    QTest::newRow("Exit") << false << "isButton3" << "Exit";
    QTest::newRow("sign-up icon") << false << "isButton4" << "Free registration";
    QTest::newRow("home page icon") << false << "isButton5" << QStringLiteral("Home page of ") + SiteName;
    QTest::newRow("About icon") << false << "isButton6" << "About";
    QTest::newRow("link") << false << "Label2" << QString::fromUtf8(site::SiteAddress);
    QTest::newRow("Register") << true << "Register" << "Register";
    QTest::newRow("Downloads") << true << "Downloads" << "Downloads";
    QTest::newRow("Close") << true << "Close" << "Close";
}

void TestAccessibility::everyButtonHasAName()
{
    QFETCH(bool, about);
    QFETCH(QString, object);
    QFETCH(QString, name);
    QObject* target = nullptr;
    if (about) {
        // About() comes before the search, which then goes through the buttons of splash() and
        // matches them by their text.
        m_form->About();
        for (isButton* button : m_form->splash()->findChildren<isButton*>())
            if (button->text() == object)
                target = button;
    } else {
        target = m_form->findChild<QObject*>(object);
    }
    // An object that was not found ends the row here, before its name is asked for.
    QVERIFY(target);
    QCOMPARE(accessibleText(target, QAccessible::Name), name);
    // The icon buttons keep their tooltip as the longer description.
    if (auto* button = qobject_cast<isButton*>(target); button && !button->toolTip().isEmpty())
        QCOMPARE(accessibleText(target, QAccessible::Description), button->toolTip());
}

void TestAccessibility::previewIsNamedAndDescribedByItsFile()
{
    PreviewBox* preview = m_form->preview();
    QCOMPARE(accessibleText(preview, QAccessible::Name), QStringLiteral("Extracted icon"));
    // Before any file, its tooltip describes it.
    QCOMPARE(accessibleText(preview, QAccessible::Description), QStringLiteral("Icon Extracted from File"));

    const QString path = m_dir.filePath(QStringLiteral("described.txt"));
    // An empty file is enough, since the test compares the path in the description and not the
    // picture.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_form->browseFile(path);
    QCOMPARE(accessibleText(preview, QAccessible::Name), QStringLiteral("Extracted icon"));
    QCOMPARE(accessibleText(preview, QAccessible::Description), path);

    // After Save the preview shows the written file.
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    const QString saved = m_dir.filePath(QStringLiteral("described.ico"));
    // The answer has to be queued before the script moves into the dialog, for the local pointer
    // is null afterwards.
    script->answer(saved);
    m_form->dialog().setBackend(std::move(script));
    m_form->Save();
    QCOMPARE(accessibleText(preview, QAccessible::Description), saved);
}

void TestAccessibility::statusAndPreviewChangesAreAnnounced()
{
    QFile file(m_dir.filePath(QStringLiteral("announced.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    // Two replies serve the two Browse calls below: the first picks the file, the second cancels.
    script->answer(file.fileName()).cancel();
    m_form->dialog().setBackend(std::move(script));

    m_form->Browse();
    m_form->Browse();
    // The first Browse yields three entries, with the new status ahead of the preview's
    // description. The cancelled one yields two and no description, because the preview keeps its
    // file. A repeated or missing event changes the list and fails the comparison.
    QCOMPARE(g_announced, (QStringList{QStringLiteral("Status: Browsing for File..."),
                                       QStringLiteral("Status: Icon Extracted!"),
                                       QStringLiteral("description: ") + m_dir.filePath(QStringLiteral("announced.txt")),
                                       QStringLiteral("Status: Browsing for File..."),
                                       QStringLiteral("Status: Idle")}));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
