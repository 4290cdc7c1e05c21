// What Browse costs to find and draw a file's icon (IconForFile, then image(32)), cold and warm, for the kinds of
// file that carry their own icon: a launcher naming a theme icon, an icon file with one 256×256 PNG frame, a large
// library with many icon groups, an animated cursor, an Internet shortcut, an X cursor of a real theme, a Mac icon
// and a Mac application, a Windows shortcut in a Wine prefix naming the library's icon, an AppImage and a Windows
// Installer package each around an 8 MiB payload; and a plain text file, whose type icon is also drawn the way
// Qt's own icon loader draws it, as the reference in the same run.
//
// Cold: each sample is a fresh process (the icon theme not yet read, no icon cached; the files themselves are in
// the system's page cache after the first sample), as the window's first Browse finds it: the window starts without
// Qt's image plugins listed and without the icon theme asked for. For the record also once after Qt listed its
// image plugins (what the window's start did before it read its own pictures itself). Warm: the same file again
// in one process.
// Prints one line per file: the medians in milliseconds, the set-up done at start (before the window is shown; none
// for Browse), the peak memory of a cold process, the bytes the cold Browse read (the kernel's count of the
// process's reads, /proc/self/io rchar, so every file it touched is in it) beside the file's size, and what the
// icon was taken from.
#include "fileicon/file_icon.h"
#include "fileicon/icon_theme.h"
#include "fileicon/shell_icon.h"

#include "icon_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace fixtures = iconread::test;

namespace {

constexpr int ColdRuns = 9;
constexpr int WarmRuns = 50;
// Icon groups in the large library, each with frames of 16, 32 and 48 pixels and a 256-pixel PNG.
constexpr int LibraryGroups = 120;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool Write(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

// Browse's work for one file: the icon found, then drawn at the preview's size.
QImage BrowseIcon(const QString& path)
{
    return fileicon::IconForFile(path).image(fileicon::LargeIconSize);
}

// The way Browse found a type icon before this layer: Qt's icon loader in the window's thread.
QImage QtTypeIcon(const QString& path)
{
    for (const QString& name : fileicon::ShellIconCandidates(path)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name).pixmap(QSize(32, 32), 1.0).toImage();
    }
    return {};
}

// Bytes this process has read so far through read() and its kin, any file.
long long BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// One cold sample in this fresh process: prints the milliseconds of the first Browse, the peak memory and the bytes
// the Browse read.
int ColdSample(const QString& kind, const QString& path, const QString& theme, bool afterStart)
{
    // Qt's image plugins listed before the Browse, for the record (the window no longer does it at start).
    if (afterStart)
        QImageReader::supportedImageFormats();
    QElapsedTimer start;
    start.start();
    if (kind == QLatin1String("qt")) {
        QIcon::setThemeSearchPaths(fileicon::IconBaseFolders());
        QIcon::setThemeName(theme);
    }
    // Browse: nothing at start; the first Browse, on the window's thread, asks Qt for the session's icon theme.
    const double atStart = Milliseconds(start);
    const long long readBefore = BytesReadSoFar();
    QElapsedTimer timer;
    timer.start();
    const QImage picture = kind == QLatin1String("qt") ? QtTypeIcon(path) : BrowseIcon(path);
    const double elapsed = Milliseconds(timer);
    const long long bytesRead = BytesReadSoFar() - readBefore;
    const int origin = kind == QLatin1String("qt") ? 0 : static_cast<int>(fileicon::IconForFile(path).origin());
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.4f %ld %d %.4f %lld\n", elapsed, usage.ru_maxrss, picture.isNull() ? -1 : origin, atStart, bytesRead);
    return picture.isNull() ? 1 : 0;
}

const char* OriginName(int Origin)
{
    switch (Origin) {
    case 0: return "Qt's icon loader";
    case static_cast<int>(fileicon::IconOrigin::FileType): return "type icon";
    case static_cast<int>(fileicon::IconOrigin::Launcher): return "launcher's icon";
    case static_cast<int>(fileicon::IconOrigin::IconFile): return "icon file's frame";
    case static_cast<int>(fileicon::IconOrigin::Program): return "program's frame";
    case static_cast<int>(fileicon::IconOrigin::Shortcut): return "shortcut's icon";
    case static_cast<int>(fileicon::IconOrigin::Bundle): return "application's icon";
    case static_cast<int>(fileicon::IconOrigin::AppImage): return "AppImage's icon";
    case static_cast<int>(fileicon::IconOrigin::Installer): return "installer's icon";
    default: return "failed";
    }
}

struct ColdFigures
{
    double milliseconds = 0;
    long peakKiB = 0;
    double atStart = 0; // the set-up at start (Qt's theme settings for its loader; none for Browse)
    int origin = 0;     // what the icon was taken from (fileicon::IconOrigin), 0 for Qt's loader
    long long bytesRead = 0; // by the first Browse, the median
};

ColdFigures Cold(const QString& kind, const QString& path, const QString& theme, bool afterStart)
{
    std::vector<double> times;
    std::vector<double> starts;
    std::vector<double> reads;
    long peak = 0;
    int origin = 0;
    for (int run = 0; run < ColdRuns; ++run) {
        QProcess sample;
        sample.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cold"), kind, path, theme,
                                                                   afterStart ? QStringLiteral("started") : QStringLiteral("fresh")});
        if (!sample.waitForFinished(60000) || sample.exitCode() != 0)
            return {-1, 0, 0, -1, -1};
        double elapsed = 0;
        long rss = 0;
        int drawn = 0;
        double atStart = 0;
        long long bytesRead = 0;
        if (std::sscanf(sample.readAllStandardOutput().constData(), "%lf %ld %d %lf %lld", &elapsed, &rss, &drawn,
                        &atStart, &bytesRead) != 5)
            return {-1, 0, 0, -1, -1};
        reads.push_back(static_cast<double>(bytesRead));
        times.push_back(elapsed);
        starts.push_back(atStart);
        origin = drawn;
        peak = std::max(peak, rss);
    }
    return {Median(times), peak, Median(starts), origin, static_cast<long long>(Median(reads))};
}

