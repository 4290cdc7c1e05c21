// The preview's context menu and the icons window, driven by keys on a library linked at test time by MinGW
// (named and numbered icon groups, cursor groups, a group naming a missing frame): the menu from the keyboard,
// choosing a group as the preview and saving it, the window's buttons against the group engine's own bytes, a
// failed save told as Save tells it, and a library of many groups drawn as it comes into view.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/form1.h"
#include "ui/frame_strip.h"
#include "ui/icon_drag.h"
#include "ui/icons_window.h"
#include "ui/preview_box.h"

#include "fileicon/file_groups.h"
#include "fileicon/preview_file.h"

#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QPainter>
#include <QProcess>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QUrl>
#include <QTextDocument>
#include <QTimer>
#include <QThread>
#include <QThreadPool>
#include <QElapsedTimer>

#include <linux/capability.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using testing_ui::ScriptedFileDialog;

class TestIconsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menuFromTheKeyboard_data();
    void menuFromTheKeyboard();
    void keysChooseTheGroupThatSaveSaves_data();
    void keysChooseTheGroupThatSaveSaves();
    void buttonsWriteTheGroupsOwnBytes_data();
    void buttonsWriteTheGroupsOwnBytes();
    void failedSaveIsToldAsSaveTellsIt_data();
    void failedSaveIsToldAsSaveTellsIt();
    void cellsNameAndDescribeTheirGroups();
    void groupNameWithMarkupIsShownAsWritten();
    void manyGroupsAreDrawnAsTheyComeIntoView();
    void stripShowsEveryFrameAtOnce();
    void cursorFramesMarkTheirHotSpot();
    void keysPickAFrameThatCopyAndSaveTake();
    void windowFollowsBrowse();
    void windowFitsTheScreen();
    void keysAndClicksSelectSeveralGroups();
    void saveSelectedWritesEachFormat_data();
    void saveSelectedWritesEachFormat();
    void dragsCarryFilesAndPictures();
    void dragReadsNoFileOnTheWindowsThread();
    void buttonsReadNoFileOnTheWindowsThread_data();
    void buttonsReadNoFileOnTheWindowsThread();
    void longSaveKeepsTheWindowLive();
    void folderWindowShowsEachFileAsASection_data();
    void folderWindowShowsEachFileAsASection();
    void escapeStopsAScanAndClosingEndsIt();
    void filtersKeepToKindSizeAndName();
    void folderWindowKeepsOnlyPicturesNearTheView();
    void standaloneWindowSavesTheChosenGroup();

private:
    QString path(const char* name) const { return m_folder.filePath(QLatin1String(name)); }
    // Browses `file` in a shown main window and waits until its groups are read.
    void browse(const QString& file);
    // Ctrl+I in the main window; the icons window it opens, shown and with its first cells drawn.
    IconsWindow* openIconsWindow();
    // A library of 184 icon groups, linked by MinGW the first time it is asked for.
    QString manyGroupLibrary();
    // Ctrl+Shift+I in the main window on `folder`, subfolders too with `subfolders`: the window it opens.
    IconsWindow* openFolderWindow(const QString& folder, bool subfolders);

    QTemporaryDir m_folder;
    std::unique_ptr<Form1> m_form;
    ScriptedFileDialog* m_script = nullptr;
    ScriptedMessageBoxes m_boxes;
    std::unique_ptr<ScopedMessageBoxes> m_scopedBoxes;
};

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");
const QString IcoFrames = QStringLiteral(ICONEXTRACTOR_TEST_SOURCE_DIR "/ico_frames.py");

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Pillow's decode of one frame, written by ico_frames.py as raw RGBA rows.
QImage PillowFrame(const QString& folder, QSize size)
{
    const QByteArray raw = readFileBytes(folder + QStringLiteral("/%1x%2.rgba").arg(size.width()).arg(size.height()));
    if (raw.size() != size.width() * size.height() * 4)
        return {};
    return QImage(reinterpret_cast<const uchar*>(raw.constData()), size.width(), size.height(), QImage::Format_RGBA8888)
        .copy();
}

// Pixels of two pictures of one size whose colours differ by more than rounding: the same drawing made on two
// surfaces differs by one here and there.
int FarPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor one = a.pixelColor(x, y);
            const QColor other = b.pixelColor(x, y);
            if (std::max({std::abs(one.red() - other.red()), std::abs(one.green() - other.green()),
                          std::abs(one.blue() - other.blue())}) > 8)
                ++far;
        }
    }
    return far;
}

// The group's original .ico or .cur, as the group engine makes it.
QByteArray OriginalOf(const fileicon::FileGroups& groups, std::size_t group)
{
    const iconread::LosslessFile original = groups.original(group);
    return QByteArray(reinterpret_cast<const char*>(original.Bytes.data()), static_cast<qsizetype>(original.Bytes.size()));
}

// A file's bytes that can be held back, as a file on a mount that stops answering: a read off the window's thread
// waits while they are held. A read on the window's thread is counted and never held, so that one fails the test
// instead of hanging it.
class HeldSource final : public iconread::ByteSource
{
public:
    explicit HeldSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    std::uint64_t Size() const override { return static_cast<std::uint64_t>(m_bytes.size()); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++windowThreadReads;
        } else {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return !m_held; });
        }
        if (offset > Size() || out.size() > Size() - offset)
            return false;
        std::memcpy(out.data(), m_bytes.constData() + offset, out.size());
        return true;
    }
    void hold(bool held)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_released.notify_all();
    }

    // Releases the source as it goes. Declared after the window, so the source is released before the window drains
    // its pool, whatever fails.
    struct Release
    {
        HeldSource& source;
        ~Release() { source.hold(false); }
    };

    mutable std::atomic<int> windowThreadReads = 0;

private:
    QByteArray m_bytes;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    bool m_held = false;
};

