// The main window's icons and link pointer, read without Qt's image readers, against Qt's own reading
// as the reference: the same sizes in the same order, the same pixels.
#include "ui/resource_pictures.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QTest>

class TestResourcePictures : public QObject
{
    Q_OBJECT

private slots:
    void iconsMatchQtsReading_data();
    void iconsMatchQtsReading();
    void cursorPictureMatchesQtsReading();
    void missingResourceGivesNothing();
};

namespace {

QImage premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

void TestResourcePictures::iconsMatchQtsReading_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QSize>>("sizes");
    // The program icon holds 8-bit and 32-bit frames of each size: only the 32-bit ones are drawn.
    QTest::newRow("program icon") << QStringLiteral(":/app.ico") << QList<QSize>{{32, 32}, {48, 48}, {16, 16}};
    QTest::newRow("home page") << QStringLiteral(":/home.ico") << QList<QSize>{{32, 32}, {48, 48}};
    QTest::newRow("sign-up page") << QStringLiteral(":/signup.ico") << QList<QSize>{{32, 32}, {48, 48}};
    QTest::newRow("About") << QStringLiteral(":/about.ico") << QList<QSize>{{32, 32}, {48, 48}};
}

void TestResourcePictures::iconsMatchQtsReading()
{
    QFETCH(QString, path);
    QFETCH(QList<QSize>, sizes);
    const QIcon ours = ui::ResourceIcon(path);
    const QIcon qts(path);
    QCOMPARE(ours.availableSizes(), sizes);
    QCOMPARE(ours.availableSizes(), qts.availableSizes());
    for (const QSize& size : sizes) {
        const QImage ourPicture = premultiplied(ours.pixmap(size).toImage());
        QCOMPARE(ourPicture.size(), size);
        QCOMPARE(ourPicture, premultiplied(qts.pixmap(size).toImage()));
    }
    // The buttons draw their pictures stretched to 35 pixels: scaled from the same frame as Qt's own icon.
    QCOMPARE(premultiplied(ours.pixmap(35, 35).toImage()), premultiplied(qts.pixmap(35, 35).toImage()));
}

void TestResourcePictures::cursorPictureMatchesQtsReading()
{
    const QImage ours = ui::ResourcePicture(QStringLiteral(":/link_hand.cur"));
    QCOMPARE(ours.size(), QSize(32, 32));
    QCOMPARE(premultiplied(ours), premultiplied(QImage(QStringLiteral(":/link_hand.cur"))));
}

void TestResourcePictures::missingResourceGivesNothing()
{
    QVERIFY(ui::ResourceIcon(QStringLiteral(":/no such picture.ico")).isNull());
    QVERIFY(ui::ResourcePicture(QStringLiteral(":/no such picture.cur")).isNull());
    // A resource that is no icon file (the window's background) gives nothing either.
    QVERIFY(ui::ResourceIcon(QStringLiteral(":/form1_background.bmp")).isNull());
}

QTEST_MAIN(TestResourcePictures)
#include "tst_resource_pictures.moc"
