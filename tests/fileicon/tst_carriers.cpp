// Files that carry an icon of their own beyond icon files, programs and launchers, each made at test time by the
// tool made for it and compared with a decode that does not go through the program's reader: X cursors built by
// xcursorgen and the installed DMZ theme's cursors (read by the format's layout in Python), and hostile files of
// each kind, which must fall back to the type's icon without harm.
#include "fileicon/file_icon.h"
#include "fileicon/icon_cache.h"

#include "file_bytes.h"
#include "icon_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

#include <algorithm>

using fileicon::IconOrigin;

Q_DECLARE_METATYPE(fileicon::IconOrigin)

using fileicon::test::ReadBytes;
using fileicon::test::ToBytes;
using fileicon::test::WriteBytes;

namespace {

const QString Oracle = QStringLiteral(CARRIER_TEST_SOURCE_DIR "/carrier_oracle.py");
const QString DmzCursors = QStringLiteral("/usr/share/icons/DMZ-White/cursors");

// Runs a tool; its standard output, or null when it fails.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel); // a failing tool says why in the test log
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// A picture whose pixels tell where they are and which picture they belong to: a colour ramp, a transparent
// corner and a translucent band.
QImage Marked(int side, int seed)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int alpha = x + y < side / 4 ? 0 : (y > side * 3 / 4 ? 128 : 255);
            image.setPixel(x, y, qRgba((x * 255 / side + seed * 60) % 256, y * 255 / side, (seed * 97) % 256, alpha));
        }
    }
    return image;
}

// Largest difference of one channel between two premultiplied pictures; 256 when their sizes differ.
int LargestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    const QImage p = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage q = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < p.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(p.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(q.constScanLine(y));
        for (int x = 0; x < p.width(); ++x) {
            largest = std::max({largest, std::abs(qAlpha(left[x]) - qAlpha(right[x])),
                                std::abs(qRed(left[x]) - qRed(right[x])), std::abs(qGreen(left[x]) - qGreen(right[x])),
                                std::abs(qBlue(left[x]) - qBlue(right[x]))});
        }
    }
    return largest;
}

// The first image of an X cursor's nominal size, as the oracle reads it from the file's layout.
QImage OracleXCursor(const QString& path, int nominal, const QString& scratch)
{
    const QString raw = scratch + QStringLiteral("/oracle.raw");
    const std::optional<QByteArray> size =
        Run(QStringLiteral("/usr/bin/python3"), {Oracle, QStringLiteral("xcursor"), path, QString::number(nominal), raw});
    if (!size)
        return {};
    const QList<QByteArray> sides = size->trimmed().split('x');
    const int width = sides.value(0).toInt();
    const int height = sides.value(1).toInt();
    const QByteArray pixels = ReadBytes(raw);
    if (width <= 0 || height <= 0 || pixels.size() != width * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.constData() + y * width * 4, static_cast<std::size_t>(width) * 4);
    return image;
}

