#include "ui/save_command.h"

#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/preview_box.h"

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

constexpr int CaptureSide = PreviewBox::Side;

const QString StatusSaving = QStringLiteral("Status: Saving Icon...");
const QString StatusSaved = QStringLiteral("Status: Icon Saved!");
const QString StatusIdle = QStringLiteral("Status: Idle");

iconconv::BITMAPINFOHEADER dibHeader(int bitCount)
{
    iconconv::BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = CaptureSide;
    header.biHeight = CaptureSide; // positive: rows bottom-up
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(bitCount);
    header.biCompression = iconconv::BI_RGB;
    return header;
}

// Copies the preview's persistent image into the capture surface. The preview's pixels go into a 24-bit bitmap
// first; the block transfer into the 16-bit capture then reduces them to 5 bits a channel.
void copyPreviewInto(iconconv::HDC captureSurface, const QImage& preview)
{
    using namespace iconconv;
    // Blue, green, red: the byte order of a 24-bit bitmap's pixels.
    const QImage picture = preview.convertToFormat(QImage::Format_BGR888);

    UniqueBitmap sourceBitmap(CreateDIBSection(captureSurface, dibHeader(24), DIB_RGB_COLORS));
    UniqueDC sourceSurface(CreateCompatibleDC(captureSurface));
    SelectObject(sourceSurface.get(), sourceBitmap.get());

    const std::span<std::uint8_t> bits = DIBSectionBits(sourceBitmap.get());
    const std::size_t stride = DIBSectionFormat(sourceBitmap.get()).Stride;
    constexpr std::size_t rowBytes = 3 * CaptureSide;
    if (bits.size() < stride * CaptureSide)
        return; // no bitmap was made: the capture stays as it is, as a failed transfer would leave it
    for (int y = 0; y < CaptureSide; ++y) // the bitmap's rows run bottom-up
        std::memcpy(bits.data() + stride * static_cast<std::size_t>(CaptureSide - 1 - y), picture.constScanLine(y),
                    rowBytes);
    BitBlt(captureSurface, 0, 0, CaptureSide, CaptureSide, sourceSurface.get(), 0, 0, SRCCOPY);
}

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
        captureBitmap = UniqueBitmap(CreateDIBSection(captureSurface.get(), dibHeader(16), DIB_RGB_COLORS));
        SelectObject(captureSurface.get(), captureBitmap.get());
        copyPreviewInto(captureSurface.get(), m_window.preview()->image());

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
