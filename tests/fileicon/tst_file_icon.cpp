// The icon a file carries itself: launchers and folder settings by the icon theme or a picture path, icon and cursor
// files by their frames (checked against Pillow), Windows programs linked by the MinGW tools, symbolic links,
// hostile files, and the same answers from several threads at once. A private icon theme made at test time is the
// session's theme, so every expected picture is known.
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"
#include "fileicon/icon_cache.h"
#include "fileicon/icon_theme.h"
#include "fileicon/shell_icon.h"

#include "file_bytes.h"
#include "icon_fixtures.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fixtures = iconread::test;
using fileicon::IconOrigin;

// Exercises icon lookup with inputs made at run time: initTestCase() fills one temporary folder
// with a theme, pictures and linked programs, the tests add their own files beneath it, and most
// then ask fileicon::IconForFile() and compare origin, description or pixels. Expected pictures
// are painted by the same small helpers that paint the inputs, so the comparisons are exact, apart
// from the one with Pillow, which allows for rounding. The theme is state of the whole process,
// set through XDG_DATA_HOME and QIcon before the first lookup and dropped again at the end. Files
// stay in place after their test, because the last test walks the folders that the earlier ones
// filled.
Q_DECLARE_METATYPE(fileicon::IconOrigin)

using fileicon::test::WriteBytes;

namespace {

// OverGrey() and PillowOverGrey() must blend over the same background, or every translucent pixel
// would differ between the two decoders.
const QColor Grey(197, 197, 197);

// The format has to be premultiplied ARGB, the one FileIcon::image() delivers: comparing two
// QImages compares their formats too, so the same colour in another format would count as a
// difference.
QImage Solid(int size, QColor colour)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// QImage::save() makes no folders, so the parent path is created first. A failure comes back as
// false for the caller's QVERIFY.
bool WritePicture(const QString& path, const QImage& image, const char* format)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, format);
}

// A frame of one colour, for telling which frame was chosen.
fixtures::Pixels SolidPixels(int side, QRgb colour)
{
    return {side, side, std::vector<std::uint32_t>(static_cast<std::size_t>(side * side), colour)};
}

// A bitCount of 0 asks for a PNG frame, whose directory entry then says 32 bits; any other value
// gives a bitmap frame of that depth. So SolidFrame(256, 0, c) is a 256-pixel PNG and
// SolidFrame(32, 8, c) a bitmap with a palette.
fixtures::FileFrame SolidFrame(int side, int bitCount, QRgb colour)
{
    const fixtures::Pixels pixels = SolidPixels(side, colour);
    return {bitCount == 0 ? fixtures::PngFrame(pixels) : fixtures::DibFrame(pixels, bitCount), side, side,
            bitCount == 0 ? 32 : bitCount};
}

// The type goes into the file's header: 1 is an icon, 2 a cursor. The QByteArray constructor
// copies the bytes, so the result outlives the local vector.
QByteArray IconFileBytes(const std::vector<fixtures::FileFrame>& frames, int type = 1)
{
    const std::vector<std::uint8_t> bytes = fixtures::IconFile(frames, type);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// What the preview shows: the picture over the grey.
QImage OverGrey(const QImage& picture)
{
    // RGB32 has no alpha, so the result is opaque like the one PillowOverGrey() builds, and a
    // comparison of the three colour channels covers everything.
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Grey);
    QPainter painter(&result);
    painter.drawImage(0, 0, picture);
    return result;
}

// Largest difference of one colour channel between two pictures of the same size; 256 when the sizes differ.
int LargestDifference(const QImage& a, const QImage& b)
{
    // Two channels can differ by 255 at most, so 256 fails whatever tolerance the caller allows.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// Pillow's decode of a one-frame icon file, composited over the grey.
QImage PillowOverGrey(const QString& iconPath, int side)
{
    // The helper script writes its raw pixels beside the icon file, and they are read back from
    // there. Any failure on the way returns a null image, which the caller reports as a fixture
    // that Pillow could not decode.
    const QString raw = iconPath + QStringLiteral(".rgba");
    QProcess pillow;
    pillow.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ICONREAD_TEST_SOURCE_DIR "/pillow_decode.py"), iconPath, raw});
    if (!pillow.waitForFinished(30000) || pillow.exitCode() != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray rgba = file.readAll();
    // The loop below indexes the buffer without further checks, so the length must be exactly four
    // bytes a pixel: 4096 for a side of 32.
    if (rgba.size() != side * side * 4)
        return {};
    QImage result(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(rgba.constData()) + (y * side + x) * 4;
            const int a = p[3];
            // Blends straight alpha with integers; adding 127 before the division rounds to the
            // nearest value. Blue 255 at alpha 128 over 197 gives (32640 + 25019 + 127) / 255 =
            // 226, and alpha 0 gives the grey itself.
            const auto over = [a](int c, int g) { return (c * a + g * (255 - a) + 127) / 255; };
            result.setPixel(x, y, qRgb(over(p[0], Grey.red()), over(p[1], Grey.green()), over(p[2], Grey.blue())));
        }
    }
    return result;
}

