#include "ui/icons_window.h"

#include "ui/common_dialog.h"
#include "ui/file_export.h"
#include "ui/frame_strip.h"
#include "ui/group_export.h"
#include "ui/icon_drag.h"
#include "ui/message_box.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_name.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCache>
#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using fileicon::FileGroups;
using iconread::GroupKind;
using iconread::IconGroup;

// The text under a cell: its index, then its ID or name.
QString CellText(const IconGroup& group)
{
    const QString index = group.Kind == GroupKind::Cursor ? QStringLiteral("cursor %1").arg(group.Index)
                                                           : QString::number(group.Index);
    if (group.Id)
        return index + QStringLiteral("\nID ") + QString::number(*group.Id);
    if (!group.Name.empty())
        return index + QLatin1Char('\n') + QString::fromStdString(group.Name);
    return index;
}

// The tooltip: the group, then one line per frame.
QString CellToolTip(const IconGroup& group)
{
    QStringList lines{fileicon::GroupLabel(group)};
    for (const iconread::GroupFrame& frame : group.Frames)
        lines << fileicon::FrameLabel(frame);
    if (group.Frames.empty())
        lines << QObject::tr("no frames");
    const QString text = lines.join(QLatin1Char('\n'));
    // A group's name comes from the file: one that Qt would take for markup is shown as written.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

} // namespace

// One row a group. A cell's picture is asked of the pool the first time the view wants it and kept in a cache
// as large as a few screens of cells; a picture that could not be drawn is remembered as null.
class GroupCellsModel final : public QAbstractListModel
{
public:
    GroupCellsModel(std::shared_ptr<const FileGroups> groups, QThreadPool& pool, QObject* parent)
        : QAbstractListModel(parent)
        , m_groups(std::move(groups))
        , m_pool(pool)
    {
        m_cache.setMaxCost(256);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !m_groups ? 0 : static_cast<int>(m_groups->groups().size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const IconGroup& group = m_groups->groups()[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return CellText(group);
        case Qt::ToolTipRole:
            return CellToolTip(group);
        case Qt::AccessibleTextRole:
            return fileicon::GroupLabel(group);
        case Qt::DecorationRole:
            return picture(index.row());
        default:
            return {};
        }
    }

    // Another file's groups (null: none) and the file's path; pictures of the earlier ones still being drawn are
    // dropped.
    void setGroups(std::shared_ptr<const FileGroups> groups, const QString& source = {})
    {
        beginResetModel();
        m_groups = std::move(groups);
        m_source = source;
        ++m_generation;
        m_cache.clear();
        m_pending.clear();
        endResetModel();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
    }

    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }

    // A drag of cells: the groups as their original .ico and .cur files in the program's drag folder.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        if (!m_groups)
            return nullptr;
        std::vector<std::size_t> positions;
        for (const QModelIndex& index : indexes)
            positions.push_back(static_cast<std::size_t>(index.row()));
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        return ui::GroupFilesData(*m_groups, positions, m_source, ui::DragFolder()).release();
    }

    // At least `cells` pictures are kept (those in view), plus a few screens around them for scrolling back.
    void keepAtLeast(int cells) { m_cache.setMaxCost(std::max(64, cells * 4)); }
    int cachedCells() const { return static_cast<int>(m_cache.size()); }
    int drawnCells() const { return m_drawn; }

    void cellReady(int generation, int row, const QImage& image)
    {
        if (generation != m_generation)
            return;
        m_pending.remove(row);
        ++m_drawn;
        m_cache.insert(row, new QPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image)));
        const QModelIndex cell = index(row);
        emit dataChanged(cell, cell, {Qt::DecorationRole});
    }

