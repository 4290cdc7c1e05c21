// Form1: the main window. Preview, status line, Browse / Save / Exit, the maker's links and the About window.
#pragma once

#include "fileicon/file_icon.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>

namespace fileicon {
class FileGroups;
}

namespace ui {
class CommonDialog;
}
class IconsWindow;
class PreviewBox;
class QAction;
class QDropEvent;
class QMenu;
class QThreadPool;
class QLabel;
class QStatusBar;
class SaveCommand;
class frmSplash;
class isButton;

class Form1 : public QWidget
{
    Q_OBJECT

public:
    // The window's client area, in pixels.
    static constexpr int ClientWidth = 514;
    static constexpr int ClientHeight = 230;

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Draws the black frame just outside the preview.
    void SloP();

    // The commands, as the buttons run them.
    void Browse();
    // Browse's steps after its Open dialog: shows the icon of `path` (from the command line or a drop).
    void browseFile(const QString& path);
    void Save();
    void Exit();
    void About();
    void openHomePage();
    void openSignUpPage();
    // The preview's context menu: the shown picture at its largest frame to the clipboard or into a PNG file, and
    // every group of the browsed file in the icons window (Ctrl+I), or of every file in a folder the user picks, its
    // subfolders too if asked (Ctrl+Shift+I).
    void copyPicture();
    void savePng();
    void showAllIcons();
    void showFolderIcons();
    // Makes group `group` of the browsed file the preview, as Browse draws a file's first group.
    void showGroup(std::size_t group);
    // Browses `path` (the folder's icons window chose one of its groups), then makes group `group` the preview once
    // the file's groups are read.
    void showFileGroup(const QString& path, std::size_t group);

    QString statusText() const;
    void setStatusText(const QString& text);

    PreviewBox* preview() const { return m_preview; }
    ui::CommonDialog& dialog() const { return *m_fileDialog; }
    frmSplash* splash() const { return m_splash.get(); }
    bool isSaving() const;
    // The size at which the desktop's file icons are asked for (the large-icon size).
    void setShellIconSize(int size) { m_shellIconSize = size; }

    QMenu* previewMenu() const { return m_previewMenu; }
    QAction* allIconsAction() const { return m_allIconsAction; }
    QAction* folderIconsAction() const { return m_folderIconsAction; }
    // The folder's icons window last opened, while it exists.
    IconsWindow* folderIconsWindow() const;
    // The icons window last opened, while it exists.
    IconsWindow* iconsWindow() const;
    // The groups of the browsed file, once read (they are read off the window's thread after Browse); null when
    // the file holds none's kind of content or is still being read.
    std::shared_ptr<const fileicon::FileGroups> browsedGroups() const { return m_groups; }

    // Buttons by their names, for the window's own wiring and for tests.
    isButton* button(int number) const;

signals:
    // The browsed file's groups have been read (also when it holds none).
    void groupsRead();
    // The window was closed and its closing note answered: the program ends.
    void unloaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A text/uri-list with exactly one local file is taken as that file's Browse; every other drop is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    const QPixmap& background();
    void createButtons();
    void createLabels();
    void createPreview();
    void createStatusBar();
    void setTabOrder();
    // Ctrl+O Browse, Ctrl+S Save, Ctrl+Q Exit, F1 About.
    void createShortcuts();
    bool commandsBlocked() const;
    QString askForFileToOpen();
    void showIconOf(const QString& path);
    void showIcon(const fileicon::FileIcon& icon, const QString& path);
    void createPreviewMenu();
    void showPreviewMenu(const QPoint& position);
    void readGroupsOf(const QString& path);
    // The shown picture at its largest: the shown group's largest frame, else the icon at its largest size.
    QImage largestPicture() const;
    std::optional<QString> acceptableDrop(const QDropEvent& event) const;
    void showClosingNote();
    void unloadSplash(bool showMainWindow);

    // The controls, by role; each keeps its control name as its objectName (isButton1 to isButton6, Label1,
    // Label2, picReal, sB1), which tests and screen readers use.
    isButton* m_browseButton = nullptr;
    isButton* m_saveButton = nullptr;
    isButton* m_exitButton = nullptr;
    isButton* m_signUpButton = nullptr;
    isButton* m_homePageButton = nullptr;
    isButton* m_aboutButton = nullptr;
    QLabel* m_previewCaption = nullptr; // "Extracted icon will appear here ::"
    QLabel* m_siteLink = nullptr;
    PreviewBox* m_preview = nullptr;
    QStatusBar* m_statusBar = nullptr;
    ui::CommonDialog* m_fileDialog = nullptr; // the Open and Save dialogs
    std::unique_ptr<SaveCommand> m_saveCommand;
    std::unique_ptr<frmSplash> m_splash;
    QMenu* m_previewMenu = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_savePngAction = nullptr;
    QAction* m_allIconsAction = nullptr;
    QAction* m_folderIconsAction = nullptr;
    QPointer<IconsWindow> m_folderIconsWindow;
    int m_folderIconsChoice = 0;
    QPointer<IconsWindow> m_iconsWindow;
    // What the preview shows: the browsed file, its icon and, when it came from a group, which one.
    QString m_browsedPath;
    fileicon::FileIcon m_shownIcon;
    std::optional<std::size_t> m_shownGroup;
    // The group to show once the browsed file's groups are read: one chosen in a folder's icons window.
    std::optional<std::size_t> m_groupToShow;
    std::shared_ptr<const fileicon::FileGroups> m_groups;
    int m_groupsGeneration = 0;
    // Reads the browsed file's groups; drained before the window goes, since its jobs answer to the window.
    std::unique_ptr<QThreadPool> m_readers;
    // The window's picture, decoded when first painted.
    QPixmap m_background;
    int m_shellIconSize = 32;
    bool m_framed = false;
    bool m_unloading = false;
    bool m_closeDeferred = false;
};