// Draws with Qt's own renderer to get the expected picture for a launcher that names an SVG. The
// image is cleared first because a new QImage holds undefined pixels and the drawing does not
// cover its margins.
QImage RenderedSvg(const QString& path, int size)
{
    QSvgRenderer renderer(path);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// The square leaves a margin of 2 units in a view of 16, so the edges stay transparent, and the
// circle gives a second colour: a plain filled image cannot pass for this drawing.
const QByteArray SvgDocument = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">\n"
    "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" fill=\"#2080ff\"/><circle cx=\"8\" cy=\"8\" r=\"4\" fill=\"#ff8000\"/></svg>\n";

// A picture with distinct corners, so that a flipped or shifted decode shows.
QImage Corners(int side)
{
    // Each quarter differs: red, green, half-transparent blue, and a bottom right one that nothing
    // paints and that stays transparent.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, side / 2, side / 2, QColor(255, 0, 0));
    painter.fillRect(side / 2, 0, side / 2, side / 2, QColor(0, 160, 0));
    painter.fillRect(0, side / 2, side / 2, side / 2, QColor(0, 0, 255, 128));
    painter.end();
    return image;
}

// A PNG of one colour whose header checksum is wrong: libpng refuses it at its first chunk.
QByteArray PngWithBadChecksum(int side)
{
    const fixtures::FileFrame frame = SolidFrame(side, 0, 0xff204080);
    // The byte changed below is at offset 29, after 8 bytes of signature, 4 of chunk length, 4 of
    // chunk type and 13 of IHDR data, which is where the checksum begins. Inverting all its bits
    // makes the checksum wrong whatever it was.
    QByteArray png(reinterpret_cast<const char*>(frame.Bytes.data()), static_cast<qsizetype>(frame.Bytes.size()));
    png[29] = static_cast<char>(png[29] ^ 0xff); // the last byte of IHDR's CRC
    return png;
}

// Whatever the calls of `run` write to standard error (where libpng writes when nobody catches its errors).
QByteArray StandardErrorOf(const std::function<void()>& run)
{
    // Flushing first sends text that is already buffered to the real standard error, so it is not
    // counted as output of `run`. The redirection works on the descriptor and therefore catches
    // every thread of the process while it lasts.
    std::fflush(stderr);
    char name[] = "/tmp/tst_file_icon_stderr_XXXXXX";
    const int capture = ::mkstemp(name);
    // The answer is deliberately not empty: a caller that expects silence then fails instead of
    // passing without a capture.
    if (capture < 0)
        return "cannot capture";
    ::unlink(name);
    // Keeps a second descriptor on the real standard error, the only way back once dup2() has put
    // the capture file in its place. The file's name is already unlinked, so the file disappears
    // when its last descriptor is closed.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture, STDERR_FILENO);
    run();
    // Must come before the descriptor is put back, or text still buffered would go to the real
    // standard error and be missing from the capture.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QByteArray written(4096, '\0');
    // Writing left the file offset at the end, and pread() reads from offset 0 regardless of it.
    // At most the first 4096 bytes are returned.
    const ssize_t length = ::pread(capture, written.data(), static_cast<std::size_t>(written.size()), 0);
    ::close(capture);
    return written.left(std::max<ssize_t>(length, 0));
}

// Writes a file by its name's bytes.
bool WriteNative(const QByteArray& path, const QByteArray& bytes)
{
    // fopen() takes the bytes of the name as they are, so it reaches names that are not UTF-8,
    // which a QString path through QFile may not. Unlike WritePicture() this makes no parent
    // folder.
    FILE* out = std::fopen(path.constData(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out) ==
                         static_cast<std::size_t>(bytes.size());
    // fclose() stands first so that the file is closed even after a short write. Its result counts
    // as well, because buffered data may fail to reach the disk only at that point.
    return std::fclose(out) == 0 && written;
}

// A file that cannot be opened reads as empty.
QByteArray ReadAll(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase() first and
// cleanupTestCase() last, and calls X_data() once before running X() for each of its rows.
// concurrentCallsMatchSerialOnes() has to stay behind the tests whose files it collects.
class TestFileIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void themeLookup_data();
    void themeLookup();
    void launchers_data();
    void launchers();
    void launcherFifoIsNeverOpened();
    void folderSettings_data();
    void folderSettings();
    void symbolicLinks_data();
    void symbolicLinks();

    void iconFileFrameKinds_data();
    void iconFileFrameKinds();
    void frameChoice_data();
    void frameChoice();
    void programs_data();
    void programs();
    void hostileFiles_data();
    void hostileFiles();
    void lyingEntries_data();
    void lyingEntries();

    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void filesReachedByTheirBytes_data();
    void filesReachedByTheirBytes();
    void brokenOwnIcons_data();
    void brokenOwnIcons();

    void concurrentCallsMatchSerialOnes();

private:
    // The folder "data" becomes XDG_DATA_HOME in initTestCase(), so its "icons" subfolder is one
    // of the places where icon themes are looked for.
    QString icons(const QString& relative) const { return m_dir.filePath(QStringLiteral("data/icons/") + relative); }
    QString file(const QString& relative) const { return m_dir.filePath(QStringLiteral("files/") + relative); }
    void makeTheme();
    void makePictures();
    // Returns an empty string on success, otherwise the command that failed with its output.
    QString makePrograms();

    QTemporaryDir m_dir;
    // The caller's XDG_DATA_HOME, put back by cleanupTestCase().
    QByteArray m_savedDataHome;
    // Kept instead of failing initTestCase(), so that without working MinGW tools only the rows of
    // programs() fail, each with this text, and the other tests still run.
    QString m_programFailure;
};

// Colours of the theme's pictures: each file of the theme is one colour, so the chosen one is known.
namespace colour {
// The picture "exact" exists in two sizes with different colours, so comparing with a solid image
// also tells which size folder was used, not only which name.
const QColor Exact32(200, 0, 0);
const QColor Exact16(0, 200, 0);
const QColor Folder(200, 160, 0);
const QColor Text(90, 90, 90);
const QColor Picture(200, 0, 200);
} // namespace colour

void TestFileIcon::makeTheme()
{
    // The folders cover the kinds of the icon theme specification: Fixed, Scalable from 64 to 256,
    // a Fixed one of scale 2, and 48/apps without a Type, which means Threshold and here accepts
    // 46 to 50. missing/64 is listed although no such folder is made, so the lookup has to cope
    // with its absence.
    QVERIFY(WriteBytes(icons(QStringLiteral("Fixture/index.theme")), QByteArray("[Icon Theme]\n"
    "Name=Fixture\n"
    "Name[de]=Vorlage\n"
    "Inherits=FixtureBase\n"
    "Directories=16/apps,32/apps,48/apps,scalable/apps,places/32,mimetypes/32,missing/64\n"
    "ScaledDirectories=16@2/apps\n"
    "\n"
    "[16/apps]\n"
    "Size=16\n"
    "Type=Fixed\n"
    "\n"
    "[32/apps]\n"
    "Size=32\n"
    "Type=Fixed\n"
    "\n"
    "[48/apps]\n"
    "Size=48\n"
    "Threshold=2\n"
    "\n"
    "[scalable/apps]\n"
    "Size=64\n"
    "MinSize=64\n"
    "MaxSize=256\n"
    "Type=Scalable\n"
    "\n"
    "[16@2/apps]\n"
    "Size=16\n"
    "Scale=2\n"
    "Type=Fixed\n"
    "\n"
    "[places/32]\n"
    "Size=32\n"
    "Type=Fixed\n"
    "\n"
    "[mimetypes/32]\n"
    "Size=32\n"
    "Type=Fixed\n"
    "\n"
    "[missing/64]\n"
    "Size=64\n")));
    // The parent inherits the theme back: a loop that the lookup must end.
    QVERIFY(WriteBytes(icons(QStringLiteral("FixtureBase/index.theme")),
                       QByteArray("[Icon Theme]\nName=Base\nInherits=Fixture\nDirectories=32/apps\n\n[32/apps]\nSize=32\nType=Fixed\n")));
    // Neither Fixture nor FixtureBase names hicolor as a parent; it is found because the
    // specification makes it the last theme to search.
    QVERIFY(WriteBytes(icons(QStringLiteral("hicolor/index.theme")),
                       QByteArray("[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n")));

    // The number is the picture's side in pixels, so the files under 16@2 have 32. "mine" is in
    // the theme at 16 and in its parent at 32: asked for at 32, the theme's own must win although
    // the parent's fits exactly. unthemed.png lies directly in the base folder and belongs to no
    // theme.
    const std::vector<std::tuple<const char*, int, QColor>> pictures = {
        {"Fixture/32/apps/exact.png", 32, colour::Exact32},
        {"Fixture/16/apps/exact.png", 16, colour::Exact16},
        {"Fixture/16/apps/nearest.png", 16, QColor(0, 0, 200)},
        {"Fixture/48/apps/nearest.png", 48, QColor(0, 200, 200)},
        {"Fixture/16/apps/dense.png", 16, QColor(100, 0, 0)},
        {"Fixture/16@2/apps/dense.png", 32, QColor(0, 100, 0)},
        {"Fixture/16@2/apps/denseonly.png", 32, QColor(0, 0, 100)},
        {"Fixture/16/apps/mine.png", 16, QColor(10, 20, 30)},
        {"FixtureBase/32/apps/mine.png", 32, QColor(30, 20, 10)},
        {"FixtureBase/32/apps/inherited.png", 32, QColor(120, 60, 0)},
        {"hicolor/32x32/apps/fromhicolor.png", 32, QColor(60, 120, 0)},
        {"unthemed.png", 32, QColor(0, 60, 120)},
        {"Fixture/32/apps/both.png", 32, QColor(5, 5, 5)},
        {"Fixture/places/32/folder.png", 32, colour::Folder},
        {"Fixture/mimetypes/32/text-plain.png", 32, colour::Text},
        {"Fixture/mimetypes/32/text-x-generic.png", 32, colour::Text},
        {"Fixture/mimetypes/32/unknown.png", 32, colour::Text},
    };
    for (const auto& [path, side, fill] : pictures)
        QVERIFY(WritePicture(icons(QString::fromLatin1(path)), Solid(side, fill), "PNG"));
    // Lies beside both.png in the same folder, so only the preference between the two formats can
    // decide which is found.
    QVERIFY(WriteBytes(icons(QStringLiteral("Fixture/32/apps/both.svg")), SvgDocument));
    QVERIFY(WriteBytes(icons(QStringLiteral("Fixture/scalable/apps/vector.svg")), SvgDocument));
}

void TestFileIcon::makePictures()
{
    QVERIFY(WritePicture(file(QStringLiteral("pictures/magenta.png")), Solid(32, colour::Picture), "PNG"));
    QVERIFY(WritePicture(file(QStringLiteral("pictures/with space.png")), Solid(32, colour::Picture), "PNG"));
    // Cut to 32x16 to show how a picture that is not square is fitted.
    QVERIFY(WritePicture(file(QStringLiteral("pictures/wide.png")), Solid(32, colour::Picture).copy(0, 0, 32, 16), "PNG"));
    QVERIFY(WritePicture(file(QStringLiteral("pictures/corners.xpm")), Corners(32), "XPM"));
    QVERIFY(WriteBytes(file(QStringLiteral("pictures/vector.svg")), SvgDocument));
    // The 16 bytes are the full PNG signature of 8, " broken" with 7, and the literal's closing
    // zero. The file is recognised as a PNG and fails only when it is decoded.
    QVERIFY(WriteBytes(file(QStringLiteral("pictures/broken.png")), QByteArray("\x89PNG\r\n\x1a\n broken", 16)));
    // The two frames differ in size and colour: green at 16, blue at 32. A launcher drawn at 32
    // must come out blue.
    QVERIFY(WriteBytes(file(QStringLiteral("pictures/frames.ico")),
                       IconFileBytes({SolidFrame(16, 32, 0xff00ff00), SolidFrame(32, 8, 0xff0000ff)})));
}

void TestFileIcon::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    // Has to be set before the first theme lookup, since it decides which icon folders are
    // searched.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    makeTheme();
    makePictures();
    // The theme's files, the variable and this name must all be in place before the theme is reset
    // and loaded. The check of the name below stops the run early if another theme was taken,
    // which would make the later pixel comparisons meaningless.
    QIcon::setThemeName(QStringLiteral("Fixture"));
    fileicon::ResetIconTheme();
    fileicon::EnsureIconTheme();
    QCOMPARE(fileicon::IconThemeName(), QStringLiteral("Fixture"));
    m_programFailure = makePrograms();
}

void TestFileIcon::cleanupTestCase()
{
    // QTemporaryDir removes by Qt's names, which cannot reach a name that is not UTF-8.
    std::filesystem::remove_all(QFile::encodeName(file(QStringLiteral("bytes"))).toStdString());
    // A variable that was not set before comes back as an empty one, which the XDG base directory
    // specification treats as not set.
    qputenv("XDG_DATA_HOME", m_savedDataHome);
    fileicon::ResetIconTheme();
}

void TestFileIcon::themeLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected"); // under data/icons; empty: not found

    QTest::newRow("folder made for the size") << "exact" << 32 << "Fixture/32/apps/exact.png";
    QTest::newRow("another size, another folder") << "exact" << 16 << "Fixture/16/apps/exact.png";
    // The folders of 16 and 48 are both 16 away from 32, so the order in Directories decides. In
    // the next row, 40 is 8 away from 48 but 24 away from 16.
    QTest::newRow("equally near: the first folder") << "nearest" << 32 << "Fixture/16/apps/nearest.png";
    QTest::newRow("nearer larger folder") << "nearest" << 40 << "Fixture/48/apps/nearest.png";
    // 48/apps has a threshold of 2, so 46 is the smallest size it accepts as its own.
    QTest::newRow("within a threshold") << "nearest" << 46 << "Fixture/48/apps/nearest.png";
    QTest::newRow("scalable folder in range") << "vector" << 128 << "Fixture/scalable/apps/vector.svg";
    // 32 is below the folder's minimum of 64, yet the file is still returned: when no folder fits,
    // the nearest that holds the name is taken.
    QTest::newRow("scalable folder out of range") << "vector" << 32 << "Fixture/scalable/apps/vector.svg";
    // The file under 16@2 has exactly the 32 pixels asked for, but folders of scale 1 come first,
    // so the picture of 16 pixels wins.
    QTest::newRow("scale 1 before scale 2") << "dense" << 32 << "Fixture/16/apps/dense.png";
    QTest::newRow("scale 2 when alone") << "denseonly" << 32 << "Fixture/16@2/apps/denseonly.png";
    QTest::newRow("the theme before its parent") << "mine" << 32 << "Fixture/16/apps/mine.png";
    QTest::newRow("inherited") << "inherited" << 32 << "FixtureBase/32/apps/inherited.png";
    QTest::newRow("hicolor last") << "fromhicolor" << 32 << "hicolor/32x32/apps/fromhicolor.png";
    QTest::newRow("unthemed in a base folder") << "unthemed" << 32 << "unthemed.png";
    QTest::newRow("PNG before SVG") << "both" << 32 << "Fixture/32/apps/both.png";
    // Fixture inherits from FixtureBase and FixtureBase from Fixture. A search that did not
    // remember the themes already visited would never return here.
    QTest::newRow("missing, through a loop of parents") << "nosuchicon" << 32 << "";
    QTest::newRow("no way out of the folders") << "../Fixture/32/apps/exact" << 32 << "";
    QTest::newRow("size out of range") << "exact" << 0 << "";
}

