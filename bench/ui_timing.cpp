// Times of the windows, measured with the file dialog answered by a script: the main window from construction to
// shown, one Browse with a cold and a warm icon cache (file types, a launcher, an icon file), the first Browse of
// a fresh process (nothing read yet: icon theme, file types, image readers), and one whole Save from the click to
// the reloaded preview. Prints one line per figure (median of the runs, in milliseconds) and the Browse targets.
#include "scripted_dialog.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/message_box.h"
#include "fileicon/shell_icon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

// The files Browse is timed on: one of each common type, a launcher naming a theme icon, and an icon file.
QStringList makeSampleFiles(const QTemporaryDir& dir)
{
    QStringList paths;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        paths.push_back(file.fileName());
    };
    for (const char* suffix : {"txt", "cpp", "gz", "html", "pdf", "png", "py", "sh", "xml", "json", "tar", "zip", "c",
                               "h", "md"})
        write(QStringLiteral("sample.") + QLatin1String(suffix), "sample\n");
    write(QStringLiteral("sample.desktop"),
          "[Desktop Entry]\nType=Application\nName=Sample\nExec=true\nIcon=utilities-terminal\n");
    QFile icon(QStringLiteral(ICONEXTRACTOR_SOURCE_DIR "/resources/app.ico"));
    write(QStringLiteral("sample.ico"), icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray());
    return paths;
}

// A window shown with its dialog answered by the script below.
struct ScriptedWindow
{
    Form1 form;
    testing_ui::ScriptedFileDialog* answers = nullptr;

    ScriptedWindow()
    {
        auto script = std::make_unique<testing_ui::ScriptedFileDialog>();
        answers = script.get();
        form.dialog().setBackend(std::move(script));
        form.show();
    }

    double browse(const QString& path)
    {
        answers->answer(path);
        QElapsedTimer timer;
        timer.start();
        form.button(1)->click();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
};

// In a process of its own: the first Browse after the window is shown, printed in milliseconds.
int firstBrowse(const QString& path)
{
    ScriptedWindow window;
    if (!QTest::qWaitForWindowExposed(&window.form))
        return 1;
    std::printf("%f\n", window.browse(path));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    fileicon::EnsureIconTheme();
    SilentBoxes boxes;
    const ScopedMessageBoxes quiet(boxes);
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--first-browse"))
        return firstBrowse(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const QStringList samples = makeSampleFiles(dir);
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

    // The very first Browse of a program just started: a fresh process for each run.
    std::vector<double> first;
    for (const QString& path : {samples.front(), samples[samples.size() - 2], samples.back()}) {
        for (int run = 0; run < 5; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-browse"), path});
            if (!child.waitForFinished(60000) || child.exitCode() != 0)
                return 1;
            first.push_back(child.readAllStandardOutput().trimmed().toDouble());
        }
    }

    ScriptedWindow window;
    if (!QTest::qWaitForWindowExposed(&window.form))
        return 1;
    // Each kind of file is looked up for the first time (cold), then again (warm).
    std::vector<double> cold;
    std::vector<double> warm;
    for (const QString& path : samples) {
        cold.push_back(window.browse(path));
        warm.push_back(window.browse(path));
    }
    report("Browse, first in a fresh process", first);
    report("Browse, cold icon cache (first of its kind)", cold);
    report("Browse, warm icon cache", warm);
    std::printf("Browse targets: warm median %.3f ms (target < 2 ms: %s), cold worst %.3f ms and first in a process "
                "worst %.3f ms (target < 30 ms: %s)\n",
                median(warm), median(warm) < 2.0 ? "met" : "NOT met", *std::max_element(cold.begin(), cold.end()),
                *std::max_element(first.begin(), first.end()),
                std::max(*std::max_element(cold.begin(), cold.end()), *std::max_element(first.begin(), first.end())) < 30.0
                    ? "met"
                    : "NOT met");

    std::vector<double> saves;
    for (int run = 0; run < Runs; ++run) {
        window.answers->answer(dir.filePath(QStringLiteral("saved%1.ico").arg(run)));
        QElapsedTimer timer;
        timer.start();
        window.form.button(2)->click();
        saves.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("Save: click to reloaded preview", saves);
    return 0;
}