// While it lives, this thread has given up the superuser's reading of files whose mode forbids it (CAP_DAC_OVERRIDE
// and CAP_DAC_READ_SEARCH leave its effective set; they stay permitted, and come back when it goes). Capabilities
// are each thread's own, copied to the threads it starts: a folder's scan started meanwhile meets a file no one may
// read as it would for anyone but root, also where the suite runs as root. For an ordinary user there is nothing to
// give up.
class NoReadingPastModes
{
public:
    NoReadingPastModes()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct less[2] = {m_saved[0], m_saved[1]};
        less[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        m_given = ::syscall(SYS_capset, &m_header, less) == 0;
    }
    ~NoReadingPastModes()
    {
        if (m_given)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    NoReadingPastModes(const NoReadingPastModes&) = delete;
    NoReadingPastModes& operator=(const NoReadingPastModes&) = delete;

    // Whether a file of mode 000 cannot be read by the threads started now.
    bool holds() const { return m_given || ::geteuid() != 0; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_given = false;
};

// The sides of the ten frames of ten.ico, the order icotool writes them in.
const QList<int> TenSides{16, 20, 24, 32, 40, 48, 64, 96, 128, 256};

} // namespace

void TestIconsWindow::initTestCase()
{
    QVERIFY(m_folder.isValid());
    const iconread::test::CommandResult linked = iconread::test::LinkGroupLibrary(
        iconread::test::Toolchains().front(), m_folder.path().toStdString(), path("groups.dll").toStdString());
    QVERIFY2(linked.Status == 0, linked.Output.c_str());
    QVERIFY(writeFileBytes(path("notes.txt"), "plain text\n"));

    // An icon file of ten frames made by icoutils from Pillow's pictures: 8-, 24- and 32-bit frames, the largest
    // as PNG; Pillow decodes it again as the oracle.
    const QString pictures = m_folder.filePath(QStringLiteral("ten"));
    QVERIFY(QDir().mkpath(pictures));
    QStringList sides;
    QStringList icotool{QStringLiteral("-c"), QStringLiteral("-o"), path("ten.ico")};
    for (const int side : TenSides) {
        sides << QString::number(side);
        if (side == 256)
            icotool << QStringLiteral("-r");
        icotool << pictures + QStringLiteral("/%1.png").arg(side);
    }
    QVERIFY(Run(Python, QStringList{IcoFrames, QStringLiteral("pictures"), pictures} + sides));
    QVERIFY(Run(QStringLiteral("icotool"), icotool));
    QVERIFY(Run(Python, {IcoFrames, QStringLiteral("decode"), path("ten.ico"), pictures}));
}

void TestIconsWindow::init()
{
    m_boxes.asked.clear();
    m_scopedBoxes = std::make_unique<ScopedMessageBoxes>(m_boxes);
    m_form = std::make_unique<Form1>();
    auto script = std::make_unique<ScriptedFileDialog>();
    m_script = script.get();
    m_form->dialog().setBackend(std::move(script));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Under Xvfb no window manager activates a window: it is asked to take the focus itself.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestIconsWindow::cleanup()
{
    m_form.reset();
    m_scopedBoxes.reset();
}

void TestIconsWindow::browse(const QString& file)
{
    QSignalSpy read(m_form.get(), &Form1::groupsRead);
    m_script->answer(file);
    QTest::keyClick(m_form.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(read.wait(10000));
}

IconsWindow* TestIconsWindow::openIconsWindow()
{
    QTest::keyClick(m_form.get(), Qt::Key_I, Qt::ControlModifier);
    IconsWindow* window = m_form->iconsWindow();
    if (!window)
        return nullptr;
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    QSignalSpy drawn(window, &IconsWindow::cellDrawn);
    return window->drawnCells() > 0 || drawn.wait(10000) ? window : nullptr;
}

void TestIconsWindow::menuFromTheKeyboard_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<bool>("allIcons");
    QTest::newRow("library, Shift+F10") << path("groups.dll") << QKeyCombination(Qt::SHIFT | Qt::Key_F10) << true;
    QTest::newRow("library, Menu key") << path("groups.dll") << QKeyCombination(Qt::Key_Menu) << true;
    QTest::newRow("text file: no groups") << path("notes.txt") << QKeyCombination(Qt::Key_Menu) << false;
}

void TestIconsWindow::menuFromTheKeyboard()
{
    QFETCH(QString, file);
    QFETCH(QKeyCombination, keys);
    QFETCH(bool, allIcons);
    browse(file);
    m_form->preview()->setFocus();
    QTest::keyClick(m_form->preview(), keys.key(), keys.keyboardModifiers());
    QMenu* menu = m_form->previewMenu();
    QTRY_VERIFY(menu->isVisible());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    const QString last = QStringLiteral("All Icons in This File…") + (allIcons ? QString() : QStringLiteral(" (off)"));
    // A folder's icons are asked for whatever the preview shows.
    QCOMPARE(texts, (QStringList{QStringLiteral("Copy"), QStringLiteral("Save as PNG…"), last,
                                 QStringLiteral("All Icons in a Folder…")}));
    QCOMPARE(m_form->allIconsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    QCOMPARE(m_form->folderIconsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));

    // Up from the top wraps to the last item, and on to the file's; Enter runs it.
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(m_form->iconsWindow() != nullptr, allIcons);
    if (allIcons) {
        QCOMPARE(m_form->iconsWindow()->windowTitle(), QStringLiteral("groups.dll"));
        QTRY_VERIFY(m_form->iconsWindow()->isVisible());
        QTest::keyClick(m_form->iconsWindow()->cells(), Qt::Key_Escape);
        QTRY_VERIFY(!m_form->iconsWindow()->isVisible());
    }
}

void TestIconsWindow::keysChooseTheGroupThatSaveSaves_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("group");
    // Six icon groups then two cursor groups; the window is wide enough for all eight on one row.
    QTest::newRow("Enter on the first") << QList<int>{Qt::Key_Return} << 0;
    QTest::newRow("Right twice") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Enter} << 2;
    QTest::newRow("End: the last cursor") << QList<int>{Qt::Key_End, Qt::Key_Return} << 7;
    QTest::newRow("End, Left, Home, Right") << QList<int>{Qt::Key_End, Qt::Key_Left, Qt::Key_Home, Qt::Key_Right, Qt::Key_Return} << 1;
    QTest::newRow("Page Down, Page Up") << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Return} << 0;
}

void TestIconsWindow::keysChooseTheGroupThatSaveSaves()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, group);
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    window->resize(1000, 500);
    for (const int key : keys)
        QTest::keyClick(window->cells(), static_cast<Qt::Key>(key));
    QCOMPARE(window->currentGroup(), group);

    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    const QImage browsesDrawing = groups->icon(static_cast<std::size_t>(group)).image(32);
    QCOMPARE(m_form->preview()->image(), overPreviewGrey(browsesDrawing));
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Extracted!"));

    // Escape closes the icons window; Save, back in the main window, saves what the preview shows now.
    QTest::keyClick(window->cells(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_script->answer(path("chosen.ico"));
    QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(readFileBytes(path("chosen.ico")), fileicon::PreviewFileBytes(overPreviewGrey(browsesDrawing)));
}

void TestIconsWindow::buttonsWriteTheGroupsOwnBytes_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("original icon") << 0 << QStringLiteral("Save Original…") << QStringLiteral("groups.dll.0.ico");
    QTest::newRow("original cursor") << 7 << QStringLiteral("Save Original…") << QStringLiteral("groups.dll.cursor-1.cur");
    QTest::newRow("PNG of the 256 frame") << 0 << QStringLiteral("Save as PNG…") << QStringLiteral("groups.dll.0.png");
    QTest::newRow("PNG of a cursor") << 7 << QStringLiteral("Save as PNG…") << QStringLiteral("groups.dll.cursor-1.png");
    QTest::newRow("copy") << 2 << QStringLiteral("Copy") << QString();
}

void TestIconsWindow::buttonsWriteTheGroupsOwnBytes()
{
    QFETCH(int, group);
    QFETCH(QString, button);
    QFETCH(QString, suggested);
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    window->cells()->setCurrentIndex(window->cells()->model()->index(group, 0));
    QPushButton* pushed = nullptr;
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
        if (candidate->text() == button)
            pushed = candidate;
    }
    QVERIFY(pushed);

    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    const auto position = static_cast<std::size_t>(group);
    const QString target = m_folder.filePath(suggested.isEmpty() ? QStringLiteral("unused") : suggested);
    QFile::remove(target);
    m_script->answer(target);
    QApplication::clipboard()->clear();
    QTest::mouseClick(pushed, Qt::LeftButton);

    // The picture and the file are made off the window's thread: they come a moment later.
    if (suggested.isEmpty()) {
        QTRY_COMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32),
                     groups->largestImage(position).convertToFormat(QImage::Format_ARGB32));
        return;
    }
    QCOMPARE(m_script->requests().back().initialFile, suggested);
    QTRY_VERIFY(QFile::exists(target));
    QVERIFY(m_boxes.asked.isEmpty());
    if (target.endsWith(QLatin1String(".png"))) {
        // Qt's PNG reader as the second opinion: the largest frame at its own size.
        const QImage written(target, "png");
        QCOMPARE(written.convertToFormat(QImage::Format_ARGB32),
                 groups->largestImage(position).convertToFormat(QImage::Format_ARGB32));
    } else {
        QCOMPARE(readFileBytes(target), OriginalOf(*groups, position));
    }
}

void TestIconsWindow::failedSaveIsToldAsSaveTellsIt_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("folder missing") << 0 << QStringLiteral("gone/x.ico") << QStringLiteral("No such file or directory")
                                    << QByteArray();
    QTest::newRow("group names a missing frame") << 4 << QStringLiteral("missing.ico") << QString() << QByteArray();
    QTest::newRow("a file there survives") << 4 << QStringLiteral("kept.ico") << QString()
                                           << QByteArray("an earlier save\n");
}

