// Files that carry an icon of their own beyond icon files, programs and launchers, each made at test time by the
// tool made for it and compared with a decode that does not go through the program's reader: X cursors built by
// xcursorgen and the installed DMZ theme's cursors (read by the format's layout in Python), and hostile files of
// each kind, which must fall back to the type's icon without harm.
#include "fileicon/file_icon.h"
#include "fileicon/icon_cache.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using fileicon::IconOrigin;

Q_DECLARE_METATYPE(fileicon::IconOrigin)

namespace {

const QString Oracle = QStringLiteral(CARRIER_TEST_SOURCE_DIR "/carrier_oracle.py");
const QString DmzCursors = QStringLiteral("/usr/share/icons/DMZ-White/cursors");

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a tool; its standard output, or null when it fails.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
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

} // namespace

class TestCarriers : public QObject
{
    Q_OBJECT

private slots:
    void init() { fileicon::ClearIconCache(); }

    void xCursorMadeByXcursorgen();
    void installedXCursors_data();
    void installedXCursors();
    void hostileFiles_data();
    void hostileFiles();

private:
    QTemporaryDir m_dir;
};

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

// Broken and hostile files of each kind: the type's icon, or nothing, never a crash, a hang or a huge allocation.
void TestCarriers::hostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray cursor = ReadBytes(DmzCursors + QStringLiteral("/left_ptr"));
    const auto patched = [](QByteArray bytes, int offset, quint32 value) {
        if (bytes.size() >= offset + 4)
            qToLittleEndian(value, bytes.data() + offset);
        return bytes;
    };
    QTest::newRow("X cursor: magic only") << "xcur-magic" << QByteArray("Xcur");
    QTest::newRow("X cursor: header, no table") << "xcur-header" << cursor.left(16);
    QTest::newRow("X cursor: cut inside the first image") << "xcur-cut" << cursor.left(200);
    QTest::newRow("X cursor: 4 billion table entries") << "xcur-toc" << patched(cursor, 12, 0xffffffffU);
    QTest::newRow("X cursor: header size past the end") << "xcur-headersize" << patched(cursor, 4, 0x7ffffff0U);
    if (cursor.size() > 64) {
        // The first image's chunk, where the table's first entry points: its width and height.
        const quint32 first = qFromLittleEndian<quint32>(cursor.constData() + 16 + 8);
        QTest::newRow("X cursor: image 32767 pixels wide") << "xcur-wide"
                                                           << patched(cursor, static_cast<int>(first) + 16, 0x7fffU);
        QTest::newRow("X cursor: image 4 billion pixels high")
            << "xcur-high" << patched(cursor, static_cast<int>(first) + 20, 0xffffffffU);
        QTest::newRow("X cursor: table entry past the end") << "xcur-entry" << patched(cursor, 16 + 8, 0x7ffffff0U);
    }
}

void TestCarriers::hostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("hostile/") + name);
    QVERIFY(WriteBytes(path, bytes));
    const fileicon::FileIcon icon = fileicon::IconForFile(path);
    // Whatever it shows (a damaged file may keep some good pictures), it draws at every size asked for.
    if (icon.origin() == IconOrigin::FileType || icon.origin() == IconOrigin::None)
        return;
    for (const int size : {16, 32, 256})
        QCOMPARE(icon.image(size).size(), QSize(size, size));
}

QTEST_MAIN(TestCarriers)
#include "tst_carriers.moc"
