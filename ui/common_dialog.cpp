#include "ui/common_dialog.h"

#include "ui/dialog_folders.h"
#include "ui/message_box.h"
#include "ui/name_icon_provider.h"

#include "fileicon/file_name.h"

#include <QDir>
#include <QFileDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {
namespace {

// Qt's patterns for one filter entry. "*.*" matches every name in a Windows-style filter, dotless ones too; in
// Qt it would need a dot, so it becomes "*".
QString QtPatterns(const QString& patterns)
{
    QStringList qtPatterns;
    for (const QString& part : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty())
            qtPatterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    return qtPatterns.isEmpty() ? QStringLiteral("*") : qtPatterns.join(QLatin1Char(' '));
}

// Qt reads the patterns from the brackets at the end of the description, so those brackets must hold exactly
// the patterns. A description usually repeats them already ("Icons (*.ico)"); then they are not shown twice.
QString QtNameFilter(const QString& description, const QString& patterns)
{
    QString shown = description.trimmed();
    const QString repeated = QLatin1Char('(') + patterns.trimmed() + QLatin1Char(')');
    if (shown.endsWith(repeated))
        shown = shown.chopped(repeated.size()).trimmed();
    const QString qtPatterns = QtPatterns(patterns);
    return shown.isEmpty() ? qtPatterns : shown + QStringLiteral(" (") + qtPatterns + QLatin1Char(')');
}

bool IsWriteProtected(const QString& path)
{
    const std::string nativePath = fileicon::NativePath(path);
    struct stat status = {};
    if (::stat(nativePath.c_str(), &status) != 0)
        return false;
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(nativePath.c_str(), W_OK) != 0;
}

// QFileInfo::exists, by the name's bytes.
bool Exists(const QString& path)
{
    struct stat status = {};
    return ::stat(fileicon::NativePath(path).c_str(), &status) == 0;
}

QString ReadOnlyMessage(const QString& path)
{
    return QObject::tr("%1\nThis file is read-only or its folder is write-protected.\n"
                       "Choose another file name or folder.")
        .arg(fileicon::ReadableName(path));
}

// The patterns in the brackets at the end of a Qt name filter.
QStringList FilterPatterns(const QString& nameFilter)
{
    static const QRegularExpression bracketed(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = bracketed.match(nameFilter);
    return (match.hasMatch() ? match.captured(1) : nameFilter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The suffix that Qt's dialog adds to a name without one, following the filter that the user picks.
QString DefaultSuffixFor(const DialogRequest& request, const QString& nameFilter)
{
    const QString extension = FilterExtension(nameFilter);
    return extension.isEmpty() ? request.defaultExtension : extension;
}

// HACK: Qt's dialog lists names through QFile::decodeName, which turns each byte that is not UTF-8 into U+FFFD, and
// its OK in ExistingFile mode then refuses such a file as missing ("File not found"). A chosen file that
// fileicon::PathFromQtFileName matches back to an existing file is taken here instead. Checked against Qt 6.4.
class ByteNamesFileDialog final : public QFileDialog
{
  public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (fileMode() == QFileDialog::ExistingFile && files.size() == 1 &&
            files.front().contains(QChar::ReplacementCharacter) && !Exists(files.front())) {
            struct stat status = {};
            const std::string meant = fileicon::NativePath(fileicon::PathFromQtFileName(files.front()));
            if (::stat(meant.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

// A folder, and beside it the choice of what is written there: Qt's own dialog (a platform's would have no room
// for the choice), its grid given one more row.
std::optional<DialogAnswer> RunQtFolderDialog(const DialogRequest& request)
{
    NameIconProvider iconProvider;
    QFileDialog dialog(request.owner, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setIconProvider(&iconProvider);
    dialog.setDirectory(request.initialDir.isEmpty() ? StartFolder(request.kind) : request.initialDir);
    auto* choices = new QComboBox(&dialog);
    choices->addItems(request.nameFilters);
    choices->setCurrentIndex(std::clamp(request.selectedFilter, 0, static_cast<int>(request.nameFilters.size()) - 1));
    auto* label = new QLabel(QObject::tr("&Save as:"), &dialog);
    label->setBuddy(choices);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(choices, row, 1, 1, grid->columnCount() - 1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString folder = dialog.selectedFiles().first();
    RememberFolder(request.kind, folder);
    return DialogAnswer{fileicon::PathFromQtFileName(folder), std::max(choices->currentIndex(), 0)};
}

std::optional<DialogAnswer> RunQtFileDialog(const DialogRequest& request, QFileDialog::AcceptMode acceptMode)
{
    // Declared before the dialog, which only borrows it.
    NameIconProvider iconProvider;
    ByteNamesFileDialog dialog(request.owner, request.title);
    dialog.setAcceptMode(acceptMode);
    // Open takes existing files only, as every desktop's open dialog does; Save takes any name.
    dialog.setFileMode(acceptMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    // The listing is typed by name only and links are shown as the links they are: nothing that the dialog lists
    // is opened or followed on the window's thread. A link chosen for Save is followed by the save itself.
    dialog.setIconProvider(&iconProvider);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        dialog.selectNameFilter(request.nameFilters.value(request.selectedFilter));
    }
    if (!request.defaultExtension.isEmpty()) {
        dialog.setDefaultSuffix(DefaultSuffixFor(request, dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& filter) {
            dialog.setDefaultSuffix(DefaultSuffixFor(request, filter));
        });
    }
    // Without an InitDir the dialog starts where it was last used.
    dialog.setDirectory(request.initialDir.isEmpty() ? StartFolder(request.kind) : request.initialDir);
    if (!request.initialFile.isEmpty())
        dialog.selectFile(request.initialFile);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    RememberFolder(request.kind, files.first());
    const int filter = static_cast<int>(request.nameFilters.indexOf(dialog.selectedNameFilter()));
    return DialogAnswer{fileicon::PathFromQtFileName(files.first()), std::max(filter, 0)};
}

} // namespace

std::optional<DialogAnswer> QtFileDialogBackend::open(const DialogRequest& request)
{
    if (request.kind == DialogRequest::Kind::Folder)
        return RunQtFolderDialog(request);
    return RunQtFileDialog(request, QFileDialog::AcceptOpen);
}

std::optional<DialogAnswer> QtFileDialogBackend::save(const DialogRequest& request)
{
    return RunQtFileDialog(request, QFileDialog::AcceptSave);
}

void QtFileDialogBackend::refuse(const DialogRequest& request, const QString& message)
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.title = request.title;
    box.text = message;
    MessageBoxes().ask(request.owner, box);
}

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (!parts[i].trimmed().isEmpty() || !parts[i + 1].trimmed().isEmpty())
            nameFilters << QtNameFilter(parts[i], parts[i + 1]);
    }
    return nameFilters;
}

int FilterPosition(int filterIndex, qsizetype count)
{
    return filterIndex >= 1 && filterIndex <= count ? filterIndex - 1 : 0;
}

QString FilterExtension(const QString& nameFilter)
{
    const QStringList patterns = FilterPatterns(nameFilter);
    static const QRegularExpression oneExtension(QStringLiteral("^\\*\\.([^*?.\\[\\]]+)$"));
    const QRegularExpressionMatch match = patterns.size() == 1 ? oneExtension.match(patterns.front()) : QRegularExpressionMatch();
    return match.hasMatch() ? match.captured(1) : QString();
}

QString WithChosenExtension(const QString& path, const QStringList& nameFilters, int chosenFilter,
                            const QString& defaultExtension)
{
    if (defaultExtension.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    for (const QString& nameFilter : nameFilters)
        if (QDir::match(FilterPatterns(nameFilter), name))
            return path;
    const QString extension = FilterExtension(nameFilters.value(chosenFilter));
    return path + QLatin1Char('.') + (extension.isEmpty() ? defaultExtension : extension);
}

bool IsReadOnlyTarget(const QString& path)
{
    const QFileInfo target(path); // for its folder's name only: QFileInfo would encode the name lossily
    return (Exists(path) && IsWriteProtected(path)) || IsWriteProtected(target.absolutePath());
}

CommonDialog::CommonDialog(QWidget* owner, std::unique_ptr<FileDialogBackend> backend)
    : QObject(owner), m_owner(owner), m_backend(backend ? std::move(backend) : std::make_unique<QtFileDialogBackend>())
{
}

CommonDialog::~CommonDialog() = default;

void CommonDialog::setBackend(std::unique_ptr<FileDialogBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_unique<QtFileDialogBackend>();
}

DialogRequest CommonDialog::requestFor(DialogRequest::Kind kind) const
{
    const bool save = kind == DialogRequest::Kind::Save;
    DialogRequest request;
    request.kind = kind;
    request.owner = m_owner;
    request.title = save ? tr("Save As") : tr("Open");
    request.initialDir = m_initDir;
    request.initialFile = m_fileName;
    request.nameFilters = QtNameFilters(m_filter);
    request.selectedFilter = FilterPosition(m_filterIndex, request.nameFilters.size());
    request.overwritePrompt = save && (m_flags & OFN_OVERWRITEPROMPT) != 0;
    request.defaultExtension = save ? m_defaultExt : QString();
    return request;
}

bool CommonDialog::ShowOpen()
{
    const DialogRequest request = requestFor(DialogRequest::Kind::Open);
    return finish(request, m_backend->open(request));
}

bool CommonDialog::ShowFolder(const QString& title, const QStringList& choices, int choice)
{
    DialogRequest request = requestFor(DialogRequest::Kind::Folder);
    request.title = title;
    request.initialFile.clear();
    request.nameFilters = choices;
    request.selectedFilter = std::clamp(choice, 0, std::max(0, static_cast<int>(choices.size()) - 1));
    return finish(request, m_backend->open(request));
}

bool CommonDialog::ShowSave()
{
    const DialogRequest request = requestFor(DialogRequest::Kind::Save);
    return finish(request, askForWritableTarget(request));
}

// A refused answer, or a replacement the user declined, brings the dialog back with that answer filled in, until
// the user picks a writable target or cancels. The dialog itself asked about replacing the name it returned; a name
// that only got its extension here is asked about here.
std::optional<DialogAnswer> CommonDialog::askForWritableTarget(DialogRequest request)
{
    for (;;) {
        std::optional<DialogAnswer> answer = m_backend->save(request);
        if (!answer)
            return answer;
        const QString named =
            WithChosenExtension(answer->path, request.nameFilters, answer->filter, request.defaultExtension);
        request.initialFile = named;
        request.selectedFilter = answer->filter;
        if ((m_flags & OFN_NOREADONLYRETURN) != 0 && IsReadOnlyTarget(named)) {
            m_backend->refuse(request, ReadOnlyMessage(named));
            continue;
        }
        if (named != answer->path && request.overwritePrompt && Exists(named) &&
            !confirmReplacing(request, named))
            continue;
        answer->path = named;
        return answer;
    }
}

bool CommonDialog::confirmReplacing(const DialogRequest& request, const QString& path) const
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.title = request.title;
    box.text = tr("%1 already exists.\nDo you want to replace it?").arg(fileicon::ReadableName(path));
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::No;
    return CurrentMessageBoxes().ask(m_owner, box) == QMessageBox::Yes;
}

bool CommonDialog::finish(const DialogRequest& request, const std::optional<DialogAnswer>& answer)
{
    if (!answer) {
        if (m_cancelError)
            throw DialogCancelled();
        return false;
    }
    m_fileName = answer->path;
    if (!request.nameFilters.isEmpty())
        m_filterIndex = answer->filter + 1;
    return true;
}

} // namespace ui
