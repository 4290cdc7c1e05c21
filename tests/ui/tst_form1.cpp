// The main window: layout, Browse, Exit, the closing note, links and the About command.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/frm_splash.h"
#include "ui/is_button.h"
#include "ui/link_opener.h"
#include "ui/preview_box.h"
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"
#include "fileicon/shell_icon.h"
#include "ui/site.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using testing_ui::ScriptedFileDialog;

namespace {

// Forwards to a scripted dialog and notes the status line at the moment each dialog opens.
class StatusProbe final : public ui::FileDialogBackend
{
public:
    StatusProbe(const Form1& window, ScriptedFileDialog& script) : m_window(window), m_script(script) {}
    // The script's answer is an argument, so it is fetched before note() runs. The window gets it
    // only when note() returns, and until then it is still inside its dialog call.
    std::optional<ui::DialogAnswer> open(const ui::DialogRequest& r) override { return note(m_script.open(r)); }
    std::optional<ui::DialogAnswer> save(const ui::DialogRequest& r) override { return note(m_script.save(r)); }
    void refuse(const ui::DialogRequest& r, const QString& m) override { m_script.refuse(r, m); }
    QStringList statusWhileOpen;
    // Runs while a dialog is open, as other events of the window could.
    std::function<void()> whileOpen;

private:
    // Reads the status first and runs the hook second, so what the hook does to the window cannot
    // alter the recorded line.
    std::optional<ui::DialogAnswer> note(std::optional<ui::DialogAnswer> answer)
    {
        statusWhileOpen << m_window.statusText();
        if (whileOpen)
            whileOpen();
        return answer;
    }
    // Both are references: the window and the script must outlive the probe, which the window's
    // dialog owns after init().
    const Form1& m_window;
    ScriptedFileDialog& m_script;
};


// What a drag from elsewhere carries: its data and the actions its source allows.
struct Drag
{
    // Shared because QMimeData cannot be copied, while a Drag is copied into the test table and
    // out again; the copies refer to the same data.
    std::shared_ptr<QMimeData> data = std::make_shared<QMimeData>();
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
};

// Drags `drag` over the window and drops it: whether the window took the drag when it entered and the drop.
std::pair<bool, bool> dragAndDrop(QWidget& window, const Drag& drag)
{
    // Below the preview, which ends at row 127, and above the row of buttons, which starts at 160.
    const QPoint over(250, 140);
    QDragEnterEvent enter(over, drag.actions, drag.data.get(), Qt::LeftButton, Qt::NoModifier);
    // Starting from ignored means that an accepted event was accepted by the window and not by
    // default.
    enter.ignore();
    QCoreApplication::sendEvent(&window, &enter);
    // Sent whatever became of the enter event; the second result is read from this event alone.
    QDropEvent drop(QPointF(over), drag.actions, drag.data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(&window, &drop);
    // Taking the drag as a move would tell the source that it may delete its file, so an enter
    // event accepted with an action other than copy counts as not taken.
    const bool takesACopy = !enter.isAccepted() || enter.dropAction() == Qt::CopyAction;
    return {enter.isAccepted() && takesACopy, drop.isAccepted()};
}

QString siteUrl(const char* suffix = "")
{
    return QString::fromUtf8(site::SiteAddress) + QString::fromUtf8(suffix);
}

} // namespace

// Lets a Drag travel through addColumn and QFETCH, which store values in QVariant. The macro has
// to stand at global scope.
Q_DECLARE_METATYPE(Drag)

class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each row. A _data function runs
    // before the init of its first row, when there is no window yet, so the tables are built
    // without m_form.
    void initTestCase();
    void init();
    void cleanup();

