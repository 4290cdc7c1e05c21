// The preview on a screen scaled 2× (the test runs with QT_SCALE_FACTOR=2): the screen shows the icon rendered at
// the screen's pixels, while the persistent picture, the one Save captures, stays the 32×32 one.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/form1.h"
#include "ui/preview_box.h"
#include "fileicon/file_icon.h"
#include "fileicon/shell_icon.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage overGrey(const QImage& picture, int side)
{
    QImage result(side, side, QImage::Format_RGB32);
    result.fill(PreviewGrey);
    QImage unscaled = picture;
    unscaled.setDevicePixelRatio(1.0);
    QPainter painter(&result);
    painter.drawImage(QPoint(0, 0), unscaled);
    return result;
}

QImage pixelsOf(QImage image)
{
    image.setDevicePixelRatio(1.0);
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPreviewHiDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconIsSharpOnTheScreenAndSavedAt32_data();
    void iconIsSharpOnTheScreenAndSavedAt32();

private:
    QTemporaryDir m_dir;
};

void TestPreviewHiDpi::initTestCase()
{
    QVERIFY(m_dir.isValid());
    fileicon::EnsureIconTheme();
}

void TestPreviewHiDpi::iconIsSharpOnTheScreenAndSavedAt32_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("C++ source") << "main.cpp" << QByteArray("int main() { return 0; }\n");
    QTest::newRow("folder") << "folder" << QByteArray();
}

void TestPreviewHiDpi::iconIsSharpOnTheScreenAndSavedAt32()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(name);
    QVERIFY(makeSample(path, content));

    ScriptedMessageBoxes boxes;
    const ScopedMessageBoxes quiet(boxes);
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    PreviewBox& preview = *form.preview();
    QCOMPARE(preview.devicePixelRatioF(), 2.0);

    form.browseFile(path);
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QVERIFY(!icon.isNull());

    // What Save captures: the 32×32 picture, as on any screen.
    QCOMPARE(preview.image().size(), QSize(32, 32));
    QCOMPARE(differingPixels(preview.image(), overGrey(icon.image(32), 32)), 0);

    // What the screen shows: the icon rendered at 64×64 pixels, not the 32×32 picture blown up.
    const QImage shown = preview.displayImage();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.size(), QSize(64, 64));
    const QImage sharp = overGrey(icon.image(64), 64);
    QCOMPARE(differingPixels(pixelsOf(shown), sharp), 0);
    QVERIFY(differingPixels(sharp, preview.image().scaled(64, 64)) > 0);
    QCOMPARE(differingPixels(pixelsOf(preview.grab().toImage()), sharp), 0);

    // Save writes the 32×32 picture; the preview then shows the file as read back, at its own 32 pixels.
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    const QString saved = m_dir.filePath(name + QStringLiteral(".ico"));
    script->answer(saved);
    form.dialog().setBackend(std::move(script));
    form.Save();
    QCOMPARE(form.statusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFileInfo(saved).size(), qint64(2238));
    QCOMPARE(QImageReader(saved).size(), QSize(32, 32));
    QCOMPARE(preview.displayImage(), preview.image());
}

QTEST_MAIN(TestPreviewHiDpi)
#include "tst_preview_hidpi.moc"
