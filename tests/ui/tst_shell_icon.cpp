// The icon shown for a file: its type, the theme icon chosen for it, special files that must never be opened,
// and the theme picked when the session sets none.
#include "fileicon/shell_icon.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What the preview is given for the file: its icon at the large size.
QImage FileIconImage(const QString& path, int size = fileicon::LargeIconSize)
{
    return fileicon::IconForFile(path).image(size);
}

enum class Kind { File, Folder };

struct Sample
{
    const char* name;
    Kind kind;
    QByteArray content;
    QFile::Permissions permissions;
    const char* mimeType;
    QStringList iconNames; // any of these is right; the first is what Breeze gives
};

constexpr QFile::Permissions ReadWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions Executable = ReadWrite | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

const QByteArray GzipMagic("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
const QByteArray UnknownBinary("\x00\x01\x02\xfe\xff\x00\x13\x37", 8);
const QByteArray ShellScript("#!/bin/sh\necho hello\n");

// One file of each kind that the preview must tell apart.
const std::vector<Sample>& FileTypeSamples()
{
    static const std::vector<Sample> samples = {
        {"notes.txt", Kind::File, "Plain words.\n", ReadWrite, "text/plain", {"text-plain", "text-x-generic"}},
        {"folder", Kind::Folder, {}, ReadWrite, "inode/directory", {"folder"}},
        {"run",
         Kind::File,
         ShellScript,
         Executable,
         "application/x-shellscript",
         {"application-x-shellscript", "text-x-script", "application-x-executable"}},
        {"program", Kind::File, UnknownBinary, Executable, "application/x-executable", {"application-x-executable"}},
        {"main.cpp", Kind::File, "int main() { return 0; }\n", ReadWrite, "text/x-c++src", {"text-x-c++src"}},
        {"archive.gz", Kind::File, GzipMagic, ReadWrite, "application/gzip", {"application-gzip"}},
        {"blob",
         Kind::File,
         UnknownBinary,
         ReadWrite,
         "application/octet-stream",
         {"application-octet-stream", "unknown", "application-x-generic"}},
    };
    return samples;
}

bool HasOpaquePixel(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

bool MakeUnixSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (static_cast<size_t>(native.size()) >= sizeof(address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::copy(native.begin(), native.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd); // the socket file stays behind, which is all the test needs
    return bound;
}

} // namespace

Q_DECLARE_METATYPE(QFile::Permissions)

class TestShellIcon : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();

    void fileTypes_data();
    void fileTypes();
    void fileTypesGetDistinctIcons();
    void largerSizeIsRendered();

    void specialFilesAreNeverOpened_data();
    void specialFilesAreNeverOpened();
    void unreadableFilesAreTypedByName_data();
    void unreadableFilesAreTypedByName();
    void symbolicLinks_data();
    void symbolicLinks();
    void missingPathGivesNoIcon_data();
    void missingPathGivesNoIcon();

    void themeWithoutSession_data();
    void themeWithoutSession();

  private:
    QString create(const Sample& sample) const;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_theme;
};

void TestShellIcon::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_theme = QIcon::themeName();
    fileicon::EnsureIconTheme();
    QVERIFY2(fileicon::IconThemeName() != QLatin1String("hicolor"), "no icon theme with file-type icons is installed");
}

QString TestShellIcon::create(const Sample& sample) const
{
    const QString filePath = path(QString::fromLatin1(sample.name));
    if (sample.kind == Kind::Folder) {
        if (!QDir().mkpath(filePath))
            return {};
        return filePath;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(sample.content) != sample.content.size())
        return {};
    file.close();
    if (!file.setPermissions(sample.permissions))
        return {};
    return filePath;
}

void TestShellIcon::fileTypes_data()
{
    QTest::addColumn<int>("sample");
    for (size_t i = 0; i < FileTypeSamples().size(); ++i)
        QTest::newRow(FileTypeSamples()[i].name) << static_cast<int>(i);
}