    void startsAsTheLayoutSays_data();
    void startsAsTheLayoutSays();
    void startsIdleWithGreyPreview();
    void statusBarPaintsItsWholeBand();
    void browseShowsTheFileTypeIcon_data();
    void browseShowsTheFileTypeIcon();
    void browseCancelKeepsThePreview();
    void browseThatFindsNoIconSaysSo_data();
    void browseThatFindsNoIconSaysSo();
    void secondBrowseReplacesTheFirst();
    void largeIconIsCutAtThePreviewEdges();
    void browseSetsTheDialogAndKeepsFlags();
    void browseDrawsTheFrameAroundThePreview();
    void browseFileShowsTheIconWithoutTheDialog();
    void dropsOfOneLocalFileAreBrowsed_data();
    void dropsOfOneLocalFileAreBrowsed();
    void dropsAreRefusedWhileASaveRuns();
    void namesAsBytesReachTheFile_data();
    void namesAsBytesReachTheFile();
    void keyboardShortcutsRunTheCommands_data();
    void keyboardShortcutsRunTheCommands();
    void exitAnsweredNoKeepsTheWindow();
    void exitAnsweredYesShowsTheClosingNote();
    void closeBoxShowsOnlyTheClosingNote();
    void linksOpenTheMakersPages_data();
    void linksOpenTheMakersPages();
    void aboutTwiceKeepsOneWindow();
    void closingTheMainWindowDestroysTheAboutWindow();

private:
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<ScriptedFileDialog> m_script;
    // Owned by the window's dialog, so it is valid only from init() until cleanup() destroys the
    // form.
    StatusProbe* m_probe = nullptr;
    std::unique_ptr<ScriptedMessageBoxes> m_boxes;
    std::unique_ptr<ScopedMessageBoxes> m_boxesScope;
    // One recorder serves the whole run; init() empties it so that each row sees only its own
    // links.
    RecordingOpener m_opener;
    std::unique_ptr<ScopedLinkOpener> m_openerScope;
    // Shared by all tests and never emptied between them, so a name that must not exist, such as
    // missing.txt, must not be created by another test either.
    QTemporaryDir m_dir;

    QString makeFile(const QString& name, const QByteArray& content = "hello\n");
    void browse(const QString& path);
};

void TestForm1::initTestCase()
{
    // Done before any window exists, so that the icons shown and the icons expected are looked up
    // in the same theme.
    fileicon::EnsureIconTheme();
    QVERIFY(m_dir.isValid());
}

// The scripted boxes and the link recorder are in place before the form is built, and the dialog
// backend before it is shown, so no step of the window's life reaches a real dialog or browser.
void TestForm1::init()
{
    m_boxes = std::make_unique<ScriptedMessageBoxes>();
    m_boxesScope = std::make_unique<ScopedMessageBoxes>(*m_boxes);
    m_opener.opened.clear();
    m_openerScope = std::make_unique<ScopedLinkOpener>(m_opener);
    m_form = std::make_unique<Form1>();
    m_script = std::make_unique<ScriptedFileDialog>();
    auto probe = std::make_unique<StatusProbe>(*m_form, *m_script);
    // The raw pointer is taken before ownership moves into the dialog.
    m_probe = probe.get();
    m_form->dialog().setBackend(std::move(probe));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// The form goes first, because its dialog's probe refers to the script and its code may still use
// the boxes and the opener. The scope goes before the boxes it was built on. The script stays
// until the next init() replaces it, when no probe refers to it.
void TestForm1::cleanup()
{
    m_form.reset();
    m_openerScope.reset();
    m_boxesScope.reset();
    m_boxes.reset();
}

QString TestForm1::makeFile(const QString& name, const QByteArray& content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    // The file object closes on return, which flushes the content before the caller uses the path.
    // If opening failed the path is returned all the same, and the caller's checks fail.
    return path;
}

// The answer is queued before the click, since the click runs the whole command, dialog included,
// before it returns.
void TestForm1::browse(const QString& path)
{
    m_script->answer(path);
    m_form->button(1)->click();
}

void TestForm1::startsAsTheLayoutSays_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QRect>("geometry");
    // The number is the index button() takes, not a position: the top row reads 5, 4, 6 from left
    // to right.
    QTest::addColumn<QString>("text");
    QTest::newRow("home page") << 5 << QRect(24, 8, 49, 49) << ".";
    QTest::newRow("sign-up") << 4 << QRect(88, 8, 49, 49) << ".";
    QTest::newRow("About") << 6 << QRect(160, 8, 49, 49) << ".";
    QTest::newRow("Browse") << 1 << QRect(104, 160, 97, 25) << "Browse";
    QTest::newRow("Save") << 2 << QRect(224, 160, 97, 25) << "Save";
    QTest::newRow("Exit") << 3 << QRect(344, 160, 97, 25) << "Exit";
}

