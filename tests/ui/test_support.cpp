/*
 * Records the calls that window tests cause and measures the pictures they take. The two recording
 * classes append to public lists that a test reads afterwards, and the scripted boxes take answers
 * from the front of a queue the test fills beforehand. The picture helpers compare colours without
 * alpha and work on device pixels, while the file helpers report failure through their result.
 */
#include "test_support.h"

#include "fileicon/icon_theme.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

QMessageBox::StandardButton ScriptedMessageBoxes::ask(QWidget*, const MessageBoxRequest& request)
{
    asked.append(request);
    // The request is already recorded and no answer is taken yet, so the callback can inspect
    // asked and still queue the answer for this box.
    if (whileOpen)
        whileOpen();
    if (answers.empty())
        return request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
    const QMessageBox::StandardButton answer = answers.front();
    answers.pop_front();
    return answer;
}

bool RecordingOpener::open(const QUrl& url)
{
    opened << url.toString();
    return true;
}

bool isUniform(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() != colour.rgb())
                return false;
    return true;
}

QImage overPreviewGrey(const QImage& picture)
{
    QImage result(32, 32, QImage::Format_RGB32);
    result.fill(PreviewGrey);
    QPainter painter(&result);
    // With a device pixel ratio of 2.0 the painter would draw the picture at half size; this copy
    // gets 1.0 so that one image pixel covers one target pixel.
    QImage unscaled = picture;
    unscaled.setDevicePixelRatio(1.0);
    painter.drawImage(QPoint(0, 0), unscaled);
    return result;
}

int differingPixels(const QImage& a, const QImage& b)
{
    // Pictures of unequal size count both areas: 32×32 against 16×16 gives 1024 + 256 = 1280.
    if (a.size() != b.size())
        return a.width() * a.height() + b.width() * b.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                ++count;
    return count;
}

QImage qtThemeIcon(const QString& iconName, int size)
{
    QIcon::setThemeSearchPaths(fileicon::IconBaseFolders());
    QIcon::setThemeName(fileicon::IconThemeName());
    return QIcon::fromTheme(iconName).pixmap(QSize(size, size), 1.0).toImage();
}

double relativeLuminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    // The list form of minmax returns values, so the pair outlives the temporaries. White on black
    // gives 1.05 / 0.05 = 21.
    const auto [darker, lighter] = std::minmax({relativeLuminance(a), relativeLuminance(b)});
    return (lighter + 0.05) / (darker + 0.05);
}

double captionContrast(const QImage& button)
{
    const QImage shot = button.convertToFormat(QImage::Format_RGB32);
    const QColor body = shot.pixelColor(4, shot.height() / 2);
    double best = 1.0;
    for (int y = 3; y < shot.height() - 3; ++y)
        for (int x = 6; x < shot.width() - 6; ++x)
            best = std::max(best, contrastRatio(body, shot.pixelColor(x, y)));
    return best;
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool makeSample(const QString& path, const QByteArray& content)
{
    return content.isEmpty() ? QDir().mkpath(path) : writeFileBytes(path, content);
}