void TestFileIcon::themeLookup()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QString, expected);
    const std::optional<fileicon::ThemeIconFile> found = fileicon::FindThemeIcon(name, size);
    // Not found is turned into an empty string, so one comparison serves both kinds of row.
    QCOMPARE(found ? found->Path : QString(), expected.isEmpty() ? QString() : icons(expected));
    if (!expected.endsWith(QLatin1String(".png")))
        return;
    // Drawn at the size asked for, from that file, scaled smoothly when its size differs.
    const QImage drawn = fileicon::ThemeIconImage(name, size);
    const QImage source(icons(expected));
    // The expected picture is loaded and scaled by Qt directly. For "nearest" at 40 that means the
    // 48-pixel file scaled down; when the size already fits, scaling changes nothing.
    QCOMPARE(drawn, source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TestFileIcon::launchers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QImage>("expected"); // null: the type's icon

    const QImage exact = Solid(32, colour::Exact32);
    const QImage picture = Solid(32, colour::Picture);
    // Launcher files are made of bytes, so the folder's path is encoded as a file name before it
    // goes into the Icon= lines.
    const QByteArray pictures = QFile::encodeName(file(QStringLiteral("pictures/")));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Sample\n";

    QTest::newRow("theme name") << entry + "Icon=exact\n" << exact;
    // The value is no absolute path, so it counts as a theme name and its picture suffix is
    // dropped for the lookup.
    QTest::newRow("theme name with a picture suffix") << entry + "Icon=exact.png\n" << exact;
    QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nURL=https://example.org/\nIcon=exact\n") << exact;
    QTest::newRow("directory") << QByteArray("[Desktop Entry]\nType=Directory\nIcon=exact\n") << exact;
    QTest::newRow("absolute PNG") << entry + "Icon=" + pictures + "magenta.png\n" << picture;
    QTest::newRow("escaped space") << entry + "Icon=" + pictures + "with\\sspace.png\n" << picture;
    QTest::newRow("absolute SVG") << entry + "Icon=" + pictures + "vector.svg\n"
                                  << RenderedSvg(file(QStringLiteral("pictures/vector.svg")), 32);
    // The expected picture is read back from the XPM file rather than taken from Corners(), so
    // whatever the format cannot hold, such as partial transparency, does not count as a
    // difference.
    QTest::newRow("absolute XPM") << entry + "Icon=" + pictures + "corners.xpm\n"
                                  << QImage(file(QStringLiteral("pictures/corners.xpm")))
                                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("absolute ICO: its 32 frame") << entry + "Icon=" + pictures + "frames.ico\n"
                                                << Solid(32, QColor(0, 0, 255));
    QImage wide = Solid(32, Qt::transparent);
    // A picture of 32x16 in a square of 32 leaves (32 - 16) / 2 = 8 empty rows above and below.
    // The painter is a temporary, so painting has ended before the image is copied into the row.
    QPainter(&wide).fillRect(0, 8, 32, 16, colour::Picture);
    QTest::newRow("picture that is not square: fitted, centred") << entry + "Icon=" + pictures + "wide.png\n" << wide;
    QTest::newRow("comments, blank lines, CRLF, spaces around =")
        << QByteArray("# made by hand\r\n\r\n[Desktop Entry]\r\n  Type = Application\r\nIcon = exact  \r\n") << exact;
    QTest::newRow("localized icon beside the icon") << entry + "Icon[de]=nosuchicon\nIcon=exact\n" << exact;
    // No path or theme name is longer than PATH_MAX: a longer one is not looked up at all.
    QTest::newRow("icon name past the longest path") << entry + "Icon=" + QByteArray(200 * 1024, 'x') + "\n"
                                                     << QImage();
    QTest::newRow("second Desktop Entry group ignored") << entry + "Icon=exact\n[Desktop Entry]\nIcon=nearest\n" << exact;
    // Reading stops at the next group header, so neither a malformed line nor invalid UTF-8 after
    // it matters. The same faults inside the first group or before it reject the launcher, as rows
    // further down show.
    QTest::newRow("later groups not looked at")
        << entry + "Icon=exact\n[Desktop Action New]\nthis is no entry\n\xff\xfe\n" << exact;
    // A long file does no harm once the group has ended. The row "group longer than the reading
    // limit" puts the same 300 KiB inside the group, ahead of Icon, and gets the type's icon.
    QTest::newRow("long file, the group ends early")
        << entry + "Icon=exact\n[Other]\n" + QByteArray(300 * 1024, '#') + "\n" << exact;

    // A null image marks the rows where the launcher is refused or has no usable icon; launchers()
    // then checks the origin and description instead of a known picture.
    const QImage typeIcon;
    QTest::newRow("missing theme icon") << entry + "Icon=nosuchicon\n" << typeIcon;
    QTest::newRow("missing picture") << entry + "Icon=" + pictures + "nothing.png\n" << typeIcon;
    QTest::newRow("broken picture") << entry + "Icon=" + pictures + "broken.png\n" << typeIcon;
    QTest::newRow("relative path") << entry + "Icon=pictures/magenta.png\n" << typeIcon;
    QTest::newRow("empty icon") << entry + "Icon=\n" << typeIcon;
    QTest::newRow("no icon") << entry << typeIcon;
    QTest::newRow("only a localized icon") << entry + "Icon[de]=exact\n" << typeIcon;
    QTest::newRow("icon only in the second group") << entry + "[Desktop Entry]\nIcon=exact\n" << typeIcon;
    QTest::newRow("no type") << QByteArray("[Desktop Entry]\nIcon=exact\n") << typeIcon;
    QTest::newRow("other type") << QByteArray("[Desktop Entry]\nType=Service\nIcon=exact\n") << typeIcon;
    // One malformed line loses the whole launcher, even though a valid Icon was read before it.
    QTest::newRow("line that is no entry") << entry + "Icon=exact\nnonsense\n" << typeIcon;
    QTest::newRow("entry before the group") << "Icon=exact\n" + entry << typeIcon;
    QTest::newRow("other group first") << "[Desktop Action X]\nName=x\n" + entry + "Icon=exact\n" << typeIcon;
    QTest::newRow("key twice") << entry + "Icon=exact\nIcon=exact\n" << typeIcon;
    QTest::newRow("bad key") << entry + "Ic*n=exact\nIcon=exact\n" << typeIcon;
    QTest::newRow("unknown escape") << entry + "Icon=ex\\qact\n" << typeIcon;
    QTest::newRow("not UTF-8") << "# caf\xe9\n" + entry + "Icon=exact\n" << typeIcon;
    QTest::newRow("group longer than the reading limit")
        << entry + QByteArray(300 * 1024, 'x').prepend("Comment=").append('\n') + "Icon=exact\n" << typeIcon;
    QTest::newRow("empty file") << QByteArray() << typeIcon;
}