void TestForm1::startsAsTheLayoutSays()
{
    QFETCH(int, button);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Quintabell Icon Extractor 1.0 :: ") + QString::fromUtf8(site::SiteName));
    QCOMPARE(m_form->size(), QSize(514, 230));
    // Equal limits mean that the user cannot resize the window, so the fixed pixel positions in
    // the other tests hold.
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_form->button(button)->geometry(), geometry);
    QCOMPARE(m_form->button(button)->text(), text);
    // The preview covers columns 248 to 279 and rows 96 to 127; the frame test derives its points
    // from this.
    QCOMPARE(m_form->preview()->geometry(), QRect(248, 96, 32, 32));
    QCOMPARE(m_form->preview()->toolTip(), QStringLiteral("Icon Extracted from File"));
}

void TestForm1::startsIdleWithGreyPreview()
{
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
    // Tab order: preview, Browse, Save, Exit, sign-up, home page, About.
    const QList<QWidget*> expected{m_form->preview(), m_form->button(1), m_form->button(2), m_form->button(3),
                                   m_form->button(4), m_form->button(5), m_form->button(6)};
    QList<QWidget*> tabOrder;
    // The focus chain is a ring, so the walk ends by count and not at a last widget. Hidden
    // widgets and those Tab does not reach are passed over.
    for (QWidget* w = expected.front(); tabOrder.size() < expected.size(); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible())
            tabOrder << w;
    QCOMPARE(tabOrder, expected);

    // The focus starts on the first of them, so Browse starts idle, not blue.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // Needs the active window from the step before, since focusWidget() is null while no window of
    // the program is active.
    QCOMPARE(QApplication::focusWidget(), m_form->preview());
    const QImage browse = m_form->button(1)->grab().toImage();
    // Row 3 of the button's 25 lies near its top edge, away from the caption in the middle.
    QCOMPARE(browse.pixelColor(browse.width() / 2, 3), QColor::fromRgb(isButton::IdleColour));
}

void TestForm1::statusBarPaintsItsWholeBand()
{
    // Image pixels equal window coordinates at a device pixel ratio of 1, which the fixed
    // positions here rely on.
    const QImage window = m_form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto* statusBar = m_form->findChild<QStatusBar*>(QStringLiteral("sB1"));
    QVERIFY(statusBar);
    // 213 + 17 = 230, the full height of the window, so the bar ends exactly at the bottom edge;
    // the loops below cover its 17 rows.
    QCOMPARE(statusBar->geometry(), QRect(0, 213, 514, 17));
    const QColor band = statusBar->palette().color(QPalette::Window);
    // Right of the text, every row of the band has the bar's own colour.
    for (int y = 213; y < 230; ++y)
        for (int x = 300; x < 514; ++x)
            QCOMPARE(window.pixelColor(x, y), band);
}

void TestForm1::browseShowsTheFileTypeIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << "notes.txt" << QByteArray("plain words\n");
    QTest::newRow("C++ source") << "main.cpp" << QByteArray("int main() { return 0; }\n");
    QTest::newRow("gzip") << "data.gz" << QByteArray::fromHex("1f8b0800000000000003030000000000000000");
}

void TestForm1::browseShowsTheFileTypeIcon()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = makeFile(name, content);
    browse(path);

    QCOMPARE(m_probe->statusWhileOpen, QStringList{QStringLiteral("Status: Browsing for File...")});
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Extracted!"));
    // The expected picture is built separately from the theme by the icon's name, so the test does
    // not compare the window's drawing with itself.
    const QImage expected = overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(path)));
    QCOMPARE(differingPixels(m_form->preview()->image(), expected), 0);
    // An icon missing from the theme could leave both pictures plain grey and equal; this check
    // rules that out.
    QVERIFY(!isUniform(m_form->preview()->image(), PreviewGrey));
}

void TestForm1::browseCancelKeepsThePreview()
{
    browse(makeFile(QStringLiteral("kept.txt")));
    const QImage before = m_form->preview()->image();
    // The first Browse left "Icon Extracted!" behind, so the Idle status checked below can only
    // come from the cancelled one.
    m_script->cancel();
    m_form->button(1)->click();
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
    QCOMPARE(m_form->preview()->image(), before);
}

void TestForm1::browseThatFindsNoIconSaysSo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("iconSize");
    // The Open dialog takes existing files only; a file can still be gone by the time its icon is asked for.
    QTest::newRow("file gone") << "does-not-exist.txt" << 32;
    // The file exists here and the size 0 is what prevents an icon, so the two rows reach the same
    // result by different ways.
    QTest::newRow("icon cannot be drawn") << "exists.txt" << 0;
}

