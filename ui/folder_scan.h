// The files of a folder that hold icon or cursor groups, found on a thread of their own for the icons window: the
// walk (safefile/folder_walk.h) never opens what is not a regular file, and each file's directories and frame
// headers are read there, never on the window's thread. What is found comes to the window's thread in batches, with
// how far the walk has got; the scan stops when asked to or when it is destroyed, which waits for its thread.
#pragma once

#include "iconread/groups.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>
#include <vector>

namespace ui {

// A file that holds groups: its path and its listing (only the directories and headers; the file is not kept open).
struct ScannedFile
{
    QString path;
    std::shared_ptr<const iconread::GroupListing> listing;
};

class FolderScan final : public QObject
{
    Q_OBJECT

public:
    // Starts at once. `folder` may also be a single file, which is looked at alone.
    FolderScan(const QString& folder, bool subfolders, QObject* parent = nullptr);
    ~FolderScan() override;

    // Asks the thread to stop after the file it is reading; `finished` follows with `stopped` set.
    void stop();
    bool running() const { return m_running; }

signals:
    // Files found since the last batch, in the walk's order; `looked` counts every regular file looked at so far,
    // `current` is the last of them.
    void found(const std::vector<ui::ScannedFile>& files, int looked, const QString& current);
    // The walk is over: every file was looked at, or it was stopped. `problems` are the folders it could not read.
    void finished(bool stopped, int looked, const QStringList& problems);

private:
    void run(std::stop_token stop, const std::string& folder, bool subfolders);

    bool m_running = true;
    std::jthread m_thread; // last: joined before the rest goes
};

} // namespace ui
