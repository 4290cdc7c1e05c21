#include "ui/common_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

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
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(nativePath.constData(), &status) != 0)
        return false;
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(nativePath.constData(), W_OK) != 0;
}

QString ReadOnlyMessage(const QString& path)
{
    return QObject::tr("%1\nThis file is read-only or its folder is write-protected.\n"
                       "Choose another file name or folder.")
        .arg(QDir::toNativeSeparators(path));
}

std::optional<DialogAnswer> RunQtFileDialog(const DialogRequest& request, QFileDialog::AcceptMode acceptMode)
{
    QFileDialog dialog(request.owner, request.title);
    dialog.setAcceptMode(acceptMode);
    // A name typed for a file that does not exist is taken as it is, in Open as well as in Save.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        dialog.selectNameFilter(request.nameFilters.value(request.selectedFilter));
    }
    if (!request.initialDir.isEmpty())
        dialog.setDirectory(request.initialDir);
    if (!request.initialFile.isEmpty())
        dialog.selectFile(request.initialFile);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    const int filter = static_cast<int>(request.nameFilters.indexOf(dialog.selectedNameFilter()));
    return DialogAnswer{files.first(), std::max(filter, 0)};
}

} // namespace

std::optional<DialogAnswer> QtFileDialogBackend::open(const DialogRequest& request)
{
    return RunQtFileDialog(request, QFileDialog::AcceptOpen);
}

std::optional<DialogAnswer> QtFileDialogBackend::save(const DialogRequest& request)
{
    return RunQtFileDialog(request, QFileDialog::AcceptSave);
}

void QtFileDialogBackend::refuse(const DialogRequest& request, const QString& message)
{
    QMessageBox::warning(request.owner, request.title, message);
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

bool IsReadOnlyTarget(const QString& path)
{
    const QFileInfo target(path);
    return (target.exists() && IsWriteProtected(path)) || IsWriteProtected(target.absolutePath());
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
    return request;
}

bool CommonDialog::ShowOpen()
{
    const DialogRequest request = requestFor(DialogRequest::Kind::Open);
    return finish(request, m_backend->open(request));
}

bool CommonDialog::ShowSave()
{
    const DialogRequest request = requestFor(DialogRequest::Kind::Save);
    return finish(request, askForWritableTarget(request));
}

// A refused answer brings the dialog back with that answer filled in, until the user picks a writable target
// or cancels.
std::optional<DialogAnswer> CommonDialog::askForWritableTarget(DialogRequest request)
{
    for (;;) {
        std::optional<DialogAnswer> answer = m_backend->save(request);
        if (!answer || (m_flags & OFN_NOREADONLYRETURN) == 0 || !IsReadOnlyTarget(answer->path))
            return answer;
        m_backend->refuse(request, ReadOnlyMessage(answer->path));
        request.initialFile = answer->path;
        request.selectedFilter = answer->filter;
    }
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