// Pillow's decode of a picture file of Side × Side (RGBA rows), premultiplied.
QImage OraclePicture(const char* kind, const QString& path, int side, const QString& scratch)
{
    const QString raw = scratch + QStringLiteral("/oracle.rgba");
    if (!Run(QStringLiteral("/usr/bin/python3"), {Oracle, QLatin1String(kind), path, QString::number(side), raw}))
        return {};
    const QByteArray rgba = ReadBytes(raw);
    if (rgba.size() != side * side * 4)
        return {};
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(rgba.constData()) + (y * side + x) * 4;
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::vector<std::uint8_t> FromBytes(const QByteArray& bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

class TestCarriers : public QObject
{
    Q_OBJECT

private slots:
    void init() { fileicon::ClearIconCache(); }

    void animatedCursorFromCursorFiles();
    void xCursorMadeByXcursorgen();
    void macIconMadeByPng2icns();
    void macAppBundles_data();
    void macAppBundles();
    void internetShortcuts_data();
    void internetShortcuts();
    void installedXCursors_data();
    void installedXCursors();
    void hostileFiles_data();
    void hostileFiles();

private:
    QString MacIcon(); // made once by png2icns: 16, 32, 48 and 128 pixels, plus a PNG element of 64 pixels

    QTemporaryDir m_dir;
    QString m_macIcon;
};

// Cursor files made by icotool, put together as an animated cursor whose sequence starts at its second frame: that
// frame's cursor file draws, as Pillow decodes it.
void TestCarriers::animatedCursorFromCursorFiles()
{
    const QString folder = m_dir.filePath(QStringLiteral("ani"));
    QDir().mkpath(folder);
    std::vector<std::vector<std::uint8_t>> frames;
    for (const int seed : {0, 1}) {
        const QString picture = folder + QStringLiteral("/step%1.png").arg(seed);
        const QString cursor = folder + QStringLiteral("/step%1.cur").arg(seed);
        QVERIFY(Marked(32, seed).save(picture));
        QVERIFY(Run(QStringLiteral("icotool"), {QStringLiteral("-c"), QStringLiteral("--cursor"), QStringLiteral("-X"),
                                                QStringLiteral("3"), QStringLiteral("-Y"), QStringLiteral("4"),
                                                QStringLiteral("-o"), cursor, picture}));
        frames.push_back(FromBytes(ReadBytes(cursor)));
    }
    const QString path = folder + QStringLiteral("/busy.ani");
    QVERIFY(WriteBytes(path, ToBytes(iconread::test::AnimatedCursorFile(frames, {1, 0}))));
    const QImage expected = OraclePicture("cur", folder + QStringLiteral("/step1.cur"), 32, m_dir.path());
    QVERIFY(!expected.isNull());

    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    QCOMPARE(icon.description(), QStringLiteral("animated cursor, first step: frame 32x32, 32 bit"));
    QCOMPARE(LargestDifference(icon.image(32), expected), 0);
    QCOMPARE(icon.largestSide(), 32); // its own pictures: never enlarged as a theme's icon may be
    // The same file without its sequence starts at its first frame.
    const QString plain = folder + QStringLiteral("/plain.ani");
    QVERIFY(WriteBytes(plain, ToBytes(iconread::test::AnimatedCursorFile(frames))));
    QCOMPARE(LargestDifference(fileicon::IconForFile(plain).image(32),
                               OraclePicture("cur", folder + QStringLiteral("/step0.cur"), 32, m_dir.path())),
             0);
}

// Three nominal sizes, the middle one animated: each size draws its own first picture, other sizes the one chosen
// as an icon file's frame is (the nearest larger, scaled down).
void TestCarriers::xCursorMadeByXcursorgen()
{
    const QString folder = m_dir.filePath(QStringLiteral("xcursorgen"));
    QDir().mkpath(folder);
    QByteArray config;
    const struct
    {
        int side;
        int seed;
        const char* name;
        int delay;
    } frames[] = {{16, 0, "s16.png", 0}, {32, 1, "s32a.png", 50}, {32, 2, "s32b.png", 50}, {48, 3, "s48.png", 0}};
    for (const auto& frame : frames) {
        QVERIFY(Marked(frame.side, frame.seed).save(folder + QLatin1Char('/') + QLatin1String(frame.name)));
        config += QByteArray::number(frame.side) + " 1 1 " + frame.name +
                  (frame.delay ? " " + QByteArray::number(frame.delay) : QByteArray()) + "\n";
    }
    QVERIFY(WriteBytes(folder + QStringLiteral("/cursor.cfg"), config));
    QVERIFY(Run(QStringLiteral("xcursorgen"), {QStringLiteral("cursor.cfg"), QStringLiteral("pointer")}, folder));
    const QString path = folder + QStringLiteral("/pointer");

    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    QCOMPARE(icon.description(), QStringLiteral("X cursor, sizes 16, 32, 48"));
    // xcursorgen stores premultiplied pixels: a translucent pixel may move by one step of its straight colour.
    QVERIFY(LargestDifference(icon.image(16), Marked(16, 0)) <= 1);
    QVERIFY(LargestDifference(icon.image(32), Marked(32, 1)) <= 1);
    QVERIFY(LargestDifference(icon.image(48), Marked(48, 3)) <= 1);
    const QImage scaled = Marked(48, 3).convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(
        40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY(LargestDifference(icon.image(40), scaled) <= 1);
}

void TestCarriers::installedXCursors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("nominal");
    QTest::newRow("still pointer, 32") << "left_ptr" << 32;
    QTest::newRow("still pointer, 24") << "left_ptr" << 24;
    QTest::newRow("animated watch, first of 31 at 48") << "watch" << 48;
}

// A real theme's cursors, pixel for pixel as the file's own layout holds them.
void TestCarriers::installedXCursors()
{
    QFETCH(QString, name);
    QFETCH(int, nominal);
    const QString path = DmzCursors + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path))
        QSKIP("dmz-cursor-theme is not installed");
    const QImage expected = OracleXCursor(path, nominal, m_dir.path());
    QVERIFY(!expected.isNull());
    QCOMPARE(expected.size(), QSize(nominal, nominal));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    QCOMPARE(LargestDifference(icon.image(nominal), expected), 0);
}

