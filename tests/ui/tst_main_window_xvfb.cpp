// The main window on a real X server: a real mouse click on Browse, the file's icon in the preview as the icon
// theme draws it, and the same pixels on the screen; the program started with a file shows that file's icon; under
// a real dark desktop theme the windows keep their light colours while the message boxes take the theme's.
#include "scripted_dialog.h"
#include "test_support.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/preview_box.h"
#include "fileicon/shell_icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) ? tool.readAllStandardOutput() : QByteArray();
}

// The program's shown top-level windows on the X server, the main window first.
QList<WId> shownWindowsOf(const QProcess& program)
{
    const QStringList byProgram{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(program.processId())};
    const QByteArray main = xdotool(byProgram + QStringList{QStringLiteral("--name"), QStringLiteral("Icon Extractor")});
    QList<WId> windows;
    if (!main.trimmed().isEmpty())
        windows << static_cast<WId>(main.split('\n').front().trimmed().toULongLong());
    for (const QByteArray& line : xdotool(byProgram).split('\n'))
        if (const WId other = static_cast<WId>(line.trimmed().toULongLong()); other != 0 && !windows.contains(other))
            windows << other;
    return windows;
}

// The program's main window, once it is shown; 0 while there is none.
WId shownWindowOf(const QProcess& program)
{
    const QList<WId> windows = shownWindowsOf(program);
    return windows.isEmpty() ? 0 : windows.front();
}

QImage grabbed(QScreen* screen, WId window, const QRect& area)
{
    return screen->grabWindow(window, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestMainWindowOnX : public QObject
{
    Q_OBJECT

private slots:
    void browsedIconIsOnTheScreen_data();
    void browsedIconIsOnTheScreen();
    void programStartedWithAFileShowsItsIcon();
    void darkThemeLeavesTheWindowsLight();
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
    QVERIFY(makeSample(path, content));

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

    const QImage expected = overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(path)));
    QCOMPARE(differingPixels(form.preview()->image(), expected), 0);

    // What the X server shows in the preview's place: the same 32×32 pixels.
    QScreen* screen = form.screen();
    QTRY_COMPARE(differingPixels(screen->grabWindow(form.winId(), form.preview()->x(), form.preview()->y(), 32, 32)
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32),
                                 expected),
                 0);
}

void TestMainWindowOnX::programStartedWithAFileShowsItsIcon()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this test needs a real X server");
    fileicon::EnsureIconTheme();
    QTemporaryDir dir;
    // A relative name, as typed in a terminal: the program finds it from its own working folder.
    const QString name = QStringLiteral("given file.cpp");
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("int main() { return 0; }\n");
    file.close();

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(ICONEXTRACTOR_PROGRAM), {name});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    WId window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = shownWindowOf(program)) != 0, 30000);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage expected = overPreviewGrey(qtThemeIcon(fileicon::ShellIconName(file.fileName())));
    QVERIFY(!isUniform(expected, PreviewGrey));
    QTRY_COMPARE_WITH_TIMEOUT(differingPixels(grabbed(screen, window, QRect(248, 96, 32, 32)), expected), 0, 30000);
    // Browse's frame around the preview came with it.
    QCOMPARE(grabbed(screen, window, QRect(247, 95, 1, 1)).pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(program.state(), QProcess::Running);
}

void TestMainWindowOnX::darkThemeLeavesTheWindowsLight()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this test needs a real X server");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The desktop's dark theme as GNOME sets it, through Qt's GTK platform theme.
    environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    environment.insert(QStringLiteral("GTK_THEME"), QStringLiteral("Adwaita:dark"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ICONEXTRACTOR_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    WId window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = shownWindowOf(program)) != 0, 30000);
    QScreen* screen = QGuiApplication::primaryScreen();
    for (const QRect& button : {QRect(104, 160, 97, 25), QRect(224, 160, 97, 25), QRect(344, 160, 97, 25)}) {
        double ratio = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((ratio = captionContrast(grabbed(screen, window, button))) >= 4.5,
                                  qPrintable(QStringLiteral("caption contrast %1:1").arg(ratio, 0, 'f', 2)), 10000);
    }

    // Exit's confirmation is Qt's message box: it takes the dark theme.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    QList<WId> windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindowsOf(program)).size() >= 2, 30000);
    const QImage box = grabbed(screen, windows.at(1), QRect(0, 0, -1, -1));
    QVERIFY(!box.isNull());
    QVERIFY2(relativeLuminance(box.pixelColor(2, box.height() - 3)) < 0.1, "the message box is not dark");
}

QTEST_MAIN(TestMainWindowOnX)
#include "tst_main_window_xvfb.moc"
