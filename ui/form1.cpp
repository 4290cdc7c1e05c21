#include "ui/form1.h"

#include "ui/common_dialog.h"
#include "ui/file_export.h"
#include "ui/frm_splash.h"
#include "ui/icons_window.h"
#include "ui/is_button.h"
#include "ui/link_label.h"
#include "ui/link_opener.h"
#include "ui/message_box.h"
#include "ui/preview_box.h"
#include "ui/resource_pictures.h"
#include "ui/save_command.h"
#include "ui/site.h"
#include "ui/window_fonts.h"
#include "ui/window_palette.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"

#include "iconconv/colour_key.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <array>
#include <optional>

namespace {

// Every position and size below is in pixels of the window's client area.
constexpr QRect PreviewRect{248, 96, 32, 32};

const QString StatusIdle = QStringLiteral("Status: Idle");
const QString StatusBrowsing = QStringLiteral("Status: Browsing for File...");
const QString StatusExtracted = QStringLiteral("Status: Icon Extracted!");
const QString StatusNoIcon = QStringLiteral("Status: No icon found");

// The size Copy and Save as PNG draw an icon that has no frames of its own at (a theme's, a launcher's).
constexpr int LargestPictureSize = 256;

QString SiteName() { return QString::fromUtf8(site::SiteName); }
QString SiteAddress() { return QString::fromUtf8(site::SiteAddress); }
QString AppTitle() { return QString::fromUtf8(site::AppTitle); }

// The addresses of a text/uri-list as sent: one a line, lines ending in CR LF (or LF), "#" starting a comment.
QList<QByteArray> UriListEntries(const QByteArray& list)
{
    QList<QByteArray> entries;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries << entry;
    }
    return entries;
}

// The one local file that a drop carries. Several files, a remote address or anything but a list of file
// addresses (text, pictures) carries none. The path is percent-decoded from the list's own bytes: QUrl decodes it
// into a QString, which loses every byte of a name that is not UTF-8.
std::optional<QString> DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QByteArray> addresses = UriListEntries(data->data(QStringLiteral("text/uri-list")));
    if (addresses.size() != 1)
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(addresses.front());
    if (!url.isLocalFile())
        return std::nullopt;
    // A file address with a host names a file on another machine.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty())
        return std::nullopt;
    return fileicon::PathFromNative(path.toStdString());
}

// A picture in a format that Qt reads itself. Qt first asks every image plugin whether it reads a format that
// none of them names (bmp), loading them all and their libraries at start; named, without detection, the picture
// goes straight to Qt's own reader.
QPixmap BuiltInPicture(const QString& path, const char* format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The file manager keeps its file: the window only reads it, so it takes a copy or a link, never a move.
std::optional<Qt::DropAction> ReadingAction(Qt::DropActions offered)
{
    if (offered & Qt::CopyAction)
        return Qt::CopyAction;
    if (offered & Qt::LinkAction)
        return Qt::LinkAction;
    return std::nullopt;
}

} // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
    , m_fileDialog(new ui::CommonDialog(this))
{
    setWindowTitle(QStringLiteral("Quintabell Icon Extractor 1.0 :: ") + SiteName());
    // The program's icon, decoded once at start for every window; made here only where no one did (tests).
    if (QApplication::windowIcon().isNull())
        setWindowIcon(ui::ResourceIcon(QStringLiteral(":/app.ico")));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(Tahoma825());
    // The window's three faces are loaded before its first text: that text switches accessibility on, which waits
    // for the session bus; the faces would otherwise be loaded by the first paint.
    for (const QFont& face : {Tahoma825(), Verdana825(), Arial1125BoldUnderlined()})
        QFontMetrics(face).height();
    setPalette(LightWindowPalette());
    setAcceptDrops(true);

    createButtons();
    createLabels();
    createPreview();
    createStatusBar();
    setTabOrder();
    createShortcuts();
    createPreviewMenu();

    m_saveCommand = std::make_unique<SaveCommand>(*this);
    // The conversion core has one message for the user; it appears as a box of this window.
    iconconv::SetMessageHandler([this](const std::string& text) {
        MessageBoxRequest request;
        request.title = AppTitle();
        request.text = QString::fromStdString(text);
        CurrentMessageBoxes().ask(this, request);
    });

    // Load: the preview starts as plain background.
    m_preview->setBackColour(previewBackColour());
    // The first control of the tab order holds the focus at start, so no button starts out blue.
    m_preview->setFocus();
}

