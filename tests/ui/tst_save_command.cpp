// The Save command: dialog settings, the three formats it writes, the reloaded preview, the warning box and the
// recovery step after a failure, and the guard against commands that arrive while a save lets pending events run.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/preview_box.h"
#include "fileicon/shell_icon.h"
#include "ui/site.h"

#include "iconconv/raster.h"
#include "safefile/replacing_file.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>

using testing_ui::ScriptedFileDialog;

namespace {

constexpr qint64 IconFileSize = 2238;

// The palette colour (0x00RRGGBB) of the pixel at (x, y) from the top-left, and its mask bit.
QRgb paletteColourAt(const QByteArray& icon, int x, int y)
{
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(icon.at(at)); };
    const int index = byte(1086 + 32 * (31 - y) + x);
    const qsizetype entry = 62 + 4 * index;
    return qRgb(byte(entry + 2), byte(entry + 1), byte(entry));
}

// File system calls that fail in one chosen way, for the failures a test cannot make for real (root passes every
// permission check).
struct Fault
{
    // An Open of this kind fails with `error`: O_TMPFILE (an unnamed temporary file), O_DIRECTORY (a folder opened to
    // be flushed; O_TMPFILE carries this bit as well, so it is told apart), O_CREAT (a named temporary file).
    int open = 0;
    bool write = false; // every Write fails with `error`
    int error = 0;
};
Fault g_fault;

int faultyOpen(const char* path, int flags, unsigned mode)
{
    if (g_fault.open != 0 && (flags & (O_TMPFILE | O_CREAT)) == g_fault.open) {
        errno = g_fault.error;
        return -1;
    }
    return safefile::SystemFileCalls().Open(path, flags, mode);
}

long faultyWrite(int descriptor, const void* bytes, std::size_t count)
{
    if (g_fault.write) {
        errno = g_fault.error;
        return -1;
    }
    return safefile::SystemFileCalls().Write(descriptor, bytes, count);
}

safefile::FileSystemCalls faultyCalls(const Fault& fault)
{
    g_fault = fault;
    safefile::FileSystemCalls calls = safefile::SystemFileCalls();
    calls.Open = &faultyOpen;
    calls.Write = &faultyWrite;
    return calls;
}

QString AppTitle()
{
    return QString::fromUtf8(site::AppTitle);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestSaveCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cancelEndsIdleAndWritesNothing();
    void setsTheDialogAsTheCommandNeeds();
    void saveBeforeBrowseWritesATransparentBlackIcon();
    void savedFormatsAreShownAsReadBack_data();
    void savedFormatsAreShownAsReadBack();
    void writesTheFormatTheNameAsks_data();
    void writesTheFormatTheNameAsks();
    void replacesALongerExistingFile();
    void failedSavesAreToldAndTheNextSaveWorks_data();
    void failedSavesAreToldAndTheNextSaveWorks();
    void folderThatCannotBeFlushedAfterTheRenameIsASuccess();
    void readBackFailureIsTold();
    void programIgnoresTheFileSizeSignal();
    void readOnlyFileIsRefusedByTheDialog();
    void commandsWaitWhileASaveRuns();
    void closeDuringASaveWaitsForItsEnd();
    void conversionMessageAppearsAsABox();
    void unreadablePictureLeavesThePreviewGrey();

private:
    std::unique_ptr<Form1> m_form;
    ScriptedFileDialog* m_script = nullptr;
    std::unique_ptr<ScriptedMessageBoxes> m_boxes;
    std::unique_ptr<ScopedMessageBoxes> m_boxesScope;
    std::unique_ptr<QTemporaryDir> m_dir; // a fresh folder for each test

    QString path(const QString& name) const { return m_dir->filePath(name); }
    void save(const QString& target, std::optional<int> filter = std::nullopt);
    void browse(const QString& file);
    void expectIdleAfterFailure(const QString& told = QString());
};

void TestSaveCommand::initTestCase()
{
    fileicon::EnsureIconTheme();
}

void TestSaveCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_boxes = std::make_unique<ScriptedMessageBoxes>();
    m_boxesScope = std::make_unique<ScopedMessageBoxes>(*m_boxes);
    m_form = std::make_unique<Form1>();
    auto script = std::make_unique<ScriptedFileDialog>();
    m_script = script.get();
    m_form->dialog().setBackend(std::move(script));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestSaveCommand::cleanup()
{
    m_form.reset();
    m_boxesScope.reset();
    m_boxes.reset();
    // Nothing drawn or converted outlives a save.
    QCOMPARE(iconconv::CountLiveObjects(), iconconv::LiveObjects{});
}