private:
    QVariant picture(int row) const
    {
        if (const QPixmap* cached = m_cache.object(row))
            return cached->isNull() ? QVariant() : QVariant(*cached);
        requestPicture(row);
        // Until it comes, the cell keeps its place with an empty picture of its size.
        return placeholder();
    }

    void requestPicture(int row) const
    {
        if (m_pending.contains(row))
            return;
        m_pending.insert(row);
        auto* self = const_cast<GroupCellsModel*>(this);
        m_pool.start([groups = m_groups, generation = m_generation, row, self] {
            const QImage image = groups->image(static_cast<std::size_t>(row), IconsWindow::CellSide);
            QMetaObject::invokeMethod(self, [self, generation, row, image] { self->cellReady(generation, row, image); },
                                      Qt::QueuedConnection);
        });
    }

    const QPixmap& placeholder() const
    {
        if (m_placeholder.isNull()) {
            m_placeholder = QPixmap(IconsWindow::CellSide, IconsWindow::CellSide);
            m_placeholder.fill(Qt::transparent);
        }
        return m_placeholder;
    }

    std::shared_ptr<const FileGroups> m_groups;
    QString m_source;
    QThreadPool& m_pool;
    mutable QCache<int, QPixmap> m_cache;
    mutable QSet<int> m_pending;
    mutable QPixmap m_placeholder;
    int m_drawn = 0;
    int m_generation = 0;
};

IconsWindow::IconsWindow(std::shared_ptr<const FileGroups> groups, const QString& path, ui::CommonDialog& dialog,
                         QWidget* parent)
    : QDialog(parent)
    , m_dialog(dialog)
    , m_pool(std::make_unique<QThreadPool>())
{
    setObjectName(QStringLiteral("iconsWindow"));
    // Two threads: a screenful of cells is drawn in a few milliseconds, and the window's own thread stays free.
    m_pool->setMaxThreadCount(2);
    m_model = new GroupCellsModel(nullptr, *m_pool, this);

    createCells();
    createStrip();
    createButtons();
    resize(initialSize());
    showGroups(std::move(groups), path);
}

QSize IconsWindow::initialSize() const
{
    // The default size where the screen has room for it (with the frame the window manager adds); on a small
    // screen or at a large scale, the screen's available area, so that no button opens off-screen.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return DefaultSize;
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) * 2;
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QSize room = screen->availableGeometry().size() - QSize(2 * frame, titleBar + 2 * frame);
    return DefaultSize.boundedTo(room.expandedTo({1, 1}));
}

void IconsWindow::followFile(const QString& path)
{
    // Until the new file's groups are read, the window holds none: nothing of the file before can be chosen.
    m_path = path;
    setWindowTitle(fileicon::ReadableName(QFileInfo(path).fileName()));
    m_groups.reset();
    m_model->setGroups(nullptr);
    m_pages->setCurrentWidget(m_splitter);
    showFramesOf({});
}

void IconsWindow::showGroups(std::shared_ptr<const FileGroups> groups, const QString& path)
{
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    followFile(path);
    if (!groups || groups->groups().empty()) {
        m_noGroups->setText(tr("%1 holds no icon groups").arg(windowTitle()));
        m_pages->setCurrentWidget(m_noGroups);
        return;
    }
    m_groups = std::move(groups);
    m_model->setGroups(m_groups, m_path);
    m_cells->setCurrentIndex(m_model->index(0));
    if (hadFocus || !isVisible())
        m_cells->setFocus();
}

IconsWindow::~IconsWindow()
{
    if (m_exportCancel)
        *m_exportCancel = true;
    // Nothing may reach the model or the strip once they go: jobs not yet started are dropped, running ones end.
    m_pool->clear();
    m_pool->waitForDone();
}

void IconsWindow::createCells()
{
    m_cells = new QListView(this);
    m_cells->setObjectName(QStringLiteral("groupCells"));
    m_cells->setAccessibleName(tr("Groups"));
    m_cells->setViewMode(QListView::IconMode);
    m_cells->setMovement(QListView::Static);
    m_cells->setResizeMode(QListView::Adjust);
    m_cells->setUniformItemSizes(true);
    m_cells->setWordWrap(true);
    m_cells->setIconSize({CellSide, CellSide});
    m_cells->setGridSize({CellSide + 44, CellSide + 40});
    // However the splitter is moved, a row and a half of cells stay in view.
    m_cells->setMinimumHeight(m_cells->gridSize().height() * 3 / 2 + 2 * m_cells->frameWidth());
    // Ctrl and Shift with a click or an arrow select several groups for Save Selected and for a drag.
    m_cells->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_cells->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cells->setModel(m_model);
    // Cells drag out as files (the static layout turned dragging off); nothing is dropped on them.
    m_cells->setDragEnabled(true);
    m_cells->setDragDropMode(QAbstractItemView::DragOnly);
    m_cells->setDefaultDropAction(Qt::CopyAction);
    connect(m_cells, &QListView::activated, this,
            [this](const QModelIndex& index) { emit groupChosen(static_cast<std::size_t>(index.row())); });
    connect(m_cells->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { showFramesOf(current); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first) { emit cellDrawn(first.row()); });
}

