#include "ui/icons_window.h"

#include "ui/common_dialog.h"
#include "ui/file_export.h"
#include "ui/folder_scan.h"
#include "ui/frame_strip.h"
#include "ui/group_export.h"
#include "ui/icon_drag.h"
#include "ui/message_box.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_name.h"
#include "fileicon/picture.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCache>
#include <QClipboard>
#include <QDrag>
#include <QComboBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

using fileicon::FileGroups;
using iconread::GroupKind;
using iconread::IconGroup;

// Which of the selection's files of its name the file at `path` is, from 1 (two subfolders' "ten.ico"): its outputs
// are numbered by it (ui::GroupFileName). `names` counts the names met so far.
int SourceNumber(const QString& path, QHash<QString, int>& names)
{
    return ++names[QFileInfo(path).fileName()];
}

// The pool of the window's jobs done for the user (a save, a copy): the application's, which waits for it as it
// ends, so that a file the user asked to save is written even once the window has gone, and the window's going
// never waits for a file that stopped answering (its own pool it drains). Threads enough that a job asked for after
// a few that wait on such files still starts at once.
QThreadPool& UserJobs()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(16);
    }
    return *pool;
}

// Runs `work` on UserJobs and hands what it makes to `done` on the thread of `receiver` (the window), unless
// `receiver` has gone by then. The job touches nothing but its promise: the watcher, the window's child, takes the
// result to the window's thread and goes with the window.
template <typename Work, typename Done>
void RunOffThread(QObject* receiver, Work work, Done done)
{
    using Made = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<Made>>();
    auto* watcher = new QFutureWatcher<Made>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            done(watcher->result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    UserJobs().start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
}

// The room of a cell: its picture and two lines of text under it.
constexpr QSize CellGrid{IconsWindow::CellSide + 44, IconsWindow::CellSide + 40};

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

// The files behind the cells. A one-file window keeps its file's groups open; a folder window keeps only each
// file's listing, and opens a file again when one of its cells is drawn or saved, the last few kept open, so that a
// folder of thousands of files holds no descriptor for each. Shared by the model and the pool's jobs.
class SectionFiles
{
public:
    struct Section
    {
        QString path;
        std::shared_ptr<const FileGroups> groups; // set for the one-file window only
        std::shared_ptr<const std::vector<IconGroup>> listing;
    };

    // The groups of `section`, read again where they are not kept; null when the file no longer reads, or no longer
    // holds the groups it was listed with. Safe on any thread.
    std::shared_ptr<const FileGroups> open(const Section& section)
    {
        if (section.groups)
            return section.groups;
        {
            const std::lock_guard lock(m_mutex);
            if (const auto kept = keptOpen(section.path))
                return *kept;
        }
        // Read without the lock: a file that stops answering holds up the jobs reading it, not every other file's.
        std::shared_ptr<const FileGroups> groups = FileGroups::Read(section.path);
        if (!groups || groups->groups().size() != section.listing->size())
            groups.reset();
        const std::lock_guard lock(m_mutex);
        // Read by another job meanwhile: the one kept serves both.
        if (const auto kept = keptOpen(section.path))
            return *kept;
        m_open.insert(m_open.begin(), {section.path, groups});
        if (m_open.size() > KeptOpen)
            m_open.pop_back();
        return groups;
    }

private:
    // The groups kept for `path` (null for a file that did not read), made the last used; none when not kept. Under
    // the lock.
    std::optional<std::shared_ptr<const FileGroups>> keptOpen(const QString& path)
    {
        for (auto kept = m_open.begin(); kept != m_open.end(); ++kept) {
            if (kept->first == path) {
                std::rotate(m_open.begin(), kept, kept + 1);
                return m_open.front().second;
            }
        }
        return std::nullopt;
    }

    static constexpr std::size_t KeptOpen = 8;
    std::mutex m_mutex;
    std::vector<std::pair<QString, std::shared_ptr<const FileGroups>>> m_open;
};
using Section = SectionFiles::Section;

// A cell of the grid: a group of a section, or the heading of a section (group −1) in a folder window.
struct CellPlace
{
    int section = 0;
    int group = -1;
    auto operator<=>(const CellPlace&) const = default;
    bool heading() const { return group < 0; }
};

constexpr int HeadingRole = Qt::UserRole + 1;

// Which groups the grid shows: of a kind, with a frame of at least a size, and whose file's or own name holds a text.
struct CellFilter
{
    enum class Kinds { Both, Icons, Cursors };
    Kinds kinds = Kinds::Both;
    int smallest = 0; // the side one of the group's frames must reach at least; 0: any
    QString text;     // in the file's name or the group's label or name, as typed (case aside); empty: any

    bool passes(const IconGroup& group, const QString& fileName) const
    {
        if ((kinds == Kinds::Icons && group.Kind != GroupKind::Icon) ||
            (kinds == Kinds::Cursors && group.Kind != GroupKind::Cursor))
            return false;
        if (smallest > 0 && std::none_of(group.Frames.begin(), group.Frames.end(), [this](const auto& frame) {
                return static_cast<int>(std::max(frame.Frame.Width, frame.Frame.Height)) >= smallest;
            }))
            return false;
        return text.isEmpty() || fileName.contains(text, Qt::CaseInsensitive) ||
               fileicon::GroupLabel(group).contains(text, Qt::CaseInsensitive) ||
               QString::fromStdString(group.Name).contains(text, Qt::CaseInsensitive);
    }
};

// One row a cell. A cell's picture is asked of the pool the first time the view wants it and kept in a cache
// as large as a few screens of cells; a picture that could not be drawn is remembered as null.
class GroupCellsModel final : public QAbstractListModel
{
public:
    GroupCellsModel(QThreadPool& pool, QObject* parent)
        : QAbstractListModel(parent)
        , m_pool(pool)
    {
        m_cache.setMaxCost(256);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_cells.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const CellPlace place = m_cells[static_cast<std::size_t>(index.row())];
        const Section& section = m_sections[static_cast<std::size_t>(place.section)];
        if (place.heading()) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return headingText(section.path);
            case Qt::ToolTipRole:
                return fileicon::ReadableName(section.path);
            case Qt::DecorationRole:
                return picture(place);
            case HeadingRole:
                return true;
            default:
                return {};
            }
        }
        const IconGroup& group = (*section.listing)[static_cast<std::size_t>(place.group)];
        switch (role) {
        case Qt::DisplayRole:
            return CellText(group);
        case Qt::ToolTipRole:
            return CellToolTip(group);
        case Qt::AccessibleTextRole:
            return fileicon::GroupLabel(group);
        case Qt::DecorationRole:
            return picture(place);
        default:
            return {};
        }
    }

    // Another file's groups (null: none) and the file's path; pictures of the earlier ones still being drawn are
    // dropped.
    void setGroups(std::shared_ptr<const FileGroups> groups, const QString& source = {})
    {
        beginResetModel();
        clear();
        m_headings = false;
        if (groups) {
            auto listing = std::shared_ptr<const std::vector<IconGroup>>(groups, &groups->groups());
            m_sections.push_back({source, std::move(groups), std::move(listing)});
            appendCellsOf(0, m_cells);
        }
        endResetModel();
    }

    // A folder window: no file yet, each to come headed by its path in `folder`.
    void setFolder(const QString& folder)
    {
        beginResetModel();
        clear();
        m_headings = true;
        m_folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        endResetModel();
    }

    // Files found in the folder, added at the end as sections.
    void addFiles(const std::vector<ui::ScannedFile>& files)
    {
        std::vector<CellPlace> added;
        for (const ui::ScannedFile& file : files) {
            m_sections.push_back({file.path, nullptr,
                                  std::shared_ptr<const std::vector<IconGroup>>(file.listing, &file.listing->Groups)});
            appendCellsOf(static_cast<int>(m_sections.size()) - 1, added);
        }
        if (added.empty())
            return;
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
        m_cells.insert(m_cells.end(), added.begin(), added.end());
        endInsertRows();
    }

    // Shows only the groups that pass `filter`, and the headings of files with any; pictures drawn are kept.
    void setFilter(const CellFilter& filter)
    {
        beginResetModel();
        m_filter = filter;
        m_cells.clear();
        for (int section = 0; section < static_cast<int>(m_sections.size()); ++section)
            appendCellsOf(section, m_cells);
        endResetModel();
    }

    bool headings() const { return m_headings; }
    int sectionCount() const { return static_cast<int>(m_sections.size()); }
    CellPlace place(int row) const
    {
        return row >= 0 && row < rowCount() ? m_cells[static_cast<std::size_t>(row)] : CellPlace{-1, -1};
    }
    const Section& section(int section) const { return m_sections[static_cast<std::size_t>(section)]; }
    const std::shared_ptr<SectionFiles>& files() const { return m_files; }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // A heading is never selected nor dragged: Ctrl+A and a drag pass over it, and the keys step over it
        // (GroupCellsView).
        if (place(index.row()).heading())
            return Qt::ItemIsEnabled;
        return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
    }

    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }

    // A drag of cells: the groups as their original .ico and .cur files in the program's drag folder. Qt asks for
    // the data as the drag starts, on the window's thread: the files are named from the listings here, and read and
    // written on the pool from this moment, so that the window never waits on a group's file (ui/icon_drag.h).
    // Starting at the drag rather than at the press writes nothing for a mere click, and the drop comes later still.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        std::vector<std::pair<int, std::size_t>> places;
        for (const QModelIndex& index : indexes) {
            if (const CellPlace cell = place(index.row()); !cell.heading())
                places.emplace_back(cell.section, static_cast<std::size_t>(cell.group));
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        return ui::GroupFilesData(exportFiles(places, ui::GroupExportFormat::Original), ui::DragFolder(), m_pool)
            .release();
    }

    // The files of the groups at `places` (sections and positions, sorted), named from the listings alone, each
    // named after its own file as --all names it; a file's bytes are made by opening it again (the last few stay
    // open), so that a selection over thousands of files holds none of them while it waits.
    std::vector<ui::ExportFile> exportFiles(const std::vector<std::pair<int, std::size_t>>& places,
                                            ui::GroupExportFormat format) const
    {
        std::vector<ui::ExportFile> files;
        QSet<QString> taken;
        QHash<QString, int> names;
        for (auto first = places.begin(); first != places.end();) {
            const int number = first->first;
            const auto end =
                std::find_if(first, places.end(), [number](const auto& place) { return place.first != number; });
            std::vector<std::size_t> positions;
            for (auto place = first; place != end; ++place)
                positions.push_back(place->second);
            const Section& file = section(number);
            std::vector<ui::ExportFile> made = ui::GroupExportFiles(
                *file.listing, [opened = m_files, file] { return opened->open(file); }, positions,
                file.path, SourceNumber(file.path, names), format, &taken);
            std::move(made.begin(), made.end(), std::back_inserter(files));
            first = end;
        }
        return files;
    }

    // At least `cells` pictures are kept (those in view), plus a few screens around them for scrolling back.
    void keepAtLeast(int cells) { m_cache.setMaxCost(std::max(64, cells * 4)); }
    int cachedCells() const { return static_cast<int>(m_cache.size()); }
    int drawnCells() const { return m_drawn; }

    void cellReady(int generation, CellPlace place, const QImage& image)
    {
        if (generation != m_generation)
            return;
        const quint64 key = Key(place);
        m_pending.remove(key);
        ++m_drawn;
        m_cache.insert(key, new QPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image)));
        const auto found = std::lower_bound(m_cells.begin(), m_cells.end(), place);
        if (found == m_cells.end() || *found != place)
            return;
        const QModelIndex cell = index(static_cast<int>(found - m_cells.begin()));
        emit dataChanged(cell, cell, {Qt::DecorationRole});
    }