Form1::~Form1()
{
    iconconv::SetMessageHandler(nullptr);
    if (m_readers)
        m_readers->waitForDone();
}

void Form1::createButtons()
{
    const auto makeButton = [this](const QRect& geometry, const QString& text) {
        return PlaceButton(this, geometry, text);
    };
    const auto makeIconButton = [&](const QRect& geometry, const QString& iconFile, const QString& tip) {
        isButton* button = makeButton(geometry, QStringLiteral("."));
        button->setIcon(ui::ResourceIcon(iconFile));
        button->setIconSize(35);
        button->setToolTip(tip);
        return button;
    };

    m_browseButton = makeButton({104, 160, 97, 25}, QStringLiteral("Browse"));
    m_saveButton = makeButton({224, 160, 97, 25}, QStringLiteral("Save"));
    m_exitButton = makeButton({344, 160, 97, 25}, QStringLiteral("Exit"));
    m_signUpButton = makeIconButton({88, 8, 49, 49}, QStringLiteral(":/signup.ico"),
                                 QStringLiteral("Free registrtion!!Click here"));
    m_homePageButton = makeIconButton({24, 8, 49, 49}, QStringLiteral(":/home.ico"),
                                 QStringLiteral("Visit the home page of ") + SiteName());
    m_aboutButton = makeIconButton({160, 8, 49, 49}, QStringLiteral(":/about.ico"), QStringLiteral("About"));
    // Screen readers say what an icon button does; its caption is only a dot and the sign-up tooltip is a slogan.
    m_signUpButton->setAccessibleName(QStringLiteral("Free registration"));
    m_homePageButton->setAccessibleName(QStringLiteral("Home page of ") + SiteName());
    m_aboutButton->setAccessibleName(QStringLiteral("About"));

    const std::array buttons{m_browseButton, m_saveButton, m_exitButton, m_signUpButton, m_homePageButton, m_aboutButton};
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setObjectName(QStringLiteral("isButton%1").arg(i + 1));

    connect(m_browseButton, &isButton::clicked, this, &Form1::Browse);
    connect(m_saveButton, &isButton::clicked, this, &Form1::Save);
    connect(m_exitButton, &isButton::clicked, this, &Form1::Exit);
    connect(m_signUpButton, &isButton::clicked, this, &Form1::openSignUpPage);
    connect(m_homePageButton, &isButton::clicked, this, &Form1::openHomePage);
    connect(m_aboutButton, &isButton::clicked, this, &Form1::About);
}

void Form1::createLabels()
{
    auto* link = new LinkLabel(SiteAddress(), this);
    link->setGeometry(320, 16, 193, 25);
    link->setFont(Arial1125BoldUnderlined());
    connect(link, &LinkLabel::clicked, this, &Form1::openHomePage);
    m_siteLink = link;
    m_siteLink->setObjectName(QStringLiteral("Label2"));

    m_previewCaption = new QLabel(QStringLiteral("Extracted icon will appear here ::"), this);
    m_previewCaption->setGeometry(104, 72, 177, 17);
    m_previewCaption->setAttribute(Qt::WA_TranslucentBackground);
    m_previewCaption->setForegroundRole(QPalette::ButtonText);
    m_previewCaption->setObjectName(QStringLiteral("Label1"));
}

