// All Icons in This File: every icon and cursor group a file holds, as a grid of 48-pixel cells, with the current
// group's frames in a strip below (ui/frame_strip.h), the two sharing a splitter. Enter or a double click hands the
// group to the main window; the buttons save the group's original frames, or save or copy the frame picked in the
// strip (else the largest); Save Selected writes every selected group into one folder. Cells drag out as files,
// frames as PNG pictures (ui/icon_drag.h). The window follows the file the main window browses.
//
// Over a folder, the window holds every file in it that holds groups, each file a section of the grid headed by its
// name and icon; the files are found on a thread of their own (ui/folder_scan.h) and added as they are found, with
// how far the scan has got above the grid. Escape stops the scan, and so does closing the window. Filters above the
// grid keep to icons or cursors, to groups with a frame of at least a size, and to file or group names holding a
// text.
//
// The window shows at once whatever the file holds: a cell is drawn when the view first asks for it, on a thread of
// the window's own pool, and shown when the picture comes back. Only the cells near the view keep their pictures
// (a cache a few screens large), so a library of thousands of groups costs what a few screens of cells cost.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fileicon {
class FileGroups;
}
namespace iconread {
struct IconGroup;
}
namespace ui {
class CommonDialog;
class FolderScan;
struct ExportOutcome;
struct ExportRequest;
}
class FrameStrip;
class GroupCellsModel;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListView;
class QModelIndex;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QThreadPool;

class IconsWindow : public QDialog
{
    Q_OBJECT

public:
    // The side of a cell's picture, in pixels.
    static constexpr int CellSide = 48;
    // The size the window opens at, where the screen's available area has room for it: room for a group of ten
    // frames side by side with their captions.
    static constexpr QSize DefaultSize{900, 680};

    // `groups` is the file's listing, `path` the file it came from; saves ask through `dialog`.
    IconsWindow(std::shared_ptr<const fileicon::FileGroups> groups, const QString& path, ui::CommonDialog& dialog,
                QWidget* parent = nullptr);
    // Every file in `folder` (and in its subfolders with `subfolders`) that holds groups. A path that is a file
    // shows that file alone, as a section of its own.
    IconsWindow(const QString& folder, bool subfolders, ui::CommonDialog& dialog, QWidget* parent = nullptr);
    ~IconsWindow() override;

    // While the folder's files are being looked for.
    bool scanning() const;
    // Stops looking after the file being read (Escape does this while the scan runs).
    void stopScan();
    // The files shown: 1 for a file's window, each file found for a folder's.
    int fileCount() const;
    // The file the current cell's group comes from; empty while none is current.
    QString currentFile() const;

    // A window of its own (--icons), with no main window to hand a group to: Enter and a double click save the
    // group's original, as Save Original… does, where they would emit groupChosen or fileGroupChosen.
    void setStandalone(bool standalone) { m_standalone = standalone; }

    // The main window browses another file: the window shows its name and no groups until showGroups.
    void followFile(const QString& path);
    // The groups of the file at `path` (null or empty: it holds none, which the window says).
    void showGroups(std::shared_ptr<const fileicon::FileGroups> groups, const QString& path);

    // Null while the file's groups are being read, for a file that holds none, and for a folder.
    const std::shared_ptr<const fileicon::FileGroups>& groups() const { return m_groups; }
    const QString& path() const { return m_path; }
    QListView* cells() const { return m_cells; }
    // The selected group's frames.
    FrameStrip* frameStrip() const { return m_strip; }
    // The selected group's position in its file's FileGroups::groups(); -1 when none is.
    int currentGroup() const;
    // How many cells hold a picture now (bounded by the cache), and how many pictures were drawn in all.
    int cachedCells() const;
    int drawnCells() const;