void TestSaveCommand::save(const QString& target, std::optional<int> filter)
{
    m_script->answer(target, filter);
    m_form->button(2)->click();
}

void TestSaveCommand::browse(const QString& file)
{
    m_script->answer(file);
    m_form->button(1)->click();
}

// Without `told`, no box may have been shown (a Cancel); with it, exactly that warning.
void TestSaveCommand::expectIdleAfterFailure(const QString& told)
{
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
    if (told.isEmpty()) {
        QVERIFY(m_boxes->asked.isEmpty());
        return;
    }
    QCOMPARE(m_boxes->asked.size(), 1);
    const MessageBoxRequest& box = m_boxes->asked.front();
    QCOMPARE(box.text, told);
    QCOMPARE(box.title, AppTitle());
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    m_boxes->asked.clear();
}

void TestSaveCommand::cancelEndsIdleAndWritesNothing()
{
    m_script->cancel();
    m_form->button(2)->click();
    expectIdleAfterFailure();
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestSaveCommand::setsTheDialogAsTheCommandNeeds()
{
    m_script->cancel();
    m_form->button(2)->click();
    QCOMPARE(m_script->requests().size(), std::size_t{1});
    const ui::DialogRequest& request = m_script->requests().front();
    QCOMPARE(request.kind, ui::DialogRequest::Kind::Save);
    QCOMPARE(request.initialFile, QStringLiteral("Icon"));
    QVERIFY(request.overwritePrompt);
    QCOMPARE(request.nameFilters.size(), 3);
    const ui::CommonDialog& cd1 = m_form->dialog();
    QCOMPARE(cd1.Flags(), 0x8002);
    QCOMPARE(cd1.Filter(), QStringLiteral("Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur"));
    QVERIFY(cd1.CancelError());
}

void TestSaveCommand::saveBeforeBrowseWritesATransparentBlackIcon()
{
    const QString target = path(QStringLiteral("blank.ico"));
    save(target);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
    const QByteArray icon = readFileBytes(target);
    QCOMPARE(icon.size(), IconFileSize);
    QCOMPARE(icon.mid(2110), QByteArray(128, '\xFF'));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            QCOMPARE(paletteColourAt(icon, x, y), qRgb(0, 0, 0));
    // Read back: all transparent over the grey background.
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
}

void TestSaveCommand::savedFormatsAreShownAsReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("keyTransparent"); // else the grey is kept, as the capture holds it
    QTest::newRow("icon") << "shown.ico" << IconFileSize << true;
    QTest::newRow("cursor") << "shown.cur" << IconFileSize << true;
    QTest::newRow("bitmap") << "shown.bmp" << qint64(3126) << false;
}

// Qt's reader is the oracle here: each written file decodes to the shown picture at 5 bits a channel, and the
// preview shows exactly that decoding over the grey.
void TestSaveCommand::savedFormatsAreShownAsReadBack()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, keyTransparent);
    const QString source = path(QStringLiteral("source.cpp"));
    QVERIFY(writeFileBytes(source, "int main() {}\n"));
    browse(source);
    const QImage shown = m_form->preview()->image();
    QVERIFY(!isUniform(shown, PreviewGrey));

    const QString target = path(name);
    save(target);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFileInfo(target).size(), size);

    QImageReader reader(target);
    reader.setDecideFormatFromContent(true);
    const QImage decoded = reader.read().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(decoded.size(), QSize(32, 32));
    QCOMPARE(differingPixels(m_form->preview()->image(), overPreviewGrey(decoded)), 0);

    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor was = shown.pixelColor(x, y);
            const bool key = was.red() >> 3 == 197 >> 3 && was.green() >> 3 == 197 >> 3 && was.blue() >> 3 == 197 >> 3;
            const QColor stored = decoded.pixelColor(x, y);
            const QString where = QStringLiteral("pixel %1,%2").arg(x).arg(y);
            QVERIFY2(stored.alpha() == (key && keyTransparent ? 0 : 255), qPrintable(where));
            if (key && keyTransparent)
                continue;
            QVERIFY2(std::abs(stored.red() - was.red()) <= 7 && std::abs(stored.green() - was.green()) <= 7 &&
                         std::abs(stored.blue() - was.blue()) <= 7,
                     qPrintable(where));
        }
    }
}

