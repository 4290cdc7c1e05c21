// Files made of a file's groups, as the icons window writes them: their names (those of --all, so that the window
// and the command line agree), and the writing of many groups into one folder off the window's thread.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace fileicon {
class FileGroups;
}
namespace iconread {
struct IconGroup;
}

namespace ui {

// What Save Selected writes of each group.
enum class GroupExportFormat {
    Original,      // the group's own frames byte for byte, .ico or .cur by its kind
    LargestPng,    // its largest frame at its own size, as PNG
    EveryFramePng, // each frame at its own size, as PNG
};

// "shell32.dll.3.ico", "user32.dll.cursor-0.cur": the file of a group, as --all names it. `source` is the path of
// the file the group comes from; `extension` has no dot. `number` counts the files of the source's name that a
// selection takes groups from (two subfolders' "ten.ico"): a later one's are numbered as --all numbers a later input
// of a name already taken, "ten.ico (2).0.ico" (fileicon::NumberedName).
QString GroupFileName(const QString& source, const iconread::IconGroup& group, const QString& extension,
                      int number = 1);
// "shell32.dll.3-48x48-32.png": one frame of a group as PNG (width × height, bits).
QString FrameFileName(const QString& source, const iconread::IconGroup& group, std::size_t frame, int number = 1);

// The bytes of a group's original .ico or .cur; throws std::runtime_error with the reason there are none.
QByteArray OriginalBytes(const fileicon::FileGroups& groups, std::size_t group);

// One file of an export: its name in the folder, and how its bytes are made (throws with the reason it cannot be).
struct ExportFile
{
    QString name;
    std::function<QByteArray()> bytes;
};

// The files Save Selected writes for the groups at `positions` of a file's `listing`, in their order, named after
// `source`, the `number`th file of its name (GroupFileName). `open` gives the file's groups when a file's bytes are
// made (null: it can no longer be read), so that a selection over many files keeps none of them open while it
// waits. Frames of one group that would share a name (two 32×32 32-bit frames) are numbered as the command line
// numbers clashing names: "(2)". With `taken`, the names already given to other files' groups are numbered too,
// and the new names added to it.
std::vector<ExportFile> GroupExportFiles(const std::vector<iconread::IconGroup>& listing,
                                         std::function<std::shared_ptr<const fileicon::FileGroups>()> open,
                                         const std::vector<std::size_t>& positions, const QString& source, int number,
                                         GroupExportFormat format, QSet<QString>* taken = nullptr);

// What writing an export came to.
struct ExportOutcome
{
    QStringList written; // full paths
    QStringList failed;  // "Could not save PATH: Reason." sentences
    bool cancelled = false;
};

// Writes each file into `folder` as Save writes its own (whole or not at all), made durable a few dozen at a time
// (safefile::ReplacementGroup), calling `progress` with the number done after each few; stops before the next file
// once `cancel` is set. Meant for a worker thread: it touches nothing of the window.
ExportOutcome WriteExportFiles(const std::vector<ExportFile>& files, const QString& folder,
                               const std::atomic<bool>& cancel, const std::function<void(int)>& progress);

} // namespace ui
