// Files written from the windows other than Save's own capture (a PNG, a group's original frames): named in the
// Save dialog, written through the same replace-by-rename path as Save (safefile/replacing_file.h), and a failure
// told in the same warning box with the same sentence.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace ui {

class CommonDialog;

// A reason as a sentence's end: capital first letter, no full stop of its own.
QString PlainReason(QString reason);
// "Could not save /path/x.ico: Permission denied.": the sentence of a failed save, the reason as a sentence's end.
QString CouldNotSaveText(const QString& target, const QString& reason);
// The same of a failure thrown while saving: a replacement's error as Save's writer words it, any other by its what().
QString CouldNotSaveText(const QString& target, const std::exception& failure);
// The warning box of a failed save, modal to `parent`.
void TellSaveFailure(QWidget* parent, const QString& text);

// What the Save dialog offers for one export.
struct ExportRequest
{
    QString suggestedName; // the name the dialog starts with
    QString filter;        // "Description|*.ext", as CommonDialog::Filter
    QString extension;     // given to a name typed without it
};

// The bytes of an export, or the reason there are none (thrown as std::exception, told as a failed save).
using ExportBytes = std::function<QByteArray()>;

// Asks for a name, makes the bytes and replaces the file as a whole. True when the file was written; false after
// Cancel or a failure, which has then been told modal to `parent`.
bool ExportToFile(QWidget* parent, CommonDialog& dialog, const ExportRequest& request, const ExportBytes& bytes);

// ExportToFile in two steps, for a window that makes the bytes and writes them off its own thread. AskExportTarget
// asks for the name in the Save dialog (on the window's thread): none after Cancel. WriteExport makes the bytes and
// replaces `target` with them, touching nothing of a window: the sentence of its failure, as ExportToFile tells it
// (TellSaveFailure), or empty once the file is written.
std::optional<QString> AskExportTarget(CommonDialog& dialog, const ExportRequest& request);
QString WriteExport(const QString& target, const ExportBytes& bytes);

// Writes `bytes` to `target` as Save does: all or nothing. Throws safefile::ReplaceError.
void ReplaceFileWith(const QString& target, const QByteArray& bytes);

// A picture as PNG bytes; throws std::runtime_error when it is null or cannot be encoded.
QByteArray PngBytes(const QImage& picture);

} // namespace ui
