// Opening the maker's web pages: only well-formed http and https addresses reach the opener, and a test's opener
// is in place only for its scope.
#include "ui/link_opener.h"

#include <QTest>
#include <QUrl>

namespace {

// Checks OpenWebAddress by swapping in an opener that records each address and returns a preset
// answer, so no browser starts. ScopedLinkOpener puts the recorder in place, OpenWebAddress
// filters the text and hands accepted addresses on, and the test compares the return value with
// what was recorded. The recorder has to outlive the scope object that refers to it.
class AnsweringOpener final : public LinkOpener
{
public:
    bool open(const QUrl& address) override
    {
        opened.append(address);
        return answer;
    }

    QList<QUrl> opened;
    bool answer = true;
};

} // namespace

class TestLinkOpener : public QObject
{
    Q_OBJECT

private slots:
    void opensWebAddress_data();
    void opensWebAddress();
    void opensWebAddressReportsOpenerFailure();
};

void TestLinkOpener::opensWebAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https page") << "https://quintabell.com/signup.php" << true;
    QTest::newRow("http home page") << "http://quintabell.com" << true;
    // QUrl lowers the scheme while parsing, so capitals must not cause a refusal.
    QTest::newRow("scheme in capitals") << "HTTPS://quintabell.com/downloads.php" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("mail") << "mailto:someone@quintabell.com" << false;
    QTest::newRow("no scheme") << "quintabell.com" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("space in host") << "https://quin tabell.com" << false;
    QTest::newRow("broken percent escape") << "https://quintabell.com/%zz" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLinkOpener::opensWebAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);

    AnsweringOpener recorder;
    // Declared after the recorder and therefore destroyed before it, so the current opener never
    // refers to a dead object.
    const ScopedLinkOpener useRecorder(recorder);

    QCOMPARE(OpenWebAddress(address), opened);
    // Comparing the whole list also proves that the opener was called exactly once.
    if (opened)
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl(address)});
    else
        QVERIFY(recorder.opened.isEmpty());
}

void TestLinkOpener::opensWebAddressReportsOpenerFailure()
{
    AnsweringOpener recorder;
    recorder.answer = false;
    {
        const ScopedLinkOpener useRecorder(recorder);
        QVERIFY(!OpenWebAddress(QStringLiteral("https://quintabell.com")));
        // One recorded address shows that the false result came from the opener and not from the
        // address being refused beforehand.
        QCOMPARE(recorder.opened.size(), 1);
    }
    QVERIFY2(&CurrentLinkOpener() != &recorder, "the desktop opener is back once the scope ends");
}

QTEST_GUILESS_MAIN(TestLinkOpener)
#include "tst_link_opener.moc"
