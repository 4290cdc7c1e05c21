// Files that carry an icon inside them, made at test time by real tools: Windows shortcuts (bytes built here, in a
// fake Wine prefix) pointing at programs linked by the MinGW tools, AppImages (a runtime stub from the system's
// compiler and a SquashFS image from mksquashfs) and Windows Installer packages (wixl). Each icon is checked
// against Pillow's decode of the picture it was made from, and each kind against a table of hostile files.
#include "fileicon/file_icon.h"

#include "file_bytes.h"
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace fixtures = iconread::test;
using fileicon::IconOrigin;

// Builds files that carry an icon in a temporary folder, asks fileicon::IconForFile for their
// icons, and checks the origin it reports and, for sound files, the pixels against a reference
// flattened onto the same grey. initTestCase prepares what the tests share: the pictures, the Wine
// prefix and the AppImage runtime. Failures of the last two are kept as text, which tests that
// need them check before going on. A row that expects no carried icon ends in expectFileType. The
// hostile tables damage a sound file at fixed offsets, so they depend on the exact layout the
// builders here produce.
Q_DECLARE_METATYPE(fileicon::IconOrigin)

using PathBytes = QMap<QString, QByteArray>; // file in an AppImage's folder -> its bytes
using PathLinks = QMap<QString, QString>;    // link in an AppImage's folder -> its target

using fileicon::test::ReadBytes;
using fileicon::test::ToBytes;
using fileicon::test::WriteBytes;

namespace {

// Both sides of a comparison are flattened onto this colour, by OverGrey and by PillowOverGrey. If
// one side used another colour, partly and fully transparent pixels would differ although the
// icons match.
const QColor Grey(197, 197, 197);

// Runs a shell command in Folder; empty when it succeeds, else the command and what it said.
QString Run(const QString& folder, const QString& command)
{
    QProcess shell;
    // Error output is merged into standard output, so the text returned on failure holds the
    // tool's complaint as well.
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // The exit code means something only once the shell has ended normally, hence the order of the
    // tests. A shell that cannot start, or runs longer than two minutes, fails at the first one.
    if (!shell.waitForFinished(120000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return command + QLatin1Char('\n') + QString::fromLocal8Bit(shell.readAll());
    return {};
}

// The result has no alpha channel, so a later comparison sees visible colours only: a fully
// transparent pixel becomes the plain grey whatever colour is stored under it.
QImage OverGrey(const QImage& picture)
{
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Grey);
    QPainter painter(&result);
    painter.drawImage(0, 0, picture);
    return result;
}

// Gives the largest difference found in a single colour channel: (10, 20, 30) against (12, 20, 25)
// gives 5. Pictures of different sizes give 256, more than two 8-bit channels can differ, so no
// tolerance accepts them. Two null images have equal sizes and give 0, so a caller must rule that
// case out itself.
int LargestDifference(const QImage& a, const QImage& b)
{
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

// Pillow's decode of a one-picture file (an icon file's largest frame, a PNG), composited over the grey.
QImage PillowOverGrey(const QString& path)
{
    // The raw pixels go into a file beside the picture, which a later call for the same picture
    // overwrites. Standard output is left for the width alone.
    const QString raw = path + QStringLiteral(".rgba");
    QProcess pillow;
    pillow.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom PIL import Image\nwith Image.open(sys.argv[1]) as i:\n"
                                 " i=i.convert('RGBA'); print(i.width); open(sys.argv[2],'wb').write(i.tobytes())"),
                  path, raw});
    if (!pillow.waitForFinished(30000) || pillow.exitCode() != 0)
        return {};
    const int side = pillow.readAllStandardOutput().trimmed().toInt();
    const QByteArray rgba = ReadBytes(raw);
    // The script prints the width but not the height, so this works for square pictures only. The
    // size test enforces that and also keeps the loop below inside the buffer: a side of 32 needs
    // exactly 4096 bytes. An unreadable dump comes back empty and fails here too.
    if (side <= 0 || rgba.size() != side * side * 4)
        return {};
    QImage result(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(rgba.constData()) + (y * side + x) * 4;
            const int a = p[3];
            // Blends with integers and rounds to nearest by adding 127 before the division. A
            // channel of 255 at alpha 128 over 197 gives (32640 + 25019 + 127) / 255 = 226, and
            // alpha 0 gives exactly 197. Qt's painter may round a step differently, which is why
            // the comparisons accept a difference of 1.
            const auto over = [a](int c, int g) { return (c * a + g * (255 - a) + 127) / 255; };
            result.setPixel(x, y, qRgb(over(p[0], Grey.red()), over(p[1], Grey.green()), over(p[2], Grey.blue())));
        }
    }
    return result;
}

// Draws the document with Qt's own renderer, scaled to fill a square of the given size, and
// flattens it like the icon under test. This is the reference for rows whose icon is an SVG, which
// the Pillow path does not handle.
QImage RenderedSvgOverGrey(const QByteArray& svg, int size)
{
    QSvgRenderer renderer(svg);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before the drawing leaves parts
    // of it untouched.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting has to be finished before the image is read as the source of another painter in
    // OverGrey.
    painter.end();
    return OverGrey(image);
}

// The drawing leaves a border of 2 units free, so the comparison covers transparent pixels as
// well. At 32 pixels the 16-unit box doubles and the rectangle runs from 4 to 28. The same bytes
// go into the AppImage and into the reference renderer.
const QByteArray SvgDocument = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">\n"
    "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" fill=\"#2080ff\"/><circle cx=\"8\" cy=\"8\" r=\"4\" fill=\"#ff8000\"/></svg>\n";

// An icon file of DIB frames (32-bit with alpha at 32 pixels, 8-bit at 16) of a picture with distinct corners.
QByteArray PatternIcon(int colours)
{
    // This is the frame the tests compare: Pillow decodes the largest one, and they ask the icon
    // for 32 pixels. The colours argument makes two icons distinguishable, 0 for pattern.ico and 7
    // for second.ico.
    const fixtures::Pixels large = fixtures::Pattern(32, 32, colours, true);
    const fixtures::Pixels small = fixtures::Pattern(16, 16, 200);
    // The numbers after a frame's bytes are its width, height and bit depth; they must agree with
    // the picture and depth the frame was made from.
    return ToBytes(fixtures::IconFile({{fixtures::DibFrame(large, 32), 32, 32, 32}, {fixtures::DibFrame(small, 8), 16, 16, 8}}));
}