void TestSaveCommand::writesTheFormatTheNameAsks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter"); // 0-based: Icons, Bitmaps, Cursors
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<qint64>("size");

    const QByteArray icon = QByteArray::fromHex("000001000100");
    const QByteArray cursor = QByteArray::fromHex("000002000100");
    const QByteArray bitmap = QByteArray("BM6\x0c\0\0", 6);
    QTest::newRow("Icon, Icons") << "Icon" << 0 << "Icon.ico" << icon << IconFileSize;
    QTest::newRow("Icon, Bitmaps") << "Icon" << 1 << "Icon.bmp" << bitmap << qint64(3126);
    QTest::newRow("Icon, Cursors") << "Icon" << 2 << "Icon.cur" << cursor << IconFileSize;
    QTest::newRow("name beats filter: .bmp") << "picture.bmp" << 0 << "picture.bmp" << bitmap << qint64(3126);
    QTest::newRow("name beats filter: .cur") << "pointer.cur" << 1 << "pointer.cur" << cursor << IconFileSize;
    QTest::newRow("upper case") << "LOUD.ICO" << 2 << "LOUD.ICO" << icon << IconFileSize;
    QTest::newRow("another extension") << "photo.png" << 2 << "photo.png.cur" << cursor << IconFileSize;
}

void TestSaveCommand::writesTheFormatTheNameAsks()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, start);
    QFETCH(qint64, size);
    save(path(typed), filter);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    const QByteArray bytes = readFileBytes(path(written));
    QCOMPARE(bytes.size(), size);
    QCOMPARE(bytes.left(start.size()), start);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    QCOMPARE(m_form->dialog().FileName(), path(written));
    QVERIFY(QFile::remove(path(written)));
}

void TestSaveCommand::replacesALongerExistingFile()
{
    const QString target = path(QStringLiteral("longer.ico"));
    QVERIFY(writeFileBytes(target, QByteArray(10000, 'x')));
    save(target);
    QCOMPARE(QFileInfo(target).size(), IconFileSize);
}

void TestSaveCommand::failedSavesAreToldAndTheNextSaveWorks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "no-such-folder/icon.ico" << Fault{} << "No such file or directory";
    QTest::newRow("target is a folder") << "a-folder.ico" << Fault{} << "Is a directory";
    QTest::newRow("folder not writable") << "x.ico" << Fault{O_TMPFILE, false, EACCES} << "Permission denied";
    QTest::newRow("disk full") << "x.ico" << Fault{0, true, ENOSPC} << "No space left on device";
    QTest::newRow("file size limit") << "x.ico" << Fault{0, true, EFBIG} << "File too large";
}

void TestSaveCommand::failedSavesAreToldAndTheNextSaveWorks()
{
    QFETCH(QString, target);
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("a-folder.ico")));
    const QImage before = m_form->preview()->image();
    {
        const safefile::FileSystemCalls calls = faultyCalls(fault);
        const safefile::ScopedFileSystemCalls failing(calls);
        save(path(target));
    }
    expectIdleAfterFailure(QStringLiteral("Could not save %1: %2.").arg(path(target), reason));
    QCOMPARE(m_form->preview()->image(), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a-folder.ico")});

    const QString good = path(QStringLiteral("after-failure.ico"));
    save(good);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFileInfo(good).size(), IconFileSize);
    QVERIFY(m_boxes->asked.isEmpty());
}

// Once the new file is in place the save has succeeded, whether or not its folder can be flushed afterwards.
void TestSaveCommand::folderThatCannotBeFlushedAfterTheRenameIsASuccess()
{
    const safefile::FileSystemCalls calls = faultyCalls(Fault{O_DIRECTORY, false, EACCES});
    const safefile::ScopedFileSystemCalls failing(calls);
    const QString target = path(QStringLiteral("flushed.ico"));
    save(target);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFileInfo(target).size(), IconFileSize);
    QVERIFY(m_boxes->asked.isEmpty());
}