void Form1::createPreview()
{
    m_preview = new PreviewBox(this);
    m_preview->setObjectName(QStringLiteral("picReal"));
    m_preview->move(PreviewRect.topLeft());
    m_preview->setToolTip(QStringLiteral("Icon Extracted from File"));
    m_preview->setFocusPolicy(Qt::StrongFocus);
}

void Form1::createStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sB1"));
    m_statusBar->setGeometry(0, 213, ClientWidth, 17);
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setFont(Tahoma825());
    // The status bar paints its own band; the window's picture reaches into its top rows.
    m_statusBar->setAutoFillBackground(true);
    m_statusBar->showMessage(StatusIdle);
}

void Form1::setTabOrder()
{
    QWidget::setTabOrder(m_preview, m_browseButton);
    QWidget::setTabOrder(m_browseButton, m_saveButton);
    QWidget::setTabOrder(m_saveButton, m_exitButton);
    QWidget::setTabOrder(m_exitButton, m_signUpButton);
    QWidget::setTabOrder(m_signUpButton, m_homePageButton);
    QWidget::setTabOrder(m_homePageButton, m_aboutButton);
}

void Form1::createShortcuts()
{
    const auto addShortcut = [this](QKeyCombination keys, void (Form1::*command)()) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    addShortcut(Qt::CTRL | Qt::Key_O, &Form1::Browse);
    addShortcut(Qt::CTRL | Qt::Key_S, &Form1::Save);
    addShortcut(Qt::CTRL | Qt::Key_Q, &Form1::Exit);
    addShortcut(QKeyCombination(Qt::Key_F1), &Form1::About);
}

isButton* Form1::button(int number) const
{
    const std::array buttons{m_browseButton, m_saveButton, m_exitButton, m_signUpButton, m_homePageButton, m_aboutButton};
    return number >= 1 && number <= 6 ? buttons[static_cast<std::size_t>(number - 1)] : nullptr;
}

QString Form1::statusText() const
{
    return m_statusBar->currentMessage();
}

void Form1::setStatusText(const QString& text)
{
    // The bar itself tells assistive technology of the change (its accessible name is its text).
    m_statusBar->showMessage(text);
}

bool Form1::isSaving() const
{
    return m_saveCommand && m_saveCommand->isRunning();
}

bool Form1::commandsBlocked() const
{
    // A save lets pending events run; the window's commands wait until it has finished with its capture.
    return isSaving();
}

void Form1::SloP()
{
    // The frame stays until the window goes: a frame that vanished at the next repaint would only flicker.
    m_framed = true;
    update();
}

const QPixmap& Form1::background()
{
    // Decoded at the first paint, not in the constructor: the window is mapped on screen sooner, and the picture
    // is still there before anything is drawn. Qt's reader: a reader of our own, inflating the bitmap as it read
    // it, saved 4% of the start's instructions and no measurable time or memory (bench/startup_time.sh).
    if (m_background.isNull())
        m_background = BuiltInPicture(QStringLiteral(":/form1_background.bmp"), "bmp");
    return m_background;
}

void Form1::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The picture goes one rectangle of the region at a time: the region has holes where opaque children are (the
    // preview, the status bar), and a clip that is not one rectangle makes Qt blend the picture span by span on
    // its pool of threads, which the first paint would start (two threads, 0.2 MiB of peak memory) for a copy.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        painter.fillRect(part, palette().window());
        painter.drawPixmap(part.topLeft(), background(), part);
    }
    painter.setClipping(false);
    if (m_framed) {
        painter.setPen(QPen(Qt::black, 0));
        // Left and top on the pixel just outside the preview; right and bottom on the first column and row after.
        painter.drawRect(PreviewRect.adjusted(-1, -1, 0, 0));
    }
}

void Form1::Browse()
{
    if (commandsBlocked())
        return;
    setStatusText(StatusBrowsing);
    QString path;
    try {
        path = askForFileToOpen();
    } catch (const std::exception&) {
        // Cancel ends here: the preview keeps what it shows.
        setStatusText(StatusIdle);
        return;
    }
    showIconOf(path);
}