// No icon at all: the preview is plain grey, the status says so, and Save writes what it writes before any Browse.
void TestForm1::browseThatFindsNoIconSaysSo()
{
    QFETCH(QString, name);
    QFETCH(int, iconSize);
    makeFile(QStringLiteral("exists.txt"));
    // Puts a real icon in the preview first, so that the grey seen later shows that the old icon
    // was cleared.
    browse(makeFile(QStringLiteral("first.txt")));
    QVERIFY(!isUniform(m_form->preview()->image(), PreviewGrey));

    // Set only after the first Browse, which still needs the normal size to show its icon.
    m_form->setShellIconSize(iconSize);
    browse(m_dir.filePath(name));
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: No icon found"));
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));

    const QString saved = m_dir.filePath(QStringLiteral("after-no-icon.ico"));
    m_script->answer(saved);
    m_form->button(2)->click();
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A 32 by 32 mask has one bit per pixel, 4 bytes a row, 128 bytes in all, and a set bit means
    // transparent. Comparing everything from byte 2110 on also fixes the file's length at 2238
    // bytes.
    QCOMPARE(file.readAll().mid(2110), QByteArray(128, '\xFF')); // all transparent, as before any Browse
}

void TestForm1::secondBrowseReplacesTheFirst()
{
    const QString folder = m_dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString text = makeFile(QStringLiteral("second.txt"));
    browse(folder);
    const QImage first = m_form->preview()->image();
    browse(text);
    // Without this the last check would also pass if both files had the same icon and the second
    // Browse drew nothing.
    QVERIFY(m_form->preview()->image() != first);
    QCOMPARE(differingPixels(m_form->preview()->image(), overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(text)))), 0);
}

void TestForm1::largeIconIsCutAtThePreviewEdges()
{
    const QString path = makeFile(QStringLiteral("large.txt"));
    m_form->setShellIconSize(48);
    browse(path);
    const QImage large = fileicon::IconForFile(path).image(48);
    // Makes sure that the icon really is larger than the preview; at 48 pixels, 16 columns and 16
    // rows have to be cut off.
    QCOMPARE(large.size(), QSize(48, 48));
    QCOMPARE(differingPixels(m_form->preview()->image(), overPreviewGrey(large)), 0);
}

void TestForm1::browseSetsTheDialogAndKeepsFlags()
{
    ui::CommonDialog& cd1 = m_form->dialog();
    // Each property gets a value that differs from the one expected after Browse, so a property
    // that Browse leaves alone is noticed. Flags is the exception and must come through unchanged.
    cd1.setFlags(0x8002);
    cd1.setFileName(QStringLiteral("Icon"));
    cd1.setInitDir(QStringLiteral("/tmp"));
    cd1.setFilterIndex(3);
    // Cancelled, so that the dialog's answer does not fill in the file name and the values read
    // below are those Browse itself set.
    m_script->cancel();
    m_form->button(1)->click();
    QCOMPARE(cd1.FileName(), QString());
    QCOMPARE(cd1.InitDir(), QString());
    QCOMPARE(cd1.FilterIndex(), 0);
    QVERIFY(cd1.CancelError());
    QCOMPARE(cd1.Filter(), QStringLiteral("All Files (*.*)|*.*"));
    QCOMPARE(cd1.Flags(), 0x8002);
    QCOMPARE(m_script->requests().size(), std::size_t{1});
    QCOMPARE(m_script->requests().front().kind, ui::DialogRequest::Kind::Open);
}

void TestForm1::browseDrawsTheFrameAroundThePreview()
{
    // Takes a new picture of the window at each call, so it shows the state after the Browse.
    const auto frameAt = [this](int x, int y) { return m_form->grab().toImage().pixelColor(x, y) == Qt::black; };
    browse(makeFile(QStringLiteral("framed.txt")));
    // Left/top one pixel outside the preview, right/bottom on the first column/row after it.
    QVERIFY(frameAt(247, 95));
    QVERIFY(frameAt(280, 128));
    QVERIFY(frameAt(247, 128));
    QVERIFY(frameAt(280, 95));
    // Halfway along the top edge, 248 + 16 = 264, so the frame is a line and not just four
    // corners.
    QVERIFY(frameAt(264, 95));
    // One pixel further out is no longer black, so the line is one pixel thick at this corner.
    QVERIFY(!frameAt(281, 129));
}