void TestIconsWindow::failedSaveIsToldAsSaveTellsIt()
{
    QFETCH(int, group);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QFETCH(QByteArray, existing);
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    window->cells()->setCurrentIndex(window->cells()->model()->index(group, 0));
    const QString file = m_folder.filePath(target);
    QFile::remove(file);
    QVERIFY(existing.isEmpty() || writeFileBytes(file, existing));
    m_script->answer(file);
    window->saveOriginal();
    QTRY_COMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.front().icon, QMessageBox::Warning);
    const QString text = m_boxes.asked.front().text;
    QVERIFY2(text.startsWith(QStringLiteral("Could not save ") + file + QStringLiteral(": ")), qPrintable(text));
    QVERIFY2(text.endsWith(reason + QLatin1Char('.')), qPrintable(text));
    if (existing.isEmpty())
        QVERIFY(!QFile::exists(file));
    else
        QCOMPARE(readFileBytes(file), existing);
}

void TestIconsWindow::groupNameWithMarkupIsShownAsWritten()
{
    // The NE library's group SUN, renamed to a name that reads as a tag.
    std::vector<std::uint8_t> bytes = iconread::test::MakeNeGroupLibrary();
    const std::string sun = "\x03SUN";
    const auto name = std::search(bytes.begin(), bytes.end(), sun.begin(), sun.end());
    QVERIFY(name != bytes.end());
    std::copy_n("<b>", 3, name + 1);
    QVERIFY(writeFileBytes(path("markup.icl"),
                           QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))));
    browse(path("markup.icl"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    const QString tip = window->cells()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    // What the tooltip shows: Qt draws a text that looks like markup as rich text.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QVERIFY2(shown.toPlainText().startsWith(QStringLiteral("icon 0 (<b>)")), qPrintable(tip));
}

void TestIconsWindow::cellsNameAndDescribeTheirGroups()
{
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    QAccessible::setActive(true);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(window->cells());
    QVERIFY(view);
    QStringList names;
    for (int i = 0; i < view->childCount(); ++i)
        names << view->child(i)->text(QAccessible::Name);
    QCOMPARE(names, (QStringList{"icon 0 (APPLE)", "icon 1 (ZED)", "icon 2 (ID 2)", "icon 3 (ID 7)", "icon 4 (ID 300)",
                                 "icon 5 (ID 301)", "cursor 0 (HAND)", "cursor 1 (ID 5)"}));
    const QAbstractItemModel* model = window->cells()->model();
    QCOMPARE(model->index(4, 0).data(Qt::ToolTipRole).toString().split(QLatin1Char('\n')).size(), 3);
    QVERIFY(model->index(4, 0).data(Qt::ToolTipRole).toString().contains(QLatin1String("missing")));

    // The strip: the selected group's frames, each at its own size.
    QSignalSpy shown(window, &IconsWindow::framesShown);
    QTest::keyClick(window->cells(), Qt::Key_Home);
    QTest::keyClick(window->cells(), Qt::Key_Right);
    QTest::keyClick(window->cells(), Qt::Key_Left);
    QTRY_VERIFY(!shown.isEmpty() && shown.back().front().toInt() == 0);
    QList<QSize> sizes;
    QCOMPARE(window->frameStrip()->count(), 5);
    for (int i = 0; i < 5; ++i)
        sizes << window->frameStrip()->picture(i).size();
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {32, 32}, {48, 48}, {256, 256}}));
    QAccessible::setActive(false);
}

QString TestIconsWindow::manyGroupLibrary()
{
    // 184 icon groups of three frames, linked once for the tests that need a library of many groups.
    const QString folder = m_folder.filePath(QStringLiteral("many"));
    const QString library = folder + QStringLiteral("/many.dll");
    if (QFile::exists(library))
        return library;
    if (!QDir().mkpath(folder))
        return {};
    using namespace iconread::test;
    std::vector<FileFrame> frames;
    for (const int side : {16, 32, 48})
        frames.push_back({DibFrame(Pattern(side, side, 0, true), 32), side, side, 32});
    WriteFile(std::filesystem::path(folder.toStdString()) / "three.ico", IconFile(frames));
    {
        std::ofstream script(std::filesystem::path(folder.toStdString()) / "many.rc");
        for (int i = 1; i <= 184; ++i)
            script << i << " ICON \"three.ico\"\n";
    }
    const CommandResult linked = LinkResourceProgram(Toolchains().front(), folder.toStdString(), "many.rc",
                                                     library.toStdString());
    if (linked.Status != 0) {
        qWarning("%s", linked.Output.c_str());
        return {};
    }
    return library;
}

