// The icons window on a library of 184 icon groups (six frames each, linked by MinGW as a system library's icons
// are): from Ctrl+I to the window's first painted cells and to every cell in view painted, beside the reference of
// the same run, drawing all 184 cells on the window's thread before showing anything (what a window without its pool
// would cost). Then the pictures kept while paging through the whole library, against the library's size. Each time
// is the minimum and the median of the rounds (wall time: the machine's load makes the maximum meaningless).
#include "scripted_dialog.h"

#include "ui/form1.h"
#include "ui/icons_window.h"

#include "fileicon/file_groups.h"

#include "many_group_library.h"
#include "paint_counter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Groups = 184;
constexpr int Rounds = 11;

struct Figures
{
    std::vector<double> firstCells, viewFull, reference;
    int keptMax = 0;
};

void Report(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-58s min %7.2f ms  median %7.2f ms  (%zu rounds)\n", what, values.front(), values[values.size() / 2],
                values.size());
}

// The cells the view shows now.
int CellsInView(const QListView& view)
{
    int shown = 0;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        if (view.viewport()->rect().intersects(view.visualRect(view.model()->index(row, 0))))
            ++shown;
    }
    return shown;
}

bool RunRound(Form1& form, Figures& figures)
{
    QElapsedTimer clock;
    clock.start();
    form.showAllIcons();
    IconsWindow* window = form.iconsWindow();
    bench::PaintCounter counter(clock);
    window->cells()->viewport()->installEventFilter(&counter);
    // The first cells: a picture arrived and the viewport painted after it.
    QSignalSpy drawn(window, &IconsWindow::cellDrawn);
    // The paints before the first picture came are of empty cells: the first one after it counts, even where
    // it came before the wait for the picture returned.
    int paintsBefore = -1;
    QObject::connect(window, &IconsWindow::cellDrawn, &counter, [&] {
        if (paintsBefore < 0)
            paintsBefore = counter.paints;
    });
    if (!drawn.wait(5000))
        return false;
    while (counter.paints <= paintsBefore && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (counter.paints <= paintsBefore)
        return false;
    figures.firstCells.push_back(static_cast<double>(counter.paintedAt[static_cast<std::size_t>(paintsBefore)]) / 1e6);
    const int inView = CellsInView(*window->cells());
    while (window->drawnCells() < inView && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    figures.viewFull.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);

    // Paging through the whole library: the pictures kept stay a few screens' worth.
    for (int page = 0; page < 60 && window->currentGroup() < Groups - 1; ++page) {
        QTest::keyClick(window->cells(), Qt::Key_PageDown);
        QTest::qWait(5);
        figures.keptMax = std::max(figures.keptMax, window->cachedCells());
    }
    window->cells()->viewport()->removeEventFilter(&counter);
    window->close();
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QTemporaryDir folder;
    const QString library = bench::LinkManyGroupLibrary(folder.path(), Groups, "many.dll");
    if (library.isEmpty())
        return 1;

    Form1 form;
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    script->answer(library);
    form.dialog().setBackend(std::move(script));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QSignalSpy read(&form, &Form1::groupsRead);
    form.Browse();
    if (!read.wait(10000) || !form.browsedGroups())
        return 1;

    Figures figures;
    for (int round = 0; round < Rounds; ++round) {
        if (!RunRound(form, figures))
            return 1;
        // The reference: every cell drawn on the window's thread, as a window without its pool would before
        // showing anything.
        QElapsedTimer clock;
        clock.start();
        const auto groups = fileicon::FileGroups::Read(library);
        for (std::size_t group = 0; group < groups->groups().size(); ++group)
            groups->image(group, IconsWindow::CellSide);
        figures.reference.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("Icons window, %d groups of six frames (wall time; a shared, loaded machine: read the minimum):\n", Groups);
    Report("Ctrl+I to first cells painted (target < 100 ms)", figures.firstCells);
    Report("Ctrl+I to every cell in view painted", figures.viewFull);
    Report("reference: all cells drawn on the window's thread", figures.reference);
    std::printf("%-58s %d of %d (%d KiB of pictures at most)\n", "cell pictures kept while paging through", figures.keptMax,
                Groups, figures.keptMax * IconsWindow::CellSide * IconsWindow::CellSide * 4 / 1024);
    return 0;
}
