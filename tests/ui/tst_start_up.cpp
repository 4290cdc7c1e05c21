// What the start does to be quick changes nothing that is drawn: the windows' fonts named by the installed face
// draw exactly what the names of the design draw through Qt's substitutes.
#include "ui/window_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <functional>

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void windowFontsDrawAsTheirNames_data();
    void windowFontsDrawAsTheirNames();
    void familyWithoutInstalledFaceStaysAsNamed();
};

namespace {

// A line of text as the windows draw it, on white.
QImage drawnText(const QFont& font, const QString& text)
{
    QImage image(240, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

// The font as the design names it, left to Qt's substitutes and fontconfig's fallbacks.
QFont namedFont(const QString& family, int pixels, bool bold, bool underline)
{
    InstallFontSubstitutes();
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

void TestStartUp::windowFontsDrawAsTheirNames_data()
{
    QTest::addColumn<std::function<QFont()>>("WindowFont");
    QTest::addColumn<QFont>("named");
    QTest::addColumn<QString>("text");
    QTest::newRow("Tahoma 8.25") << std::function<QFont()>(Tahoma825) << namedFont("Tahoma", 11, false, false)
                                 << QStringLiteral("Status: Idle");
    QTest::newRow("Verdana 8.25") << std::function<QFont()>(Verdana825) << namedFont("Verdana", 11, false, false)
                                  << QStringLiteral("Browse Save Exit .");
    QTest::newRow("Arial 11.25 bold underlined")
        << std::function<QFont()>(Arial1125BoldUnderlined) << namedFont("Arial", 15, true, true)
        << QStringLiteral("https://quintabell.com");
    QTest::newRow("Arial 14.25 bold") << std::function<QFont()>(Arial1425Bold) << namedFont("Arial", 19, true, false)
                                      << QStringLiteral("Quintabell Icon Extractor");
}

void TestStartUp::windowFontsDrawAsTheirNames()
{
    QFETCH(std::function<QFont()>, WindowFont);
    QFETCH(QFont, named);
    QFETCH(QString, text);
    const QFont font = WindowFont();
    QCOMPARE(QFontInfo(font).family(), QFontInfo(named).family());
    QCOMPARE(QFontInfo(font).styleName(), QFontInfo(named).styleName());
    QCOMPARE(drawnText(font, text), drawnText(named, text));
}

void TestStartUp::familyWithoutInstalledFaceStaysAsNamed()
{
    const QString missing = QStringLiteral("No Such Face Anywhere");
    QVERIFY(!QFontDatabase::families().contains(missing));
    QCOMPARE(InstalledFamily(missing), missing);
}

QTEST_MAIN(TestStartUp)
#include "tst_start_up.moc"
