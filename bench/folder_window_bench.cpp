// The icons window over a folder of 10,000 files, 2,000 of which hold groups (copies of a library of 10 icon groups
// linked by MinGW, and of an icon file of six frames; the rest small text files), made here in a temporary folder:
// - the time from opening the window to its first painted section, and to the end of the scan;
// - the peak memory after scrolling from the top of the grid to its end, beside the one-file window scrolled through a
//   library of 184 groups (each measured in a process of its own, so that one's peak is not the other's);
// - Save Selected of every group as its original, in groups a second, beside
//   `icon-extractor --extract --all --format original -r` over the same folder.
// Wall times on a shared machine: each figure is one run; nothing passes or fails.
#include "scripted_dialog.h"

#include "ui/common_dialog.h"
#include "ui/icons_window.h"
#include "ui/message_box.h"

#include "fileicon/file_groups.h"

#include "many_group_library.h"
#include "paint_counter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

constexpr int Files = 10000;
constexpr int EveryNthHoldsGroups = 5;

// Answers every box at once: the save's closing box would wait for a click.
class AnsweredBoxes final : public MessageBoxes
{
public:
    QMessageBox::StandardButton ask(QWidget*, const MessageBoxRequest&) override { return QMessageBox::Ok; }
};

// "VmHWM" (the peak) or "VmRSS" (now) of this process, in KiB.
long MemoryKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// Scrolls from the top of the grid to its end a page at a time, letting the cells in view be drawn on the way.
void ScrollToTheEnd(IconsWindow& window)
{
    QScrollBar& bar = *window.cells()->verticalScrollBar();
    bar.setValue(0);
    QTest::qWait(20);
    while (bar.value() < bar.maximum()) {
        bar.setValue(bar.value() + bar.pageStep());
        QTest::qWait(2);
    }
    QTest::qWait(200);
}

void PrintMemory(const char* what, const IconsWindow& window)
{
    std::printf("%-52s peak %7ld KiB  now %7ld KiB  (%d cell pictures kept, %d drawn)\n", what, MemoryKiB("VmHWM"),
                MemoryKiB("VmRSS"), window.cachedCells(), window.drawnCells());
}

int RunOneFile(const QString& library)
{
    ui::CommonDialog dialog;
    IconsWindow window(fileicon::FileGroups::Read(library), library, dialog);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    ScrollToTheEnd(window);
    PrintMemory("one-file window, 184 groups, scrolled to the end:", window);
    return 0;
}