// The same side and colours give the file Pillow decodes and the bytes packed into an AppImage, so
// both places must pass the same arguments: PngPicture(32, 0) is pattern32.png and PngPicture(48,
// 5) is pattern48.png.
QByteArray PngPicture(int side, int colours)
{
    return ToBytes(fixtures::PngFrame(fixtures::Pattern(side, side, colours, true)));
}

// --- Windows shortcuts ------------------------------------------------------------------------------------------

struct ShortcutFields
{
    // A string left empty here is left out of the shortcut, together with its flag bit, so a row
    // fills in just the sources it wants to test.
    QString IconLocation;    // string data
    QString IconEnvironment; // icon environment block
    int IconIndex = 0;
    QString LocalTarget;       // link information (ANSI local base path)
    QString EnvironmentTarget; // environment block
    QString RelativeTarget;    // string data
};

// Writes the low byte first and drops what lies above 16 bits: 0x1234 becomes 34 12.
void Append16(QByteArray& bytes, int value)
{
    bytes.append(static_cast<char>(value & 0xff)).append(static_cast<char>((value >> 8) & 0xff));
}

// Writes four bytes, lowest first: 0x314 becomes 14 03 00 00.
void Append32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
}

// The count is in UTF-16 units, not bytes, and no terminator follows: "abc" becomes 03 00 61 00 62
// 00 63 00. The count has 16 bits, so the text must not be longer than 65535 units.
void AppendCounted(QByteArray& bytes, const QString& text)
{
    Append16(bytes, static_cast<int>(text.size()));
    for (const QChar c : text)
        Append16(bytes, c.unicode());
}

// An environment block: 260 ANSI bytes and 260 UTF-16 units of the same path.
void AppendEnvironmentBlock(QByteArray& bytes, std::uint32_t signature, const QString& path)
{
    // The block's size counts this field itself: 4 for the size, 4 for the signature, 260 for the
    // ANSI path and 520 for the UTF-16 one make 788, which is 0x314.
    Append32(bytes, 0x314);
    Append32(bytes, signature);
    // Cutting at 259 leaves room for at least one zero at the end of the fixed 260-byte field; the
    // resize fills the rest with zeros.
    QByteArray ansi = path.toLatin1().left(259);
    ansi.resize(260, '\0');
    bytes.append(ansi);
    // The wide copy keeps the same limit of 259 characters, so its last unit is zero too. The
    // bound also keeps path.at() within the string.
    for (int i = 0; i < 260; ++i)
        Append16(bytes, i < std::min<qsizetype>(path.size(), 259) ? path.at(i).unicode() : 0);
}

// A shortcut as the shell writes one: header, link information, Unicode string data, extra-data blocks.
QByteArray ShortcutBytes(const ShortcutFields& fields)
{
    // The link information and the strings carry no tag of their own, so a reader knows from these
    // bits alone which of them follow. The conditions here must stay in step with those that write
    // the parts below. A relative target with an icon location gives 0x80 | 0x8 | 0x40 = 0xC8.
    std::uint32_t flags = 0x80; // IsUnicode
    if (!fields.LocalTarget.isEmpty())
        flags |= 0x2;
    if (!fields.RelativeTarget.isEmpty())
        flags |= 0x8;
    if (!fields.IconLocation.isEmpty())
        flags |= 0x40;
    if (!fields.EnvironmentTarget.isEmpty())
        flags |= 0x200;
    if (!fields.IconEnvironment.isEmpty())
        flags |= 0x4000;
    QByteArray bytes;
    // The fixed header is 0x4C = 76 bytes long, this size field included: 4 + 16 + 4 + 32 + 4 + 4
    // + 12. The flags therefore lie at offset 20 and the first optional part at 76, and
    // hostileShortcuts_data relies on both.
    Append32(bytes, 0x4C);
    bytes.append(QByteArray::fromHex("0114020000000000c000000000000046"));
    Append32(bytes, flags);
    bytes.append(32, '\0'); // attributes, three times, size
    // The cast keeps a negative index in two's complement, so -7 is written as F9 FF FF FF. The
    // index has no flag and is written even when no icon location is given.
    Append32(bytes, static_cast<std::uint32_t>(fields.IconIndex));
    Append32(bytes, 1); // show normal
    bytes.append(12, '\0'); // hot key, reserved
    if (!fields.LocalTarget.isEmpty()) {
        const QByteArray volume = QByteArray::fromHex("1100000003000000a1b2c3d41000000000"); // fixed drive, no label
        const QByteArray base = fields.LocalTarget.toLatin1() + '\0';
        // The information starts with seven 4-byte fields, 28 bytes in all, and the offsets in
        // them count from its own start, not from the start of the file.
        const int header = 0x1C;
        QByteArray info;
        // The total covers the header, the volume block, the path with its zero, and one byte for
        // the empty suffix. For "C:\App.exe" that is 28 + 17 + 11 + 1 = 57, with the path at 45
        // and the suffix at 56.
        Append32(info, static_cast<std::uint32_t>(header + volume.size() + base.size() + 1));
        Append32(info, header);
        Append32(info, 1); // volume ID and local base path
        Append32(info, header);
        Append32(info, static_cast<std::uint32_t>(header + volume.size()));
        Append32(info, 0);
        Append32(info, static_cast<std::uint32_t>(header + volume.size() + base.size())); // empty common suffix
        info.append(volume).append(base).append('\0');
        bytes.append(info);
    }
    // The strings are told apart by their order alone: the relative target has to come before the
    // icon location, or a reader would take one for the other.
    if (!fields.RelativeTarget.isEmpty())
        AppendCounted(bytes, fields.RelativeTarget);
    if (!fields.IconLocation.isEmpty())
        AppendCounted(bytes, fields.IconLocation);
    // The two environment blocks have the same form and differ only in their signature, which says
    // whether the path is the target or the icon.
    if (!fields.EnvironmentTarget.isEmpty())
        AppendEnvironmentBlock(bytes, 0xA0000001, fields.EnvironmentTarget);
    if (!fields.IconEnvironment.isEmpty())
        AppendEnvironmentBlock(bytes, 0xA0000007, fields.IconEnvironment);
    // A size of zero ends the list of extra blocks. One hostile row cuts off exactly these four
    // bytes to put a block of its own in their place.
    Append32(bytes, 0); // terminal block
    return bytes;
}

} // namespace

// Lets a test table hold the struct as a column and QFETCH take it out again. The macro has to
// stand at global scope, after the anonymous namespace has closed, and needs the complete type.
Q_DECLARE_METATYPE(ShortcutFields)

class TestCarrierIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls a slot ending in _data first to fill the table, then runs the slot of the same
    // name once per row. A new table must keep to this naming.
    void shortcuts_data();
    void shortcuts();
    void internetShortcutIndexPicksTheGroup();
    void hostileShortcuts_data();
    void hostileShortcuts();

    void appImages_data();
    void appImages();
    void hostileAppImages_data();
    void hostileAppImages();

    void installers_data();
    void installers();
    void hostileInstallers_data();
    void hostileInstallers();

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // The make functions return an empty string on success and the reason otherwise. QVERIFY
    // cannot be used in them, because on failure it returns without a value; their callers check
    // the text instead.
    QString makeShortcutWorld();
    QString makeAppImageStub();
    QString makeAppImage(const QString& name, const QMap<QString, QByteArray>& files,
                         const QMap<QString, QString>& links, const QString& compression);
    QString makeInstaller(const QString& name, const QString& iconFile, const QString& productIcon);
    void expectFileType(const QString& file);

    // The folder that path() resolves against; it is deleted with its contents when the test
    // object goes.
    QTemporaryDir m_dir;
    // Setup failures are remembered rather than raised in initTestCase, where a failure would make
    // Qt Test skip the whole class. A missing tool thus fails just the tests that need what it
    // makes.
    QString m_shortcutFailure;
    QString m_appImageFailure;
    QString m_installerFailure;
};

void TestCarrierIcons::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // These files are the references that the tables name in their "expected" column. The same
    // PatternIcon arguments are used again for the icons in the prefix, so the pictures agree.
    QVERIFY(WriteBytes(path(QStringLiteral("pictures/pattern.ico")), PatternIcon(0)));
    QVERIFY(WriteBytes(path(QStringLiteral("pictures/second.ico")), PatternIcon(7)));
    QVERIFY(WriteBytes(path(QStringLiteral("pictures/pattern32.png")), PngPicture(32, 0)));
    QVERIFY(WriteBytes(path(QStringLiteral("pictures/pattern48.png")), PngPicture(48, 5)));
    m_shortcutFailure = makeShortcutWorld();
    m_appImageFailure = makeAppImageStub();
}

// Passes when the file falls back to the icon of its type and that icon can still be drawn at a
// small, a usual and a large size. A failing QCOMPARE leaves this function only, not the test that
// called it, so callers return straight afterwards.
void TestCarrierIcons::expectFileType(const QString& file)
{
    const fileicon::FileIcon icon = fileicon::IconForFile(file);
    QCOMPARE(icon.origin(), IconOrigin::FileType);
    for (const int size : {16, 32, 256})
        QCOMPARE(icon.image(size).size(), QSize(size, size));
}

// A Wine prefix holding a program with an icon, and a picture outside it.
QString TestCarrierIcons::makeShortcutWorld()
{
    const QString programs = path(QStringLiteral("wine/prefix/drive_c/Program Files/Quintabell App"));
    // The folders come first, because making a link or running the linker does not create missing
    // parents. The folder "plain" lies beside the prefix, for files that must find no C: drive.
    QDir().mkpath(programs);
    QDir().mkpath(path(QStringLiteral("wine/prefix/drive_c/users/Public/Desktop")));
    QDir().mkpath(path(QStringLiteral("wine/prefix/dosdevices")));
    QDir().mkpath(path(QStringLiteral("plain")));
    // QFile::link takes the target first and the link's name second. The c: link is relative to
    // dosdevices, z: leads to the machine's root, and "escape" leads from inside the C: drive to a
    // folder outside the prefix. Its target need not exist yet; the next step makes it.
    if (!QFile::link(QStringLiteral("../drive_c"), path(QStringLiteral("wine/prefix/dosdevices/c:"))) ||
        !QFile::link(QStringLiteral("/"), path(QStringLiteral("wine/prefix/dosdevices/z:"))) ||
        !QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("wine/prefix/drive_c/escape"))))
        return QStringLiteral("cannot make the prefix's links");
    // The resource script gives the program two icon groups, ID 1 with the first picture and ID 7
    // with the second. Index 1 and index -7 must therefore find the same picture by different
    // ways.
    if (!WriteBytes(path(QStringLiteral("outside/pattern.ico")), PatternIcon(0)) ||
        !WriteBytes(programs + QStringLiteral("/app.ico"), PatternIcon(0)) ||
        !WriteBytes(programs + QStringLiteral("/second.ico"), PatternIcon(7)) ||
        !WriteBytes(programs + QStringLiteral("/icons.rc"), QByteArray("1 ICON \"app.ico\"\n7 ICON \"second.ico\"\n")))
        return QStringLiteral("cannot write the icons");
    const fixtures::Toolchain& tools = fixtures::Toolchains().front();
    // The script names its icons without a folder, so the linker helper is given the folder that
    // holds them.
    const fixtures::CommandResult linked =
        fixtures::LinkResourceProgram(tools, QFile::encodeName(programs).toStdString(), "icons.rc",
                                      QFile::encodeName(programs + QStringLiteral("/App.exe")).toStdString());
    // The linker's output becomes the failure text, so the tests that need the program can show
    // why it is missing.
    return linked.Status == 0 ? QString() : QString::fromStdString(linked.Output);
}