void TestIconsWindow::manyGroupsAreDrawnAsTheyComeIntoView()
{
    const QString library = manyGroupLibrary();
    QVERIFY(!library.isEmpty());
    browse(library);
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    // Tall enough for Page Down to move: it moves by the cells' height less two rows.
    window->resize(400, 700);
    QTest::qWait(200);
    // Only what is in view was asked for.
    QVERIFY2(window->drawnCells() < 100, qPrintable(QString::number(window->drawnCells())));
    for (int page = 0; page < 3; ++page)
        QTest::keyClick(window->cells(), Qt::Key_PageDown);
    QVERIFY2(window->currentGroup() > 8, qPrintable(QStringLiteral("%1 in %2x%3").arg(window->currentGroup()).arg(window->cells()->viewport()->width()).arg(window->cells()->viewport()->height())));
    QTest::keyClick(window->cells(), Qt::Key_End);
    QCOMPARE(window->currentGroup(), 183);
    QTRY_VERIFY(window->cells()->model()->index(183, 0).data(Qt::DecorationRole).value<QPixmap>().toImage() ==
                fileicon::FileGroups::Read(library)->image(183, IconsWindow::CellSide).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Pictures kept: a few screens' worth, never the whole library.
    QVERIFY2(window->cachedCells() < 184, qPrintable(QString::number(window->cachedCells())));
}

void TestIconsWindow::stripShowsEveryFrameAtOnce()
{
    browse(path("ten.ico"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    QCOMPARE(window->size(), IconsWindow::DefaultSize);
    FrameStrip* strip = window->frameStrip();
    QTRY_COMPARE(strip->count(), 10);
    // Every frame in view at the default size: nothing to scroll to, every tile inside the visible area, at the top.
    const auto* area = window->findChild<QScrollArea*>(QStringLiteral("frameStripArea"));
    QVERIFY(area);
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY(!area->verticalScrollBar()->isVisible());
    const QRect visible = area->viewport()->rect();
    int top = -1;
    for (int i = 0; i < strip->count(); ++i) {
        const QWidget* tile = strip->tile(i);
        QVERIFY2(visible.contains(QRect(tile->mapTo(area->viewport(), QPoint()), tile->size())), qPrintable(QString::number(i)));
        top = top < 0 ? tile->y() : top;
        QCOMPARE(tile->y(), top);
        QVERIFY(tile->y() < 20);
    }

    const QString pillow = m_folder.filePath(QStringLiteral("ten"));
    const auto groups = fileicon::FileGroups::Read(path("ten.ico"));
    int scaled = 0;
    for (int i = 0; i < strip->count(); ++i) {
        const int side = TenSides[i];
        const QImage expected = PillowFrame(pillow, {side, side});
        QVERIFY(!expected.isNull());
        const QRect shown = strip->pictureRect(i);
        const QStringList caption = strip->caption(i).split(QLatin1Char('\n'));
        const iconread::GroupFrame& frame = groups->groups()[0].Frames[static_cast<std::size_t>(i)];
        const QString encoding = side == 256 ? QStringLiteral("PNG") : QStringLiteral("BMP");
        QCOMPARE(caption.mid(0, 3), (QStringList{QStringLiteral("%1×%1").arg(side),
                                                 QStringLiteral("%1-bit %2").arg(frame.Frame.BitCount).arg(encoding),
                                                 fileicon::FrameLabel(frame).section(QLatin1Char(' '), 3)}));
        QCOMPARE(strip->tile(i)->accessibleName(), fileicon::FrameLabel(frame));
        const QImage onScreen = strip->tile(i)->grab().toImage().copy(shown).convertToFormat(QImage::Format_RGBA8888);
        if (shown.width() == side) {
            QCOMPARE(caption.size(), 3);
            QCOMPARE(onScreen, expected);
            continue;
        }
        // Scaled down to fit: the percentage shown is the one drawn, and the picture is still the frame's.
        ++scaled;
        QVERIFY(shown.width() < side);
        QCOMPARE(caption.size(), 4);
        QCOMPARE(caption[3], QStringLiteral("shown at %1%").arg(qRound(100.0 * shown.width() / side)));
        // Pillow's frame drawn as the strip draws a scaled frame.
        QImage scaledExpected(shown.size(), QImage::Format_RGBA8888);
        scaledExpected.fill(Qt::black);
        {
            QPainter painter(&scaledExpected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(scaledExpected.rect(), expected);
        }
        QVERIFY(FarPixels(onScreen, scaledExpected) < shown.width() * shown.height() / 50);
    }
    // 16 to 256 pixels with their captions are wider than the window: the largest give way, the small stay whole.
    QVERIFY(scaled >= 1);
    QCOMPARE(strip->pictureRect(0).size(), QSize(16, 16));

    // The strip grows with the window and with its side of the splitter: everything at its own size then.
    window->resize(1400, 900);
    auto* splitter = window->findChild<QSplitter*>();
    QVERIFY(splitter);
    splitter->setSizes({200, 600});
    QTRY_COMPARE(strip->pictureRect(9).size(), QSize(256, 256));
}

void TestIconsWindow::cursorFramesMarkTheirHotSpot()
{
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    QSignalSpy shown(window, &IconsWindow::framesShown);
    window->cells()->setCurrentIndex(window->cells()->model()->index(7, 0));
    QTRY_VERIFY(!shown.isEmpty() && shown.back().front().toInt() == 7);
    FrameStrip* strip = window->frameStrip();
    QCOMPARE(strip->count(), 2);
    // Frame 1 is 48×48 with its hot spot at (20, 21): the marker's red is on that pixel, not in the frame itself.
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    const QImage own = groups->frameImage(7, 1).convertToFormat(QImage::Format_RGB32);
    const QRect picture = strip->pictureRect(1);
    QCOMPARE(picture.size(), QSize(48, 48));
    const QImage drawn = strip->tile(1)->grab().toImage().copy(picture).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.pixelColor(20, 21), QColor(Qt::red));
    QVERIFY(own.pixelColor(20, 21) != QColor(Qt::red));
}

void TestIconsWindow::keysPickAFrameThatCopyAndSaveTake()
{
    browse(path("ten.ico"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    FrameStrip* strip = window->frameStrip();
    QTRY_COMPARE(strip->count(), 10);
    const auto groups = fileicon::FileGroups::Read(path("ten.ico"));
    const auto clipboardFrame = [] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (!data || data->hasText() || !data->hasImage())
            return QImage();
        // Both forms hold the same picture.
        const QImage png = QImage::fromData(data->data(QStringLiteral("image/png")), "png").convertToFormat(QImage::Format_ARGB32);
        return png == qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_ARGB32) ? png : QImage();
    };

    // Nothing picked yet: Ctrl+C in the cells copies the largest frame, not the cell's text.
    QApplication::clipboard()->clear();
    QVERIFY(window->cells()->hasFocus());
    QTest::keyClick(window->cells(), Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(clipboardFrame(), groups->frameImage(0, 9).convertToFormat(QImage::Format_ARGB32));

    // Tab reaches the strip's first frame; Right and Right pick the third, which is named for a screen reader.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), strip->tile(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(strip->selectedFrame(), 2);
    QCOMPARE(QApplication::focusWidget(), strip->tile(2));
    QCOMPARE(QApplication::focusWidget()->accessibleName(), fileicon::FrameLabel(groups->groups()[0].Frames[2]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(clipboardFrame(), groups->frameImage(0, 2).convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(clipboardFrame().size(), QSize(24, 24));

    // Tab leaves the strip in one press, Shift+Tab comes back to the frame picked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), strip->tile(2));

    // Save as PNG takes the picked frame and names it after it; Ctrl+S saves the group's original.
    QPushButton* savePng = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        savePng = button->text() == QStringLiteral("Save as PNG…") ? button : savePng;
    QVERIFY(savePng);
    m_script->answer(path("frame.png"));
    QTest::mouseClick(savePng, Qt::LeftButton);
    QCOMPARE(m_script->requests().back().initialFile, QStringLiteral("ten.ico.0-24x24-24.png"));
    QTRY_COMPARE(QImage(path("frame.png"), "png").convertToFormat(QImage::Format_ARGB32),
                 groups->frameImage(0, 2).convertToFormat(QImage::Format_ARGB32));
    m_script->answer(path("ten-copy.ico"));
    QTest::keyClick(strip->tile(2), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_script->requests().back().initialFile, QStringLiteral("ten.ico.0.ico"));
    QTRY_COMPARE(readFileBytes(path("ten-copy.ico")), readFileBytes(path("ten.ico")));
}

void TestIconsWindow::windowFollowsBrowse()
{
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    QCOMPARE(window->cells()->model()->rowCount(), 8);

    // Another file, browsed while the icons window keeps the focus (as a drop on the main window does it): its
    // name and its one group, at once selected with its frames.
    const auto browseBehind = [this](const QString& file) {
        QSignalSpy read(m_form.get(), &Form1::groupsRead);
        m_form->browseFile(file);
        return read.wait(10000);
    };
    QVERIFY(browseBehind(path("ten.ico")));
    QCOMPARE(m_form->iconsWindow(), window);
    QCOMPARE(window->windowTitle(), QStringLiteral("ten.ico"));
    QCOMPARE(window->cells()->model()->rowCount(), 1);
    QCOMPARE(window->currentGroup(), 0);
    QTRY_COMPARE(window->frameStrip()->count(), 10);

    // A file of no groups says so, by name, instead of an empty grid.
    QVERIFY(browseBehind(path("notes.txt")));
    QCOMPARE(window->windowTitle(), QStringLiteral("notes.txt"));
    const auto* note = window->findChild<QLabel*>(QStringLiteral("noGroups"));
    QVERIFY(note);
    QTRY_VERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("notes.txt holds no icon groups"));
    QVERIFY(!window->cells()->isVisible());
    QCOMPARE(window->currentGroup(), -1);

    // From the moment Browse starts, the window holds nothing of the file before: Enter then, while the new file's
    // groups are still being read, leaves the new file's preview as Browse drew it.
    QVERIFY(browseBehind(path("groups.dll")));
    QTRY_COMPARE(window->cells()->model()->rowCount(), 8);
    QTest::keyClick(window->cells(), Qt::Key_End);
    QSignalSpy read(m_form.get(), &Form1::groupsRead);
    m_form->browseFile(path("ten.ico"));
    QCOMPARE(window->cells()->model()->rowCount(), 0);
    QTest::keyClick(window->cells(), Qt::Key_Return);
    const QImage browsed = m_form->preview()->image();
    QVERIFY(read.wait(10000));
    QCOMPARE(m_form->preview()->image(), browsed);
    QCOMPARE(browsed, overPreviewGrey(fileicon::FileGroups::Read(path("ten.ico"))->icon(0).image(32)));
    // Enter now chooses the new file's group.
    QTest::keyClick(window->cells(), Qt::Key_Return);
    QCOMPARE(m_form->preview()->image(), browsed);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Extracted!"));
}

void TestIconsWindow::windowFitsTheScreen()
{
    // Also run at twice the scale (tests/ui/CMakeLists.txt), where the default size is larger than the screen.
    browse(path("ten.ico"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    const QRect available = window->screen()->availableGeometry();
    QVERIFY2(available.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 on %3x%4").arg(window->width()).arg(window->height())
                            .arg(available.width()).arg(available.height())));
    if (available.width() >= IconsWindow::DefaultSize.width() + 100 &&
        available.height() >= IconsWindow::DefaultSize.height() + 100)
        QCOMPARE(window->size(), IconsWindow::DefaultSize);
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        QVERIFY(button->isVisible());
        QVERIFY(available.contains(QRect(button->mapToGlobal(QPoint()), button->size())));
    }
    QTRY_COMPARE(window->frameStrip()->count(), 10);
    QVERIFY(window->frameStrip()->tile(0)->isVisible());
}

void TestIconsWindow::keysAndClicksSelectSeveralGroups()
{
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    window->resize(1000, 600);
    QListView* cells = window->cells();
    const auto cellCentre = [cells](int row) { return cells->visualRect(cells->model()->index(row, 0)).center(); };
    using Positions = std::vector<std::size_t>;

    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cellCentre(1));
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(3));
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(6));
    QCOMPARE(window->selectedGroups(), (Positions{1, 3, 6}));
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cellCentre(2));
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(4));
    QCOMPARE(window->selectedGroups(), (Positions{2, 3, 4}));
    QTest::keyClick(cells, Qt::Key_Home);
    QTest::keyClick(cells, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(cells, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(window->selectedGroups(), (Positions{0, 1, 2}));
    // The strip shows the current group; Ctrl+A from the strip selects every group.
    QCOMPARE(window->currentGroup(), 2);
    QTRY_COMPARE(window->frameStrip()->count(), 1);
    QTest::keyClick(window->frameStrip()->tile(0), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window->selectedGroups(), (Positions{0, 1, 2, 3, 4, 5, 6, 7}));
}

void TestIconsWindow::saveSelectedWritesEachFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("failed");
    // Groups 0 (APPLE, five frames), 4 (names a frame the file lacks) and cursor 1 selected.
    QTest::newRow("original") << 0
        << QStringList{"groups.dll.0.ico", "groups.dll.cursor-1.cur"} << QStringList{"groups.dll.4.ico"};
    QTest::newRow("largest frame as PNG") << 1
        << QStringList{"groups.dll.0.png", "groups.dll.4.png", "groups.dll.cursor-1.png"} << QStringList{};
    QTest::newRow("every frame as PNG") << 2
        << QStringList{"groups.dll.0-16x16-32.png", "groups.dll.0-32x32-8.png", "groups.dll.0-32x32-32.png",
                       "groups.dll.0-48x48-32.png", "groups.dll.0-256x256-32.png", "groups.dll.4-16x16-1.png",
                       "groups.dll.cursor-1-32x32-1.png", "groups.dll.cursor-1-48x48-32.png"}
        << QStringList{"groups.dll.4-32x32-32.png"};
}

void TestIconsWindow::saveSelectedWritesEachFormat()
{
    QFETCH(int, format);
    QFETCH(QStringList, written);
    QFETCH(QStringList, failed);
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    QItemSelectionModel* selection = window->cells()->selectionModel();
    const QAbstractItemModel* model = window->cells()->model();
    selection->select(model->index(0, 0), QItemSelectionModel::ClearAndSelect);
    selection->select(model->index(4, 0), QItemSelectionModel::Select);
    selection->select(model->index(7, 0), QItemSelectionModel::Select);

    const QString folder = m_folder.filePath(QStringLiteral("selected-%1").arg(format));
    QVERIFY(QDir().mkpath(folder));
    m_script->answer(folder, format);
    QSignalSpy saved(window, &IconsWindow::selectionSaved);
    QTest::keyClick(window->cells(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // One question, for a folder, offering the three formats.
    QCOMPARE(m_script->requests().back().kind, ui::DialogRequest::Kind::Folder);
    QCOMPARE(m_script->requests().back().nameFilters.size(), 3);
    QVERIFY(saved.wait(10000));

    QStringList names;
    for (const QString& file : saved.front().at(0).toStringList())
        names << QFileInfo(file).fileName();
    QCOMPARE(names, written);
    QStringList sorted = written;
    sorted.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), sorted);
    const QStringList failures = saved.front().at(1).toStringList();
    QCOMPARE(failures.size(), failed.size());
    for (qsizetype i = 0; i < failed.size(); ++i)
        QVERIFY2(failures[i].startsWith(QStringLiteral("Could not save ") + folder + QLatin1Char('/') + failed[i] + QStringLiteral(": ")),
                 qPrintable(failures[i]));

    // The files hold what the group engine makes of each group.
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    const auto frameAt = [&](std::size_t group, const QString& name) {
        const QString size = name.section(QLatin1Char('-'), -2, -2);
        const int bits = name.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        for (std::size_t i = 0; i < groups->groups()[group].Frames.size(); ++i) {
            const iconread::FrameEntry& entry = groups->groups()[group].Frames[i].Frame;
            if (QStringLiteral("%1x%2").arg(entry.Width).arg(entry.Height) == size && entry.BitCount == bits)
                return groups->frameImage(group, i);
        }
        return QImage();
    };
    for (const QString& name : written) {
        const QString file = folder + QLatin1Char('/') + name;
        const std::size_t group = name.startsWith(QLatin1String("groups.dll.cursor-1")) ? 7 : name.startsWith(QLatin1String("groups.dll.4")) ? 4 : 0;
        if (format == 0) {
            const iconread::LosslessFile original = groups->original(group);
            QCOMPARE(readFileBytes(file), QByteArray(reinterpret_cast<const char*>(original.Bytes.data()),
                                                     static_cast<qsizetype>(original.Bytes.size())));
            continue;
        }
        const QImage expected = format == 1 ? groups->largestImage(group) : frameAt(group, name);
        QVERIFY(!expected.isNull());
        QCOMPARE(QImage(file, "png").convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    }

    // The box says how many were written, where, and each failure.
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.front().icon, failed.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
    const QString told = m_boxes.asked.front().text;
    QVERIFY2(told.startsWith(QStringLiteral("Saved %1 file%2 in %3.").arg(written.size()).arg(written.size() == 1 ? "" : "s").arg(folder)), qPrintable(told));
    for (const QString& failure : failures)
        QVERIFY(told.contains(failure));
}

void TestIconsWindow::dragsCarryFilesAndPictures()
{
    browse(path("groups.dll"));
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    const QAbstractItemModel* model = window->cells()->model();
    QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
    QVERIFY(window->cells()->dragEnabled());

    // Three cells dragged (what the view hands the model): the two that can be written go as files, in the
    // program's own folder under the runtime folder, named as --all names them.
    const std::unique_ptr<QMimeData> cells(model->mimeData({model->index(7, 0), model->index(0, 0), model->index(4, 0)}));
    QVERIFY(cells);
    QCOMPARE(cells->formats(), QStringList{QStringLiteral("text/uri-list")});
    const QList<QUrl> urls = cells->urls();
    QCOMPARE(urls.size(), 2);
    const QString folder = ui::DragFolder();
    QVERIFY(!folder.isEmpty());
    QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/')));
    QCOMPARE(urls[0].toLocalFile(), folder + QStringLiteral("/groups.dll.0.ico"));
    QCOMPARE(urls[1].toLocalFile(), folder + QStringLiteral("/groups.dll.cursor-1.cur"));
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    for (const auto& [url, group] : {std::pair{urls[0], std::size_t{0}}, std::pair{urls[1], std::size_t{7}}}) {
        const iconread::LosslessFile original = groups->original(group);
        QCOMPARE(readFileBytes(url.toLocalFile()), QByteArray(reinterpret_cast<const char*>(original.Bytes.data()),
                                                              static_cast<qsizetype>(original.Bytes.size())));
    }
    // Nothing but the groups' files is left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("groups.dll.0.ico"), QStringLiteral("groups.dll.cursor-1.cur")}));

    // A frame of the strip goes as its PNG, and as an image.
    const QImage frame = groups->frameImage(0, 3);
    const std::unique_ptr<QMimeData> picture = ui::PictureData(frame);
    QVERIFY(picture);
    QVERIFY(picture->hasFormat(QStringLiteral("image/png")));
    QCOMPARE(QImage::fromData(picture->data(QStringLiteral("image/png")), "png").convertToFormat(QImage::Format_ARGB32),
             frame.convertToFormat(QImage::Format_ARGB32));
    QVERIFY(picture->hasImage());
    QVERIFY(!ui::PictureData(QImage()));
}

// Dragging cells reads no group's file and writes no file on the window's thread: over a file that stops answering,
// the drag starts at once, and its drop waits a bounded time and takes what was written; once the file answers,
// the drop waits for the rest and takes every file.
void TestIconsWindow::dragReadsNoFileOnTheWindowsThread()
{
    const auto source = std::make_shared<HeldSource>(readFileBytes(path("groups.dll")));
    const auto groups = fileicon::FileGroups::Read(source);
    QVERIFY(groups);
    IconsWindow window(groups, path("groups.dll"), m_form->dialog());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const HeldSource::Release release{*source};
    const QAbstractItemModel* model = window.cells()->model();

    source->hold(true);
    source->windowThreadReads = 0;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QMimeData> held(model->mimeData({model->index(0, 0), model->index(7, 0)}));
    QVERIFY(held);
    // The bounds on time are loose (a loaded machine, sanitizers): held for ever, a wait on the file would never end.
    QVERIFY2(clock.elapsed() < ui::DropWait.count(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(held->formats(), QStringList{QStringLiteral("text/uri-list")});
    // The drop: nothing could be read, so after its wait it takes no file, and asked again it does not wait again.
    clock.restart();
    QVERIFY(held->urls().isEmpty());
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= ui::DropWait.count() - 50 && waited < ui::DropWait.count() + 5000, qPrintable(QString::number(waited)));
    clock.restart();
    QVERIFY(held->data(QStringLiteral("text/uri-list")).isEmpty());
    QVERIFY(clock.elapsed() < ui::DropWait.count() / 2);
    held.reset();

    // Another drag over the same file; it answers a moment after the drop has begun to wait: the drop takes both.
    const std::unique_ptr<QMimeData> late(model->mimeData({model->index(7, 0), model->index(0, 0)}));
    QVERIFY(late);
    const std::jthread answer([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        source->hold(false);
    });
    const QList<QUrl> urls = late->urls();
    QCOMPARE(urls.size(), 2);
    QCOMPARE(urls[0].toLocalFile(), ui::DragFolder() + QStringLiteral("/groups.dll.0.ico"));
    QCOMPARE(urls[1].toLocalFile(), ui::DragFolder() + QStringLiteral("/groups.dll.cursor-1.cur"));
    QCOMPARE(source->windowThreadReads.load(), 0);
    for (const auto& [url, group] : {std::pair{urls[0], std::size_t{0}}, std::pair{urls[1], std::size_t{7}}}) {
        const iconread::LosslessFile original = groups->original(group);
        QCOMPARE(readFileBytes(url.toLocalFile()), QByteArray(reinterpret_cast<const char*>(original.Bytes.data()),
                                                              static_cast<qsizetype>(original.Bytes.size())));
    }
}

void TestIconsWindow::buttonsReadNoFileOnTheWindowsThread_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("group");
    // A frame picked and copied while copies of the largest wait: the clipboard keeps the later, at once.
    QTest::addColumn<int>("pickedMeanwhile");
    QTest::addColumn<QString>("target"); // the file saved; none for Copy
    QTest::newRow("copy the largest") << QStringLiteral("Copy") << 0 << -1 << QString();
    QTest::newRow("copy, then copy a frame") << QStringLiteral("Copy") << 0 << 1 << QString();
    QTest::newRow("largest as PNG") << QStringLiteral("Save as PNG…") << 7 << -1 << QStringLiteral("held.png");
    QTest::newRow("original") << QStringLiteral("Save Original…") << 0 << -1 << QStringLiteral("held.ico");
}

// Copy and the saves read no group's file and write no file on the window's thread: over a file that stops
// answering, each returns at once and the window goes on; once the file answers, the clipboard or the file holds
// what the group engine makes of the group.
void TestIconsWindow::buttonsReadNoFileOnTheWindowsThread()
{
    QFETCH(QString, button);
    QFETCH(int, group);
    QFETCH(int, pickedMeanwhile);
    QFETCH(QString, target);
    const auto source = std::make_shared<HeldSource>(readFileBytes(path("groups.dll")));
    const auto groups = fileicon::FileGroups::Read(source);
    QVERIFY(groups);
    IconsWindow window(groups, path("groups.dll"), m_form->dialog());
    QSignalSpy shown(&window, &IconsWindow::framesShown);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const HeldSource::Release release{*source};
    window.cells()->setCurrentIndex(window.cells()->model()->index(group, 0));
    QTRY_VERIFY(!shown.isEmpty() && shown.back().front().toInt() == group);
    QCOMPARE(window.frameStrip()->selectedFrame(), -1);
    QPushButton* pushed = nullptr;
    for (QPushButton* candidate : window.findChildren<QPushButton*>())
        pushed = candidate->text() == button ? candidate : pushed;
    QVERIFY(pushed);
    const auto position = static_cast<std::size_t>(group);
    const bool copy = target.isEmpty();
    target = m_folder.filePath(copy ? QStringLiteral("unused") : target);
    QFile::remove(target);
    QApplication::clipboard()->clear();
    m_script->answer(target);
    // What the group engine makes of the group, read before the file stops answering.
    const QImage picture = (pickedMeanwhile >= 0 ? groups->frameImage(position, static_cast<std::size_t>(pickedMeanwhile))
                                                 : groups->largestImage(position))
                               .convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!picture.isNull());
    const QByteArray original = OriginalOf(*groups, position);

    source->hold(true);
    source->windowThreadReads = 0;
    QTest::mouseClick(pushed, Qt::LeftButton);
    QCOMPARE(source->windowThreadReads.load(), 0);
    // The window goes on while the file does not answer; nothing is made of it meanwhile.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(target));
    QVERIFY(QApplication::clipboard()->image().isNull());
    if (pickedMeanwhile >= 0) {
        QTest::mouseClick(pushed, Qt::LeftButton);
        window.frameStrip()->selectFrame(pickedMeanwhile);
        QTest::mouseClick(pushed, Qt::LeftButton);
        QTRY_VERIFY(!QApplication::clipboard()->image().isNull());
    }
    QCOMPARE(source->windowThreadReads.load(), 0);
    source->hold(false);

    if (copy) {
        // The earlier copy's picture, made now, does not take the later's place.
        QTRY_COMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32), picture);
        // Once every job has ended (the pool they run on is the application's) and told the window.
        for (QThreadPool* pool : QCoreApplication::instance()->findChildren<QThreadPool*>())
            QVERIFY(pool->waitForDone(10000));
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32), picture);
    } else {
        QTRY_VERIFY(QFile::exists(target));
        if (target.endsWith(QLatin1String(".png")))
            QCOMPARE(QImage(target, "png").convertToFormat(QImage::Format_ARGB32), picture);
        else
            QCOMPARE(readFileBytes(target), original);
        QVERIFY(m_boxes.asked.isEmpty());
    }
    QCOMPARE(source->windowThreadReads.load(), 0);
}