QString TestCarriers::MacIcon()
{
    if (!m_macIcon.isEmpty())
        return m_macIcon;
    const QString folder = m_dir.filePath(QStringLiteral("icns"));
    QDir().mkpath(folder);
    QStringList arguments = {QStringLiteral("made.icns")};
    for (const int side : {16, 32, 48, 128}) {
        const QString name = QStringLiteral("s%1.png").arg(side);
        if (!Marked(side, side / 16).save(folder + QLatin1Char('/') + name))
            return {};
        arguments.append(name);
    }
    if (!Run(QStringLiteral("png2icns"), arguments, folder))
        return {};
    // png2icns writes its larger sizes as JPEG 2000, which is not read here: a PNG element (ic12, 64 pixels, as the
    // tools of the last years write them) is appended by hand.
    QByteArray icns = ReadBytes(folder + QStringLiteral("/made.icns"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Marked(64, 5).save(&buffer, "PNG");
    icns += "ic12" + QByteArray(4, 0) + png;
    qToBigEndian(static_cast<quint32>(8 + png.size()), icns.data() + icns.size() - png.size() - 4);
    qToBigEndian(static_cast<quint32>(icns.size()), icns.data() + 4);
    m_macIcon = folder + QStringLiteral("/icon.icns");
    return WriteBytes(m_macIcon, icns) ? m_macIcon : QString();
}

// Each size as Pillow decodes it (runs with their masks), the PNG element as it was written, other sizes chosen as
// an icon file's frames are.
void TestCarriers::macIconMadeByPng2icns()
{
    const QString path = MacIcon();
    QVERIFY(!path.isEmpty());
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), IconOrigin::IconFile);
    QCOMPARE(icon.description(), QStringLiteral("Mac icon, sizes 16x16, 32x32, 48x48, 128x128, 64x64"));
    for (const int side : {16, 32, 48, 128}) {
        const QImage expected = OraclePicture("icns", path, side, m_dir.path());
        QVERIFY2(!expected.isNull(), qPrintable(QStringLiteral("Pillow at %1").arg(side)));
        QCOMPARE(LargestDifference(icon.image(side), expected), 0);
    }
    const QImage png = Marked(64, 5).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(LargestDifference(icon.image(64), png), 0);
    // 56 is shrunk from the 64-pixel frame, not the 128 one: Qt's smooth scaling, which also averages by area, is the
    // oracle, within the rounding two such scalers differ by.
    QVERIFY(LargestDifference(icon.image(56), png.scaled(56, 56, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) <= 2);
}

void TestCarriers::macAppBundles_data()
{
    QTest::addColumn<QByteArray>("plist");
    QTest::addColumn<QString>("iconName"); // where the bundle's icon is put in Contents/Resources
    QTest::addColumn<bool>("shown");

    const auto xml = [](const QByteArray& entries) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                          "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"
                          "<dict>\n<key>CFBundleName</key><string>Sample</string>\n") +
               entries + "</dict>\n</plist>\n";
    };
    QTest::newRow("name without suffix")
        << xml("<key>CFBundleIconFile</key>\n<string>AppIcon</string>\n") << "AppIcon.icns" << true;
    QTest::newRow("name with suffix, after a nested dictionary")
        << xml("<key>Other</key><dict><key>CFBundleIconFile</key><string>Wrong</string></dict>\n"
               "<key>CFBundleIconFile</key><string>App.icns</string>\n")
        << "App.icns" << true;
    QTest::newRow("name leaving the bundle")
        << xml("<key>CFBundleIconFile</key><string>../../../outside.icns</string>\n") << "AppIcon.icns" << false;
    QTest::newRow("link leaving the bundle")
        << xml("<key>CFBundleIconFile</key><string>Link</string>\n") << "link:Link.icns" << false;
    QTest::newRow("Resources a link leaving the bundle")
        << xml("<key>CFBundleIconFile</key><string>AppIcon</string>\n") << "resources-link:AppIcon.icns" << false;
    QTest::newRow("binary property list") << QByteArray("bplist00\xd1\x01\x02") << "AppIcon.icns" << false;
    QTest::newRow("no icon named") << xml("") << "AppIcon.icns" << false;
    QTest::newRow("malformed XML") << QByteArray("<plist><dict><key>CFBundleIconFile</key><string>AppIcon")
                                   << "AppIcon.icns" << false;
}