void TestCarrierIcons::shortcuts_data()
{
    QTest::addColumn<ShortcutFields>("fields");
    QTest::addColumn<QString>("folder"); // where the shortcut lies
    QTest::addColumn<QString>("expected"); // the icon file whose picture it shows; empty: the type's icon

    const QString desktop = QStringLiteral("wine/prefix/drive_c/users/Public/Desktop");
    const QString app = QStringLiteral("pictures/pattern.ico");
    const QString outside = QStringLiteral("outside/pattern.ico");
    // Turns the folder's real path into a Windows one, so /tmp/t becomes
    // Z:\tmp\t\OUTSIDE\pattern.ico. The folder on disk is called "outside": the row passes only if
    // the lookup ignores case.
    const QString zPath = QStringLiteral("Z:") + QString(m_dir.path() + QStringLiteral("/OUTSIDE/pattern.ico")).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QTest::newRow("icon location on C:, any case") << ShortcutFields{"c:\\PROGRAM FILES\\quintabell app\\APP.EXE", {}, 0, {}, {}, {}} << desktop << app;
    // The index picks the group as --icon does: the Nth, or (negative) the one of that resource ID.
    QTest::newRow("icon index 1") << ShortcutFields{"C:\\Program Files\\Quintabell App\\App.exe", {}, 1, {}, {}, {}} << desktop << QStringLiteral("pictures/second.ico");
    QTest::newRow("icon index -7, a resource ID") << ShortcutFields{"C:\\Program Files\\Quintabell App\\App.exe", {}, -7, {}, {}, {}} << desktop << QStringLiteral("pictures/second.ico");
    // The program has two groups, so 9 names none of them; the first picture is expected rather
    // than the type's icon.
    QTest::newRow("icon index past the groups: the first") << ShortcutFields{"C:\\Program Files\\Quintabell App\\App.exe", {}, 9, {}, {}, {}} << desktop << app;
    QTest::newRow("icon location with a variable") << ShortcutFields{"%ProgramFiles%\\Quintabell App\\App.exe", {}, 0, {}, {}, {}} << desktop << app;
    QTest::newRow("icon environment block") << ShortcutFields{{}, "%PROGRAMFILES%\\Quintabell App\\app.ico", 0, {}, {}, {}} << desktop << app;
    QTest::newRow("target in the link information") << ShortcutFields{{}, {}, 0, "C:\\Program Files\\Quintabell App\\App.exe", {}, {}} << desktop << app;
    QTest::newRow("target in the environment block") << ShortcutFields{{}, {}, 0, {}, "%SystemDrive%\\Program Files\\Quintabell App\\App.exe", {}} << desktop << app;
    // The path counts from the shortcut's own folder: three steps up from
    // drive_c/users/Public/Desktop reach drive_c.
    QTest::newRow("relative target") << ShortcutFields{{}, {}, 0, {}, {}, "..\\..\\..\\Program Files\\Quintabell App\\App.exe"} << desktop << app;
    // Both sources are given and the icon location names a file that does not exist, so the
    // picture has to come from the target.
    QTest::newRow("missing icon: the target's") << ShortcutFields{"C:\\missing.ico", {}, 0, "C:\\Program Files\\Quintabell App\\App.exe", {}, {}} << desktop << app;
    QTest::newRow("Z: names the root, any case") << ShortcutFields{zPath, {}, 0, {}, {}, {}} << desktop << outside;
    QTest::newRow("outside a prefix, Z:") << ShortcutFields{zPath, {}, 0, {}, {}, {}} << "plain" << outside;
    QTest::newRow("outside a prefix, C:") << ShortcutFields{"C:\\Program Files\\Quintabell App\\App.exe", {}, 0, {}, {}, {}} << "plain" << "";
    QTest::newRow("climbing out of C:") << ShortcutFields{"C:\\..\\..\\outside\\pattern.ico", {}, 0, {}, {}, {}} << desktop << "";
    // One hop from a shortcut to an icon, never a second: an icon location that is an Internet shortcut is none.
    WriteBytes(path(desktop + QStringLiteral("/hop.url")),
               "[InternetShortcut]\nIconFile=" + path(QStringLiteral("pictures/second.ico")).toUtf8() + "\n");
    // The Internet shortcut names a real picture, second.ico. The type's icon here therefore means
    // that the second hop was refused, not that nothing was found at its end.
    QTest::newRow("icon location an Internet shortcut") << ShortcutFields{"C:\\users\\Public\\Desktop\\hop.url", {}, 0, {}, {}, {}} << desktop << "";
    QTest::newRow("relative, climbing out of the prefix") << ShortcutFields{{}, {}, 0, {}, {}, "..\\..\\..\\..\\..\\outside\\pattern.ico"} << desktop << "";
    // The link does reach an existing icon file outside the prefix, so this row shows that the way
    // out is refused, not that the file is absent.
    QTest::newRow("link out of the prefix") << ShortcutFields{"C:\\escape\\pattern.ico", {}, 0, {}, {}, {}} << desktop << "";
    // The target is the working shortcut that shortcuts() writes before it looks at the row's own
    // file, so it exists and does lead to an icon.
    QTest::newRow("target is a shortcut") << ShortcutFields{{}, {}, 0, "C:\\users\\Public\\Desktop\\working.lnk", {}, {}} << desktop << "";
    QTest::newRow("unknown variable") << ShortcutFields{"%NOSUCHFOLDER%\\app.ico", {}, 0, {}, {}, {}} << desktop << "";
    QTest::newRow("network share") << ShortcutFields{"\\\\server\\share\\app.ico", {}, 0, {}, {}, {}} << desktop << "";
}

void TestCarrierIcons::shortcuts()
{
    QFETCH(ShortcutFields, fields);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QVERIFY2(m_shortcutFailure.isEmpty(), qPrintable(m_shortcutFailure));
    // A working shortcut beside every other, for the row whose target is a shortcut.
    const QString desktop = path(QStringLiteral("wine/prefix/drive_c/users/Public/Desktop"));
    QVERIFY(WriteBytes(desktop + QStringLiteral("/working.lnk"),
                       ShortcutBytes({"C:\\Program Files\\Quintabell App\\App.exe", {}, 0, {}, {}, {}})));
    // Proves that the prefix and its program work before the row is judged. Without it, rows that
    // expect the type's icon would also pass if no shortcut could be resolved.
    QCOMPARE(fileicon::IconForFile(desktop + QStringLiteral("/working.lnk")).origin(), IconOrigin::Shortcut);

    // Row names contain spaces, commas, colons and percent signs, so a hash of the name is used to
    // give the row a plain file name of its own.
    const QString file = path(folder + QStringLiteral("/%1.lnk").arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(file, ShortcutBytes(fields)));
    if (expected.isEmpty()) {
        expectFileType(file);
        return;
    }
    const fileicon::FileIcon icon = fileicon::IconForFile(file);
    QCOMPARE(icon.origin(), IconOrigin::Shortcut);
    const QImage pillow = PillowOverGrey(path(expected));
    QVERIFY2(!pillow.isNull(), "Pillow could not decode the icon");
    // At 32 pixels the icon needs no scaling, as the reference is the 32-pixel frame. On failure
    // the icon's description is shown.
    QVERIFY2(LargestDifference(OverGrey(icon.image(32)), pillow) <= 1, qPrintable(icon.description()));
}