void TestShellIcon::fileTypes()
{
    QFETCH(int, sample);
    const Sample& expected = FileTypeSamples()[static_cast<size_t>(sample)];
    const QString filePath = create(expected);
    QVERIFY(!filePath.isEmpty());

    QCOMPARE(fileicon::ShellMimeType(filePath).name(), QString::fromLatin1(expected.mimeType));
    const QString iconName = fileicon::ShellIconName(filePath);
    QVERIFY2(expected.iconNames.contains(iconName), qPrintable(iconName));

    const fileicon::FileIcon icon = fileicon::IconForFile(filePath);
    QCOMPARE(icon.origin(), fileicon::IconOrigin::FileType);
    QCOMPARE(icon.description(), iconName);
    const QImage image = icon.image(fileicon::LargeIconSize);
    QCOMPARE(image.size(), QSize(fileicon::LargeIconSize, fileicon::LargeIconSize));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(image.devicePixelRatio(), 1.0);
    QVERIFY2(HasOpaquePixel(image), "the icon rendered fully transparent");
    // Qt's own icon loader finds and draws the same theme file independently.
    QCOMPARE(image, qtThemeIcon(iconName).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestShellIcon::fileTypesGetDistinctIcons()
{
    QStringList names;
    for (const Sample& sample : FileTypeSamples()) {
        const QString filePath = create(sample);
        QVERIFY(!filePath.isEmpty());
        names << fileicon::ShellIconName(filePath);
    }
    // The executable script may fairly share the program icon; every other kind has an icon of its own.
    QStringList distinct = names;
    distinct.removeDuplicates();
    QVERIFY2(distinct.size() >= names.size() - 1, qPrintable(names.join(QLatin1Char(' '))));
    QCOMPARE(names.count(names.first()), 1); // plain text
}

void TestShellIcon::largerSizeIsRendered()
{
    const QString filePath = create(FileTypeSamples().front());
    const QImage image = FileIconImage(filePath, 48);
    QCOMPARE(image.size(), QSize(48, 48));
    // No folder is made for 48: the nearest of scale 1 is taken (a 32 and a 64 folder are as near: the first in the
    // theme's order), not a 16 or 22 folder for denser screens, and its SVG rendered at 48.
    const std::optional<fileicon::ThemeIconFile> file = fileicon::FindThemeIcon(fileicon::ShellIconName(filePath), 48);
    QVERIFY(file);
    if (fileicon::IconThemeName() == QLatin1String("breeze"))
        QVERIFY2(file->Path.endsWith(QLatin1String("/mimetypes/32/text-plain.svg")), qPrintable(file->Path));
    QSvgRenderer renderer(file->Path);
    QImage expected(48, 48, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    renderer.render(&painter);
    painter.end();
    QCOMPARE(image, expected);
}

void TestShellIcon::specialFilesAreNeverOpened_data()
{
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("mimeType");

    // A name that says "text" must not win over what the file is.
    const QString fifo = path(QStringLiteral("pipe.txt"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    QTest::newRow("FIFO") << fifo << "inode/fifo";

    const QString socket = path(QStringLiteral("sock.cpp"));
    QVERIFY(MakeUnixSocket(socket));
    QTest::newRow("socket") << socket << "inode/socket";

    QTest::newRow("character device") << "/dev/null"
                                      << "inode/chardevice";
    QTest::newRow("folder") << QDir::rootPath() << "inode/directory";
}

// A FIFO without a writer would block any read for ever, so merely returning proves it was never read.
void TestShellIcon::specialFilesAreNeverOpened()
{
    QFETCH(QString, filePath);
    QFETCH(QString, mimeType);
    QCOMPARE(fileicon::ShellMimeType(filePath).name(), mimeType);
    QVERIFY(!fileicon::ShellIconName(filePath).isEmpty());
    QVERIFY(!FileIconImage(filePath).isNull());
}

void TestShellIcon::unreadableFilesAreTypedByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<QString>("mimeType");

    // The same script content: read, it is a shell script; unread, the name without extension says nothing.
    QTest::newRow("readable script") << "readable" << ReadWrite << "application/x-shellscript";
    QTest::newRow("no permissions") << "locked" << QFile::Permissions() << "application/octet-stream";
    QTest::newRow("write only") << "writeonly" << QFile::Permissions(QFile::WriteOwner) << "application/octet-stream";
    QTest::newRow("no permissions, named") << "locked.cpp" << QFile::Permissions() << "text/x-c++src";
}

void TestShellIcon::unreadableFilesAreTypedByName()
{
    QFETCH(QString, name);
    QFETCH(QFile::Permissions, permissions);
    QFETCH(QString, mimeType);
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(ShellScript), ShellScript.size());
    file.close();
    QVERIFY(file.setPermissions(permissions));

    QCOMPARE(fileicon::ShellMimeType(file.fileName()).name(), mimeType);
    QVERIFY(!FileIconImage(file.fileName()).isNull());
}

void TestShellIcon::symbolicLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("mimeType");

    QTest::newRow("to a script") << create(FileTypeSamples()[2]) << "link-to-script"
                                 << "application/x-shellscript";
    QTest::newRow("to a folder") << create(FileTypeSamples()[1]) << "link-to-folder"
                                 << "inode/directory";
    const QString fifo = path(QStringLiteral("linked-pipe"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    QTest::newRow("to a FIFO") << fifo << "link-to-pipe.txt"
                               << "inode/fifo";
    // A link to nothing exists as an entry but has no content: typed by its name.
    QTest::newRow("broken, named") << path(QStringLiteral("gone")) << "dangling.txt"
                                   << "text/plain";
    QTest::newRow("broken, unnamed") << path(QStringLiteral("gone")) << "dangling"
                                     << "application/octet-stream";
}

void TestShellIcon::symbolicLinks()
{
    QFETCH(QString, target);
    QFETCH(QString, linkName);
    QFETCH(QString, mimeType);
    QVERIFY(!target.isEmpty());
    const QString link = path(linkName);
    QVERIFY(QFile::link(target, link));

    QCOMPARE(fileicon::ShellMimeType(link).name(), mimeType);
    QVERIFY(!FileIconImage(link).isNull());
}

void TestShellIcon::missingPathGivesNoIcon_data()
{
    QTest::addColumn<QString>("filePath");
    QTest::newRow("missing file") << path(QStringLiteral("never-created.txt"));
    QTest::newRow("missing folder") << path(QStringLiteral("no-folder/file.txt"));
    QTest::newRow("empty path") << QString();
}

void TestShellIcon::missingPathGivesNoIcon()
{
    QFETCH(QString, filePath);
    QVERIFY(!fileicon::ShellMimeType(filePath).isValid());
    QVERIFY(fileicon::ShellIconName(filePath).isEmpty());
    QVERIFY(fileicon::IconForFile(filePath).isNull());
    QVERIFY(FileIconImage(filePath).isNull());
}

void TestShellIcon::themeWithoutSession_data()
{
    QTest::addColumn<QString>("sessionTheme");
    QTest::addColumn<QString>("expectedTheme");

    const QStringList preferred = fileicon::PreferredIconThemes();
    QVERIFY(!preferred.isEmpty());
    QTest::newRow("none") << QString() << preferred.first();
    QTest::newRow("hicolor only") << "hicolor" << preferred.first();
    QTest::newRow("not installed") << "no-such-theme" << preferred.first();
    for (const QString& usable : {QStringLiteral("Adwaita"), QStringLiteral("breeze")}) {
        if (preferred.contains(usable))
            QTest::newRow(qPrintable(QStringLiteral("kept ") + usable)) << usable << usable;
    }
}

void TestShellIcon::themeWithoutSession()
{
    QFETCH(QString, sessionTheme);
    QFETCH(QString, expectedTheme);
    QCOMPARE(fileicon::ChooseIconTheme(sessionTheme), expectedTheme);

    // The session's theme, as Qt reports it, is what the lookups then use.
    QIcon::setThemeName(sessionTheme);
    fileicon::EnsureIconTheme();
    const QString chosen = fileicon::IconThemeName();
    const std::optional<fileicon::ThemeIconFile> folder = fileicon::FindThemeIcon(QStringLiteral("folder"), 32);
    QIcon::setThemeName(m_theme);
    fileicon::EnsureIconTheme();

    QCOMPARE(chosen, expectedTheme);
    QVERIFY(folder);
    QVERIFY2(folder->Path.contains(QLatin1Char('/') + expectedTheme + QLatin1Char('/')), qPrintable(folder->Path));
    if (QFileInfo(QStringLiteral("/usr/share/icons")).isDir())
        QVERIFY(fileicon::IconBaseFolders().contains(QStringLiteral("/usr/share/icons")));
    QCOMPARE(fileicon::IconBaseFolders().last(), QStringLiteral("/usr/share/pixmaps"));
}

QTEST_MAIN(TestShellIcon)
#include "tst_shell_icon.moc"