void IconsWindow::createStrip()
{
    m_strip = new FrameStrip;
    // The strip fits its frames to its size; it scrolls only where even their captions do not fit.
    connect(m_strip, &FrameStrip::frameDragged, this, &IconsWindow::dragFrame);
    m_stripArea = new QScrollArea;
    m_stripArea->setObjectName(QStringLiteral("frameStripArea"));
    m_stripArea->setWidget(m_strip);
    m_stripArea->setWidgetResizable(true);
    m_stripArea->setFocusPolicy(Qt::NoFocus);
    m_stripArea->setFrameShape(QFrame::NoFrame);
    m_stripArea->setBackgroundRole(QPalette::Base);
}

void IconsWindow::createButtons()
{
    const auto makeButton = [this](const QString& text, void (IconsWindow::*command)(), const QKeySequence& keys) {
        auto* button = new QPushButton(text, this);
        // Enter belongs to the cells: it chooses a group, it never presses a button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, command);
        if (!keys.isEmpty()) {
            // The key works wherever the focus is in the window, the strip's frames and the cells included.
            auto* action = new QAction(text, this);
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this, command);
            addAction(action);
            button->setToolTip(keys.toString(QKeySequence::NativeText));
        }
        return button;
    };
    m_saveOriginal = makeButton(tr("Save Original…"), &IconsWindow::saveOriginal, QKeySequence(Qt::CTRL | Qt::Key_S));
    m_savePng = makeButton(tr("Save as PNG…"), &IconsWindow::savePng, {});
    m_copy = makeButton(tr("Copy"), &IconsWindow::copyPicture, QKeySequence::Copy);
    m_saveSelected = makeButton(tr("Save Selected…"), &IconsWindow::saveSelected,
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    auto* selectAll = new QAction(tr("Select All"), this);
    selectAll->setShortcut(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, m_cells, &QListView::selectAll);
    addAction(selectAll);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveOriginal);
    buttons->addWidget(m_savePng);
    buttons->addWidget(m_copy);
    buttons->addStretch();
    buttons->addWidget(m_saveSelected);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("groupsAndFrames"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_cells);
    m_splitter->addWidget(m_stripArea);
    // Both grow with the window; the strip a little more, so that a 256-pixel frame shows at its own size.
    m_splitter->setStretchFactor(0, 2);
    m_splitter->setStretchFactor(1, 3);
    // The sizes are shares until the window is laid out: two fifths for the cells, the rest for the strip.
    m_splitter->setSizes({2 * DefaultSize.height() / 5, 3 * DefaultSize.height() / 5});
    m_noGroups = new QLabel(this);
    m_noGroups->setObjectName(QStringLiteral("noGroups"));
    m_noGroups->setAlignment(Qt::AlignCenter);
    m_noGroups->setWordWrap(true);
    m_noGroups->setTextFormat(Qt::PlainText);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_splitter);
    m_pages->addWidget(m_noGroups);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
}

int IconsWindow::currentGroup() const
{
    const QModelIndex current = m_cells->currentIndex();
    return current.isValid() && m_groups ? current.row() : -1;
}

int IconsWindow::cachedCells() const
{
    return m_model->cachedCells();
}

int IconsWindow::drawnCells() const
{
    return m_model->drawnCells();
}