// IconIndex= of a .url picks the group of the program it names as a .lnk's index does.
void TestCarrierIcons::internetShortcutIndexPicksTheGroup()
{
    QVERIFY2(m_shortcutFailure.isEmpty(), qPrintable(m_shortcutFailure));
    const QString program = path(QStringLiteral("wine/prefix/drive_c/Program Files/Quintabell App/App.exe"));
    const QImage second = PillowOverGrey(path(QStringLiteral("pictures/second.ico")));
    const QImage first = PillowOverGrey(path(QStringLiteral("pictures/pattern.ico")));
    QVERIFY(!second.isNull() && !first.isNull());
    // If the two pictures were alike within the tolerance, the checks below would pass whichever
    // group was picked.
    QVERIFY(LargestDifference(first, second) > 1);
    // The index is pasted into the file as text. The program is named by its path on this machine,
    // so these files work from "plain", outside the prefix.
    for (const auto& [index, expected] : {std::pair{QStringLiteral("1"), second}, std::pair{QStringLiteral("-7"), second},
                                          std::pair{QStringLiteral("0"), first}}) {
        const QString file = path(QStringLiteral("plain/index%1.url").arg(index));
        QVERIFY(WriteBytes(file, ("[InternetShortcut]\nURL=https://example.com/\nIconFile=" + program + "\nIconIndex=" +
                                  index + "\n").toUtf8()));
        const fileicon::FileIcon icon = fileicon::IconForFile(file);
        QCOMPARE(icon.origin(), IconOrigin::Shortcut);
        QVERIFY2(LargestDifference(OverGrey(icon.image(32)), expected) <= 1, qPrintable(index));
    }
    // On a Wine desktop, IconFile= names the program as Windows does: a drive path inside the prefix.
    for (const QByteArray& windowsPath : {QByteArray("C:\\Program Files\\Quintabell App\\App.exe"),
                                          QByteArray("%ProgramFiles%\\quintabell app\\APP.EXE")}) {
        // Both spellings are written to the same file in turn, with Windows line ends. Index 1 is
        // used so that a lookup that ignored the index would show the first picture and fail.
        const QString file = path(QStringLiteral("wine/prefix/drive_c/users/Public/Desktop/site.url"));
        QVERIFY(WriteBytes(file, "[InternetShortcut]\r\nURL=https://example.com/\r\nIconFile=" + windowsPath +
                                     "\r\nIconIndex=1\r\n"));
        const fileicon::FileIcon icon = fileicon::IconForFile(file);
        QCOMPARE(icon.origin(), IconOrigin::Shortcut);
        QVERIFY2(LargestDifference(OverGrey(icon.image(32)), second) <= 1, windowsPath.constData());
    }
    // Outside a prefix a drive path names nothing on this machine.
    const QString stray = path(QStringLiteral("plain/stray.url"));
    // The same drive path succeeds in the loop above; what differs is the folder the file lies in.
    QVERIFY(WriteBytes(stray, "[InternetShortcut]\nIconFile=C:\\Program Files\\Quintabell App\\App.exe\n"));
    QCOMPARE(fileicon::IconForFile(stray).origin(), IconOrigin::FileType);
}

void TestCarrierIcons::hostileShortcuts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<IconOrigin>("origin");
    // Icon location and target both name the program, so a row that damages one of them can still
    // find the icon through the other.
    const QByteArray good = ShortcutBytes({"C:\\Program Files\\Quintabell App\\App.exe", {}, 0,
                                           "C:\\Program Files\\Quintabell App\\App.exe", {}, {}});
    // Copies the sound shortcut and overwrites `width` bytes at `offset`, lowest byte first.
    // Writing 0x7fffffff at 76 puts FF FF FF 7F there. Offset plus width must lie within the file,
    // as nothing here makes it longer.
    const auto patched = [&](int offset, std::uint32_t value, int width) {
        QByteArray bytes = good;
        for (int i = 0; i < width; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    constexpr int LinkInfo = 0x4C;
    // The link information begins with its own length, so adding it gives the start of the string
    // data. The sound file has no relative target, so the count of the icon location stands there.
    const int strings = LinkInfo + static_cast<int>(qFromLittleEndian<quint32>(good.constData() + LinkInfo));
    QTest::newRow("sound") << good << IconOrigin::Shortcut;
    // The flags still promise link information and a string, but the file ends with the header.
    QTest::newRow("header only") << good.left(0x4C) << IconOrigin::FileType;
    QTest::newRow("cut in the link information") << good.left(LinkInfo + 20) << IconOrigin::FileType;
    // Leaves the count and the first four characters: 2 + 4 * 2 = 10 bytes.
    QTest::newRow("cut in the icon location") << good.left(strings + 10) << IconOrigin::FileType;
    QTest::newRow("link information larger than the file") << patched(LinkInfo, 0x7fffffff, 4) << IconOrigin::FileType;
    // The header claims 1024 bytes, while the whole information block is 86 bytes long.
    QTest::newRow("link information header larger than itself") << patched(LinkInfo + 4, 0x400, 4) << IconOrigin::FileType;
    // The local path is lost, the icon location after it still counts.
    QTest::newRow("local path offset past the information") << patched(LinkInfo + 16, 0xfffffff0, 4) << IconOrigin::Shortcut;
    // The count promises 65535 characters, far more than the rest of the file holds.
    QTest::newRow("huge string count") << patched(strings, 0xffff, 2) << IconOrigin::FileType;
    QTest::newRow("item list larger than the file")
        << patched(20, 0xC1, 4).left(0x4C) + QByteArray("\xff\xff", 2) + QByteArray(100, '\0') << IconOrigin::FileType;
    // Extra blocks come last: one that does not fit ends the list, the fields before it count.
    QTest::newRow("extra block larger than the file")
        << good.left(good.size() - 4) + QByteArray("\xff\xff\xff\x7f\x07\x00\x00\xa0", 8) << IconOrigin::Shortcut;
    QTest::newRow("garbage after the header") << good.left(0x4C) + QByteArray(4096, '\xa5') << IconOrigin::FileType;
}

void TestCarrierIcons::hostileShortcuts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(IconOrigin, origin);
    QVERIFY2(m_shortcutFailure.isEmpty(), qPrintable(m_shortcutFailure));
    // The file lies on the prefix's desktop so that C: can be resolved; elsewhere the sound row
    // would fail as well.
    const QString file = path(QStringLiteral("wine/prefix/drive_c/users/Public/Desktop/hostile-%1.lnk")
                                  .arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(file, bytes));
    if (origin == IconOrigin::FileType) {
        expectFileType(file);
        return;
    }
    const fileicon::FileIcon icon = fileicon::IconForFile(file);
    QCOMPARE(icon.origin(), origin);
    // Rows that keep their icon are checked for its origin and size only; shortcuts() compares the
    // pixels for this program.
    QCOMPARE(icon.image(32).size(), QSize(32, 32));
}

// --- AppImages --------------------------------------------------------------------------------------------------

// The runtime: any small program of the system's compiler, marked as an AppImage of type 2 in its ELF header.
QString TestCarrierIcons::makeAppImageStub()
{
    QDir().mkpath(path(QStringLiteral("appimages")));
    // The three marker bytes go to offsets 8 to 10 of the program. conv=notrunc makes dd overwrite
    // them in place; without it the rest of the program would be cut off.
    const QString failure = Run(path(QStringLiteral("appimages")),
                                QStringLiteral("printf 'int main(void){return 0;}\\n' | cc -x c - -Os -o runtime && "
                                               "printf 'AI\\002' | dd of=runtime bs=1 seek=8 conv=notrunc status=none"));
    return failure;
}