    // The buttons' commands. Save as PNG and Copy take the frame selected in the strip, or the group's largest
    // while none is; Save Original the whole group. Ctrl+S saves the original, Ctrl+C copies. The Save dialog comes
    // up at once; the group's file is read, and the file saved is written, off the window's thread, so each command
    // returns at once: a save's failure is told when it ends, and the clipboard holds the picture once it is made.
    // Saves asked for one after another are each made; of copies, the last asked for is what the clipboard keeps.
    void saveOriginal();
    void savePng();
    void copyPicture();
    // Save Selected (Ctrl+Shift+S): asks once for a folder and a format, then writes every selected group there,
    // named as --all names its files, off the window's thread with a progress dialog, and tells what was written
    // and what failed.
    void saveSelected();
    // The selected groups' positions, ascending; the current group when none is selected. In a folder's window the
    // positions are each in its own file: selectedPlaces pairs them with their files' sections, in the grid's order.
    std::vector<std::size_t> selectedGroups() const;
    std::vector<std::pair<int, std::size_t>> selectedPlaces() const;

signals:
    // Enter or a double click on a group: the main window shows it. In a folder's window, the group of a file.
    // Never emitted by a standalone window.
    void groupChosen(std::size_t group);
    void fileGroupChosen(const QString& path, std::size_t group);
    // A cell's picture arrived from the pool and its cell was repainted.
    void cellDrawn(int group);
    // The selected group's frames are in the strip.
    void framesShown(int group);
    // Save Selected has ended (its box is shown after this): the paths written, and the failures' sentences.
    void selectionSaved(const QStringList& written, const QStringList& failed);
    // A folder's scan has ended: every file was looked at, or it was stopped.
    void scanFinished(bool stopped);

public slots:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What both windows share: the grid, the strip, the buttons and the size.
    IconsWindow(ui::CommonDialog& dialog, QWidget* parent);
    void showFolder(const QString& folder, bool subfolders);
    int currentSection() const;
    const iconread::IconGroup& currentListedGroup() const;
    QLayout* createFilters();
    void applyFilter();
    void createCells();
    void createStrip();
    void createButtons();
    void showFramesOf(const QModelIndex& index);
    void fillStrip(int group, const QList<QImage>& frames);
    void fitCacheToView();
    QString outputName(const QString& extension) const;
    // How the picture Save as PNG and Copy take is made, off the window's thread.
    std::function<QImage()> actionPicture() const;
    // Asks for the file in the Save dialog, then makes the bytes and writes them off the window's thread.
    void exportInBackground(const ui::ExportRequest& request, std::function<QByteArray()> bytes);
    // A frame dragged out of the strip goes as its PNG.
    void dragFrame(int frame);
    void finishSaving(const ui::ExportOutcome& outcome, const QString& folder);
    QSize initialSize() const;

    std::shared_ptr<const fileicon::FileGroups> m_groups;
    QString m_path;
    ui::CommonDialog& m_dialog;
    // Declared before the model and the strip's jobs' receivers: it is destroyed after the model has drained it.
    std::unique_ptr<QThreadPool> m_pool;
    GroupCellsModel* m_model = nullptr;
    QListView* m_cells = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_noGroups = nullptr;
    QSplitter* m_splitter = nullptr;
    QScrollArea* m_stripArea = nullptr;
    FrameStrip* m_strip = nullptr;
    QPushButton* m_saveOriginal = nullptr;
    QPushButton* m_savePng = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_saveSelected = nullptr;
    QComboBox* m_kindFilter = nullptr;
    QComboBox* m_sizeFilter = nullptr;
    QLineEdit* m_textFilter = nullptr;
    QLabel* m_scanLine = nullptr;
    QProgressBar* m_scanBar = nullptr;
    QPointer<QProgressDialog> m_progress;
    // Set while Save Selected writes; setting its value stops it before the next file.
    std::shared_ptr<std::atomic<bool>> m_exportCancel;
    int m_exportFormat = 0;
    // Counts Copy's requests: a picture made for an earlier one is not put on the clipboard.
    int m_copyRequest = 0;
    bool m_standalone = false;
    int m_stripGeneration = 0;
    // Last: destroyed first, its thread joined before anything it reports to goes.
    std::unique_ptr<ui::FolderScan> m_scan;
};
