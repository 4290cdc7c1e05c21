// Times of the windows, measured in one process with the file dialog answered by a script:
// the main window from construction to shown, one Browse with a cold and a warm icon cache, and one whole Save
// from the click to the reloaded preview. Prints one line per figure (median of the runs, in milliseconds).
#include "scripted_dialog.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/message_box.h"
#include "fileicon/shell_icon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<double>& milliseconds)
{
    std::printf("%-44s median %8.3f ms  (min %.3f, max %.3f, %zu runs)\n", what, median(milliseconds),
                *std::min_element(milliseconds.begin(), milliseconds.end()),
                *std::max_element(milliseconds.begin(), milliseconds.end()), milliseconds.size());
}

class SilentBoxes final : public MessageBoxes
{
public:
    QMessageBox::StandardButton ask(QWidget*, const MessageBoxRequest&) override { return QMessageBox::Ok; }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    fileicon::EnsureIconTheme();
    SilentBoxes boxes;
    const ScopedMessageBoxes quiet(boxes);
    QTemporaryDir dir;
    constexpr int Runs = 15;

    std::vector<double> shown;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        Form1 form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 1;
        shown.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("main window: constructed to exposed", shown);

    Form1 form;
    auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
    testing_ui::ScriptedFileDialog& answers = *script;
    form.dialog().setBackend(std::move(script));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    // Each file type's icon is looked up for the first time (cold), then again (warm).
    const QStringList suffixes{"txt", "cpp", "gz", "html", "pdf", "png", "py", "sh", "xml", "json", "tar", "zip",
                               "c", "h", "md"};
    std::vector<double> cold;
    std::vector<double> warm;
    for (const QString& suffix : suffixes) {
        const QString path = dir.filePath(QStringLiteral("sample.") + suffix);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("sample\n");
        file.close();
        for (std::vector<double>* figures : {&cold, &warm}) {
            answers.answer(path);
            QElapsedTimer timer;
            timer.start();
            form.button(1)->click();
            figures->push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    report("Browse, cold icon cache (first of its type)", cold);
    report("Browse, warm icon cache", warm);

    std::vector<double> saves;
    for (int run = 0; run < Runs; ++run) {
        answers.answer(dir.filePath(QStringLiteral("saved%1.ico").arg(run)));
        QElapsedTimer timer;
        timer.start();
        form.button(2)->click();
        saves.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("Save: click to reloaded preview", saves);
    return 0;
}