QString TestCarrierIcons::makeAppImage(const QString& name, const QMap<QString, QByteArray>& files,
                                       const QMap<QString, QString>& links, const QString& compression)
{
    const QString root = path(QStringLiteral("appimages/%1.d").arg(name));
    // WriteBytes makes the folders on the way, so a key may be a path several levels deep.
    for (auto file = files.begin(); file != files.end(); ++file) {
        if (!WriteBytes(root + QLatin1Char('/') + file.key(), file.value()))
            return QStringLiteral("cannot write ") + file.key();
    }
    // A row may have neither files nor links, and mksquashfs still needs an existing folder to
    // pack.
    QDir().mkpath(root);
    for (auto link = links.begin(); link != links.end(); ++link) {
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + link.key()).absolutePath());
        // The target is stored as given and need not exist, which lets rows pack links that lead
        // out of the image or name a path inside it from its root.
        if (!QFile::link(link.value(), root + QLatin1Char('/') + link.key()))
            return QStringLiteral("cannot link ") + link.key();
    }
    // The image is joined directly to the runtime, so it begins at the offset equal to the
    // runtime's size; hostileAppImages_data finds it that way. -noappend replaces an image left by
    // an earlier call instead of adding to it. The name stands in single quotes in the command, so
    // it must not contain one.
    return Run(path(QStringLiteral("appimages")),
               QStringLiteral("mksquashfs '%1.d' '%1.image' -noappend -quiet -no-progress -all-root -comp %2 >/dev/null && "
                              "cat runtime '%1.image' > '%1' && chmod +x '%1'")
                   .arg(name, compression));
}

void TestCarrierIcons::appImages_data()
{
    QTest::addColumn<PathBytes>("files");
    QTest::addColumn<PathLinks>("links");
    QTest::addColumn<QString>("compression");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected"); // the picture it shows ("svg": the SVG document); empty: the type's icon

    const QByteArray png32 = PngPicture(32, 0);
    const QByteArray png48 = PngPicture(48, 5);
    const QString hicolor = QStringLiteral("usr/share/icons/hicolor/48x48/apps/");
    // The icon is named without folder or extension, so the rows that use this entry test the
    // search for a matching picture.
    const QByteArray desktop = "[Desktop Entry]\nType=Application\nName=App\nExec=app\nIcon=quintabell-app\n";
    using Files = PathBytes;
    using Links = PathLinks;
    // The size asked for equals the side of the packed PNG, here and in the 48-pixel rows, so no
    // scaling disturbs the comparison.
    QTest::newRow(".DirIcon PNG, gzip") << Files{{".DirIcon", png32}} << Links{} << "gzip" << 32 << "pictures/pattern32.png";
    QTest::newRow(".DirIcon SVG, zstd") << Files{{".DirIcon", SvgDocument}} << Links{} << "zstd" << 32 << "svg";
    QTest::newRow(".DirIcon linked into hicolor, xz")
        << Files{{hicolor + "quintabell-app.png", png48}} << Links{{".DirIcon", hicolor + "quintabell-app.png"}} << "xz"
        << 48 << "pictures/pattern48.png";
    // The leading slash has to mean the root of the image; read as a path of the machine, the link
    // would lead somewhere else.
    QTest::newRow(".DirIcon linked by an absolute path inside the image")
        << Files{{hicolor + "quintabell-app.png", png48}} << Links{{".DirIcon", "/" + hicolor + "quintabell-app.png"}}
        << "gzip" << 48 << "pictures/pattern48.png";
    QTest::newRow(".desktop's icon in hicolor")
        << Files{{"app.desktop", desktop}, {hicolor + "quintabell-app.png", png48}} << Links{} << "gzip" << 48
        << "pictures/pattern48.png";
    QTest::newRow(".desktop's icon at the top, through a link")
        << Files{{"usr/share/applications/app.desktop", desktop}, {"quintabell-app.svg", SvgDocument}}
        << Links{{"app.desktop", "usr/share/applications/app.desktop"}} << "lz4" << 32 << "svg";
    // The link climbs far up and then down to a picture that exists on this machine. If it were
    // followed outside the image, a picture would appear and the row would fail.
    QTest::newRow(".DirIcon linked out of the image")
        << Files{} << Links{{".DirIcon", "../../../../../../../" + m_dir.path() + "/pictures/pattern32.png"}} << "gzip"
        << 32 << "";
    // One link is followed, as the hicolor rows show, but a link that leads to another link yields
    // no icon.
    QTest::newRow(".DirIcon linked to a link")
        << Files{{"real.png", png32}} << Links{{".DirIcon", "again.png"}, {"again.png", "real.png"}} << "gzip" << 32
        << "";
    QTest::newRow("no icon") << Files{{"AppRun", "#!/bin/sh\n"}} << Links{} << "gzip" << 32 << "";
}

void TestCarrierIcons::appImages()
{
    QFETCH(PathBytes, files);
    QFETCH(PathLinks, links);
    QFETCH(QString, compression);
    QFETCH(int, size);
    QFETCH(QString, expected);
    QVERIFY2(m_appImageFailure.isEmpty(), qPrintable(m_appImageFailure));
    const QString name = QStringLiteral("app-%1.AppImage").arg(QString::number(qHash(QTest::currentDataTag())));
    const QString failure = makeAppImage(name, files, links, compression);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString file = path(QStringLiteral("appimages/") + name);
    if (expected.isEmpty()) {
        expectFileType(file);
        return;
    }
    const fileicon::FileIcon icon = fileicon::IconForFile(file);
    QCOMPARE(icon.origin(), IconOrigin::AppImage);
    // The word "svg" in the table selects the Qt rendering; other values are paths of pictures for
    // Pillow.
    const QImage reference = expected == QLatin1String("svg") ? RenderedSvgOverGrey(SvgDocument, size)
                                                              : PillowOverGrey(path(expected));
    QVERIFY2(!reference.isNull(), "no reference picture");
    QVERIFY2(LargestDifference(OverGrey(icon.image(size)), reference) <= 1, qPrintable(icon.description()));
}