void TestForm1::browseFileShowsTheIconWithoutTheDialog()
{
    const QString path = makeFile(QStringLiteral("given.cpp"), "int main() { return 0; }\n");
    m_form->browseFile(path);
    // The path goes straight to the icon lookup; the script would have recorded a request had a
    // dialog opened.
    QVERIFY(m_script->requests().empty());
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Extracted!"));
    QCOMPARE(differingPixels(m_form->preview()->image(), overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(path)))), 0);
    QVERIFY(m_form->grab().toImage().pixelColor(247, 95) == Qt::black);

    // A file that does not exist fails as it does in Browse: nothing drawn.
    m_form->browseFile(m_dir.filePath(QStringLiteral("missing.txt")));
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
}

void TestForm1::dropsOfOneLocalFileAreBrowsed_data()
{
    QTest::addColumn<Drag>("drag");
    QTest::addColumn<QString>("shown"); // the file whose icon the drop shows; empty: refused
    // Only the path is needed here: the file is written by the test itself, because this function
    // runs before it.
    const QString text = m_dir.filePath(QStringLiteral("dropped.cpp"));
    const QString folder = m_dir.path();
    const auto urls = [](const QList<QUrl>& list) {
        Drag drag;
        drag.data->setUrls(list);
        return drag;
    };
    const auto local = [](const QString& path) { return QUrl::fromLocalFile(path); };

    QTest::newRow("one file") << urls({local(text)}) << text;
    QTest::newRow("one folder") << urls({local(folder)}) << folder;
    QTest::newRow("file on localhost") << urls({QUrl(QStringLiteral("file://localhost") + text)}) << text;
    Drag copyOnly = urls({local(text)});
    copyOnly.actions = Qt::CopyAction;
    QTest::newRow("source allows only a copy") << copyOnly << text;

    // Two local items are refused as a whole; the window does not pick the first.
    QTest::newRow("two files") << urls({local(text), local(folder)}) << QString();
    QTest::newRow("web address") << urls({QUrl(QStringLiteral("https://example.org/icon.png"))}) << QString();
    QTest::newRow("file on another machine") << urls({QUrl(QStringLiteral("file://server/share/a.txt"))})
                                             << QString();
    QTest::newRow("empty list") << urls({}) << QString();
    Drag plainText;
    plainText.data->setText(text);
    // Text that happens to be a path carries no address list, so it is not taken for a file.
    QTest::newRow("a path as text") << plainText << QString();
    Drag picture;
    picture.data->setImageData(QImage(16, 16, QImage::Format_RGB32));
    QTest::newRow("a picture") << picture << QString();
    Drag moveOnly = urls({local(text)});
    moveOnly.actions = Qt::MoveAction;
    // The window takes drops as copies only, and this source does not offer one.
    QTest::newRow("source allows only a move") << moveOnly << QString();
}

void TestForm1::dropsOfOneLocalFileAreBrowsed()
{
    QFETCH(Drag, drag);
    QFETCH(QString, shown);
    makeFile(QStringLiteral("dropped.cpp"), "int main() { return 0; }\n");
    const QImage before = m_form->preview()->image();

    const auto [entered, dropped] = dragAndDrop(*m_form, drag);

    // Both events must give the same answer: a drag shown as welcome and then refused, or the
    // reverse, fails the row.
    QCOMPARE(entered, !shown.isEmpty());
    QCOMPARE(dropped, !shown.isEmpty());
    // Checked before the rows part, because neither a taken nor a refused drop may open the Browse
    // dialog.
    QVERIFY(m_script->requests().empty());
    if (shown.isEmpty()) {
        QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
        QCOMPARE(m_form->preview()->image(), before);
        return;
    }
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Extracted!"));
    QCOMPARE(differingPixels(m_form->preview()->image(), overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(shown)))),
             0);
}

// A file whose name is not UTF-8, holds a newline, starts with a dash or takes 255 bytes, given as the program's
// FILE argument (relative, as typed) or dropped (its address percent-encoded byte by byte, as file managers send
// it): the window shows its icon as for a plain name, and describes the file with the name escaped.
void TestForm1::namesAsBytesReachTheFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("dropped"); // false: the FILE argument

    const std::vector<std::pair<const char*, QByteArray>> names = {
        {"not UTF-8", QByteArray("caf\xe9-\xff.cpp")},
        {"newline", QByteArray("two\nlines.cpp")},
        {"leading dash", QByteArray("-dash.cpp")},
        {"255 bytes", QByteArray(251, 'l') + ".cpp"},
    };
    // Two ways in times four names give eight rows, such as "FILE, newline" and "drop, newline".
    for (const bool dropped : {false, true})
        for (const auto& [label, name] : names)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(dropped ? "drop" : "FILE", label))) << name << dropped;
}

