// The Save command: dialog settings, the written file, the reloaded preview, the recovery step and the guard
// against commands that arrive while a save lets pending events run.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/preview_box.h"
#include "fileicon/shell_icon.h"
#include "ui/site.h"

#include "iconconv/raster.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testing_ui::ScriptedFileDialog;

namespace {

constexpr qint64 IconFileSize = 2238;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The palette colour (0x00RRGGBB) of the pixel at (x, y) from the top-left, and its mask bit.
QRgb paletteColourAt(const QByteArray& icon, int x, int y)
{
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(icon.at(at)); };
    const int index = byte(1086 + 32 * (31 - y) + x);
    const qsizetype entry = 62 + 4 * index;
    return qRgb(byte(entry + 2), byte(entry + 1), byte(entry));
}

bool transparentAt(const QByteArray& icon, int x, int y)
{
    return (static_cast<unsigned char>(icon.at(2110 + 4 * (31 - y) + x / 8)) >> (7 - x % 8)) & 1;
}

} // namespace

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
    void savedIconIsShownAsReadBack();
    void anyFilterWritesAnIconUnderTheReturnedName();
    void replacesALongerExistingFile();
    void failedSavesKeepFilesAndTheNextSaveWorks_data();
    void failedSavesKeepFilesAndTheNextSaveWorks();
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
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void save(const QString& target, std::optional<int> filter = std::nullopt);
    void browse(const QString& file);
    void expectIdleAfterFailure();
};

void TestSaveCommand::initTestCase()
{
    fileicon::EnsureIconTheme();
    QVERIFY(m_dir.isValid());
}

void TestSaveCommand::init()
{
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

void TestSaveCommand::expectIdleAfterFailure()
{
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Idle"));
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(m_boxes->asked.isEmpty());
}

void TestSaveCommand::cancelEndsIdleAndWritesNothing()
{
    m_script->cancel();
    m_form->button(2)->click();
    expectIdleAfterFailure();
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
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
    const QByteArray icon = readAll(target);
    QCOMPARE(icon.size(), IconFileSize);
    QCOMPARE(icon.mid(2110), QByteArray(128, '\xFF'));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            QCOMPARE(paletteColourAt(icon, x, y), qRgb(0, 0, 0));
    // Read back: all transparent over the grey background.
    QVERIFY(isUniform(m_form->preview()->image(), PreviewGrey));
}

void TestSaveCommand::savedIconIsShownAsReadBack()
{
    const QString source = path(QStringLiteral("source.cpp"));
    QVERIFY(writeFile(source, "int main() {}\n"));
    browse(source);
    const QImage shown = m_form->preview()->image();
    QVERIFY(!isUniform(shown, PreviewGrey));

    const QString target = path(QStringLiteral("shown.ico"));
    save(target);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    const QByteArray icon = readAll(target);
    QCOMPARE(icon.size(), IconFileSize);

    // The preview now shows the file as Qt's icon reader decodes it, over the grey.
    QImageReader reader(target);
    const QImage decoded = reader.read();
    QCOMPARE(decoded.size(), QSize(32, 32));
    QCOMPARE(differingPixels(m_form->preview()->image(), overPreviewGrey(decoded)), 0);

    // Every pixel is the shown pixel at 5 bits a channel, or transparent where the shown pixel was the grey.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor was = shown.pixelColor(x, y);
            const bool key = was.red() >> 3 == 197 >> 3 && was.green() >> 3 == 197 >> 3 && was.blue() >> 3 == 197 >> 3;
            QCOMPARE(transparentAt(icon, x, y), key);
            const QColor stored = QColor::fromRgb(paletteColourAt(icon, x, y));
            if (key) {
                QCOMPARE(stored, QColor(Qt::black));
            } else {
                QVERIFY2(std::abs(stored.red() - was.red()) <= 7 && std::abs(stored.green() - was.green()) <= 7 &&
                             std::abs(stored.blue() - was.blue()) <= 7,
                         qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }
}

void TestSaveCommand::anyFilterWritesAnIconUnderTheReturnedName()
{
    for (const auto& [name, filter] : {std::pair{QStringLiteral("picture.bmp"), 1}, {QStringLiteral("pointer.cur"), 2},
                                       {QStringLiteral("Icon"), 0}}) {
        const QString target = path(name);
        save(target, filter);
        const QByteArray icon = readAll(target);
        QCOMPARE(icon.size(), IconFileSize);
        QCOMPARE(icon.left(4), QByteArray::fromHex("00000100"));
        QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    }
}

void TestSaveCommand::replacesALongerExistingFile()
{
    const QString target = path(QStringLiteral("longer.ico"));
    QVERIFY(writeFile(target, QByteArray(10000, 'x')));
    save(target);
    QCOMPARE(QFileInfo(target).size(), IconFileSize);
}

void TestSaveCommand::failedSavesKeepFilesAndTheNextSaveWorks_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("missing folder") << "no-such-folder/icon.ico";
    QTest::newRow("target is a folder") << "a-folder";
}

void TestSaveCommand::failedSavesKeepFilesAndTheNextSaveWorks()
{
    QFETCH(QString, target);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("a-folder")));
    const QImage before = m_form->preview()->image();
    save(path(target));
    expectIdleAfterFailure();
    QCOMPARE(m_form->preview()->image(), before);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("no-such-folder"))));
    QVERIFY(QFileInfo(path(QStringLiteral("a-folder"))).isDir());

    const QString good = path(QStringLiteral("after-failure.ico"));
    save(good);
    QCOMPARE(m_form->statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFileInfo(good).size(), IconFileSize);
}

void TestSaveCommand::readOnlyFileIsRefusedByTheDialog()
{
    const QString locked = path(QStringLiteral("locked.ico"));
    QVERIFY(writeFile(locked, "keep me"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString good = path(QStringLiteral("instead.ico"));
    m_script->answer(locked).answer(good);
    m_form->button(2)->click();
    QCOMPARE(m_script->refusals().size(), 1);
    QCOMPARE(readAll(locked), QByteArray("keep me"));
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
    QCOMPARE(box.title, QString::fromUtf8(site::AppTitle));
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
    QVERIFY(writeFile(garbage, "not a picture"));
    QVERIFY(!box.loadPicture(garbage));
    QVERIFY(isUniform(box.image(), PreviewGrey));
}

QTEST_MAIN(TestSaveCommand)
#include "tst_save_command.moc"