void Form1::browseFile(const QString& path)
{
    if (commandsBlocked())
        return;
    setStatusText(StatusBrowsing);
    showIconOf(path);
}

QString Form1::askForFileToOpen()
{
    m_fileDialog->setFileName(QString());
    m_fileDialog->setFilterIndex(0);
    // An empty InitDir lets the dialog start in the folder it was last used in.
    m_fileDialog->setInitDir(QString());
    m_fileDialog->setCancelError(true);
    m_fileDialog->setFilter(QStringLiteral("All Files (*.*)|*.*"));
    m_fileDialog->ShowOpen();
    return m_fileDialog->FileName();
}

void Form1::showIconOf(const QString& path)
{
    try {
        m_preview->clearPicture();
        m_browsedPath = path;
        m_shownGroup.reset();
        m_groupToShow.reset();
        readGroupsOf(path);
        showIcon(fileicon::IconForFile(path), path);
    } catch (const std::exception&) {
        // Every failure ends here; what was done stays done.
        setStatusText(StatusIdle);
    }
}

void Form1::showIcon(const fileicon::FileIcon& icon, const QString& path)
{
    m_preview->clearPicture();
    m_shownIcon = icon;
    // Nothing to draw (a name that no longer exists, a type without any icon): the preview stays plain grey.
    setStatusText(icon.isNull() || icon.image(m_shellIconSize).isNull() ? StatusNoIcon : StatusExtracted);
    m_preview->drawIcon(icon, m_shellIconSize);
    m_preview->setSourceFile(path);
    SloP();
    repaint();
    unsetCursor();
}

void Form1::readGroupsOf(const QString& path)
{
    m_groups.reset();
    m_allIconsAction->setEnabled(false);
    if (!m_readers) {
        m_readers = std::make_unique<QThreadPool>();
        m_readers->setMaxThreadCount(1);
    }
    // Listing reads every group's directory: never on the window's thread. Only the last Browse's answer counts;
    // the window outlives every job (its destructor drains the pool), and an answer to a closed window is dropped.
    const int generation = ++m_groupsGeneration;
    // An open icons window follows the browsed file.
    if (m_iconsWindow)
        m_iconsWindow->followFile(path);
    m_readers->start([this, path, generation] {
        std::shared_ptr<const fileicon::FileGroups> groups = fileicon::FileGroups::Read(path);
        QMetaObject::invokeMethod(this, [this, path, generation, groups = std::move(groups)] {
            if (generation != m_groupsGeneration)
                return;
            m_groups = groups;
            m_allIconsAction->setEnabled(m_groups && !m_groups->groups().empty());
            if (const std::optional<std::size_t> group = std::exchange(m_groupToShow, std::nullopt);
                group && m_groups && *group < m_groups->groups().size() && !commandsBlocked()) {
                try {
                    showIcon(m_groups->icon(*group), path);
                    m_shownGroup = group;
                } catch (const std::exception&) {
                    setStatusText(StatusIdle);
                }
            }
            if (m_iconsWindow)
                m_iconsWindow->showGroups(m_groups, path);
            emit groupsRead();
        }, Qt::QueuedConnection);
    });
}