void TestCarrierIcons::hostileAppImages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<IconOrigin>("origin"); // AppImage: a field that the icon's reading does not depend on
    // A check that fails here returns before a row has been added, so the rows are not built from
    // a broken base file.
    QVERIFY2(m_appImageFailure.isEmpty(), qPrintable(m_appImageFailure));
    const QString failure = makeAppImage(QStringLiteral("hostile-base.AppImage"),
                                         {{QStringLiteral(".DirIcon"), PngPicture(32, 0)},
                                          {QStringLiteral("app.desktop"), "[Desktop Entry]\nType=Application\nName=A\nExec=a\nIcon=a\n"}},
                                         {}, QStringLiteral("gzip"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QByteArray good = ReadBytes(path(QStringLiteral("appimages/hostile-base.AppImage")));
    // The base file is the runtime followed by the image, so the runtime's length is the image's
    // offset. The row offsets written as image + n are fields of the SquashFS superblock.
    const int image = static_cast<int>(QFileInfo(path(QStringLiteral("appimages/runtime"))).size());
    // Confirms that an image starts where it was computed to start and that its 96-byte superblock
    // lies within the file; patching the fields below depends on both.
    QVERIFY(good.size() > image + 96 && good.mid(image, 4) == "hsqs");
    // Reads the superblock's count of bytes used. The file may be longer than that, as the next
    // check allows.
    const int used = static_cast<int>(qFromLittleEndian<quint64>(good.constData() + image + 40));
    QVERIFY(used > 96 && image + used <= good.size());
    const auto patched = [&](int offset, quint64 value, int width) {
        QByteArray bytes = good;
        for (int i = 0; i < width; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    QTest::newRow("sound") << good << IconOrigin::AppImage;
    QTest::newRow("runtime only") << good.left(image) << IconOrigin::FileType;
    QTest::newRow("cut in the superblock") << good.left(image + 50) << IconOrigin::FileType;
    // The table's position is stored relative to the start of the image, so the image's offset is
    // added before cutting four bytes into the table.
    const int directories = static_cast<int>(qFromLittleEndian<quint64>(good.constData() + image + 72));
    QTest::newRow("cut in the directory table") << good.left(image + directories + 4) << IconOrigin::FileType;
    QTest::newRow("superblock magic broken") << patched(image, 0x12345678, 4) << IconOrigin::FileType;
    // The damaged count is not needed to reach .DirIcon, so the icon must still be found and look
    // right.
    QTest::newRow("huge inode count") << patched(image + 4, 0xffffffff, 4) << IconOrigin::AppImage;
    QTest::newRow("huge block size") << patched(image + 12, 0x7fffffff, 4) << IconOrigin::FileType;
    // The count alone would have libsquashfs allocate its table (64 GiB) before reading a byte of it: under
    // AddressSanitizer such an allocation aborts the test.
    QTest::newRow("huge fragment count") << patched(image + 16, 0xffffffff, 4) << IconOrigin::FileType;
    QTest::newRow("unknown compressor") << patched(image + 20, 0x77, 2) << IconOrigin::FileType;
    QTest::newRow("huge id count") << patched(image + 26, 0xffff, 2) << IconOrigin::AppImage;
    QTest::newRow("root inode past the end") << patched(image + 32, 0x7fffffffffffULL, 8) << IconOrigin::FileType;
    QTest::newRow("bytes used past the end") << patched(image + 40, 0x7fffffffffffffffULL, 8) << IconOrigin::AppImage;
    QTest::newRow("inode table past the end") << patched(image + 64, 0x7fffffffffffULL, 8) << IconOrigin::FileType;
    QTest::newRow("directory table past the end") << patched(image + 72, 0x7fffffffffffULL, 8) << IconOrigin::FileType;
    QTest::newRow("fragment table past the end") << patched(image + 80, 0x7fffffffffffULL, 8) << IconOrigin::FileType;
    // Leaves the runtime and the superblock whole and changes what follows by a pattern that
    // depends on the position, so each run damages the file in the same way.
    QByteArray scrambled = good;
    for (int i = image + 96; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ ((i * 7919) & 0xff));
    QTest::newRow("tables scrambled") << scrambled << IconOrigin::FileType;
    // This row and the two after it damage the ELF data of the runtime, not the image, so their
    // offsets count from the start of the file.
    QTest::newRow("section table past the end") << patched(40, 0x7fffffffffffULL, 8) << IconOrigin::FileType;
    QTest::newRow("huge section count") << patched(60, 0xffff, 2) << IconOrigin::FileType;
    const int sections = static_cast<int>(qFromLittleEndian<quint64>(good.constData() + 40));
    // Section headers of a 64-bit ELF file are 64 bytes long, so this is the second one, and 24
    // bytes into it lies the field with the section's file offset. The stub must therefore be a
    // 64-bit program.
    QTest::newRow("section past the end") << patched(sections + 64 + 24, 0x7fffffffffffULL, 8) << IconOrigin::FileType;
}

void TestCarrierIcons::hostileAppImages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(IconOrigin, origin);
    const QString file = path(QStringLiteral("appimages/hostile-%1.AppImage").arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(file, bytes));
    if (origin == IconOrigin::FileType) {
        expectFileType(file);
        return;
    }
    const fileicon::FileIcon icon = fileicon::IconForFile(file);
    QCOMPARE(icon.origin(), origin);
    // A row that keeps its icon must show the undamaged picture, not just some picture. If Pillow
    // failed, its null image would differ in size and give 256, so no separate check is needed.
    QVERIFY(LargestDifference(OverGrey(icon.image(32)), PillowOverGrey(path(QStringLiteral("pictures/pattern32.png")))) <= 1);
}

// --- Windows Installer packages ---------------------------------------------------------------------------------

QString TestCarrierIcons::makeInstaller(const QString& name, const QString& iconFile, const QString& productIcon)
{
    const QString folder = path(QStringLiteral("installers"));
    QDir().mkpath(folder);
    // The package's single component installs this file.
    WriteBytes(folder + QStringLiteral("/readme.txt"), "read me\n");
    // wixl takes source files by names relative to its folder.
    const QString copy = name + QStringLiteral(".icon");
    // QFile::copy refuses to overwrite, so the package name must be new for each call that brings
    // an icon.
    if (!iconFile.isEmpty() && !QFile::copy(iconFile, folder + QLatin1Char('/') + copy))
        return QStringLiteral("cannot copy ") + iconFile;
    // The table entry is called product.ico whatever the source file is, a program or a PNG
    // included. The property below refers to this name, so "product.ico" finds the entry and
    // "other.ico" does not.
    const QString icon = iconFile.isEmpty() ? QString()
                                            : QStringLiteral("<Icon Id=\"product.ico\" SourceFile=\"%1\"/>").arg(copy);
    const QString property = productIcon.isEmpty() ? QString()
                                                   : QStringLiteral("<Property Id=\"ARPPRODUCTICON\" Value=\"%1\"/>").arg(productIcon);
    const QString source = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
        " <Product Id=\"*\" Name=\"Quintabell Sample\" Language=\"1033\" Version=\"1.0.0\" Manufacturer=\"Quintabell\"\n"
        "          UpgradeCode=\"6f1b6c1e-0d43-4c55-9a57-2f1b0e9c1a01\">\n"
        "  <Package InstallerVersion=\"200\" Compressed=\"yes\"/>\n"
        "  <Media Id=\"1\" Cabinet=\"sample.cab\" EmbedCab=\"yes\"/>\n"
        "  %1 %2\n"
        "  <Directory Id=\"TARGETDIR\" Name=\"SourceDir\"><Directory Id=\"ProgramFilesFolder\">\n"
        "   <Directory Id=\"INSTALLDIR\" Name=\"Sample\">\n"
        "    <Component Id=\"Main\" Guid=\"6f1b6c1e-0d43-4c55-9a57-2f1b0e9c1a02\"><File Id=\"readme\" Source=\"readme.txt\"/></Component>\n"
        "   </Directory></Directory></Directory>\n"
        "  <Feature Id=\"Complete\" Level=\"1\"><ComponentRef Id=\"Main\"/></Feature>\n"
        " </Product>\n"
        "</Wix>\n").arg(icon, property);
    if (!WriteBytes(folder + QLatin1Char('/') + name + QStringLiteral(".wxs"), source.toUtf8()))
        return QStringLiteral("cannot write the installer's source");
    // Runs in the installers folder, where the names in the source file resolve.
    return Run(folder, QStringLiteral("wixl -o '%1' '%1.wxs'").arg(name));
}

void TestCarrierIcons::installers_data()
{
    QTest::addColumn<QString>("iconFile"); // under the test folder; empty: no Icon table entry
    QTest::addColumn<QString>("productIcon"); // ARPPRODUCTICON; empty: none
    QTest::addColumn<QString>("expected"); // the icon file it shows; empty: the type's icon

    QTest::newRow("icon file") << "pictures/pattern.ico" << "product.ico" << "pictures/pattern.ico";
    // The program's first icon group was made from the same pattern as pattern.ico, so that file
    // serves as the reference.
    QTest::newRow("program") << "wine/prefix/drive_c/Program Files/Quintabell App/App.exe" << "product.ico"
                             << "pictures/pattern.ico";
    QTest::newRow("PNG picture") << "pictures/pattern32.png" << "product.ico" << "pictures/pattern32.png";
    // The icon is in the table here but no property points to it, which must not be enough to show
    // it.
    QTest::newRow("no product icon") << "pictures/pattern.ico" << "" << "";
    QTest::newRow("product icon not in the table") << "pictures/pattern.ico" << "other.ico" << "";
    QTest::newRow("no icon table") << "" << "product.ico" << "";
}

void TestCarrierIcons::installers()
{
    QFETCH(QString, iconFile);
    QFETCH(QString, productIcon);
    QFETCH(QString, expected);
    QVERIFY2(m_shortcutFailure.isEmpty(), qPrintable(m_shortcutFailure)); // the program comes from there
    const QString name = QStringLiteral("sample-%1.msi").arg(QString::number(qHash(QTest::currentDataTag())));
    // An empty name has to stay empty: path() would turn it into the test folder's own path, and
    // makeInstaller would try to copy that.
    const QString failure = makeInstaller(name, iconFile.isEmpty() ? QString() : path(iconFile), productIcon);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString file = path(QStringLiteral("installers/") + name);
    if (expected.isEmpty()) {
        expectFileType(file);
        return;
    }
    const fileicon::FileIcon icon = fileicon::IconForFile(file);
    QCOMPARE(icon.origin(), IconOrigin::Installer);
    const QImage pillow = PillowOverGrey(path(expected));
    QVERIFY2(!pillow.isNull(), "Pillow could not decode the icon");
    QVERIFY2(LargestDifference(OverGrey(icon.image(32)), pillow) <= 1, qPrintable(icon.description()));
}

void TestCarrierIcons::hostileInstallers_data()
{
    // There is no origin column, because every row here expects the type's icon. The sound package
    // is covered by installers().
    QTest::addColumn<QByteArray>("bytes");
    const QString failure = makeInstaller(QStringLiteral("hostile-base.msi"), path(QStringLiteral("pictures/pattern.ico")),
                                          QStringLiteral("product.ico"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QByteArray good = ReadBytes(path(QStringLiteral("installers/hostile-base.msi")));
    // Ensures that the patched header fields and the range overwritten up to byte 1024 lie within
    // the file.
    QVERIFY(good.size() > 4096);
    // Copies the sound package and replaces four bytes at `offset`, lowest byte first.
    const auto patched = [&](int offset, std::uint32_t value) {
        QByteArray bytes = good;
        qToLittleEndian<quint32>(value, bytes.data() + offset);
        return bytes;
    };
    QTest::newRow("header only") << good.left(512);
    QTest::newRow("cut in half") << good.left(good.size() / 2);
    QTest::newRow("cut near the end") << good.left(good.size() - 100);
    QTest::newRow("huge allocation table count") << patched(0x2C, 0xffffffff);
    QTest::newRow("directory sector past the end") << patched(0x30, 0x7ffffff0);
    QTest::newRow("mini stream cutoff zero") << patched(0x38, 0);
    QTest::newRow("first allocation sector past the end") << patched(0x4C, 0x7ffffff0);
    QTest::newRow("allocation sector loops to itself") << patched(0x4C, 0);
    // The first 512 bytes stay whole, so the reader gets past the header and meets the damage in
    // the sectors it points to.
    QByteArray scrambled = good;
    for (int i = 512; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ ((i * 7919) & 0xff));
    QTest::newRow("every sector scrambled") << scrambled;
    QByteArray allocation = good;
    std::fill(allocation.begin() + 512, allocation.begin() + 1024, '\xfe');
    QTest::newRow("allocation table of loops") << allocation;
}

void TestCarrierIcons::hostileInstallers()
{
    QFETCH(QByteArray, bytes);
    const QString file = path(QStringLiteral("installers/hostile-%1.msi").arg(QString::number(qHash(QTest::currentDataTag()))));
    QVERIFY(WriteBytes(file, bytes));
    // The file must be rejected without a crash and still get a usable icon for its type.
    expectFileType(file);
}

// Creates the application object that Qt's image and font code needs, then runs the slots. The
// include after it brings in the moc output, which is required because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_MAIN(TestCarrierIcons)
#include "tst_carrier_icons.moc"
