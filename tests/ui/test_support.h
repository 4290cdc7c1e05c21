// Shared fixtures of the window tests: message boxes that answer from a script, and helpers for pictures.
#pragma once

#include "ui/link_opener.h"
#include "ui/message_box.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Message boxes that record every request and answer from a queue (Ok / the default button when it runs dry).
class ScriptedMessageBoxes : public MessageBoxes
{
public:
    QMessageBox::StandardButton ask(QWidget* parent, const MessageBoxRequest& request) override;

    std::deque<QMessageBox::StandardButton> answers;
    QList<MessageBoxRequest> asked;
    // Runs while a box is "open", as a modal box would let events run.
    std::function<void()> whileOpen;
};

// A link opener that only notes the addresses it was asked to open.
class RecordingOpener final : public LinkOpener
{
public:
    bool open(const QUrl& url) override;
    QStringList opened;
};

// The whole content of a file; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes the file with exactly this content; false on any failure.
bool writeFileBytes(const QString& path, const QByteArray& content);
// A sample to browse: a folder when content is empty, else a file holding content.
bool makeSample(const QString& path, const QByteArray& content);

// The grey of the preview's background.
inline const QColor PreviewGrey = QColor::fromRgb(197, 197, 197);

// True when every pixel of the image has the given colour.
bool isUniform(const QImage& image, const QColor& colour);

// The picture drawn over the preview's grey at its own size, cut to 32×32: what the preview should show.
QImage overPreviewGrey(const QImage& picture);

// The named icon of the theme that the program chose, as Qt's own icon loader draws it: a drawing of the same theme
// file made independently of the program's lookup and rendering.
QImage qtThemeIcon(const QString& iconName, int size = 32);

// Number of pixels that differ between two images of the same size (colours compared without alpha).
int differingPixels(const QImage& a, const QImage& b);

// Relative luminance and contrast ratio as the web's accessibility guidelines define them (1:1 to 21:1).
double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);

// A button's caption contrast on its body, both measured from a picture of the button: the body colour at the
// left edge of the middle row, the caption as the pixel that stands out most from it.
double captionContrast(const QImage& button);