double Warm(const QString& kind, const QString& path)
{
    const auto once = [&] { return kind == QLatin1String("qt") ? QtTypeIcon(path) : BrowseIcon(path); };
    once();
    std::vector<double> times;
    for (int run = 0; run < WarmRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        once();
        times.push_back(Milliseconds(timer));
    }
    return Median(times);
}

// A library of resources only, linked by the MinGW tools; empty when they are missing.
QString BuildLibrary(const QDir& dir)
{
    const fixtures::Pixels small = fixtures::Pattern(16, 16, 0, true);
    const fixtures::Pixels medium = fixtures::Pattern(32, 32, 0, true);
    const fixtures::Pixels large = fixtures::Pattern(48, 48, 0, true);
    const fixtures::Pixels huge = fixtures::Pattern(256, 256, 0, true);
    const std::vector<std::uint8_t> icon = fixtures::IconFile({{fixtures::DibFrame(small, 32), 16, 16, 32},
                                                              {fixtures::DibFrame(medium, 32), 32, 32, 32},
                                                              {fixtures::DibFrame(large, 32), 48, 48, 32},
                                                              {fixtures::PngFrame(huge), 256, 256, 32}});
    if (!Write(dir.filePath(QStringLiteral("group.ico")), icon))
        return {};
    QByteArray script;
    for (int group = 1; group <= LibraryGroups; ++group)
        script += QByteArray::number(group) + " ICON \"group.ico\"\n";
    QFile rc(dir.filePath(QStringLiteral("library.rc")));
    if (!rc.open(QIODevice::WriteOnly) || rc.write(script) != script.size())
        return {};
    rc.close();
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("x86_64-w64-mingw32-windres --preprocessor=cat -O coff -o library.o "
                                                      "library.rc && x86_64-w64-mingw32-ld -shared -e 0 -o library.dll "
                                                      "library.o")});
    if (!shell.waitForFinished(300000) || shell.exitCode() != 0)
        return {};
    return dir.filePath(QStringLiteral("library.dll"));
}