void TestForm1::namesAsBytesReachTheFile()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, dropped);
    // The path is put together as bytes, and the file is made with the C library, because a name
    // that is not UTF-8 could change on its way through a QString.
    const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + name;
    FILE* file = std::fopen(path.constData(), "wb");
    QVERIFY(file);
    std::fputs("int main() { return 0; }\n", file);
    std::fclose(file);
    // Set up as soon as the file exists: a failed check returns from the function at once, and the
    // file is removed even then.
    const auto removeFile = qScopeGuard([&] { std::remove(path.constData()); });
    const QString plain = makeFile(QStringLiteral("plain.cpp"), "int main() { return 0; }\n");
    // A file with an ordinary name and the same ending and content supplies the icon the odd name
    // must show as well.
    const QImage expected = overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(plain)));

    if (dropped) {
        Drag drag;
        // Every byte that needs it is encoded, a newline as %0A for instance, while the slashes
        // stay as separators. The list is set as raw data because setUrls would take the name
        // through QUrl and QString.
        drag.data->setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");
        QCOMPARE(dragAndDrop(*m_form, drag), std::make_pair(true, true));
    } else {
        const QString saved = QDir::currentPath();
        // The name is relative, so it is resolved while its folder is the current one. The old
        // folder is back before browseFile() runs, which then works only if the path has become
        // absolute.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const QString given = fileicon::AbsolutePathFromNative(name.toStdString());
        QVERIFY(QDir::setCurrent(saved));
        m_form->browseFile(given);
    }

    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Extracted!"));
    QCOMPARE(differingPixels(m_form->preview()->image(), expected), 0);
    const QString description = m_form->preview()->accessibleDescription();
    QCOMPARE(description, QString::fromStdString(fileicon::ReadableName(path.toStdString())));
    // The name with a newline is the row this is for: it must be described on a single line.
    QVERIFY(!description.contains(QLatin1Char('\n')));
}

void TestForm1::dropsAreRefusedWhileASaveRuns()
{
    Drag drag;
    drag.data->setUrls({QUrl::fromLocalFile(makeFile(QStringLiteral("during-save.txt")))});
    // Starts as taken, so the test also fails if the hook never ran.
    std::pair<bool, bool> taken{true, true};
    // Runs inside the Save command, after the script has answered and before the window receives
    // that answer.
    m_probe->whileOpen = [&] { taken = dragAndDrop(*m_form, drag); };
    m_script->cancel();
    m_form->button(2)->click();
    QCOMPARE(taken, std::make_pair(false, false));
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
    // Also shows that the refused drop was not kept back and browsed after the save ended.
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
}

void TestForm1::keyboardShortcutsRunTheCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("command");
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << "Browse";
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << "Save";
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << "Exit";
    QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << "About";
    QTest::newRow("O alone") << int(Qt::Key_O) << int(Qt::NoModifier) << "";
}

void TestForm1::keyboardShortcutsRunTheCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, command);
    m_form->activateWindow();
    // The key goes to the focused widget, and there is none until the window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_script->cancel();
    // Both a cancel and a No are ready in every row, so whichever command the key runs finds an
    // answer waiting.
    m_boxes->answers.push_back(QMessageBox::No);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // The command is told by its traces: a dialog request, the exit question or a visible About
    // window. If none is found the string stays empty, as the row "O alone" expects.
    QString ran;
    if (!m_script->requests().empty())
        ran = m_script->requests().front().kind == ui::DialogRequest::Kind::Open ? "Browse" : "Save";
    if (!m_boxes->asked.isEmpty() && m_boxes->asked.front().text == QLatin1String("Are you sure you want to exit?"))
        ran = "Exit";
    if (m_form->splash() && m_form->splash()->isVisible())
        ran = "About";
    QCOMPARE(ran, command);
    // Exit keeps its confirmation: answered No, the window stays.
    QVERIFY(m_form->isVisible());
    // One question for Exit and none for the others, so no command brings a second box with it.
    QCOMPARE(m_boxes->asked.size(), command == QLatin1String("Exit") ? 1 : 0);
}