void TestIconsWindow::longSaveKeepsTheWindowLive()
{
    const QString library = manyGroupLibrary();
    QVERIFY(!library.isEmpty());
    browse(library);
    IconsWindow* window = openIconsWindow();
    QVERIFY(window);
    QTest::keyClick(window->cells(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window->selectedGroups().size(), std::size_t{184});

    // Every frame of every group: 552 files, each flushed to disk. Meanwhile the window's event loop runs, and
    // once the save takes more than a moment its progress shows.
    const QString folder = m_folder.filePath(QStringLiteral("every-frame"));
    QVERIFY(QDir().mkpath(folder));
    m_script->answer(folder, 2);
    QSignalSpy saved(window, &IconsWindow::selectionSaved);
    int ticks = 0;
    bool progressShown = false;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&] {
        ++ticks;
        const auto* progress = window->findChild<QProgressDialog*>();
        progressShown = progressShown || (progress && progress->isVisible());
    });
    ticker.start();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(window->cells(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(saved.wait(120000));
    const qint64 took = clock.elapsed();
    QCOMPARE(saved.front().at(0).toStringList().size(), 184 * 3);
    QVERIFY(saved.front().at(1).toStringList().isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 184 * 3);
    QVERIFY(QFile::exists(folder + QStringLiteral("/many.dll.183-48x48-32.png")));
    if (took > 200)
        QVERIFY2(ticks >= took / 20 / 4, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
    // The dialog shows after 400 ms.
    if (took > 1000)
        QVERIFY(progressShown);
    QCOMPARE(m_boxes.asked.back().text, QStringLiteral("Saved 552 files in %1.").arg(folder));
}

// Alone (--icons) the window has no main window to show a group in: Enter and a double click save the group's
// original as Save Original does, and nothing is handed on.
void TestIconsWindow::standaloneWindowSavesTheChosenGroup()
{
    ui::CommonDialog dialog;
    auto script = std::make_unique<ScriptedFileDialog>();
    ScriptedFileDialog& answers = *script;
    dialog.setBackend(std::move(script));
    IconsWindow window(path("ten.ico"), false, dialog);
    window.setStandalone(true);
    QSignalSpy chosen(&window, &IconsWindow::fileGroupChosen);
    QSignalSpy finished(&window, &IconsWindow::scanFinished);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(finished.size() > 0 || finished.wait(10000));
    QCOMPARE(window.currentGroup(), 0);

    const QString entered = m_folder.filePath(QStringLiteral("entered.ico"));
    const QString clicked = m_folder.filePath(QStringLiteral("clicked.ico"));
    answers.answer(entered).answer(clicked);
    QTest::keyClick(window.cells(), Qt::Key_Return);
    QCOMPARE(answers.requests().size(), std::size_t{1});
    QCOMPARE(answers.requests().back().initialFile, QStringLiteral("ten.ico.0.ico"));
    QTRY_COMPARE(readFileBytes(entered), readFileBytes(path("ten.ico")));
    const QRect cell = window.cells()->visualRect(window.cells()->currentIndex());
    // A double click is a click, then the second press that the view takes for a double click.
    QTest::mouseClick(window.cells()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(window.cells()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(answers.requests().size(), std::size_t{2});
    QTRY_COMPARE(readFileBytes(clicked), readFileBytes(path("ten.ico")));
    QVERIFY(chosen.isEmpty());
    QVERIFY(m_boxes.asked.isEmpty());
}

QTEST_MAIN(TestIconsWindow)
#include "tst_icons_window.moc"

IconsWindow* TestIconsWindow::openFolderWindow(const QString& folder, bool subfolders)
{
    m_script->answer(folder, subfolders ? 1 : 0);
    QTest::keyClick(m_form.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    IconsWindow* window = m_form->folderIconsWindow();
    if (!window || m_script->requests().back().kind != ui::DialogRequest::Kind::Folder)
        return nullptr;
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

void TestIconsWindow::folderWindowShowsEachFileAsASection_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("folder") << false << QStringList{"groups.dll", "ten.ico"};
    QTest::newRow("subfolders") << true << QStringList{"groups.dll", "inner/ten.ico", "ten.ico"};
}

// A folder holding a library, an icon file, one more in a subfolder, and what the scan must pass over without
// waiting on it or failing: a FIFO (opening it would wait for a writer), an icon file no one may read (read, it
// would be a section), a text file and a link to nothing. Each file with groups is a section headed by its name; Ctrl+A and Save Selected take groups of
// every file, named after their own files.
void TestIconsWindow::folderWindowShowsEachFileAsASection()
{
    QFETCH(bool, subfolders);
    QFETCH(QStringList, files);
    const QString folder = m_folder.filePath(QStringLiteral("scanned-%1").arg(subfolders));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
    QVERIFY(QFile::copy(path("groups.dll"), folder + QStringLiteral("/groups.dll")));
    QVERIFY(QFile::copy(path("ten.ico"), folder + QStringLiteral("/ten.ico")));
    QVERIFY(QFile::copy(path("ten.ico"), folder + QStringLiteral("/inner/ten.ico")));
    QVERIFY(QFile::copy(path("notes.txt"), folder + QStringLiteral("/notes.txt")));
    // Root that cannot give up reading past modes would read it: then there is none, and the rest holds all the same.
    if (NoReadingPastModes().holds()) {
        QVERIFY(QFile::copy(path("ten.ico"), folder + QStringLiteral("/locked.ico")));
        QVERIFY(::chmod(QFile::encodeName(folder + QStringLiteral("/locked.ico")).constData(), 0) == 0);
    } else {
        qWarning("running as root, unable to give up reading files that no one may read: no such file is tried");
    }
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600) == 0);
    QVERIFY(QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/dangling")));

    IconsWindow* window = nullptr;
    {
        // The scan's thread starts with the window, as unable to read the locked file as anyone but root.
        const NoReadingPastModes locked;
        window = openFolderWindow(folder, subfolders);
    }
    QVERIFY(window);
    QSignalSpy finished(window, &IconsWindow::scanFinished);
    QVERIFY(!window->scanning() || finished.wait(10000));
    QCOMPARE(window->fileCount(), files.size());

    // Headings in the grid's order, each before its file's groups, and chosen by no key.
    const QAbstractItemModel* model = window->cells()->model();
    QStringList headings;
    int groups = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!(model->flags(index) & Qt::ItemIsSelectable))
            headings << index.data().toString();
        else
            ++groups;
    }
    QCOMPARE(headings, files);
    const auto library = fileicon::FileGroups::Read(path("groups.dll"));
    QCOMPARE(groups, static_cast<int>(library->groups().size()) + static_cast<int>(files.size()) - 1);
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("scanLine"))->text().startsWith(
        QStringLiteral("%1 files with icons among ").arg(files.size())));

    // The first group is current; End goes to the last, the icon file's, whose frames fill the strip.
    QCOMPARE(window->currentFile(), folder + QStringLiteral("/groups.dll"));
    QSignalSpy shown(window, &IconsWindow::framesShown);
    QTest::keyClick(window->cells(), Qt::Key_End);
    QVERIFY(shown.wait(10000));
    QCOMPARE(window->currentFile(), folder + QStringLiteral("/ten.ico"));
    QCOMPARE(window->frameStrip()->count(), static_cast<int>(TenSides.size()));
    // Enter browses the group's file in the main window, which shows that group.
    QSignalSpy read(m_form.get(), &Form1::groupsRead);
    QTest::keyClick(window->cells(), Qt::Key_Return);
    QVERIFY(read.wait(10000));
    QVERIFY(m_form->browsedGroups());
    QCOMPARE(m_form->browsedGroups()->groups().size(), std::size_t{1});
    QCOMPARE(m_form->browsedGroups()->groups()[0].Frames.size(), static_cast<std::size_t>(TenSides.size()));
    // Home goes to the first group, past its heading; Down steps over each heading to the next file's groups.
    QTest::keyClick(window->cells(), Qt::Key_Home);
    QCOMPARE(window->currentGroup(), 0);
    QCOMPARE(window->currentFile(), folder + QStringLiteral("/groups.dll"));
    QStringList visited{window->currentFile()};
    for (int step = 0; step < 200 && visited.size() < files.size(); ++step) {
        QTest::keyClick(window->cells(), Qt::Key_Down);
        QVERIFY2(window->currentGroup() >= 0, "a heading became the current cell");
        if (window->currentFile() != visited.back())
            visited << window->currentFile();
    }
    QCOMPARE(visited.size(), files.size());

    // Every group of every file, saved as its original, named after its own file.
    const QString saved = folder + QStringLiteral("-saved");
    QVERIFY(QDir().mkpath(saved));
    QTest::keyClick(window->cells(), Qt::Key_A, Qt::ControlModifier);
    m_script->answer(saved, 0);
    QSignalSpy written(window, &IconsWindow::selectionSaved);
    QTest::keyClick(window->cells(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(written.wait(10000));
    const QStringList names = QDir(saved).entryList(QDir::Files, QDir::Name);
    QVERIFY2(names.contains(QStringLiteral("groups.dll.0.ico")), qPrintable(names.join(' ')));
    QVERIFY(names.contains(QStringLiteral("ten.ico.0.ico")));
    // Of two files of one name, the later one's are numbered as --all numbers a later input of a name taken.
    QCOMPARE(names.contains(QStringLiteral("ten.ico (2).0.ico")), subfolders);
    QCOMPARE(readFileBytes(saved + QStringLiteral("/ten.ico.0.ico")), readFileBytes(path("ten.ico")));
    QCOMPARE(names.size(), written.front().at(0).toStringList().size());
}

// Escape stops a scan of a folder too large to be over at once, and leaves the window open with what was found;
// a second Escape closes it. Closing the window while a scan runs ends it at once.
void TestIconsWindow::escapeStopsAScanAndClosingEndsIt()
{
    const QString folder = m_folder.filePath(QStringLiteral("large"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray source = QFile::encodeName(path("ten.ico"));
    for (int i = 0; i < 20000; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/%1.ico").arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(::link(source.constData(), name.constData()) == 0);
    }

    IconsWindow* window = openFolderWindow(folder, false);
    QVERIFY(window);
    QVERIFY(window->scanning());
    QSignalSpy finished(window, &IconsWindow::scanFinished);
    QTest::keyClick(window->cells(), Qt::Key_Escape);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.front().at(0).toBool(), true);
    QVERIFY(window->isVisible());
    QVERIFY(window->fileCount() < 20000);
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("scanLine"))->text().startsWith(QStringLiteral("Stopped: ")));
    QTest::keyClick(window->cells(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));

    // Another scan: closing the window (as its title bar's button does) closes it at once and stops the scan; the
    // window goes while its thread may still run: that thread is joined before anything it reports to goes.
    IconsWindow* second = openFolderWindow(folder, false);
    QVERIFY(second);
    QVERIFY(second->scanning());
    QVERIFY(second->close());
    QVERIFY(!second->isVisible());
    QElapsedTimer closing;
    closing.start();
    delete second;
    QVERIFY(closing.elapsed() < 5000);
    QVERIFY(!m_form->folderIconsWindow());
}

// The filters above the grid, set from the keyboard: the kind, the smallest frame and a text in a file's or a
// group's name. A file none of whose groups pass loses its heading too.
void TestIconsWindow::filtersKeepToKindSizeAndName()
{
    const QString folder = m_folder.filePath(QStringLiteral("filtered"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(path("groups.dll"), folder + QStringLiteral("/groups.dll")));
    QVERIFY(QFile::copy(path("ten.ico"), folder + QStringLiteral("/ten.ico")));
    IconsWindow* window = openFolderWindow(folder, false);
    QVERIFY(window);
    QSignalSpy finished(window, &IconsWindow::scanFinished);
    QVERIFY(!window->scanning() || finished.wait(10000));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    const auto library = fileicon::FileGroups::Read(path("groups.dll"));
    const auto shown = [window] {
        QStringList cells;
        const QAbstractItemModel* model = window->cells()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            cells << (!(model->flags(index) & Qt::ItemIsSelectable) ? QStringLiteral("# ") + index.data().toString()
                                                             : index.data(Qt::AccessibleTextRole).toString());
        }
        return cells;
    };
    const auto libraryCells = [&library](const std::function<bool(const iconread::IconGroup&)>& passes) {
        QStringList cells;
        for (const iconread::IconGroup& group : library->groups()) {
            if (passes(group))
                cells << fileicon::GroupLabel(group);
        }
        return cells.isEmpty() ? cells : QStringList{QStringLiteral("# groups.dll")} + cells;
    };
    const QStringList everything = shown();

    // Cursors only: the library's cursor groups; the icon file has none, and no heading.
    auto* kinds = window->findChild<QComboBox*>(QStringLiteral("kindFilter"));
    kinds->setFocus();
    QTest::keyClick(kinds, Qt::Key_End);
    QCOMPARE(kinds->currentText(), QStringLiteral("Cursors"));
    const QStringList cursors =
        libraryCells([](const iconread::IconGroup& group) { return group.Kind == iconread::GroupKind::Cursor; });
    QVERIFY(!cursors.isEmpty());
    QCOMPARE(shown(), cursors);
    QTest::keyClick(kinds, Qt::Key_Home);
    QCOMPARE(shown(), everything);

    // A frame of at least 256 pixels: the icon file's group, and whichever of the library's has one.
    auto* sizes = window->findChild<QComboBox*>(QStringLiteral("sizeFilter"));
    sizes->setFocus();
    QTest::keyClick(sizes, Qt::Key_End);
    QCOMPARE(sizes->currentText(), QStringLiteral("256"));
    QStringList large = libraryCells([](const iconread::IconGroup& group) {
        return std::any_of(group.Frames.begin(), group.Frames.end(),
                           [](const iconread::GroupFrame& frame) { return frame.Frame.Width >= 256; });
    });
    large << QStringLiteral("# ten.ico") << QStringLiteral("icon 0");
    QCOMPARE(shown(), large);
    QTest::keyClick(sizes, Qt::Key_Home);

    // A text: in a file's name, all its groups; in a group's name, that group.
    auto* text = window->findChild<QLineEdit*>(QStringLiteral("textFilter"));
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("TEN"));
    QCOMPARE(shown(), (QStringList{QStringLiteral("# ten.ico"), QStringLiteral("icon 0")}));
    const auto named = std::find_if(library->groups().begin(), library->groups().end(),
                                    [](const iconread::IconGroup& group) { return !group.Name.empty(); });
    QVERIFY(named != library->groups().end());
    const QString name = QString::fromStdString(named->Name);
    text->clear();
    QTest::keyClicks(text, name);
    QCOMPARE(shown(), libraryCells([&name](const iconread::IconGroup& group) {
                 return fileicon::GroupLabel(group).contains(name, Qt::CaseInsensitive) ||
                        QString::fromStdString(group.Name).contains(name, Qt::CaseInsensitive);
             }));
    // The current cell is a group that passes, its frames in the strip.
    QCOMPARE(window->currentFile(), folder + QStringLiteral("/groups.dll"));
    text->clear();
    QCOMPARE(shown(), everything);
}

