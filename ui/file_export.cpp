/*
 * Carries an export from the Save dialog to the disk and turns what goes wrong on the way into one
 * sentence for the user. ExportToFile runs the whole path: the dialog gives a name, the caller's
 * function makes the bytes, and the target is replaced. The steps that make or write bytes throw;
 * WriteExport catches, so from there on an empty string means success and other text is the
 * failure to show.
 */
#include "ui/file_export.h"

#include "ui/common_dialog.h"
#include "ui/message_box.h"
#include "ui/site.h"

#include "fileicon/file_name.h"
#include "fileicon/picture.h"

#include "iconconv/icon_writer.h"
#include "safefile/replacing_file.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <span>
#include <stdexcept>

namespace ui {

QString PlainReason(QString reason)
{
    reason = reason.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    // A reason of nothing but full stops is empty by now and has no first letter to raise.
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason;
}

QString CouldNotSaveText(const QString& target, const QString& reason)
{
    // Both values go in with one arg call: with chained calls a "%2" within the file name would be
    // replaced too.
    return QObject::tr("Could not save %1: %2.").arg(fileicon::ReadableName(target), PlainReason(reason));
}

QString CouldNotSaveText(const QString& target, const std::exception& failure)
{
    // The sentence Save's writer makes of the same error.
    if (const auto* replace = dynamic_cast<const safefile::ReplaceError*>(&failure))
        return CouldNotSaveText(target, QString::fromStdString(iconconv::IconFileError(*replace).reason()));
    return CouldNotSaveText(target, QString::fromUtf8(failure.what()));
}

void TellSaveFailure(QWidget* parent, const QString& text)
{
    MessageBoxRequest request;
    request.icon = QMessageBox::Warning;
    request.title = QString::fromUtf8(site::AppTitle);
    request.text = text;
    request.buttons = QMessageBox::Ok;
    CurrentMessageBoxes().ask(parent, request);
}

void ReplaceFileWith(const QString& target, const QByteArray& bytes)
{
    safefile::ReplacingFile file(std::filesystem::path(fileicon::NativePath(target)));
    file.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    file.Finish();
}

QByteArray PngBytes(const QImage& picture)
{
    if (picture.isNull())
        throw std::runtime_error("the picture could not be drawn");
    QByteArray bytes = fileicon::EncodePngImage(picture);
    if (bytes.isEmpty())
        throw std::runtime_error("the picture could not be encoded as PNG");
    return bytes;
}

std::optional<QString> AskExportTarget(CommonDialog& dialog, const ExportRequest& request)
{
    dialog.setFileName(request.suggestedName);
    dialog.setFilterIndex(0);
    dialog.setFlags(OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN);
    dialog.setFilter(request.filter);
    dialog.setDefaultExt(request.extension);
    // Form1 passes the dialog it also opens files with, where Cancel throws; here Cancel has to
    // come back as false from ShowSave.
    dialog.setCancelError(false);
    if (!dialog.ShowSave())
        return std::nullopt;
    return dialog.FileName();
}

QString WriteExport(const QString& target, const ExportBytes& bytes)
{
    try {
        // The bytes are made before ReplaceFileWith is entered, so a picture that cannot be
        // encoded leaves the target untouched.
        ReplaceFileWith(target, bytes());
        return {};
    } catch (const std::exception& failure) {
        return CouldNotSaveText(target, failure);
    }
}

bool ExportToFile(QWidget* parent, CommonDialog& dialog, const ExportRequest& request, const ExportBytes& bytes)
{
    const std::optional<QString> target = AskExportTarget(dialog, request);
    if (!target)
        return false;
    const QString failure = WriteExport(*target, bytes);
    if (failure.isEmpty())
        return true;
    TellSaveFailure(parent, failure);
    return false;
}

} // namespace ui
