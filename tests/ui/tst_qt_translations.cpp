// Qt's own texts follow the user's language; the program's own texts stay as they are.
#include "test_support.h"

#include "ui/form1.h"
#include "ui/is_button.h"
#include "ui/qt_translations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

// Installs Qt's translations for one locale per row, then compares the standard buttons of a
// message box and the program's own texts with the expected wording. Translators act on the whole
// application, so this state is shared between rows and cleanup has to clear it. Installation
// comes before any widget is built, because the texts are read after that.
class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void qtTextsFollowTheLanguage_data();
    void qtTextsFollowTheLanguage();
};

// Runs after every row, even a failed one. Without it a translator from the Portuguese row would
// still be active for Esperanto, which expects the English &Yes and &No.
void TestQtTranslations::cleanup()
{
    // A translator leaves the application when it is destroyed.
    qDeleteAll(qApp->findChildren<QTranslator*>());
}

void TestQtTranslations::qtTextsFollowTheLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << true << "&Ja" << "&Nein";
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << true << "&Oui" << "&Non";
    QTest::newRow("Brazilian Portuguese") << QLocale(QLocale::Portuguese, QLocale::Brazil) << true << "&Sim" << "&Não";
    // With nothing to install the call returns false and Qt's built-in English texts remain.
    QTest::newRow("no translation (Esperanto)") << QLocale(QLocale::Esperanto) << false << "&Yes" << "&No";
}

void TestQtTranslations::qtTextsFollowTheLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, installed);
    QFETCH(QString, yes);
    QFETCH(QString, no);

    QCOMPARE(InstallQtTranslations(*qApp, locale), installed);

    // The buttons of a message box such as Exit's confirmation.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("title"), QStringLiteral("Are you sure you want to exit?"),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), yes);
    QCOMPARE(box.button(QMessageBox::No)->text(), no);
    // The question is passed in as a finished string, so only the buttons change language.
    QCOMPARE(box.text(), QStringLiteral("Are you sure you want to exit?"));

    Form1 form;
    QCOMPARE(form.button(1)->text(), QStringLiteral("Browse"));
    QCOMPARE(form.statusText(), QStringLiteral("Status: Idle"));
}

QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