void IconsWindow::showFramesOf(const QModelIndex& index)
{
    const bool chosen = index.isValid() && m_groups;
    for (QPushButton* button : {m_saveOriginal, m_savePng, m_copy})
        button->setEnabled(chosen);
    m_saveSelected->setEnabled(chosen && !m_exportCancel);
    const int generation = ++m_stripGeneration;
    fillStrip(-1, {});
    if (!chosen)
        return;
    const int group = index.row();
    // The window outlives every job (its destructor drains the pool); a reply to a window that has gone is
    // dropped with the window's posted events, and one for a group no longer selected is ignored.
    m_pool->start([groups = m_groups, group, generation, self = this] {
        QList<QImage> frames;
        const std::size_t count = groups->groups()[static_cast<std::size_t>(group)].Frames.size();
        for (std::size_t frame = 0; frame < count; ++frame)
            frames << groups->frameImage(static_cast<std::size_t>(group), frame);
        QMetaObject::invokeMethod(self, [self, group, generation, frames] {
            if (generation == self->m_stripGeneration)
                self->fillStrip(group, frames);
        }, Qt::QueuedConnection);
    });
}

void IconsWindow::fillStrip(int group, const QList<QImage>& frames)
{
    if (group < 0) {
        m_strip->clear();
        return;
    }
    m_strip->setFrames(m_groups->groups()[static_cast<std::size_t>(group)], frames);
    // Tab goes from the cells into the strip (to its selected frame, or the first) and on to the buttons.
    QWidget* previous = m_cells;
    for (int i = 0; i < m_strip->count(); ++i) {
        QWidget::setTabOrder(previous, m_strip->tile(i));
        previous = m_strip->tile(i);
    }
    QWidget::setTabOrder(previous, m_saveOriginal);
    emit framesShown(group);
}

void IconsWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitCacheToView();
}

void IconsWindow::fitCacheToView()
{
    const QSize grid = m_cells->gridSize();
    const QSize view = m_cells->viewport()->size();
    const int columns = std::max(1, view.width() / std::max(1, grid.width()));
    const int rows = std::max(1, view.height() / std::max(1, grid.height()) + 1);
    m_model->keepAtLeast(columns * rows);
}

QString IconsWindow::outputName(const QString& extension) const
{
    // As the command line's --all names them: shell32.dll.3.ico, user32.dll.cursor-0.cur.
    return ui::GroupFileName(m_path, m_groups->groups()[static_cast<std::size_t>(currentGroup())], extension);
}

void IconsWindow::saveOriginal()
{
    const int group = currentGroup();
    if (group < 0)
        return;
    const bool cursor = m_groups->groups()[static_cast<std::size_t>(group)].Kind == GroupKind::Cursor;
    ui::ExportRequest request;
    request.extension = cursor ? QStringLiteral("cur") : QStringLiteral("ico");
    request.suggestedName = outputName(request.extension);
    request.filter = cursor ? QStringLiteral("Cursors (*.cur)|*.cur") : QStringLiteral("Icons (*.ico)|*.ico");
    ui::ExportToFile(this, m_dialog, request,
                     [groups = m_groups, group] { return ui::OriginalBytes(*groups, static_cast<std::size_t>(group)); });
}

QImage IconsWindow::actionPicture() const
{
    const int group = currentGroup();
    if (group < 0)
        return {};
    // The strip holds the selected frame already decoded; without a selection, the largest frame.
    const int frame = m_strip->selectedFrame();
    return frame >= 0 ? m_strip->picture(frame) : m_groups->largestImage(static_cast<std::size_t>(group));
}

void IconsWindow::savePng()
{
    const int group = currentGroup();
    if (group < 0)
        return;
    const int frame = m_strip->selectedFrame();
    ui::ExportRequest request;
    request.extension = QStringLiteral("png");
    request.suggestedName = frame >= 0 ? ui::FrameFileName(m_path, m_groups->groups()[static_cast<std::size_t>(group)],
                                                           static_cast<std::size_t>(frame))
                                       : outputName(request.extension);
    request.filter = QStringLiteral("PNG pictures (*.png)|*.png");
    const QImage picture = actionPicture();
    ui::ExportToFile(this, m_dialog, request, [picture] { return ui::PngBytes(picture); });
}

void IconsWindow::copyPicture()
{
    // The picture itself, as PNG and as an image: never the text of a cell or caption.
    if (std::unique_ptr<QMimeData> mime = ui::PictureData(actionPicture()))
        QApplication::clipboard()->setMimeData(mime.release());
}

