// The command line writes what the window writes: the same icon, found the same way, converted by the same
// routine, as an icon, a cursor or a bitmap. Drives the window's Browse and Save through a scripted dialog and compares the files byte for byte;
// reads the modern icon back with Qt's own reader.
#include "scripted_dialog.h"
#include "test_support.h"

#include "cli/icon_export.h"
#include "fileicon/file_icon.h"
#include "fileicon/shell_icon.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/preview_box.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using testing_ui::ScriptedFileDialog;

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

int transparentPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 0;
    return count;
}

// The main window with scripted dialogs and message boxes, as a user would drive it.
struct ScriptedWindow
{
    ScriptedWindow()
    {
        auto script = std::make_unique<ScriptedFileDialog>();
        dialog = script.get();
        form.dialog().setBackend(std::move(script));
    }

    QImage browse(const QString& input)
    {
        dialog->answer(input);
        form.button(1)->click();
        return form.preview()->image();
    }

    void save(const QString& target)
    {
        dialog->answer(target);
        form.button(2)->click();
    }

    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes boxesScope{boxes};
    Form1 form;
    ScriptedFileDialog* dialog = nullptr;
};

} // namespace

class TestExtractLikeSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void iconIsByteForByteWhatSaveWrites_data();
    void iconIsByteForByteWhatSaveWrites();
    void modernIconReadsBackWithEveryFrame();

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void makeInputs();
};

void TestExtractLikeSave::initTestCase()
{
    fileicon::EnsureIconTheme();
    QVERIFY(m_dir.isValid());
    makeInputs();
}

void TestExtractLikeSave::makeInputs()
{
    QVERIFY(writeFileBytes(path(QStringLiteral("notes.txt")), "hello\n"));
    QVERIFY(writeFileBytes(path(QStringLiteral("main.cpp")), "int main() {}\n"));
    QVERIFY(writeFileBytes(path(QStringLiteral("page.html")), "<!DOCTYPE html><html><body></body></html>\n"));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
}

void TestExtractLikeSave::iconIsByteForByteWhatSaveWrites_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<cli::ExtractFormat>("format");
    QTest::addColumn<QString>("extension"); // the name given to Save picks its format
    QTest::newRow("text") << QStringLiteral("notes.txt") << cli::ExtractFormat::Icon << QStringLiteral(".ico");
    QTest::newRow("source") << QStringLiteral("main.cpp") << cli::ExtractFormat::Icon << QStringLiteral(".ico");
    QTest::newRow("web page") << QStringLiteral("page.html") << cli::ExtractFormat::Icon << QStringLiteral(".ico");
    QTest::newRow("folder") << QStringLiteral("folder") << cli::ExtractFormat::Icon << QStringLiteral(".ico");
    QTest::newRow("cursor") << QStringLiteral("main.cpp") << cli::ExtractFormat::Cursor << QStringLiteral(".cur");
    QTest::newRow("bitmap") << QStringLiteral("page.html") << cli::ExtractFormat::Bitmap << QStringLiteral(".bmp");
}

void TestExtractLikeSave::iconIsByteForByteWhatSaveWrites()
{
    QFETCH(QString, input);
    QFETCH(cli::ExtractFormat, format);
    QFETCH(QString, extension);
    const QString source = path(input);
    const QString saved = path(input + QStringLiteral(".saved") + extension);
    const QString extracted = path(input + QStringLiteral(".extracted") + extension);

    ScriptedWindow window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    window.browse(source);
    window.save(saved);
    QCOMPARE(window.form.statusText(), QStringLiteral("Status: Icon Saved!"));

    cli::ExportIcon(QFile::encodeName(source).toStdString(), fsPath(extracted), {format, {}, {}, false});
    const QByteArray expected = readFileBytes(saved);
    QCOMPARE(expected.size(), format == cli::ExtractFormat::Bitmap ? 3126 : 2238);
    QCOMPARE(readFileBytes(extracted), expected);
}

// Qt reads every frame at its size with alpha; the large frame is the icon drawn at 256 by the icon layer, not an
// enlargement of a small one.
void TestExtractLikeSave::modernIconReadsBackWithEveryFrame()
{
    const QString source = path(QStringLiteral("page.html"));
    const QString extracted = path(QStringLiteral("page.html.ico"));
    cli::ExportIcon(QFile::encodeName(source).toStdString(), fsPath(extracted), {cli::ExtractFormat::ModernIcon, {}, {}, false});

    QImageReader reader(extracted);
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 5);
    QList<int> sides;
    QImage largest;
    for (int frame = 0; frame < reader.imageCount(); ++frame) {
        QVERIFY(reader.jumpToImage(frame));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.width(), image.height());
        QVERIFY2(transparentPixels(image) > 0, "an icon's corners are transparent");
        sides << image.width();
        if (image.width() == 256)
            largest = image.convertToFormat(QImage::Format_ARGB32);
    }
    std::sort(sides.begin(), sides.end());
    QCOMPARE(sides, (QList<int>{16, 24, 32, 48, 256}));

    const QImage drawn = fileicon::IconForFile(source).image(256).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn.size(), QSize(256, 256));
    QCOMPARE(largest, drawn);
}

QTEST_MAIN(TestExtractLikeSave)
#include "tst_extract_like_save.moc"