bool RunIn(const QDir& dir, const QString& command)
{
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    return shell.waitForFinished(300000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// A shortcut whose icon location (Unicode string data) is Location, icon index 0, as the shell writes one.
std::vector<std::uint8_t> ShortcutNaming(const QString& Location)
{
    std::vector<std::uint8_t> bytes = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46,
                                       0xC0, 0, 0, 0}; // header size, class ID, flags: icon location, Unicode
    bytes.resize(0x4C, 0);
    bytes.push_back(static_cast<std::uint8_t>(Location.size() & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(Location.size() >> 8));
    for (const QChar c : Location) {
        bytes.push_back(static_cast<std::uint8_t>(c.unicode() & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    bytes.resize(bytes.size() + 4, 0); // terminal block
    return bytes;
}

// A shortcut on the public desktop of a Wine prefix, naming the library's icon through %ProgramFiles%.
QString BuildShortcut(const QDir& dir, const QString& library)
{
    const QString programs = dir.filePath(QStringLiteral("wine/drive_c/Program Files/Sample"));
    const QString desktop = dir.filePath(QStringLiteral("wine/drive_c/users/Public/Desktop"));
    if (!QDir().mkpath(programs) || !QDir().mkpath(desktop) || !QFile::copy(library, programs + QStringLiteral("/sample.dll")))
        return {};
    const QString shortcut = desktop + QStringLiteral("/Sample.lnk");
    return Write(shortcut, ShortcutNaming(QStringLiteral("%ProgramFiles%\\SAMPLE\\Sample.dll"))) ? shortcut : QString();
}

// An AppImage: a runtime from the system's compiler, then a gzip SquashFS image of an 8 MiB program that does not
// compress and a 256-pixel PNG as .DirIcon.
QString BuildAppImage(const QDir& dir)
{
    QDir().mkpath(dir.filePath(QStringLiteral("appdir/usr/bin")));
    if (!Write(dir.filePath(QStringLiteral("appdir/.DirIcon")), fixtures::PngFrame(fixtures::Pattern(256, 256, 0, true))))
        return {};
    const bool built = RunIn(dir, QStringLiteral(
        "head -c 8388608 /dev/urandom > appdir/usr/bin/sample && "
        "printf 'int main(void){return 0;}\\n' | cc -x c - -Os -o runtime && "
        "printf 'AI\\002' | dd of=runtime bs=1 seek=8 conv=notrunc status=none && "
        "mksquashfs appdir image -noappend -quiet -no-progress -all-root -comp gzip >/dev/null && "
        "cat runtime image > Sample.AppImage"));
    return built ? dir.filePath(QStringLiteral("Sample.AppImage")) : QString();
}

// A Windows Installer package made by wixl (which takes its sources by names relative to its folder): an 8 MiB
// file in its cabinet, the icon file as the product's icon.
QString BuildInstaller(const QDir& dir, const QString& iconFile)
{
    const QByteArray source = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\"><Product Id=\"*\" Name=\"Sample\" Language=\"1033\" "
        "Version=\"1.0.0\" Manufacturer=\"Quintabell\" UpgradeCode=\"6f1b6c1e-0d43-4c55-9a57-2f1b0e9c1a01\">"
        "<Package InstallerVersion=\"200\" Compressed=\"yes\"/><Media Id=\"1\" Cabinet=\"sample.cab\" EmbedCab=\"yes\"/>"
        "<Icon Id=\"product.ico\" SourceFile=\"product.ico\"/>"
        "<Property Id=\"ARPPRODUCTICON\" Value=\"product.ico\"/>"
        "<Directory Id=\"TARGETDIR\" Name=\"SourceDir\"><Directory Id=\"ProgramFilesFolder\"><Directory Id=\"INSTALLDIR\" "
        "Name=\"Sample\"><Component Id=\"Main\" Guid=\"6f1b6c1e-0d43-4c55-9a57-2f1b0e9c1a02\"><File Id=\"payload\" "
        "Source=\"payload.bin\"/></Component></Directory></Directory></Directory>"
        "<Feature Id=\"Complete\" Level=\"1\"><ComponentRef Id=\"Main\"/></Feature></Product></Wix>\n";
    QFile wxs(dir.filePath(QStringLiteral("sample.wxs")));
    if (!QFile::copy(iconFile, dir.filePath(QStringLiteral("product.ico"))) || !wxs.open(QIODevice::WriteOnly) || wxs.write(source) != source.size())
        return {};
    wxs.close();
    const bool built = RunIn(dir, QStringLiteral("head -c 8388608 /dev/urandom > payload.bin && wixl -o sample.msi sample.wxs"));
    return built ? dir.filePath(QStringLiteral("sample.msi")) : QString();
}

// A Mac icon made by png2icns from pictures of 16, 32, 48 and 128 pixels (runs with masks); empty when it is missing.
QString BuildMacIcon(const QDir& dir)
{
    QStringList arguments = {QStringLiteral("icon.icns")};
    for (const int side : {16, 32, 48, 128}) {
        const QString name = QStringLiteral("mac%1.png").arg(side);
        const fixtures::Pixels pixels = fixtures::Pattern(side, side, 0, true);
        QImage picture(reinterpret_cast<const uchar*>(pixels.Argb.data()), side, side, QImage::Format_ARGB32);
        if (!picture.save(dir.filePath(name)))
            return {};
        arguments.append(name);
    }
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(QStringLiteral("png2icns"), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    return dir.filePath(QStringLiteral("icon.icns"));
}

// A Mac application whose Info.plist names the icon.
QString BuildMacApp(const QDir& dir, const QString& icon)
{
    const QString contents = dir.filePath(QStringLiteral("Sample.app/Contents"));
    QDir().mkpath(contents + QStringLiteral("/Resources"));
    QFile list(contents + QStringLiteral("/Info.plist"));
    list.open(QIODevice::WriteOnly);
    list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleName</key><string>Sample</string>\n<key>CFBundleIconFile</key><string>AppIcon</string>\n"
               "</dict>\n</plist>\n");
    list.close();
    QFile::copy(icon, contents + QStringLiteral("/Resources/AppIcon.icns"));
    return dir.filePath(QStringLiteral("Sample.app"));
}

// A theme icon that any full theme has, for the launcher to name.
QString LauncherIconName()
{
    for (const char* name : {"utilities-terminal", "system-file-manager", "accessories-text-editor", "folder"}) {
        if (fileicon::FindThemeIcon(QString::fromLatin1(name), 32))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("folder");
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 6 && arguments[1] == QLatin1String("--cold"))
        return ColdSample(arguments[2], arguments[3], arguments[4], arguments[5] == QLatin1String("started"));

    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    const QString theme = fileicon::IconThemeName();
    QIcon::setThemeSearchPaths(fileicon::IconBaseFolders());
    QIcon::setThemeName(theme);

    const QString launcher = dir.filePath(QStringLiteral("app.desktop"));
    QFile entry(launcher);
    entry.open(QIODevice::WriteOnly);
    entry.write("[Desktop Entry]\nType=Application\nName=Sample\nExec=true\nIcon=" + LauncherIconName().toUtf8() + "\n");
    entry.close();
    const QString iconFile = dir.filePath(QStringLiteral("large.ico"));
    Write(iconFile, fixtures::IconFile({{fixtures::PngFrame(fixtures::Pattern(256, 256, 0, true)), 256, 256, 32}}));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(text);
    notes.open(QIODevice::WriteOnly);
    notes.write("plain words\n");
    notes.close();
    const QString library = BuildLibrary(dir);
    // Animated cursor: two steps, each a cursor file of 32 and 48 pixels.
    const auto cursor = [](int seed) {
        return fixtures::IconFile({{fixtures::DibFrame(fixtures::Pattern(32, 32, seed, true), 32), 32, 32, 32},
                                   {fixtures::DibFrame(fixtures::Pattern(48, 48, seed, true), 32), 48, 48, 32}},
                                  2);
    };
    const QString animated = dir.filePath(QStringLiteral("busy.ani"));
    Write(animated, fixtures::AnimatedCursorFile({cursor(0), cursor(7)}, {1, 0}));
    const QString shortcut = dir.filePath(QStringLiteral("site.url"));
    QFile url(shortcut);
    url.open(QIODevice::WriteOnly);
    url.write("[InternetShortcut]\r\nURL=https://example.org/\r\nIconFile=" + iconFile.toUtf8() + "\r\nIconIndex=0\r\n");
    url.close();
    const QString macIcon = BuildMacIcon(dir);
    const QString xCursor = QStringLiteral("/usr/share/icons/DMZ-White/cursors/watch");

    struct Case
    {
        const char* what;
        QString kind;
        QString path;
    };
    std::vector<Case> cases = {
        {"launcher (theme icon)", QStringLiteral("browse"), launcher},
        {"icon file, one 256x256 PNG frame", QStringLiteral("browse"), iconFile},
        {"text file (type icon)", QStringLiteral("browse"), text},
        {"reference: text file by Qt's icon loader", QStringLiteral("qt"), text},
    };
    if (!library.isEmpty())
        cases.insert(cases.begin() + 2, {"library, 120 icon groups", QStringLiteral("browse"), library});
    else
        std::printf("library: MinGW binutils missing, not measured\n");
    // The other carriers, before the text file and its reference.
    auto carriers = cases.end() - 2;
    carriers = cases.insert(carriers, {"animated cursor, 2 steps", QStringLiteral("browse"), animated}) + 1;
    carriers = cases.insert(carriers, {"Internet shortcut to the icon file", QStringLiteral("browse"), shortcut}) + 1;
    if (QFileInfo::exists(xCursor))
        carriers = cases.insert(carriers, {"X cursor, DMZ watch (93 images)", QStringLiteral("browse"), xCursor}) + 1;
    else
        std::printf("X cursor: dmz-cursor-theme missing, not measured\n");
    if (!macIcon.isEmpty()) {
        carriers = cases.insert(carriers, {"Mac icon by png2icns, 4 sizes", QStringLiteral("browse"), macIcon}) + 1;
        carriers = cases.insert(carriers, {"Mac application (.app folder)", QStringLiteral("browse"),
                                           BuildMacApp(dir, macIcon)}) + 1;
    } else {
        std::printf("Mac icon: png2icns missing, not measured\n");
    }
    const QString windowsShortcut = library.isEmpty() ? QString() : BuildShortcut(dir, library);
    const QString appImage = BuildAppImage(dir);
    // An installer's product icon as installers usually carry it: DIB frames (a PNG frame would add Qt's PNG reader,
    // measured by the icon file's line).
    const QString productIcon = dir.filePath(QStringLiteral("product-frames.ico"));
    Write(productIcon, fixtures::IconFile({{fixtures::DibFrame(fixtures::Pattern(32, 32, 0, true), 32), 32, 32, 32},
                                           {fixtures::DibFrame(fixtures::Pattern(48, 48, 0, true), 32), 48, 48, 32}}));
    const QString installer = BuildInstaller(dir, productIcon);
    for (const auto& [what, path] : {std::pair{"Windows shortcut in a Wine prefix -> library", windowsShortcut},
                                     std::pair{"AppImage, 8 MiB program, PNG .DirIcon", appImage},
                                     std::pair{"installer, 8 MiB cabinet, DIB product icon", installer}}) {
        if (path.isEmpty())
            std::printf("%s: its tools are missing (mksquashfs, cc, wixl, MinGW binutils), not measured\n", what);
        else
            cases.insert(cases.end() - 2, {what, QStringLiteral("browse"), path});
    }

    std::printf("theme %s; cold = a fresh process, as the window's first Browse finds it (median of %d); cold after "
                "plugins = a fresh process in which Qt has listed its image plugins; warm = the same file again "
                "(median of %d)\n",
                qPrintable(theme), ColdRuns, WarmRuns);
    if (!library.isEmpty())
        std::printf("library size %.1f MiB\n", static_cast<double>(QFileInfo(library).size()) / (1024.0 * 1024.0));
    for (const Case& sample : cases) {
        const ColdFigures fresh = Cold(sample.kind, sample.path, theme, false);
        const ColdFigures started = Cold(sample.kind, sample.path, theme, true);
        const double warm = Warm(sample.kind, sample.path);
        std::printf("%-44s cold %7.3f ms  cold after plugins %7.3f ms  warm %6.3f ms  set-up at start %5.3f ms  "
                    "peak memory %5.1f MiB  read %7.1f KiB of %8.1f KiB  (%s)\n",
                    sample.what, fresh.milliseconds, started.milliseconds, warm, fresh.atStart,
                    static_cast<double>(fresh.peakKiB) / 1024.0, static_cast<double>(fresh.bytesRead) / 1024.0,
                    static_cast<double>(QFileInfo(sample.path).size()) / 1024.0, OriginName(fresh.origin));
    }
    return 0;
}