std::vector<std::size_t> IconsWindow::selectedGroups() const
{
    std::vector<std::size_t> positions;
    if (!m_groups)
        return positions;
    for (const QModelIndex& index : m_cells->selectionModel()->selectedIndexes())
        positions.push_back(static_cast<std::size_t>(index.row()));
    if (positions.empty() && currentGroup() >= 0)
        positions.push_back(static_cast<std::size_t>(currentGroup()));
    std::sort(positions.begin(), positions.end());
    return positions;
}

void IconsWindow::saveSelected()
{
    const std::vector<std::size_t> positions = selectedGroups();
    if (positions.empty() || m_exportCancel)
        return;
    const QStringList formats{tr("Original icons and cursors (.ico, .cur)"), tr("PNG of each group's largest frame"),
                              tr("Every frame as PNG")};
    if (!m_dialog.ShowFolder(tr("Save Selected"), formats, m_exportFormat))
        return;
    const QString folder = m_dialog.FileName();
    m_exportFormat = std::clamp(m_dialog.FilterIndex() - 1, 0, static_cast<int>(formats.size()) - 1);
    std::vector<ui::ExportFile> files =
        ui::GroupExportFiles(m_groups, positions, m_path, static_cast<ui::GroupExportFormat>(m_exportFormat));
    const int total = static_cast<int>(files.size());

    // The files are made and written on the pool: the window stays live, and the progress shows once the save
    // takes longer than a moment. Cancel stops before the next file; what was written stays.
    m_exportCancel = std::make_shared<std::atomic<bool>>(false);
    m_saveSelected->setEnabled(false);
    auto* progress = new QProgressDialog(tr("Saving %1 files in %2…").arg(total).arg(fileicon::ReadableName(folder)),
                                         tr("Cancel"), 0, total, this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(400);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    m_progress = progress;
    connect(progress, &QProgressDialog::canceled, this, [cancel = m_exportCancel] { *cancel = true; });
    m_pool->start([files = std::move(files), folder, cancel = m_exportCancel, self = this] {
        const ui::ExportOutcome outcome = ui::WriteExportFiles(files, folder, *cancel, [self](int done) {
            QMetaObject::invokeMethod(self, [self, done] {
                if (self->m_progress)
                    self->m_progress->setValue(done);
            }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(self, [self, outcome, folder] { self->finishSaving(outcome, folder); },
                                  Qt::QueuedConnection);
    });
}

void IconsWindow::finishSaving(const ui::ExportOutcome& outcome, const QString& folder)
{
    delete m_progress.data();
    m_exportCancel.reset();
    m_saveSelected->setEnabled(currentGroup() >= 0);

    MessageBoxRequest box;
    box.icon = outcome.failed.isEmpty() ? QMessageBox::Information : QMessageBox::Warning;
    box.title = windowTitle();
    const qsizetype count = outcome.written.size();
    QStringList lines{(count == 1 ? tr("Saved 1 file in %1.") : tr("Saved %1 files in %2.").arg(count))
                          .arg(fileicon::ReadableName(folder))};
    if (outcome.cancelled)
        lines << tr("The rest was cancelled.");
    // The failures one a line; a long list is cut, its length told.
    constexpr qsizetype Shown = 12;
    if (!outcome.failed.isEmpty())
        lines << QString() << outcome.failed.mid(0, Shown);
    if (outcome.failed.size() > Shown)
        lines << tr("…and %1 more.").arg(outcome.failed.size() - Shown);
    box.text = lines.join(QLatin1Char('\n'));
    emit selectionSaved(outcome.written, outcome.failed);
    CurrentMessageBoxes().ask(this, box);
}

void IconsWindow::dragFrame(int frame)
{
    const QImage picture = m_strip->picture(frame);
    std::unique_ptr<QMimeData> mime = ui::PictureData(picture);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime.release());
    const qreal ratio = devicePixelRatioF();
    const int side = static_cast<int>(IconsWindow::CellSide * ratio);
    QPixmap shown = QPixmap::fromImage(picture.width() > side || picture.height() > side
                                           ? picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                           : picture);
    shown.setDevicePixelRatio(ratio);
    drag->setPixmap(shown);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
