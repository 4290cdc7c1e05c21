#include "ui/save_command.h"

#include "ui/common_dialog.h"
#include "ui/file_export.h"
#include "ui/form1.h"
#include "ui/preview_box.h"

#include "fileicon/file_name.h"
#include "fileicon/preview_file.h"

#include "iconconv/icon_writer.h"
#include "iconconv/picture_format.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QScopedValueRollback>

#include <array>
#include <cerrno>
#include <system_error>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace {

const QString StatusSaving = QStringLiteral("Status: Saving Icon...");
const QString StatusSaved = QStringLiteral("Status: Icon Saved!");
const QString StatusIdle = QStringLiteral("Status: Idle");

// The filters in the order the dialog shows them, and the format each one writes.
const QString SaveFilter = QStringLiteral("Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur");
constexpr std::array FilterFormats{iconconv::PictureFormat::Icon, iconconv::PictureFormat::Bitmap,
                                   iconconv::PictureFormat::Cursor};

// The written file could not be shown; `what()` is the reader's reason.
class ReadBackFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void LetPendingEventsRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::filesystem::path nativePath(const QString& fileName)
{
    return std::filesystem::path(fileicon::NativePath(fileName));
}

// The name's extension decides; the dialog gives every name one, so the filter only counts for a name that came
// without one all the same.
iconconv::PictureFormat formatFor(const QString& fileName, int filterIndex)
{
    if (const auto byName = iconconv::FormatForFileName(fileicon::NativePath(fileName)))
        return *byName;
    return FilterFormats[static_cast<std::size_t>(ui::FilterPosition(filterIndex, FilterFormats.size()))];
}

QString ReadBackReason(const QString& fileName)
{
    QFile file;
    if (!fileicon::OpenForReading(file, fileName))
        return QString::fromStdString(std::system_category().message(errno));
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    return reader.read().isNull() ? reader.errorString() : QObject::tr("the picture is empty");
}

} // namespace

SaveCommand::SaveCommand(Form1& window)
    : m_window(window)
{
}

void SaveCommand::run()
{
    if (m_running)
        return;
    // The window's commands are held off for the whole save, since it lets pending events run twice.
    const QScopedValueRollback<bool> running(m_running, true);
    const QScopedValueRollback<QString> target(m_target);

    m_window.setStatusText(StatusSaving);
    try {
        save();
    } catch (const ui::DialogCancelled&) {
        recover();
    } catch (const ReadBackFailed& failure) {
        tellFailure(QObject::tr("%1 was saved but could not be read back: %2.")
                        .arg(fileicon::ReadableName(m_target), ui::PlainReason(QString::fromUtf8(failure.what()))));
        recover();
    } catch (const iconconv::IconFileError& failure) {
        tellFailure(ui::CouldNotSaveText(m_target, QString::fromStdString(failure.reason())));
        recover();
    } catch (const std::exception& failure) {
        tellFailure(ui::CouldNotSaveText(m_target, QString::fromUtf8(failure.what())));
        recover();
    }
}

void SaveCommand::save()
{
    ui::CommonDialog& cd1 = m_window.dialog();
    cd1.setFileName(QStringLiteral("Icon"));
    cd1.setFlags(ui::OFN_OVERWRITEPROMPT | ui::OFN_NOREADONLYRETURN);
    cd1.setFilter(SaveFilter);
    // A name without one of the three extensions gets the chosen filter's: the file is what its name says.
    cd1.setDefaultExt(QStringLiteral("ico"));
    cd1.setCancelError(true);
    cd1.ShowSave();
    m_target = cd1.FileName();
    const iconconv::PictureFormat format = formatFor(m_target, cd1.FilterIndex());

    m_window.setCursor(Qt::WaitCursor);
    {
        const fileicon::PreviewCapture capture(m_window.preview()->image());
        LetPendingEventsRun();
        capture.save(nativePath(m_target), format);
    } // the capture is released: its surface, then its bitmap

    PreviewBox& picReal = *m_window.preview();
    picReal.setBackColour(previewBackColour());
    LetPendingEventsRun();
    m_window.SloP();
    m_window.unsetCursor();
    m_window.repaint();
    if (!picReal.loadPicture(m_target))
        throw ReadBackFailed(ReadBackReason(m_target).toStdString());
    m_window.setStatusText(StatusSaved);
}

void SaveCommand::tellFailure(const QString& text)
{
    ui::TellSaveFailure(&m_window, text);
}

void SaveCommand::recover()
{
    m_window.setStatusText(StatusIdle);
    m_window.unsetCursor();
}
