/*
 * Looks through a folder on a worker thread and reports to the thread the object lives in. The
 * worker keeps its batch, count and problems in locals of run and hands them over inside queued
 * calls, which emit the signals, so no lock is needed. A stop request is noticed before the next
 * file is read.
 */
#include "ui/folder_scan.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_name.h"

#include "safefile/folder_walk.h"

#include <QMetaObject>

#include <chrono>
#include <sys/stat.h>

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;
// How often the window hears of the walk while it finds nothing, and at most while it finds files (the first file
// is told at once).
constexpr auto ProgressInterval = std::chrono::milliseconds(100);
constexpr auto FoundInterval = std::chrono::milliseconds(50);

} // namespace

// The worker may run before the constructor returns, but its reports wait for the event loop, so
// signals connected right after construction miss nothing.
FolderScan::FolderScan(const QString& folder, bool subfolders, QObject* parent)
    : QObject(parent)
    , m_thread([this, folder = fileicon::NativePath(folder), subfolders](std::stop_token stop) {
        run(std::move(stop), folder, subfolders);
    })
{
}

FolderScan::~FolderScan()
{
    // The thread reads one file at most after this, then ends; what it posts to this object goes with it.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FolderScan::stop()
{
    m_thread.request_stop();
}

void FolderScan::run(std::stop_token stop, const std::string& folder, bool subfolders)
{
    std::vector<ScannedFile> batch;
    int looked = 0;
    QString current;
    QStringList problems;
    bool toldAny = false;
    Clock::time_point told = Clock::now();
    const auto tell = [&] {
        QMetaObject::invokeMethod(this, [this, files = std::move(batch), looked, current] {
            emit found(files, looked, current);
        }, Qt::QueuedConnection);
        batch.clear();
        told = Clock::now();
        toldAny = true;
    };
    const auto look = [&](const std::string& path) {
        if (stop.stop_requested())
            return false;
        ++looked;
        current = fileicon::PathFromNative(path);
        if (const auto groups = fileicon::FileGroups::Read(current); groups && !groups->groups().empty())
            batch.push_back({current, std::make_shared<const iconread::GroupListing>(groups->listing())});
        const auto since = Clock::now() - told;
        // Until something has been posted, a find goes out at once. Later finds wait for 50 ms
        // since the last post: one made after 20 ms stays in the batch. Without finds, 100 ms must
        // pass. The time is checked only after a file is read.
        if ((!batch.empty() && (!toldAny || since >= FoundInterval)) || since >= ProgressInterval)
            tell();
        return true;
    };
    struct stat status{};
    const bool known = ::stat(folder.c_str(), &status) == 0;
    bool complete = true;
    if (known && S_ISDIR(status.st_mode))
        complete = safefile::WalkFolder(folder, subfolders, look, [&problems](const safefile::WalkProblem& problem) {
            problems << fileicon::PathFromNative(problem.path) + QStringLiteral(": ") + QString::fromStdString(problem.reason);
        });
    else if (known && S_ISREG(status.st_mode))
        complete = look(folder);
    // Sent even with an empty batch: it delivers finds still held back and the final count, and
    // being queued first it arrives before finished.
    tell();
    const bool stopped = !complete || stop.stop_requested();
    QMetaObject::invokeMethod(this, [this, stopped, looked, problems] {
        // Changed in the queued call, not by the worker, so running() is already false in the
        // slots of finished.
        m_running = false;
        emit finished(stopped, looked, problems);
    }, Qt::QueuedConnection);
}

} // namespace ui