// A .app folder shows the icon its Info.plist names, never one outside its Contents/Resources.
void TestCarriers::macAppBundles()
{
    QFETCH(QByteArray, plist);
    QFETCH(QString, iconName);
    QFETCH(bool, shown);
    const QString icns = MacIcon();
    QVERIFY(!icns.isEmpty());
    const QString bundle = m_dir.filePath(QStringLiteral("apps/%1/Sample.app").arg(QTest::currentDataTag()));
    QString resources = bundle + QStringLiteral("/Contents/Resources");
    if (iconName.startsWith(QLatin1String("resources-link:"))) {
        const QString elsewhere = m_dir.filePath(QStringLiteral("apps/%1/Elsewhere").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        QVERIFY(QFile::link(elsewhere, resources));
        iconName = iconName.mid(15);
    }
    QVERIFY(QDir().mkpath(resources));
    QVERIFY(WriteBytes(bundle + QStringLiteral("/Contents/Info.plist"), plist));
    if (iconName.startsWith(QLatin1String("link:")))
        QVERIFY(QFile::link(icns, resources + QLatin1Char('/') + iconName.mid(5)));
    else
        QVERIFY(QFile::copy(icns, resources + QLatin1Char('/') + iconName));
    QVERIFY(QFile::copy(icns, m_dir.filePath(QStringLiteral("apps/%1/outside.icns").arg(QTest::currentDataTag()))));

    const fileicon::FileIcon icon = fileicon::IconForFile(bundle);
    QCOMPARE(icon.origin(), shown ? IconOrigin::Bundle : IconOrigin::FileType);
    if (shown)
        QCOMPARE(LargestDifference(icon.image(32), fileicon::IconForFile(icns).image(32)), 0);
}

void TestCarriers::internetShortcuts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shows"); // the file whose icon it shows; empty: the type's icon
    QTest::addColumn<QImage>("expected");

    const QString folder = m_dir.filePath(QStringLiteral("url"));
    const QString icon = folder + QStringLiteral("/site.ico");
    const QString picture = folder + QStringLiteral("/logo with space.png");
    QVERIFY(WriteBytes(icon, ToBytes(iconread::test::IconFile(
                                 {{iconread::test::DibFrame(iconread::test::Pattern(32, 32, 0, true), 32), 32, 32, 32}}))));
    QVERIFY(Marked(48, 2).save(picture));
    QVERIFY(WriteBytes(folder + QStringLiteral("/other.url"), "[InternetShortcut]\nIconFile=" + icon.toUtf8() + "\n"));
    const QByteArray iconLine = "IconFile=" + icon.toUtf8();

    QTest::newRow("icon file, Windows line ends, other groups around")
        << QByteArray("[DEFAULT]\r\nBASEURL=https://example.org/\r\n[InternetShortcut]\r\nURL=https://example.org/\r\n" +
                      iconLine + "\r\nIconIndex=0\r\n[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,11\r\n")
        << icon << fileicon::IconForFile(icon).image(32);
    QTest::newRow("picture by a file: address")
        << QByteArray("[InternetShortcut]\nURL=https://example.org/\nIconFile=" +
                      QUrl::fromLocalFile(picture).toEncoded() + "\n")
        << picture
        << Marked(48, 2).convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(32, 32, Qt::IgnoreAspectRatio,
                                                                                    Qt::SmoothTransformation);
    QTest::newRow("web address: never fetched")
        << QByteArray("[InternetShortcut]\nIconFile=https://example.org/favicon.ico\n") << QString() << QImage();
    QTest::newRow("another shortcut: not followed")
        << QByteArray("[InternetShortcut]\nIconFile=" + folder.toUtf8() + "/other.url\n") << QString() << QImage();
    QTest::newRow("missing icon file") << QByteArray("[InternetShortcut]\nIconFile=/nonexistent/x.ico\n")
                                       << QString() << QImage();
    QTest::newRow("no icon file") << QByteArray("[InternetShortcut]\nURL=https://example.org/\n") << QString() << QImage();
    QTest::newRow("entry before the first group") << QByteArray("URL=x\n[InternetShortcut]\n" + iconLine + "\n")
                                                  << QString() << QImage();
    QTest::newRow("key twice") << QByteArray("[InternetShortcut]\n" + iconLine + "\n" + iconLine + "\n") << QString() << QImage();
    QTest::newRow("index not a number") << QByteArray("[InternetShortcut]\n" + iconLine + "\nIconIndex=one\n")
                                        << QString() << QImage();
    QTest::newRow("not UTF-8") << QByteArray("[InternetShortcut]\nURL=caf\xe9\n" + iconLine + "\n") << QString() << QImage();
    QTest::newRow("invalid line") << QByteArray("[InternetShortcut]\n" + iconLine + "\nnot an entry\n") << QString() << QImage();
}