// A folder of a thousand icon files, scrolled from top to end: every cell that came into view was drawn, and only a
// few screens of pictures are kept.
void TestIconsWindow::folderWindowKeepsOnlyPicturesNearTheView()
{
    constexpr int Files = 1000;
    const QString folder = m_folder.filePath(QStringLiteral("thousand"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray source = QFile::encodeName(path("ten.ico"));
    for (int i = 0; i < Files; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/%1.ico").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(::link(source.constData(), name.constData()) == 0);
    }
    IconsWindow* window = openFolderWindow(folder, false);
    QVERIFY(window);
    QSignalSpy finished(window, &IconsWindow::scanFinished);
    QVERIFY(!window->scanning() || finished.wait(20000));
    QCOMPARE(window->fileCount(), Files);

    QScrollBar* bar = window->cells()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        QTest::qWait(10);
    }
    // The last file's cell is drawn once it is in view.
    const QAbstractItemModel* model = window->cells()->model();
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    const QImage expected = fileicon::FileGroups::Read(path("ten.ico"))->image(0, IconsWindow::CellSide);
    window->cells()->scrollTo(last);
    QTRY_COMPARE(FarPixels(last.data(Qt::DecorationRole).value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32),
                           expected.convertToFormat(QImage::Format_ARGB32)),
                 0);
    QVERIFY2(window->drawnCells() > 500, qPrintable(QString::number(window->drawnCells())));
    QVERIFY2(window->cachedCells() < 400, qPrintable(QString::number(window->cachedCells())));
}