void TestFileIcon::launchers()
{
    QFETCH(QByteArray, content);
    QFETCH(QImage, expected);
    // The test function runs once for each row, and the counter gives every row a file of its own.
    // The files are left behind for concurrentCallsMatchSerialOnes().
    static int count = 0;
    const QString path = file(QStringLiteral("launchers/%1.desktop").arg(++count));
    QVERIFY(WriteBytes(path, content));

    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    if (expected.isNull()) {
        QCOMPARE(icon.origin(), IconOrigin::FileType);
        QCOMPARE(icon.description(), fileicon::ShellIconName(path));
        QVERIFY(!icon.image(32).isNull());
        return;
    }
    QCOMPARE(icon.origin(), IconOrigin::Launcher);
    QVERIFY(!icon.description().isEmpty());
    QCOMPARE(icon.image(32), expected);
}

// A writer blocked in open() on a FIFO goes on as soon as anyone opens it for reading: if it is still blocked after
// the icon was made, the FIFO was never opened.
void TestFileIcon::launcherFifoIsNeverOpened()
{
    const QString fifo = file(QStringLiteral("pipe.desktop"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    // Written by the writer's thread and read by the test's, hence atomic.
    std::atomic<bool> writerOpened = false;
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        writerOpened = true;
        if (fd >= 0)
            ::close(fd);
    });
    QTest::qWait(20); // lets the writer reach its open()

    const fileicon::FileIcon icon = fileicon::IconForFile(fifo);
    const fileicon::FileIcon link = fileicon::IconForFile(fifo); // and again, warm
    // Gives the writer time to set its flag in case one of the two calls did open the FIFO.
    QTest::qWait(50);
    // Has to be read before the next line, which opens the FIFO itself and so releases the writer
    // in any case.
    const bool opened = writerOpened;

    // With O_NONBLOCK, opening for reading succeeds at once whether or not a writer is there.
    // Without this open the writer would stay blocked and join() would never return.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK); // releases the writer
    writer.join();
    ::close(reader);
    // The checks wait until the thread is joined: a failing QVERIFY returns from the function, and
    // destroying a thread that is still joinable ends the program.
    QVERIFY(!opened);
    QCOMPARE(icon.origin(), IconOrigin::FileType);
    QCOMPARE(icon.description(), fileicon::ShellIconName(fifo));
    QVERIFY(!link.image(32).isNull());
}

void TestFileIcon::folderSettings_data()
{
    QTest::addColumn<QByteArray>("settings"); // empty: no .directory file
    QTest::addColumn<bool>("ownIcon");

    // A folder's settings need no Type, unlike a launcher, where the row "no type" falls back to
    // the type's icon.
    QTest::newRow("icon, no type") << QByteArray("[Desktop Entry]\nIcon=exact\n") << true;
    QTest::newRow("icon among other settings")
        << QByteArray("[Desktop Entry]\nType=Directory\nIcon=exact\n\n[Dolphin]\nViewMode=1\n") << true;
    QTest::newRow("no .directory") << QByteArray() << false;
    QTest::newRow("no icon") << QByteArray("[Desktop Entry]\nComment=hello\n") << false;
    QTest::newRow("malformed") << QByteArray("[Desktop Entry\nIcon=exact\n") << false;
}