// A .url names its icon file; the shortcut shows that file's icon, or the type's icon when it names none that can
// be read here.
void TestCarriers::internetShortcuts()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shows);
    QFETCH(QImage, expected);
    const QString path = m_dir.filePath(QStringLiteral("url/%1.url").arg(QTest::currentDataTag()));
    QVERIFY(WriteBytes(path, text));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    if (shows.isEmpty()) {
        QCOMPARE(icon.origin(), IconOrigin::FileType);
        return;
    }
    QCOMPARE(icon.origin(), IconOrigin::Shortcut);
    QVERIFY(icon.description().startsWith(shows + QStringLiteral(", index ")));
    QVERIFY(!expected.isNull());
    // A picture shrunk to 32 is checked against Qt's smooth scaling, which also averages by area: within the rounding
    // two such scalers differ by.
    QVERIFY(LargestDifference(icon.image(32), expected) <= 2);
}

// Broken and hostile files of each kind: the type's icon, never a crash, a hang or a huge allocation.
void TestCarriers::hostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kept"); // the description when the good pictures of a damaged file are still shown

    const QByteArray cursor = ReadBytes(DmzCursors + QStringLiteral("/left_ptr"));
    const auto patched = [](QByteArray bytes, int offset, quint32 value) {
        if (bytes.size() >= offset + 4)
            qToLittleEndian(value, bytes.data() + offset);
        return bytes;
    };
    const std::vector<std::uint8_t> frame = iconread::test::IconFile(
        {{iconread::test::DibFrame(iconread::test::Pattern(16, 16, 2), 1), 16, 16, 1}}, 2);
    const QByteArray animated = ToBytes(iconread::test::AnimatedCursorFile({frame, frame}));
    QTest::newRow("animated cursor: cut in its frame") << "ani-cut.ani" << animated.left(animated.size() - 20) << QString();
    QTest::newRow("animated cursor: a program as its frame")
        << "ani-program.ani" << ToBytes(iconread::test::AnimatedCursorFile({{'M', 'Z', 0, 0, 0, 0, 0, 0}})) << QString();
    QTest::newRow("animated cursor: a frame that is an animated cursor")
        << "ani-nested.ani" << ToBytes(iconread::test::AnimatedCursorFile({FromBytes(animated)})) << QString();
    const QByteArray icns = ReadBytes(MacIcon());
    QTest::newRow("Mac icon: header only") << "icns-header" << icns.left(8) << QString();
    QTest::newRow("Mac icon: cut in its first element") << "icns-cut" << icns.left(20) << QString();
    QTest::newRow("Mac icon: first element longer than the file")
        << "icns-long" << [&] { QByteArray b = icns; qToBigEndian(0x7ffffff0U, b.data() + 12); return b; }() << QString();
    QTest::newRow("Mac icon: element of length 0") << "icns-zero"
                                                   << [&] { QByteArray b = icns; qToBigEndian(0U, b.data() + 12); return b; }() << QString();
    QTest::newRow("Mac icon: runs cut short") << "icns-runs" << [&] {
        QByteArray b = icns.left(8 + 18); // the first element (is32) keeps 10 bytes of its runs
        qToBigEndian(18U, b.data() + 12);
        return b;
    }() << QString();
    QTest::newRow("X cursor: magic only") << "xcur-magic" << QByteArray("Xcur") << QString();
    QTest::newRow("X cursor: header, no table") << "xcur-header" << cursor.left(16) << QString();
    QTest::newRow("X cursor: cut inside the first image") << "xcur-cut" << cursor.left(200) << QString();
    QTest::newRow("X cursor: 4 billion table entries") << "xcur-toc" << patched(cursor, 12, 0xffffffffU) << QString();
    QTest::newRow("X cursor: header size past the end") << "xcur-headersize" << patched(cursor, 4, 0x7ffffff0U) << QString();
    if (cursor.size() > 64) {
        // The first image's chunk, where the table's first entry points: its width and height.
        const quint32 first = qFromLittleEndian<quint32>(cursor.constData() + 16 + 8);
        QTest::newRow("X cursor: image 32767 pixels wide") << "xcur-wide"
                                                           << patched(cursor, static_cast<int>(first) + 16, 0x7fffU)
            << QStringLiteral("X cursor, sizes 32, 48");
        QTest::newRow("X cursor: image 4 billion pixels high")
            << "xcur-high" << patched(cursor, static_cast<int>(first) + 20, 0xffffffffU)
            << QStringLiteral("X cursor, sizes 32, 48");
        QTest::newRow("X cursor: table entry past the end") << "xcur-entry" << patched(cursor, 16 + 8, 0x7ffffff0U)
            << QStringLiteral("X cursor, sizes 32, 48");
    }
}

void TestCarriers::hostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kept);
    const QString path = m_dir.filePath(QStringLiteral("hostile/") + name);
    QVERIFY(WriteBytes(path, bytes));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    QCOMPARE(icon.origin(), kept.isEmpty() ? IconOrigin::FileType : IconOrigin::IconFile);
    if (!kept.isEmpty())
        QCOMPARE(icon.description(), kept);
    QCOMPARE(icon.image(32).size(), QSize(32, 32));
}

QTEST_MAIN(TestCarriers)
#include "tst_carriers.moc"