int RunFolder(const QString& folder, const QString& program)
{
    AnsweredBoxes boxes;
    const ScopedMessageBoxes scopedBoxes(boxes);
    ui::CommonDialog dialog;
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    testing_ui::ScriptedFileDialog& answers = *script;
    dialog.setBackend(std::move(script));

    QElapsedTimer clock;
    clock.start();
    IconsWindow window(folder, false, dialog);
    QSignalSpy finished(&window, &IconsWindow::scanFinished);
    QSignalSpy drawn(&window, &IconsWindow::cellDrawn);
    bench::PaintCounter counter(clock);
    window.cells()->viewport()->installEventFilter(&counter);
    window.show();
    // The first paint after the first picture came, even where it came before the wait for the picture returned.
    int paintsBefore = -1;
    QObject::connect(&window, &IconsWindow::cellDrawn, &counter, [&] {
        if (paintsBefore < 0)
            paintsBefore = counter.paints;
    });
    if (!drawn.wait(10000))
        return 1;
    while (counter.paints <= paintsBefore && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (counter.paints <= paintsBefore)
        return 1;
    const double firstSection = static_cast<double>(counter.paintedAt[static_cast<std::size_t>(paintsBefore)]) / 1e6;
    if (finished.isEmpty() && !finished.wait(600000))
        return 1;
    const double scanned = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    window.cells()->viewport()->removeEventFilter(&counter);
    std::printf("%-52s %9.1f ms\n", "folder window: opened to first section painted", firstSection);
    std::printf("%-52s %9.1f ms  (%d files with groups)\n", "folder window: opened to the whole scan", scanned,
                window.fileCount());
    ScrollToTheEnd(window);
    PrintMemory("folder window, scrolled to the end:", window);

    // Every group as its original, through Save Selected; then the command line on the same files.
    const QTemporaryDir saved;
    window.cells()->selectAll();
    answers.answer(saved.path(), 0);
    QSignalSpy written(&window, &IconsWindow::selectionSaved);
    clock.restart();
    window.saveSelected();
    if (!written.wait(600000))
        return 1;
    const double saveSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const auto groups = written.front().at(0).toStringList().size();
    std::printf("%-52s %9.0f groups/s  (%lld groups in %.2f s, %lld failed)\n", "Save Selected, original format:",
                static_cast<double>(groups) / saveSeconds, static_cast<long long>(groups), saveSeconds,
                static_cast<long long>(written.front().at(1).toStringList().size()));

    const QTemporaryDir extracted;
    QProcess extract;
    extract.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.restart();
    extract.start(program, {QStringLiteral("--extract"), QStringLiteral("--all"), QStringLiteral("--format"),
                            QStringLiteral("original"), QStringLiteral("-q"), QStringLiteral("-r"),
                            QStringLiteral("-o"), extracted.path(), folder});
    if (!extract.waitForFinished(600000))
        return 1;
    const double extractSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const auto extractedCount = QDir(extracted.path()).entryList(QDir::Files).size();
    std::printf("%-52s %9.0f groups/s  (%lld groups in %.2f s, exit %d)\n",
                "--extract --all --format original -r, same folder:", static_cast<double>(extractedCount) / extractSeconds,
                static_cast<long long>(extractedCount), extractSeconds, extract.exitCode());
    return 0;
}

// The folder of 10,000 files in `where`; the library of 184 groups beside it. False when a library cannot be linked.
bool MakeFiles(const QString& where, QString& folder, QString& big)
{
    big = bench::LinkManyGroupLibrary(where, 184, "many.dll");
    const QString ten = bench::LinkManyGroupLibrary(where, 10, "ten.dll");
    if (big.isEmpty() || ten.isEmpty())
        return false;
    const QString icon = where + QStringLiteral("/six.ico");
    folder = where + QStringLiteral("/folder");
    QDir().mkpath(folder);
    for (int i = 0; i < Files; ++i) {
        const QString name = folder + QStringLiteral("/f%1").arg(i, 5, 10, QLatin1Char('0'));
        if (i % EveryNthHoldsGroups != 0) {
            QFile text(name + QStringLiteral(".txt"));
            if (!text.open(QIODevice::WriteOnly) || text.write(QByteArray("not an icon\n").repeated(1 + i % 50)) < 0)
                return false;
        } else if (!QFile::copy(i % (2 * EveryNthHoldsGroups) == 0 ? ten : icon,
                                name + (i % (2 * EveryNthHoldsGroups) == 0 ? QStringLiteral(".dll") : QStringLiteral(".ico")))) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // As children: `--one-file LIBRARY` and `--folder FOLDER PROGRAM`, each measuring its own peak.
    if (argc >= 3 && QByteArray(argv[1]) == "--one-file") {
        QApplication application(argc, argv);
        return RunOneFile(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 4 && QByteArray(argv[1]) == "--folder") {
        QApplication application(argc, argv);
        return RunFolder(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication application(argc, argv);
    const QTemporaryDir where;
    QString folder;
    QString big;
    if (!MakeFiles(where.path(), folder, big))
        return 1;
    std::printf("Icons window over a folder of %d files, %d of them with groups (10-group libraries and six-frame "
                "icon files):\n",
                Files, Files / EveryNthHoldsGroups);
    std::fflush(stdout);
    const QString self = QCoreApplication::applicationFilePath();
    for (const QStringList& arguments : {QStringList{QStringLiteral("--folder"), folder, QStringLiteral(ICONEXTRACTOR_PROGRAM)},
                                         QStringList{QStringLiteral("--one-file"), big}}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(self, arguments);
        if (!child.waitForFinished(1800000) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