void TestFileIcon::folderSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, ownIcon);
    static int count = 0;
    const QString folder = file(QStringLiteral("folders/%1").arg(++count));
    QVERIFY(QDir().mkpath(folder));
    if (!settings.isEmpty())
        QVERIFY(WriteBytes(folder + QStringLiteral("/.directory"), settings));

    const fileicon::FileIcon icon = fileicon::IconForFile(folder);
    QCOMPARE(icon.origin(), ownIcon ? IconOrigin::Launcher : IconOrigin::FileType);
    // Here the fallback is compared by pixels too: the type's icon of a folder is the theme's
    // places/32/folder.png, whose colour is known.
    QCOMPARE(icon.image(32), Solid(32, ownIcon ? colour::Exact32 : colour::Folder));
}

void TestFileIcon::symbolicLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkName");
    // Works as a column because Q_DECLARE_METATYPE at the top makes the enum known to QVariant.
    QTest::addColumn<IconOrigin>("origin");

    const QString launcher = file(QStringLiteral("linked/app.desktop"));
    QVERIFY(WriteBytes(launcher, QByteArray("[Desktop Entry]\nType=Application\nIcon=exact\n")));
    // Holds a valid launcher under the name of a text file. A link called fake.desktop leads to it
    // and must still get the type's icon: the target's name counts, not the link's.
    const QString disguised = file(QStringLiteral("linked/entry.txt"));
    QVERIFY(WriteBytes(disguised, QByteArray("[Desktop Entry]\nType=Application\nIcon=exact\n")));
    const QString icon = file(QStringLiteral("linked/picture.ico"));
    QVERIFY(WriteBytes(icon, IconFileBytes({SolidFrame(32, 32, 0xffff0000)})));
    const QString chained = file(QStringLiteral("linked/first-link"));
    QVERIFY(QFile::link(launcher, chained));

    QTest::newRow("to a launcher") << launcher << "launcher-link" << IconOrigin::Launcher;
    QTest::newRow("to a link to a launcher") << chained << "second-link" << IconOrigin::Launcher;
    QTest::newRow("named as a launcher, to a text file") << disguised << "fake.desktop" << IconOrigin::FileType;
    QTest::newRow("to an icon file") << icon << "icon-link" << IconOrigin::IconFile;
    // The target is never created, so the link dangles. It must still give some picture, with the
    // origin FileType.
    QTest::newRow("broken, named as a launcher") << file(QStringLiteral("linked/gone.desktop")) << "broken.desktop"
                                                 << IconOrigin::FileType;
}

void TestFileIcon::symbolicLinks()
{
    QFETCH(QString, target);
    QFETCH(QString, linkName);
    QFETCH(IconOrigin, origin);
    const QString link = file(QStringLiteral("linked/") + linkName);
    QVERIFY(QFile::link(target, link));
    const fileicon::FileIcon icon = fileicon::IconForFile(link);
    QCOMPARE(icon.origin(), origin);
    QVERIFY(!icon.image(32).isNull());
    // A link must draw exactly what its target draws when asked for directly.
    if (origin != IconOrigin::FileType)
        QCOMPARE(icon.image(32), fileicon::IconForFile(target).image(32));
}

void TestFileIcon::iconFileFrameKinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("side");

    const auto oneFrame = [](int side, int bitCount, bool translucent = false) {
        // The number of colours a palette of this depth can hold: 2 for 1 bit, 16 for 4, 256 for
        // 8. Depths without a palette pass 0.
        const int colours = bitCount <= 8 ? 1 << bitCount : 0;
        const fixtures::Pixels pixels = fixtures::Pattern(side, side, colours, translucent);
        return IconFileBytes({{fixtures::DibFrame(pixels, bitCount), side, side, bitCount}});
    };
    QTest::newRow("1 bit with mask") << oneFrame(32, 1) << 32;
    QTest::newRow("4 bit with mask") << oneFrame(32, 4) << 32;
    QTest::newRow("8 bit with mask") << oneFrame(32, 8) << 32;
    QTest::newRow("24 bit with mask") << oneFrame(32, 24) << 32;
    QTest::newRow("32 bit with alpha") << oneFrame(32, 32, true) << 32;
    QTest::newRow("PNG frame 256") << IconFileBytes({{fixtures::PngFrame(fixtures::Pattern(256, 256, 0, true)), 256, 256, 32}})
                                   << 256;
    QTest::newRow("PNG frame 32") << IconFileBytes({{fixtures::PngFrame(fixtures::Pattern(32, 32, 0, true)), 32, 32, 32}})
                                  << 32;
}

// Each frame kind over the grey as Pillow decodes it; the same frame as a cursor draws the same.
void TestFileIcon::iconFileFrameKinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, side);
    // The row's tag becomes the file name, for example kinds/1-bit-with-mask.bin. The extension
    // says nothing about icons, so the content has to be recognised.
    const QString path = file(QStringLiteral("kinds/%1.bin").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QVERIFY(WriteBytes(path, bytes));

    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    const QImage drawn = icon.image(side);
    QCOMPARE(drawn.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage pillow = PillowOverGrey(path, side);
    QVERIFY2(!pillow.isNull(), "Pillow could not decode the fixture");
    // One step of difference is allowed because premultiplied colours and the straight-alpha
    // formula in PillowOverGrey() round at different points.
    QVERIFY2(LargestDifference(OverGrey(drawn), pillow) <= 1, QTest::currentDataTag());

    QByteArray cursor = bytes;
    // Byte 2 is the low byte of the header's type field; changing it from 1 to 2 turns the same
    // icon file into a cursor file.
    cursor[2] = 2;
    const QString cursorPath = path + QStringLiteral(".cur");
    QVERIFY(WriteBytes(cursorPath, cursor));
    QCOMPARE(fileicon::IconForFile(cursorPath).image(side), drawn);
}

void TestFileIcon::frameChoice_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size");
    QTest::addColumn<QImage>("expected");

    const QRgb a = 0xffff0000, b = 0xff00ff00, c = 0xff0000ff, d = 0xffffff00, e = 0xff00ffff;
    // Three frames have the size asked for, with depths of 4, 32 and 8 bits. The deepest stands
    // between the others, so taking the first or the last would show the wrong colour.
    QTest::newRow("the 32 of greatest depth")
        << IconFileBytes({SolidFrame(16, 32, a), SolidFrame(32, 4, b), SolidFrame(32, 32, c), SolidFrame(32, 8, d),
                          SolidFrame(48, 32, e)})
        << 32 << Solid(32, c);
    // The frame of 64 comes before the one of 48, so taking the first larger frame instead of the
    // nearest would fail.
    QTest::newRow("nearest larger, scaled down")
        << IconFileBytes({SolidFrame(16, 32, a), SolidFrame(64, 32, b), SolidFrame(48, 32, c)}) << 32 << Solid(32, c);
    QTest::newRow("largest smaller, scaled up")
        << IconFileBytes({SolidFrame(16, 32, a), SolidFrame(24, 32, b)}) << 32 << Solid(32, b);
    QTest::newRow("PNG 256 only, scaled down") << IconFileBytes({SolidFrame(256, 0, d)}) << 32 << Solid(32, d);
    QTest::newRow("cursor") << IconFileBytes({SolidFrame(48, 32, a), SolidFrame(32, 24, e)}, 2) << 32 << Solid(32, e);

    // The PNG frame for 256 does not decode: the next choice, the 32 frame scaled up, is drawn instead.
    std::vector<std::uint8_t> broken = fixtures::PngFrame(SolidPixels(256, d));
    // Signature and IHDR chunk take 33 bytes, and the next chunk's length and type end at 41; the
    // last 12 bytes are the IEND chunk. Filling what lies between ruins the image data and leaves
    // a header that still says 256x256.
    std::fill(broken.begin() + 41, broken.end() - 12, 0xAB);
    QTest::newRow("undecodable frame passed over")
        << IconFileBytes({SolidFrame(32, 32, a), {broken, 256, 256, 32}}) << 256 << Solid(256, a);

    // A frame that is not square counts by its longer side and is fitted into the square, centred.
    const fixtures::Pixels strip{32, 16, std::vector<std::uint32_t>(32 * 16, b)};
    QImage fitted = Solid(32, Qt::transparent);
    QPainter(&fitted).fillRect(0, 8, 32, 16, QColor(b));
    QTest::newRow("frame that is not square")
        << IconFileBytes({SolidFrame(16, 32, a), {fixtures::DibFrame(strip, 32), 32, 16, 32}}) << 32 << fitted;
}

