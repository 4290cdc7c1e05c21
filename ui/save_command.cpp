#include "ui/save_command.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/preview_box.h"

#include "fileicon/preview_file.h"

#include "iconconv/icon_writer.h"
#include "iconconv/raster.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QScopedValueRollback>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <exception>

namespace {

const QString StatusSaving = QStringLiteral("Status: Saving Icon...");
const QString StatusSaved = QStringLiteral("Status: Icon Saved!");
const QString StatusIdle = QStringLiteral("Status: Idle");

void letPendingEventsRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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

    m_window.setStatusText(StatusSaving);
    try {
        save();
    } catch (const std::exception&) {
        recover();
    }
}

void SaveCommand::save()
{
    using namespace iconconv;

    ui::CommonDialog& cd1 = m_window.dialog();
    cd1.setFileName(QStringLiteral("Icon"));
    cd1.setFlags(ui::OFN_OVERWRITEPROMPT | ui::OFN_NOREADONLYRETURN);
    cd1.setFilter(QStringLiteral("Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur"));
    cd1.setCancelError(true);
    cd1.ShowSave();
    const QString fileName = cd1.FileName();

    m_window.setCursor(Qt::WaitCursor);
    IconSaveSettings settings{};
    settings.BitCount = 8;

    {
        UniqueBitmap captureBitmap;
        UniqueDC captureSurface(CreateCompatibleDC(HDC{}));
        captureBitmap = UniqueBitmap(CreateDIBSection(captureSurface.get(), fileicon::CaptureHeader(), DIB_RGB_COLORS));
        SelectObject(captureSurface.get(), captureBitmap.get());
        fileicon::CopyPreviewInto(captureSurface.get(), m_window.preview()->image());

        letPendingEventsRun();
        SaveIconFile(std::filesystem::path(QFile::encodeName(fileName).toStdString()), captureSurface.get(), settings);
        // The surface goes before the bitmap selected into it.
        captureSurface.reset();
        captureBitmap.reset();
    }

    PreviewBox& picReal = *m_window.preview();
    picReal.setBackColour(previewBackColour());
    letPendingEventsRun();
    m_window.SloP();
    m_window.unsetCursor();
    m_window.repaint();
    if (!picReal.loadPicture(fileName))
        throw std::runtime_error("the written icon could not be read back");
    m_window.setStatusText(StatusSaved);
}

void SaveCommand::recover()
{
    m_window.setStatusText(StatusIdle);
    m_window.unsetCursor();
}