private:
    // The cells of a section that pass the filter, its heading before them when there are any.
    void appendCellsOf(int section, std::vector<CellPlace>& cells) const
    {
        const Section& files = m_sections[static_cast<std::size_t>(section)];
        const QString name = headingText(files.path);
        bool headed = !m_headings;
        for (int group = 0; group < static_cast<int>(files.listing->size()); ++group) {
            if (!m_filter.passes((*files.listing)[static_cast<std::size_t>(group)], name))
                continue;
            if (!headed)
                cells.push_back({section, -1});
            headed = true;
            cells.push_back({section, group});
        }
    }

    // A file of a subfolder is headed by its path below the folder ("sub/inner.ico"), any other by its name.
    QString headingText(const QString& path) const
    {
        const QString shown = !m_folder.isEmpty() && path.startsWith(m_folder) ? path.mid(m_folder.size()) : QFileInfo(path).fileName();
        return fileicon::ReadableName(shown);
    }

    static quint64 Key(CellPlace place)
    {
        return (static_cast<quint64>(static_cast<quint32>(place.section)) << 32) | static_cast<quint32>(place.group + 1);
    }

    void clear()
    {
        m_sections.clear();
        m_cells.clear();
        m_folder.clear();
        m_files = std::make_shared<SectionFiles>();
        ++m_generation;
        m_cache.clear();
        m_pending.clear();
    }

    QVariant picture(CellPlace place) const
    {
        if (const QPixmap* cached = m_cache.object(Key(place)))
            return cached->isNull() ? QVariant() : QVariant(*cached);
        requestPicture(place);
        // Until it comes, the cell keeps its place with an empty picture of its size.
        return placeholder();
    }

    void requestPicture(CellPlace place) const
    {
        if (m_pending.contains(Key(place)))
            return;
        m_pending.insert(Key(place));
        auto* self = const_cast<GroupCellsModel*>(this);
        // A heading shows the file's first group, as Browse shows the file.
        m_pool.start([files = m_files, section = section(place.section), generation = m_generation, place, self] {
            const std::shared_ptr<const FileGroups> groups = files->open(section);
            const std::size_t group = static_cast<std::size_t>(std::max(place.group, 0));
            const QImage image = groups ? groups->image(group, IconsWindow::CellSide) : QImage();
            QMetaObject::invokeMethod(self, [self, generation, place, image] { self->cellReady(generation, place, image); },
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

    std::vector<Section> m_sections;
    std::vector<CellPlace> m_cells; // in order of (section, group): a heading before its section's groups
    std::shared_ptr<SectionFiles> m_files = std::make_shared<SectionFiles>();
    bool m_headings = false;
    QString m_folder;
    CellFilter m_filter;
    QThreadPool& m_pool;
    mutable QCache<quint64, QPixmap> m_cache;
    mutable QSet<quint64> m_pending;
    mutable QPixmap m_placeholder;
    int m_drawn = 0;
    int m_generation = 0;
};

// The grid's keys step over the sections' headings: a move that lands on one goes on to the next cell the same way.
class GroupCellsView final : public QListView
{
public:
    using QListView::QListView;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex next = QListView::moveCursor(action, modifiers);
        if (!next.isValid() || !next.data(HeadingRole).toBool())
            return next;
        const bool back = action == MoveUp || action == MoveLeft || action == MovePageUp || action == MovePrevious ||
                          action == MoveHome;
        // A heading is never last: its section's cells follow it. Before the first there is none: on to its cells.
        const int row = back && next.row() > 0 ? next.row() - 1 : next.row() + 1;
        return model()->index(row, 0);
    }
};

// Draws a section's heading across the grid (the file's icon and name), and gives every cell the grid's size
// without asking for its picture, so that laying out thousands of cells draws none of them.
class CellDelegate final : public QStyledItemDelegate
{
public:
    CellDelegate(QListView& view, QSize cell)
        : QStyledItemDelegate(&view)
        , m_view(view)
        , m_cell(cell)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(HeadingRole).toBool())
            return m_cell;
        // As wide as the view, so that it stands on a row of its own.
        const int width = std::max(m_cell.width(), m_view.viewport()->width() - 2 * m_view.spacing() - 1);
        return {width, std::max(HeadingIcon, option.fontMetrics.height()) + 2 * HeadingMargin};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(HeadingRole).toBool())
            return QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        const QRect area = option.rect.adjusted(HeadingMargin, HeadingMargin, -HeadingMargin, -HeadingMargin);
        const QRect iconArea(area.left(), area.top() + (area.height() - HeadingIcon) / 2, HeadingIcon, HeadingIcon);
        const QVariant icon = index.data(Qt::DecorationRole);
        if (icon.canConvert<QPixmap>()) {
            const QPixmap pixmap = icon.value<QPixmap>();
            if (!pixmap.isNull()) {
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawPixmap(iconArea, pixmap);
            }
        }
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        // A heading is no item to select, so its state is not enabled: it is drawn in the colours of text anyway.
        painter->setPen(option.palette.color(QPalette::Active, QPalette::Text));
        const QRect textArea = area.adjusted(HeadingIcon + HeadingMargin, 0, 0, 0);
        const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                           textArea.width());
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        painter->setPen(option.palette.color(QPalette::Active, QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    static constexpr int HeadingIcon = 24;
    static constexpr int HeadingMargin = 4;
    QListView& m_view;
    QSize m_cell;
};

IconsWindow::IconsWindow(ui::CommonDialog& dialog, QWidget* parent)
    : QDialog(parent)
    , m_dialog(dialog)
    , m_pool(std::make_unique<QThreadPool>())
{
    setObjectName(QStringLiteral("iconsWindow"));
    // Two threads: a screenful of cells is drawn in a few milliseconds, and the window's own thread stays free.
    m_pool->setMaxThreadCount(2);
    m_model = new GroupCellsModel(*m_pool, this);
    createCells();
    createStrip();
    createButtons();
    resize(initialSize());
}

IconsWindow::IconsWindow(std::shared_ptr<const FileGroups> groups, const QString& path, ui::CommonDialog& dialog,
                         QWidget* parent)
    : IconsWindow(dialog, parent)
{
    showGroups(std::move(groups), path);
}

IconsWindow::IconsWindow(const QString& folder, bool subfolders, ui::CommonDialog& dialog, QWidget* parent)
    : IconsWindow(dialog, parent)
{
    showFolder(folder, subfolders);
}

void IconsWindow::showFolder(const QString& folder, bool subfolders)
{
    m_scan.reset();
    m_path = folder;
    m_groups.reset();
    setWindowTitle(fileicon::ReadableName(QFileInfo(folder).fileName().isEmpty() ? folder
                                                                                 : QFileInfo(folder).fileName()));
    // Sections of different heights: the cells are laid out one by one, each at the size the delegate gives.
    m_cells->setGridSize({});
    m_cells->setUniformItemSizes(false);
    m_cells->setLayoutMode(QListView::Batched);
    m_model->setFolder(folder);
    // Many files' cells want more room than one group's frames: three fifths for the grid.
    m_splitter->setSizes({3 * DefaultSize.height() / 5, 2 * DefaultSize.height() / 5});
    m_pages->setCurrentWidget(m_splitter);
    showFramesOf({});
    m_scanLine->show();
    m_scanBar->show();
    m_scanBar->setRange(0, 0);
    m_scanLine->setText(tr("Looking for icons in %1…").arg(fileicon::ReadableName(folder)));
    m_scan = std::make_unique<ui::FolderScan>(folder, subfolders);
    connect(m_scan.get(), &ui::FolderScan::found, this,
            [this](const std::vector<ui::ScannedFile>& files, int looked, const QString& current) {
                const bool first = m_model->rowCount() == 0;
                m_model->addFiles(files);
                if (first && m_model->rowCount() > 1) {
                    m_cells->setCurrentIndex(m_model->index(1));
                    m_cells->setFocus();
                }
                m_scanLine->setText(tr("%1 files with icons among %2 looked at: %3")
                                        .arg(m_model->sectionCount())
                                        .arg(looked)
                                        .arg(fileicon::ReadableName(current)));
            });
    connect(m_scan.get(), &ui::FolderScan::finished, this,
            [this](bool stopped, int looked, const QStringList& problems) {
                m_scanBar->hide();
                QString line = stopped ? tr("Stopped: %1 files with icons among %2 looked at.")
                                       : tr("%1 files with icons among %2 files.");
                line = line.arg(m_model->sectionCount()).arg(looked);
                if (!problems.isEmpty())
                    line += QLatin1Char(' ') + tr("Could not read %1.").arg(problems.join(QStringLiteral("; ")));
                m_scanLine->setText(line);
                m_scanLine->setToolTip(problems.join(QLatin1Char('\n')));
                emit scanFinished(stopped);
            });
}

bool IconsWindow::scanning() const
{
    return m_scan && m_scan->running();
}

void IconsWindow::stopScan()
{
    if (m_scan)
        m_scan->stop();
}

int IconsWindow::fileCount() const
{
    return m_model->sectionCount();
}

void IconsWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape stops a scan first; once none runs, it closes the window as ever. Closing it otherwise (its title
    // bar's button) closes it at once, the scan stopped by done().
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && scanning()) {
        stopScan();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void IconsWindow::done(int result)
{
    // Closed: the scan stops, its thread ending after the file it is reading.
    stopScan();
    QDialog::done(result);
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
    // Its thread is joined: nothing it posts reaches the model from here on.
    m_scan.reset();
    // Nothing may reach the model or the strip once they go: jobs not yet started are dropped, running ones end.
    m_pool->clear();
    m_pool->waitForDone();
}

void IconsWindow::createCells()
{
    m_cells = new GroupCellsView(this);
    m_cells->setObjectName(QStringLiteral("groupCells"));
    m_cells->setAccessibleName(tr("Groups"));
    m_cells->setViewMode(QListView::IconMode);
    m_cells->setMovement(QListView::Static);
    m_cells->setResizeMode(QListView::Adjust);
    m_cells->setUniformItemSizes(true);
    m_cells->setWordWrap(true);
    m_cells->setIconSize({CellSide, CellSide});
    m_cells->setGridSize(CellGrid);
    // However the splitter is moved, a row and a half of cells stay in view.
    m_cells->setMinimumHeight(m_cells->gridSize().height() * 3 / 2 + 2 * m_cells->frameWidth());
    // Ctrl and Shift with a click or an arrow select several groups for Save Selected and for a drag.
    m_cells->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_cells->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cells->setModel(m_model);
    m_cells->setItemDelegate(new CellDelegate(*m_cells, m_cells->gridSize()));
    // Cells drag out as files (the static layout turned dragging off); nothing is dropped on them.
    m_cells->setDragEnabled(true);
    m_cells->setDragDropMode(QAbstractItemView::DragOnly);
    m_cells->setDefaultDropAction(Qt::CopyAction);
    connect(m_cells, &QListView::activated, this, [this](const QModelIndex& index) {
        const CellPlace place = m_model->place(index.row());
        if (place.heading())
            return;
        // Alone, the window has no preview to put the group in: the obvious thing to do with it is to save it.
        if (m_standalone) {
            saveOriginal();
            return;
        }
        // A folder's group is of a file the main window browses first.
        if (m_model->headings())
            emit fileGroupChosen(m_model->section(place.section).path, static_cast<std::size_t>(place.group));
        else
            emit groupChosen(static_cast<std::size_t>(place.group));
    });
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
    // A folder's scan: how far it has got, and what it found.
    m_scanLine = new QLabel(this);
    m_scanLine->setObjectName(QStringLiteral("scanLine"));
    m_scanLine->setTextFormat(Qt::PlainText);
    m_scanLine->setMinimumWidth(1);
    m_scanBar = new QProgressBar(this);
    m_scanBar->setObjectName(QStringLiteral("scanProgress"));
    m_scanBar->setTextVisible(false);
    m_scanBar->setMaximumWidth(160);
    auto* scan = new QHBoxLayout;
    scan->addWidget(m_scanLine, 1);
    scan->addWidget(m_scanBar);
    m_scanLine->hide();
    m_scanBar->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(createFilters());
    layout->addLayout(scan);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
}

QLayout* IconsWindow::createFilters()
{
    m_kindFilter = new QComboBox(this);
    m_kindFilter->setObjectName(QStringLiteral("kindFilter"));
    m_kindFilter->setAccessibleName(tr("Kinds of groups"));
    m_kindFilter->addItems({tr("Icons and cursors"), tr("Icons"), tr("Cursors")});
    auto* sizeLabel = new QLabel(tr("Has a frame of at least"), this);
    m_sizeFilter = new QComboBox(this);
    m_sizeFilter->setObjectName(QStringLiteral("sizeFilter"));
    sizeLabel->setBuddy(m_sizeFilter);
    m_sizeFilter->addItem(tr("any size"), 0);
    for (const int side : {16, 24, 32, 48, 64, 96, 128, 256})
        m_sizeFilter->addItem(QString::number(side), side);
    m_textFilter = new QLineEdit(this);
    m_textFilter->setObjectName(QStringLiteral("textFilter"));
    m_textFilter->setPlaceholderText(tr("File or group name"));
    m_textFilter->setAccessibleName(tr("File or group name"));
    m_textFilter->setClearButtonEnabled(true);
    connect(m_kindFilter, &QComboBox::currentIndexChanged, this, &IconsWindow::applyFilter);
    connect(m_sizeFilter, &QComboBox::currentIndexChanged, this, &IconsWindow::applyFilter);
    connect(m_textFilter, &QLineEdit::textChanged, this, &IconsWindow::applyFilter);
    auto* filters = new QHBoxLayout;
    filters->addWidget(m_kindFilter);
    filters->addWidget(sizeLabel);
    filters->addWidget(m_sizeFilter);
    filters->addWidget(m_textFilter, 1);
    return filters;
}

void IconsWindow::applyFilter()
{
    CellFilter filter;
    filter.kinds = static_cast<CellFilter::Kinds>(std::max(0, m_kindFilter->currentIndex()));
    filter.smallest = m_sizeFilter->currentData().toInt();
    filter.text = m_textFilter->text().trimmed();
    m_model->setFilter(filter);
    // The first cell shown that is a group becomes the current one, its frames in the strip.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->place(row).heading()) {
            m_cells->setCurrentIndex(m_model->index(row));
            return;
        }
    }
    showFramesOf({});
}