void TestFileIcon::frameChoice()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, size);
    QFETCH(QImage, expected);
    // Named as something else: the content decides.
    const QString path = file(QStringLiteral("choice/%1.txt").arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(path, bytes));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    QCOMPARE(icon.image(size), expected);
}

// Programs and libraries linked from a resource script by the MinGW tools: the first group is the first named one
// (APPLE before ZED), in its first language (0x0407 before 0x0409); numbered groups come after named ones.
QString TestFileIcon::makePrograms()
{
    const QString folder = file(QStringLiteral("programs"));
    QDir().mkpath(folder);
    const auto icon = [&](const char* name, std::vector<fixtures::FileFrame> frames) {
        return WriteBytes(folder + QLatin1Char('/') + QLatin1String(name), IconFileBytes(frames));
    };
    // Every frame has its own colour: the German APPLE is red, green, blue and yellow at 16, 32,
    // 48 and 256, and the other icons use colours not found there. A wrong group, language or
    // frame therefore shows in the result.
    if (!icon("apple_de.ico", {SolidFrame(16, 32, 0xffff0000), SolidFrame(32, 32, 0xff00ff00),
                               SolidFrame(48, 8, 0xff0000ff), SolidFrame(256, 0, 0xffffff00)}) ||
        !icon("apple_en.ico", {SolidFrame(32, 32, 0xffff00ff)}) || !icon("zed.ico", {SolidFrame(32, 32, 0xff00ffff)}) ||
        !icon("one.ico", {SolidFrame(32, 32, 0xff808080)}))
        return QStringLiteral("cannot write the icons");
    // The script lists the groups against the expected order: the numbered one first, ZED before
    // APPLE, and English (0x0409) before German (0x0407). The right answer cannot come from simply
    // following the script. Each LANGUAGE line applies to the resources after it.
    WriteBytes(folder + QStringLiteral("/icons.rc"), QByteArray("1 ICON \"one.ico\"\n"
    "ZED ICON \"zed.ico\"\n"
    "LANGUAGE 0x09, 0x01\n"
    "APPLE ICON \"apple_en.ico\"\n"
    "LANGUAGE 0x07, 0x01\n"
    "APPLE ICON \"apple_de.ico\"\n"));
    WriteBytes(folder + QStringLiteral("/plain.rc"), QByteArray("STRINGTABLE\nBEGIN\n  1 \"no icon here\"\nEND\n"));
    // Each entry gives the architecture, the script, the linker flags and the output. "-e 0" sets
    // the entry point to address zero, because the objects hold only resources and no code to
    // start.
    const std::vector<std::tuple<QString, QString, QString, QString>> builds = {
        {"x86_64", "icons.rc", "--subsystem windows -e 0", "program64.exe"},
        {"i686", "icons.rc", "--subsystem windows -e 0", "program32.exe"},
        {"x86_64", "icons.rc", "-shared -e 0", "library64.dll"},
        {"i686", "icons.rc", "-shared -e 0", "library32.dll"},
        {"x86_64", "plain.rc", "--subsystem windows -e 0", "plain64.exe"},
    };
    for (const auto& [arch, script, flags, output] : builds) {
        // The resource compiler reads the script as it is: no C preprocessor for Windows targets is installed.
        const QString command = QStringLiteral("cd '%1' && %2-w64-mingw32-windres --preprocessor=cat -O coff -o '%4.o' "
                                               "%3 && %2-w64-mingw32-ld %5 -o '%4' '%4.o'")
                                    .arg(folder, arch, script, output, flags);
        QProcess shell;
        // Puts error messages into the same stream as normal output, so the text returned on
        // failure contains them.
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
            return command + QLatin1Char('\n') + QString::fromLocal8Bit(shell.readAll());
    }
    return {};
}

void TestFileIcon::programs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("expected"); // invalid: the type's icon

    QTest::newRow("PE32+ program at 32") << "program64.exe" << 32 << QColor(0xff00ff00);
    QTest::newRow("PE32+ program at 48, 8-bit frame") << "program64.exe" << 48 << QColor(0xff0000ff);
    QTest::newRow("PE32+ program at 256, PNG frame") << "program64.exe" << 256 << QColor(0xffffff00);
    // 16 is nearer to 20 than 32 is, but a larger frame is preferred to a smaller one, so the
    // green 32 is scaled down.
    QTest::newRow("PE32+ program at 20, scaled down") << "program64.exe" << 20 << QColor(0xff00ff00);
    QTest::newRow("PE32 program") << "program32.exe" << 32 << QColor(0xff00ff00);
    QTest::newRow("PE32+ library") << "library64.dll" << 32 << QColor(0xff00ff00);
    QTest::newRow("PE32 library") << "library32.dll" << 32 << QColor(0xff00ff00);
    QTest::newRow("program without icons") << "plain64.exe" << 32 << QColor();
}

void TestFileIcon::programs()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QColor, expected);
    QVERIFY2(m_programFailure.isEmpty(), qPrintable(m_programFailure));
    const QString path = file(QStringLiteral("programs/") + name);
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    // An invalid colour stands for a program without icons, which must be reported as FileType and
    // still draw something.
    if (!expected.isValid()) {
        QCOMPARE(icon.origin(), IconOrigin::FileType);
        QVERIFY(!icon.image(size).isNull());
        return;
    }
    QCOMPARE(icon.origin(), IconOrigin::Program);
    QCOMPARE(icon.image(size), Solid(size, expected));
}

namespace {

// `bytes` with the little-endian field of `width` bytes (2 or 4) at `offset` set to `value`.
QByteArray Patched(const QByteArray& bytes, int offset, std::uint32_t value, int width)
{
    // Works on a copy, so the same good file can serve for every row. Any width other than 2
    // writes four bytes.
    std::vector<std::uint8_t> patched(bytes.begin(), bytes.end());
    if (width == 2)
        fixtures::Put16(patched, static_cast<std::size_t>(offset), static_cast<std::uint16_t>(value));
    else
        fixtures::Put32(patched, static_cast<std::size_t>(offset), value);
    return QByteArray(reinterpret_cast<const char*>(patched.data()), static_cast<qsizetype>(patched.size()));
}

} // namespace