void Form1::createPreviewMenu()
{
    m_previewMenu = new QMenu(this);
    m_previewMenu->setObjectName(QStringLiteral("previewMenu"));
    m_copyAction = m_previewMenu->addAction(QStringLiteral("Copy"), this, &Form1::copyPicture);
    m_savePngAction = m_previewMenu->addAction(QStringLiteral("Save as PNG…"), this, &Form1::savePng);
    m_previewMenu->addSeparator();
    m_allIconsAction = m_previewMenu->addAction(QStringLiteral("All Icons in This File…"), this, &Form1::showAllIcons);
    m_allIconsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    m_allIconsAction->setShortcutContext(Qt::WindowShortcut);
    m_allIconsAction->setEnabled(false);
    m_folderIconsAction =
        m_previewMenu->addAction(QStringLiteral("All Icons in a Folder…"), this, &Form1::showFolderIcons);
    m_folderIconsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    m_folderIconsAction->setShortcutContext(Qt::WindowShortcut);
    // The menus' shortcuts work while the menu is closed too.
    addAction(m_allIconsAction);
    addAction(m_folderIconsAction);

    m_preview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_preview, &QWidget::customContextMenuRequested, this, &Form1::showPreviewMenu);
    // From the keyboard: the Menu key and Shift+F10, while the preview has the focus.
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), m_preview, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this] { showPreviewMenu(m_preview->rect().center()); });
    }
}

void Form1::showPreviewMenu(const QPoint& position)
{
    if (commandsBlocked())
        return;
    const bool shown = !m_shownIcon.isNull();
    m_copyAction->setEnabled(shown);
    m_savePngAction->setEnabled(shown);
    m_previewMenu->popup(m_preview->mapToGlobal(position));
}

QImage Form1::largestPicture() const
{
    if (m_groups && !m_groups->groups().empty()) {
        // Browse shows a file's first group; the icons window may have chosen another.
        const QImage largest = m_groups->largestImage(m_shownGroup.value_or(0));
        if (!largest.isNull())
            return largest;
    }
    return m_shownIcon.isNull() ? QImage() : m_shownIcon.image(LargestPictureSize);
}

void Form1::copyPicture()
{
    if (commandsBlocked())
        return;
    const QImage picture = largestPicture();
    if (!picture.isNull())
        QApplication::clipboard()->setImage(picture);
}

void Form1::savePng()
{
    if (commandsBlocked() || m_shownIcon.isNull())
        return;
    ui::ExportRequest request;
    request.suggestedName = QFileInfo(m_browsedPath).fileName() + QStringLiteral(".png");
    request.filter = QStringLiteral("PNG pictures (*.png)|*.png");
    request.extension = QStringLiteral("png");
    ui::ExportToFile(this, *m_fileDialog, request, [this] { return ui::PngBytes(largestPicture()); });
}

IconsWindow* Form1::iconsWindow() const
{
    return m_iconsWindow;
}

void Form1::showAllIcons()
{
    if (commandsBlocked() || !m_groups || m_groups->groups().empty())
        return;
    // One window at a time: the one of an earlier file gives way.
    delete m_iconsWindow.data();
    m_iconsWindow = new IconsWindow(m_groups, m_browsedPath, *m_fileDialog, this);
    connect(m_iconsWindow, &IconsWindow::groupChosen, this, &Form1::showGroup);
    m_iconsWindow->show();
    m_iconsWindow->raise();
    m_iconsWindow->activateWindow();
}

IconsWindow* Form1::folderIconsWindow() const
{
    return m_folderIconsWindow;
}

void Form1::showFolderIcons()
{
    if (commandsBlocked())
        return;
    const QStringList choices{tr("This folder only"), tr("This folder and its subfolders")};
    if (!m_fileDialog->ShowFolder(tr("All Icons in a Folder"), choices, m_folderIconsChoice))
        return;
    m_folderIconsChoice = std::clamp(m_fileDialog->FilterIndex() - 1, 0, static_cast<int>(choices.size()) - 1);
    // One folder's window at a time: the one of an earlier folder gives way, its scan stopped.
    delete m_folderIconsWindow.data();
    m_folderIconsWindow = new IconsWindow(m_fileDialog->FileName(), m_folderIconsChoice == 1, *m_fileDialog, this);
    connect(m_folderIconsWindow, &IconsWindow::fileGroupChosen, this, &Form1::showFileGroup);
    m_folderIconsWindow->show();
    m_folderIconsWindow->raise();
    m_folderIconsWindow->activateWindow();
}