int IconsWindow::currentGroup() const
{
    return m_model->place(m_cells->currentIndex().row()).group;
}

int IconsWindow::currentSection() const
{
    const int group = currentGroup();
    return group < 0 ? -1 : m_model->place(m_cells->currentIndex().row()).section;
}

QString IconsWindow::currentFile() const
{
    const int section = currentSection();
    return section < 0 ? QString() : m_model->section(section).path;
}

const iconread::IconGroup& IconsWindow::currentListedGroup() const
{
    return (*m_model->section(currentSection()).listing)[static_cast<std::size_t>(currentGroup())];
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
    const CellPlace place = m_model->place(index.row());
    const bool chosen = index.isValid() && !place.heading();
    for (QPushButton* button : {m_saveOriginal, m_savePng, m_copy})
        button->setEnabled(chosen);
    m_saveSelected->setEnabled(chosen && !m_exportCancel);
    const int generation = ++m_stripGeneration;
    fillStrip(-1, {});
    if (!chosen)
        return;
    const int group = place.group;
    // The window outlives every job (its destructor drains the pool); a reply to a window that has gone is
    // dropped with the window's posted events, and one for a group no longer selected is ignored.
    m_pool->start([files = m_model->files(), section = m_model->section(place.section), group, generation,
                   self = this] {
        QList<QImage> frames;
        const std::size_t count = (*section.listing)[static_cast<std::size_t>(group)].Frames.size();
        const std::shared_ptr<const FileGroups> groups = files->open(section);
        for (std::size_t frame = 0; frame < count; ++frame)
            frames << (groups ? groups->frameImage(static_cast<std::size_t>(group), frame) : QImage());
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
    m_strip->setFrames(currentListedGroup(), frames);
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
    // A folder's grid has no grid size (its headings are wider): its cells are as large all the same.
    const QSize grid = CellGrid;
    const QSize view = m_cells->viewport()->size();
    const int columns = std::max(1, view.width() / std::max(1, grid.width()));
    const int rows = std::max(1, view.height() / std::max(1, grid.height()) + 1);
    m_model->keepAtLeast(columns * rows);
}

QString IconsWindow::outputName(const QString& extension) const
{
    // As the command line's --all names them: shell32.dll.3.ico, user32.dll.cursor-0.cur.
    return ui::GroupFileName(currentFile(), currentListedGroup(), extension);
}

void IconsWindow::saveOriginal()
{
    const int group = currentGroup();
    if (group < 0)
        return;
    const bool cursor = currentListedGroup().Kind == GroupKind::Cursor;
    ui::ExportRequest request;
    request.extension = cursor ? QStringLiteral("cur") : QStringLiteral("ico");
    request.suggestedName = outputName(request.extension);
    request.filter = cursor ? QStringLiteral("Cursors (*.cur)|*.cur") : QStringLiteral("Icons (*.ico)|*.ico");
    // The bytes as Save Selected makes them: the group's file opened (again, in a folder's window) where they are.
    std::vector<ui::ExportFile> original =
        m_model->exportFiles({{currentSection(), static_cast<std::size_t>(group)}}, ui::GroupExportFormat::Original);
    if (!original.empty())
        exportInBackground(request, std::move(original.front().bytes));
}

std::function<QImage()> IconsWindow::actionPicture() const
{
    // The strip holds the selected frame already decoded; without a selection, the largest frame, read from the file.
    if (const int frame = m_strip->selectedFrame(); frame >= 0)
        return [picture = m_strip->picture(frame)] { return picture; };
    return [files = m_model->files(), section = m_model->section(currentSection()),
            group = static_cast<std::size_t>(currentGroup())] {
        const std::shared_ptr<const FileGroups> groups = files->open(section);
        return groups ? groups->largestImage(group) : QImage();
    };
}

void IconsWindow::exportInBackground(const ui::ExportRequest& request, std::function<QByteArray()> bytes)
{
    const std::optional<QString> target = ui::AskExportTarget(m_dialog, request);
    if (!target)
        return;
    RunOffThread(
        this, [target = *target, bytes = std::move(bytes)] { return ui::WriteExport(target, bytes); },
        [this](const QString& failure) {
            if (!failure.isEmpty())
                ui::TellSaveFailure(this, failure);
        });
}

void IconsWindow::savePng()
{
    const int group = currentGroup();
    if (group < 0)
        return;
    const int frame = m_strip->selectedFrame();
    ui::ExportRequest request;
    request.extension = QStringLiteral("png");
    request.suggestedName = frame >= 0 ? ui::FrameFileName(currentFile(), currentListedGroup(),
                                                           static_cast<std::size_t>(frame))
                                       : outputName(request.extension);
    request.filter = QStringLiteral("PNG pictures (*.png)|*.png");
    exportInBackground(request, [picture = actionPicture()] { return ui::PngBytes(picture()); });
}

void IconsWindow::copyPicture()
{
    if (currentGroup() < 0)
        return;
    const int copy = ++m_copyRequest;
    RunOffThread(
        this,
        [picture = actionPicture()] {
            QImage made = picture();
            QByteArray png = ui::PicturePng(made);
            return std::pair{std::move(made), std::move(png)};
        },
        [this, copy](const std::pair<QImage, QByteArray>& made) {
            if (copy != m_copyRequest)
                return;
            // The picture itself, as PNG and as an image: never the text of a cell or caption.
            if (std::unique_ptr<QMimeData> mime = ui::PictureData(made.first, made.second))
                QApplication::clipboard()->setMimeData(mime.release());
        });
}

std::vector<std::size_t> IconsWindow::selectedGroups() const
{
    std::vector<std::size_t> positions;
    for (const auto& [section, group] : selectedPlaces())
        positions.push_back(group);
    return positions;
}

std::vector<std::pair<int, std::size_t>> IconsWindow::selectedPlaces() const
{
    std::vector<std::pair<int, std::size_t>> places;
    for (const QModelIndex& index : m_cells->selectionModel()->selectedIndexes()) {
        const CellPlace place = m_model->place(index.row());
        if (!place.heading())
            places.emplace_back(place.section, static_cast<std::size_t>(place.group));
    }
    if (places.empty() && currentGroup() >= 0)
        places.emplace_back(currentSection(), static_cast<std::size_t>(currentGroup()));
    std::sort(places.begin(), places.end());
    return places;
}

void IconsWindow::saveSelected()
{
    const std::vector<std::pair<int, std::size_t>> places = selectedPlaces();
    if (places.empty() || m_exportCancel)
        return;
    const QStringList formats{tr("Original icons and cursors (.ico, .cur)"), tr("PNG of each group's largest frame"),
                              tr("Every frame as PNG")};
    if (!m_dialog.ShowFolder(tr("Save Selected"), formats, m_exportFormat))
        return;
    const QString folder = m_dialog.FileName();
    m_exportFormat = std::clamp(m_dialog.FilterIndex() - 1, 0, static_cast<int>(formats.size()) - 1);
    const auto format = static_cast<ui::GroupExportFormat>(m_exportFormat);

    std::vector<ui::ExportFile> files = m_model->exportFiles(places, format);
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
                                           ? fileicon::ScaledImage(picture, picture.size().scaled(side, side,
                                                                                                   Qt::KeepAspectRatio))
                                           : picture);
    shown.setDevicePixelRatio(ratio);
    drag->setPixmap(shown);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