void TestFileIcon::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The offsets below follow the icon format: a header of 6 bytes with the frame count at 4,
    // then an entry of 16 bytes with the sides at 6 and 7, the data size at 14 and the data offset
    // at 18.
    const QByteArray good = IconFileBytes({SolidFrame(32, 32, 0xffff0000)});
    const auto patched = [&](int offset, std::uint32_t value, int width) { return Patched(good, offset, value, width); };
    QTest::newRow("icon header only") << good.left(6);
    // The entry needs bytes 6 to 21, so the cut falls inside it, just ahead of the size field.
    QTest::newRow("directory cut short") << good.left(14);
    // The mask of a 32x32 frame has 32 rows of 4 bytes, 128 in all, so cutting 1000 bytes also
    // takes 872 bytes of colour. In lyingEntries_data() a cut of 100 stays within the mask, and
    // the frame is still drawn.
    QTest::newRow("frame cut short") << good.left(good.size() - 1000); // into its colour rows
    QTest::newRow("frame offset past the end") << patched(18, 0x7fffffff, 4);
    QTest::newRow("zero frames") << patched(4, 0, 2);
    QTest::newRow("zero-size frame") << patched(14, 0, 4);
    // A PNG frame whose header is sound but whose data is not.
    std::vector<std::uint8_t> png = fixtures::PngFrame(SolidPixels(32, 0xffff0000));
    std::fill(png.begin() + 41, png.end() - 12, 0xAB);
    QTest::newRow("PNG frame that is not a PNG") << IconFileBytes({{png, 32, 32, 32}});
    QTest::newRow("MZ and nothing else") << QByteArray("MZ");
    // The fill also covers offset 0x3c, where a program gives the position of its PE header. It
    // reads 0x5a5a5a5a there, far past the end of a file of 4098 bytes.
    QTest::newRow("MZ with garbage") << QByteArray("MZ") + QByteArray(4096, '\x5a');
    QTest::newRow("empty") << QByteArray();
}

// Entries that lie about a frame the file holds whole: its own header says what it is, as the tolerant readers
// take it, and the frame is drawn.
void TestFileIcon::lyingEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = IconFileBytes({SolidFrame(32, 32, 0xffff0000)});
    const auto patched = [&](int offset, std::uint32_t value, int width) { return Patched(good, offset, value, width); };
    QTest::newRow("frame size past the end") << patched(14, 0x7fffffff, 4);
    // The count field claims 65535 entries where the file has room for one.
    QTest::newRow("huge frame count") << patched(4, 0xffff, 2);
    // Sets both side bytes of the entry to 0x10, so it claims 16x16 while the frame's own header
    // says 32x32.
    QTest::newRow("sides that disagree") << patched(6, 0x1010, 2);
    // A 32-bit frame carries its transparency in its alpha: a cut into its mask leaves the picture whole.
    QTest::newRow("32-bit frame's mask cut short") << good.left(good.size() - 100);
}

void TestFileIcon::lyingEntries()
{
    QFETCH(QByteArray, bytes);
    const QString path = file(QStringLiteral("lying/%1.ico").arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(path, bytes));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    QCOMPARE(icon.image(32), Solid(32, QColor(0xff, 0, 0)));
}

void TestFileIcon::hostileFiles()
{
    QFETCH(QByteArray, bytes);
    const QString path = file(QStringLiteral("hostile/%1.ico").arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(path, bytes));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::FileType);
    // The fallback must fill the exact size asked for, whatever sizes the theme has for that type.
    for (const int size : {16, 32, 256})
        QCOMPARE(icon.image(size).size(), QSize(size, size));
}

// Several threads asking for mixed files at once, from a cold start, get exactly what one thread gets.
// Names as bytes in a QString and back, and as messages show them.
void TestFileIcon::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ASCII") << QByteArray("report.pdf") << "report.pdf";
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80") << QString::fromUtf8("café € 😀");
    // Shown just like an "a" followed by the byte 0xff would be. The readable form is meant for
    // messages and cannot be turned back into a name.
    QTest::newRow("backslash left alone") << QByteArray("a\\xff") << "a\\xff";
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.txt") << "caf\\xe9.txt";
    QTest::newRow("0xff") << QByteArray("\xff") << "\\xff";
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << "a\\x80z";
    // Each byte that is not part of valid UTF-8 is escaped by itself, so an incomplete sequence of
    // two bytes gives two escapes.
    QTest::newRow("sequence cut short") << QByteArray("\xe2\x82") << "\\xe2\\x82";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xbf") << "\\xed\\xb3\\xbf";
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
    QTest::newRow("newline, tab, carriage return") << QByteArray("a\nb\tc\rd") << "a\\nb\\tc\\rd";
    QTest::newRow("escape and delete") << QByteArray("\x1b[31m\x7f") << "\\x1b[31m\\x7f";
    // These two bytes are valid UTF-8 for U+0085, so the character is escaped by its code point
    // and not byte by byte.
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85") << "a\\u0085";
    // The literal is split before "exe" because a hex escape takes every hex digit that follows,
    // and the "e" would become part of \xae.
    QTest::newRow("direction override") << QByteArray("txt.\xe2\x80\xae" "exe") << "txt.\\u202eexe";
    QTest::newRow("leading dash") << QByteArray("-rf") << "-rf";
}

void TestFileIcon::namesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const std::string native = name.toStdString();
    const QString path = fileicon::PathFromNative(native);
    // The way from bytes to QString and back must lose nothing, even for bytes that are not UTF-8;
    // otherwise such a file could not be opened again by its path.
    QCOMPARE(QByteArray::fromStdString(fileicon::NativePath(path)), name);
    QCOMPARE(QString::fromStdString(fileicon::ReadableName(native)), shown);
    QCOMPARE(fileicon::ReadableName(path), shown);
    // Valid UTF-8 is the QString that Qt itself makes of it.
    if (QString::fromUtf8(name).toUtf8() == name)
        QCOMPARE(path, QString::fromUtf8(name));
}

// An icon file, a launcher, a folder's settings and a launcher's Icon= picture under names that are not UTF-8, hold
// a newline, start with a dash or take 255 bytes: each gives its own icon, as under a plain name. (A launcher is
// UTF-8 text, so its Icon= cannot name a file by bytes that are not UTF-8: that row does not exist.)
void TestFileIcon::filesReachedByTheirBytes_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("stem"); // empty: as many bytes as make a name of 255 with the extension

    const std::vector<std::pair<const char*, QByteArray>> stems = {
        {"not UTF-8", QByteArray("caf\xe9-\xff")},
        {"newline", QByteArray("two\nlines")},
        {"leading dash", QByteArray("-dash")},
        {"255 bytes", QByteArray()},
    };
    for (const char* kind : {"icon file", "launcher", "folder", "Icon= path"}) {
        for (const auto& [label, stem] : stems) {
            // The newline stem stays in for this kind, because a newline can be written as an
            // escape in a launcher.
            if (QByteArray(kind) == "Icon= path" && stem.contains('\xff'))
                continue;
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(label))))
                << QByteArray(kind) << stem;
        }
    }
}