// The file is replaced by something unreadable between the write and the read-back (in the save's second round of
// pending events): the box names the file, the preview stays grey, the file stays.
void TestSaveCommand::readBackFailureIsTold()
{
    const QString target = path(QStringLiteral("spoilt.ico"));
    std::function<void()> spoilOnceWritten;
    spoilOnceWritten = [&] {
        if (QFileInfo(target).size() == IconFileSize) {
            QVERIFY(writeFileBytes(target, "not a picture"));
            return;
        }
        QTimer::singleShot(0, m_form.get(), spoilOnceWritten);
    };
    QTimer::singleShot(0, m_form.get(), spoilOnceWritten);
    save(target);
    expectIdleAfterFailure(
        QStringLiteral("%1 was saved but could not be read back: Unsupported image format.").arg(target));
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
    QCOMPARE(readFileBytes(target), QByteArray("not a picture"));
}

// A write past the file-size limit must come back as EFBIG (the core tests show that it then fails like any other
// write): the program ignores the signal that would otherwise end it.
void TestSaveCommand::programIgnoresTheFileSizeSignal()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ICONEXTRACTOR_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    const auto ignoresFileSizeSignal = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigIgn:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGXFSZ - 1)) & 1U) != 0;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ignoresFileSizeSignal(), 10000);
}

void TestSaveCommand::readOnlyFileIsRefusedByTheDialog()
{
    const QString locked = path(QStringLiteral("locked.ico"));
    QVERIFY(writeFileBytes(locked, "keep me"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString good = path(QStringLiteral("instead.ico"));
    m_script->answer(locked).answer(good);
    m_form->button(2)->click();
    QCOMPARE(m_script->refusals().size(), 1);
    QCOMPARE(readFileBytes(locked), QByteArray("keep me"));
    QCOMPARE(QFileInfo(good).size(), IconFileSize);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSaveCommand::commandsWaitWhileASaveRuns()
{
    const QString target = path(QStringLiteral("guarded.ico"));
    bool waitCursor = false;
    QStringList statusMeanwhile;
    // Runs in the save's first round of pending events, as a user's clicks would.
    QTimer::singleShot(0, m_form.get(), [&] {
        waitCursor = m_form->cursor().shape() == Qt::WaitCursor;
        statusMeanwhile << m_form->statusText();
        m_form->button(2)->click(); // Save
        m_form->button(1)->click(); // Browse
        m_form->button(3)->click(); // Exit
    });
    save(target);
    QVERIFY(waitCursor);
    QCOMPARE(statusMeanwhile, QStringList{QStringLiteral("Status: Saving Icon...")});
    QCOMPARE(m_script->requests().size(), std::size_t{1});
    QVERIFY(m_boxes->asked.isEmpty());
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFileInfo(target).size(), IconFileSize);
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
}

void TestSaveCommand::closeDuringASaveWaitsForItsEnd()
{
    QSignalSpy unloaded(m_form.get(), &Form1::unloaded);
    const QString target = path(QStringLiteral("closing.ico"));
    QTimer::singleShot(0, m_form.get(), [&] { m_form->close(); });
    save(target);
    QCOMPARE(QFileInfo(target).size(), IconFileSize);
    QCOMPARE(unloaded.count(), 1);
    QCOMPARE(m_boxes->asked.size(), 1); // the closing note, after the save
}

void TestSaveCommand::conversionMessageAppearsAsABox()
{
    // Selections of a save, in order: the capture, the preview's copy, the working bitmap, the key's fill bitmap.
    const iconconv::ScopedRasterFault fault(iconconv::RasterFault::SelectObject, 4);
    const QString target = path(QStringLiteral("with-message.ico"));
    save(target);
    QCOMPARE(m_boxes->asked.size(), 1);
    const MessageBoxRequest& box = m_boxes->asked.front();
    QCOMPARE(box.text, QStringLiteral("In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0"));
    QCOMPARE(box.title, AppTitle());
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The file is still written.
    QCOMPARE(QFileInfo(target).size(), IconFileSize);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
}

void TestSaveCommand::unreadablePictureLeavesThePreviewGrey()
{
    PreviewBox box;
    box.setBackColour(PreviewGrey);
    box.drawPicture(QImage(QStringLiteral(":/about.ico")));
    const QString garbage = path(QStringLiteral("garbage.ico"));
    QVERIFY(writeFileBytes(garbage, "not a picture"));
    QVERIFY(!box.loadPicture(garbage));
    QVERIFY(isUniform(box.image(), PreviewGrey));
}

QTEST_MAIN(TestSaveCommand)
#include "tst_save_command.moc"