void TestForm1::exitAnsweredNoKeepsTheWindow()
{
    QSignalSpy unloaded(m_form.get(), &Form1::unloaded);
    m_boxes->answers.push_back(QMessageBox::No);
    m_form->button(3)->click();
    QCOMPARE(m_boxes->asked.size(), 1);
    const MessageBoxRequest& asked = m_boxes->asked.front();
    QCOMPARE(asked.text, QStringLiteral("Are you sure you want to exit?"));
    QCOMPARE(asked.title, QString::fromUtf8(site::AppTitle));
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default, so pressing Enter in the question leaves the program.
    QCOMPARE(asked.defaultButton, QMessageBox::Yes);
    QVERIFY(m_form->isVisible());
    // The signal must not be sent when the window stays; the next test expects it exactly once.
    QCOMPARE(unloaded.count(), 0);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
}

void TestForm1::exitAnsweredYesShowsTheClosingNote()
{
    QSignalSpy unloaded(m_form.get(), &Form1::unloaded);
    m_boxes->answers.push_back(QMessageBox::Yes);
    m_form->button(3)->click();
    // The question comes first and the closing note second, so index 1 below is the note.
    QCOMPARE(m_boxes->asked.size(), 2);
    QCOMPARE(m_boxes->asked[1].icon, QMessageBox::Information);
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!m_form->isVisible());
}

void TestForm1::closeBoxShowsOnlyTheClosingNote()
{
    QSignalSpy unloaded(m_form.get(), &Form1::unloaded);
    // Goes straight to closing and not through the Exit button, so the question is skipped and the
    // note is the first and only box.
    QVERIFY(m_form->close());
    QCOMPARE(m_boxes->asked.size(), 1);
    const QString name = QString::fromUtf8(site::SiteName);
    const MessageBoxRequest& note = m_boxes->asked.front();
    QCOMPARE(note.text, QStringLiteral("This software is brought to you by ") + name +
                            QStringLiteral("!If you have not registered yet,please register on ") + name +
                            QStringLiteral("."));
    // The single button is wrapped in the flags type because QCOMPARE wants both sides to have the
    // same type.
    QCOMPARE(note.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(note.icon, QMessageBox::Information);
    QCOMPARE(note.title, QString::fromUtf8(site::AppTitle));
    QCOMPARE(unloaded.count(), 1);
}

void TestForm1::linksOpenTheMakersPages_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("address");
    QTest::newRow("sign-up button") << 4 << siteUrl("/signup.php");
    QTest::newRow("home page button") << 5 << siteUrl();
    // 0 is no button index; it tells the test to click the label instead.
    QTest::newRow("link label") << 0 << siteUrl();
}

void TestForm1::linksOpenTheMakersPages()
{
    QFETCH(int, button);
    QFETCH(QString, address);
    if (button == 0) {
        auto* label = m_form->findChild<QLabel*>(QStringLiteral("Label2"));
        QVERIFY(label);
        QCOMPARE(label->text(), siteUrl());
        QCOMPARE(label->geometry(), QRect(320, 16, 193, 25));
        // The label is tested with a real mouse click, which goes through its event handling,
        // while the buttons are run by click().
        QTest::mouseClick(label, Qt::LeftButton);
    } else {
        m_form->button(button)->click();
    }
    // Comparing the whole list also shows that a click opens one page and not two.
    QCOMPARE(m_opener.opened, QStringList{address});
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
}

void TestForm1::aboutTwiceKeepsOneWindow()
{
    m_form->button(6)->click();
    frmSplash* first = m_form->splash();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(first->closeButton()->isVisible());
    m_form->button(6)->click();
    QCOMPARE(m_form->splash(), first);
    // The same pointer twice does not rule out a second window, so all top-level windows are
    // counted, hidden ones included.
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown += qobject_cast<frmSplash*>(window) != nullptr;
    QCOMPARE(shown, 1);
}

void TestForm1::closingTheMainWindowDestroysTheAboutWindow()
{
    m_form->button(6)->click();
    QPointer<frmSplash> splash = m_form->splash();
    QVERIFY(splash);
    QVERIFY(m_form->close());
    // QPointer turns null when its object is destroyed. No event loop runs between closing and
    // this line, so a deletion merely put off until later would fail here.
    QVERIFY(splash.isNull());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