void TestFileIcon::filesReachedByTheirBytes()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, stem);
    static int count = 0;
    // A folder of its own for each row, under a plain name, so that only the last part of the path
    // is unusual.
    const QString folderName = file(QStringLiteral("bytes/%1").arg(++count));
    QVERIFY(QDir().mkpath(folderName));
    const QByteArray folder = QFile::encodeName(folderName);
    // An empty stem is filled up so that the name has 255 bytes with its extension: 251 letters
    // and ".ico", or 255 letters for a folder.
    const auto named = [&](const QByteArray& extension) {
        return folder + '/' + (stem.isEmpty() ? QByteArray(255 - extension.size(), 'l') : stem) + extension;
    };
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Odd\n";

    QByteArray path;
    // The defaults fit the kinds "launcher" and "folder"; the other two branches replace what
    // differs.
    QImage expected = Solid(32, colour::Exact32);
    IconOrigin origin = IconOrigin::Launcher;
    if (kind == "icon file") {
        path = named(".ico");
        QVERIFY(WriteNative(path, IconFileBytes({SolidFrame(32, 8, 0xff0000ff)})));
        expected = Solid(32, QColor(0, 0, 255));
        origin = IconOrigin::IconFile;
    } else if (kind == "launcher") {
        path = named(".desktop");
        QVERIFY(WriteNative(path, entry + "Icon=exact\n"));
    } else if (kind == "folder") {
        path = named("");
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
        QVERIFY(WriteNative(path + "/.directory", "[Desktop Entry]\nIcon=exact\n"));
    } else {
        const QByteArray picture = named(".png");
        QVERIFY(WriteNative(picture, ReadAll(file(QStringLiteral("pictures/magenta.png")))));
        path = folder + "/names-the-picture.desktop";
        QByteArray escaped = picture;
        // An entry must stay on one line, so a newline in the picture's name is written as
        // backslash and n, which reading the launcher turns back.
        escaped.replace('\n', "\\n");
        QVERIFY(WriteNative(path, entry + "Icon=" + escaped + "\n"));
        expected = Solid(32, colour::Picture);
    }

    const fileicon::FileIcon icon = fileicon::IconForFile(fileicon::PathFromNative(path.toStdString()));
    QCOMPARE(icon.origin(), origin);
    QCOMPARE(icon.image(32), expected);
    QVERIFY(!icon.ownIconBroken());
}

// A file's own icon that does not draw gives the type's icon; FileIcon says that it is broken and why, naming the
// frame or the picture, and the image library writes nothing to standard error.
void TestFileIcon::brokenOwnIcons_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // the start of ownIconProblem(); empty: not broken

    const QByteArray badPng = PngWithBadChecksum(32);
    // Puts the given bytes in front of any further frames, under an entry that says 32x32 at 32
    // bits. That entry is where the "frame 32x32" of the expected messages comes from.
    const auto icon = [](const QByteArray& frame, std::vector<fixtures::FileFrame> more = {}) {
        more.insert(more.begin(), fixtures::FileFrame{{frame.begin(), frame.end()}, 32, 32, 32});
        return IconFileBytes(more);
    };
    const QString badPicture = file(QStringLiteral("pictures/bad-checksum.png"));
    // Written by makePictures(), while the other broken picture is written here.
    const QString cutPicture = file(QStringLiteral("pictures/broken.png"));
    QVERIFY(WriteBytes(badPicture, badPng));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=B\nIcon=";

    QTest::newRow("PNG frame with a bad checksum") << icon(badPng) << "a.ico" << "frame 32x32, PNG: IHDR: CRC error";
    // 40 bytes hold the signature and the IHDR chunk, which end at 33, and 7 of the 8 bytes that
    // begin the next chunk. The text after the prefix is left open.
    QTest::newRow("PNG frame cut short") << icon(badPng.left(40)) << "b.ico" << "frame 32x32, PNG: ";
    // The frame of 16 draws, so the file has a working icon and counts as not broken.
    QTest::newRow("broken frame passed over for a good one")
        << icon(badPng, {SolidFrame(16, 8, 0xff00ff00)}) << "c.ico" << QString();
    QTest::newRow("launcher's PNG with a bad checksum") << entry + QFile::encodeName(badPicture) + "\n" << "d.desktop"
                                                        << badPicture + QStringLiteral(": IHDR: CRC error");
    QTest::newRow("launcher's PNG cut short") << entry + QFile::encodeName(cutPicture) + "\n" << "e.desktop"
                                              << cutPicture + QStringLiteral(": ");
    // A theme name that is not found is a missing icon, not a broken one, so no problem is
    // reported.
    QTest::newRow("launcher naming no icon: none of its own") << entry + "nosuchicon\n" << "f.desktop" << QString();
    QTest::newRow("text file") << QByteArray("hello\n") << "g.txt" << QString();
}

void TestFileIcon::brokenOwnIcons()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, problem);
    const QString path = file(QStringLiteral("broken/") + name);
    QVERIFY(WriteBytes(path, content));

    // Declared outside the lambda so that the icon can be examined after standard error is back in
    // place. Only the call of IconForFile() is captured.
    fileicon::FileIcon icon;
    const QByteArray printed = StandardErrorOf([&] { icon = fileicon::IconForFile(path); });
    QCOMPARE(printed, QByteArray());
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.image(32).isNull());
    QCOMPARE(icon.ownIconBroken(), !problem.isEmpty());
    // Rows without a problem have an empty prefix, which matches any text, so for them the check
    // of ownIconBroken() is the one that decides.
    QVERIFY2(icon.ownIconProblem().startsWith(problem), qPrintable(icon.ownIconProblem()));
    if (!problem.isEmpty())
        QCOMPARE(icon.origin(), IconOrigin::FileType);
}

void TestFileIcon::concurrentCallsMatchSerialOnes()
{
    QStringList paths;
    // Apart from pictures and programs, which initTestCase() makes, these folders are filled by
    // earlier tests. Run by itself, this test finds too few files and fails at the count below.
    for (const QString& folder : {QStringLiteral("launchers"), QStringLiteral("choice"), QStringLiteral("kinds"),
                                  QStringLiteral("programs"), QStringLiteral("hostile"), QStringLiteral("folders"),
                                  QStringLiteral("linked"), QStringLiteral("pictures")}) {
        const QDir dir(file(folder));
        // QDir::System is needed for the dangling link in "linked", which Qt leaves out of a
        // listing otherwise.
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            paths << dir.filePath(name);
    }
    QVERIFY(paths.size() > 50);
    const auto draw = [](const QString& path) {
        const fileicon::FileIcon icon = fileicon::IconForFile(path);
        return std::make_tuple(icon.origin(), icon.image(32), icon.image(48));
    };
    using Result = decltype(draw(QString()));

    // The serial pass starts from a freshly loaded theme, just like the threads below, so both
    // begin from the same state.
    fileicon::ResetIconTheme();
    fileicon::EnsureIconTheme();
    std::vector<Result> serial;
    for (const QString& path : paths)
        serial.push_back(draw(path));

    // Resets the theme a second time; otherwise the threads could be served from what the serial
    // pass had already loaded, and would not compete to look things up first.
    fileicon::ResetIconTheme();
    fileicon::EnsureIconTheme();
    constexpr int Threads = 8;
    // All results are allocated before the threads start. Each thread writes only to its own row,
    // and once to each element, so no lock is needed.
    std::vector<std::vector<Result>> parallel(Threads, std::vector<Result>(static_cast<std::size_t>(paths.size())));
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // The thread's number is captured by value because the loop goes on changing its variable
        // while the thread runs.
        workers.emplace_back([&, t] {
            std::vector<qsizetype> order(static_cast<std::size_t>(paths.size()));
            std::iota(order.begin(), order.end(), 0);
            // Seeded with the thread's number, so that each thread goes through the files in an
            // order of its own and different files are asked for at the same time, with the same
            // orders in every run.
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            for (const qsizetype i : order)
                parallel[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = draw(paths[i]);
        });
    }
    // All threads must have ended before their results are read, and before a failing check can
    // leave the function.
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < Threads; ++t) {
        for (qsizetype i = 0; i < paths.size(); ++i)
            QVERIFY2(parallel[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] == serial[static_cast<std::size_t>(i)],
                     qPrintable(paths[i]));
    }
}

// Supplies main() with a GUI application object for the icon theme and painting. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestFileIcon)
#include "tst_file_icon.moc"
