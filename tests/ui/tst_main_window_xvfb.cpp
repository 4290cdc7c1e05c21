// The main window on a real X server: a real mouse click on Browse, the file's icon in the preview as the icon
// theme draws it, and the same pixels on the screen.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/preview_box.h"
#include "fileicon/shell_icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestMainWindowOnX : public QObject
{
    Q_OBJECT

private slots:
    void browsedIconIsOnTheScreen_data();
    void browsedIconIsOnTheScreen();
};

void TestMainWindowOnX::browsedIconIsOnTheScreen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("C++ source") << "main.cpp" << QByteArray("int main() { return 0; }\n");
    QTest::newRow("shell script") << "run.sh" << QByteArray("#!/bin/sh\necho hello\n");
    QTest::newRow("folder") << "folder" << QByteArray();
}

void TestMainWindowOnX::browsedIconIsOnTheScreen()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this test needs a real X server");
    fileicon::EnsureIconTheme();

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (content.isEmpty()) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    ScriptedMessageBoxes boxes;
    const ScopedMessageBoxes quiet(boxes);
    Form1 form;
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    script->answer(path);
    form.dialog().setBackend(std::move(script));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.button(1), Qt::LeftButton, Qt::NoModifier, QPoint(48, 12));
    QCOMPARE(form.statusText(), QStringLiteral("Status: Icon Extracted!"));

    const QImage expected = overPreviewGrey(fileicon::ShellIconPixmap(path).toImage());
    QCOMPARE(differingPixels(form.preview()->image(), expected), 0);

    // What the X server shows in the preview's place: the same 32×32 pixels.
    QScreen* screen = form.screen();
    QTRY_COMPARE(differingPixels(screen->grabWindow(form.winId(), form.preview()->x(), form.preview()->y(), 32, 32)
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32),
                                 expected),
                 0);
}

QTEST_MAIN(TestMainWindowOnX)
#include "tst_main_window_xvfb.moc"