void Form1::showFileGroup(const QString& path, std::size_t group)
{
    if (commandsBlocked())
        return;
    browseFile(path);
    // Set after Browse's steps, which forget any group asked for before: this one is shown when the groups come.
    m_groupToShow = group;
}

void Form1::showGroup(std::size_t group)
{
    if (commandsBlocked() || !m_iconsWindow)
        return;
    // The window's own groups, those of the browsed file: while another file's are being read it holds none.
    const std::shared_ptr<const fileicon::FileGroups> groups = m_iconsWindow->groups();
    if (!groups || group >= groups->groups().size() || m_iconsWindow->path() != m_browsedPath)
        return;
    try {
        showIcon(groups->icon(group), m_iconsWindow->path());
        m_groups = groups;
        m_browsedPath = m_iconsWindow->path();
        m_shownGroup = group;
    } catch (const std::exception&) {
        setStatusText(StatusIdle);
    }
}

std::optional<QString> Form1::acceptableDrop(const QDropEvent& event) const
{
    if (commandsBlocked() || !ReadingAction(event.possibleActions()))
        return std::nullopt;
    return DroppedFile(event.mimeData());
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void Form1::dragMoveEvent(QDragMoveEvent* event)
{
    // An ignored drag shows the forbidden pointer.
    if (!acceptableDrop(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(*ReadingAction(event->possibleActions()));
    event->accept();
}

void Form1::dropEvent(QDropEvent* event)
{
    const std::optional<QString> file = acceptableDrop(*event);
    if (!file) {
        event->ignore();
        return;
    }
    event->setDropAction(*ReadingAction(event->possibleActions()));
    event->accept();
    browseFile(*file);
}

void Form1::Save()
{
    if (commandsBlocked())
        return;
    m_saveCommand->run();
    if (m_closeDeferred) {
        m_closeDeferred = false;
        close();
    }
}

void Form1::Exit()
{
    if (commandsBlocked())
        return;
    MessageBoxRequest request;
    request.icon = QMessageBox::Warning;
    request.title = AppTitle();
    request.text = QStringLiteral("Are you sure you want to exit?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    if (CurrentMessageBoxes().ask(this, request) == QMessageBox::Yes)
        close();
}

void Form1::openHomePage()
{
    OpenWebAddress(SiteAddress());
}

void Form1::openSignUpPage()
{
    OpenWebAddress(SiteAddress() + QStringLiteral("/signup.php"));
}

void Form1::About()
{
    if (!m_splash) {
        m_splash = std::make_unique<frmSplash>();
        connect(m_splash.get(), &frmSplash::unloadRequested, this, &Form1::unloadSplash);
    }
    m_splash->closeButton()->setVisible(true);
    m_splash->show();
    m_splash->raise();
    m_splash->activateWindow();
}

void Form1::unloadSplash(bool showMainWindow)
{
    if (!m_splash)
        return;
    m_splash->hide();
    // The request comes from inside the About window's own handler: let that handler return first.
    m_splash.release()->deleteLater();
    if (showMainWindow)
        show();
}

void Form1::showClosingNote()
{
    MessageBoxRequest request;
    request.icon = QMessageBox::Information;
    request.title = AppTitle();
    request.text = QStringLiteral("This software is brought to you by ") + SiteName() +
                   QStringLiteral("!If you have not registered yet,please register on ") + SiteName() +
                   QStringLiteral(".");
    request.buttons = QMessageBox::Ok;
    CurrentMessageBoxes().ask(this, request);
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (isSaving()) {
        // Closing never gets cancelled, but it waits until the running save has let go of its capture.
        m_closeDeferred = true;
        event->ignore();
        return;
    }
    if (m_unloading) {
        event->accept();
        return;
    }
    m_unloading = true;
    showClosingNote();
    m_splash.reset();
    event->accept();
    emit unloaded();
}
