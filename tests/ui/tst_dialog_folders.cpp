// The Open and Save dialogs start in the folder they were last used in, also after a restart; a remembered
// folder that is gone or cannot be read gives way to the home folder. Every test has a fresh configuration folder.
#include "ui/common_dialog.h"
#include "ui/dialog_folders.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <unistd.h>

using ui::DialogRequest;

Q_DECLARE_METATYPE(DialogRequest::Kind)

namespace {

// Answers the real file dialog as soon as it is shown: notes the folder it shows, then picks `pick` (or
// cancels when it is empty).
QString answerFileDialog(ui::CommonDialog& dialog, DialogRequest::Kind kind, const QString& pick)
{
    QString shownFolder;
    std::function<void()> answer = [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!shown) {
            QTimer::singleShot(0, qApp, answer);
            return;
        }
        shownFolder = shown->directory().absolutePath();
        if (pick.isEmpty()) {
            shown->reject();
            return;
        }
        shown->selectFile(pick);
        static_cast<QDialog*>(shown)->accept();
    };
    QTimer::singleShot(0, qApp, answer);
    if (kind == DialogRequest::Kind::Save)
        dialog.ShowSave();
    else
        dialog.ShowOpen();
    return shownFolder;
}

} // namespace

class TestDialogFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void startFolder_data();
    void startFolder();
    void dialogsStartWhereTheyWereLastUsed();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestDialogFolders::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid() && m_files->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config->path());
}

void TestDialogFolders::startFolder_data()
{
    QTest::addColumn<DialogRequest::Kind>("kind");
    QTest::addColumn<QString>("remembered"); // a folder below the test's files; empty: nothing remembered
    QTest::addColumn<QString>("thenBecomes"); // "", "gone", "file" or "unreadable"
    QTest::addColumn<bool>("startsThere");    // false: starts at home

    const auto open = DialogRequest::Kind::Open;
    const auto save = DialogRequest::Kind::Save;
    QTest::newRow("fresh configuration") << open << "" << "" << false;
    QTest::newRow("last Open folder") << open << "icons" << "" << true;
    QTest::newRow("last Save folder") << save << "saved icons" << "" << true;
    QTest::newRow("folder removed since") << open << "icons" << "gone" << false;
    QTest::newRow("folder replaced by a file") << save << "icons" << "file" << false;
    QTest::newRow("folder no longer readable") << open << "icons" << "unreadable" << false;
}

void TestDialogFolders::startFolder()
{
    QFETCH(DialogRequest::Kind, kind);
    QFETCH(QString, remembered);
    QFETCH(QString, thenBecomes);
    QFETCH(bool, startsThere);
    if (thenBecomes == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("the superuser reads every folder");

    const QString folder = m_files->filePath(remembered);
    if (!remembered.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        ui::RememberFolder(kind, QDir(folder).filePath(QStringLiteral("chosen.txt")));
    }
    if (thenBecomes == QLatin1String("gone") || thenBecomes == QLatin1String("file"))
        QVERIFY(QDir(folder).removeRecursively());
    if (thenBecomes == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (thenBecomes == QLatin1String("unreadable"))
        QVERIFY(QFile::setPermissions(folder, QFile::WriteOwner));

    QCOMPARE(ui::StartFolder(kind), startsThere ? folder : QDir::homePath());
    // The other dialog keeps its own folder.
    const auto other = kind == DialogRequest::Kind::Open ? DialogRequest::Kind::Save : DialogRequest::Kind::Open;
    QCOMPARE(ui::StartFolder(other), QDir::homePath());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestDialogFolders::dialogsStartWhereTheyWereLastUsed()
{
    const QString openFolder = m_files->filePath(QStringLiteral("from"));
    const QString saveFolder = m_files->filePath(QStringLiteral("to"));
    QVERIFY(QDir().mkpath(openFolder) && QDir().mkpath(saveFolder));
    const QString opened = QDir(openFolder).filePath(QStringLiteral("a.txt"));
    QFile file(opened);
    QVERIFY(file.open(QIODevice::WriteOnly)); // Open takes existing files only
    file.close();
    QWidget owner;
    const auto use = [&](DialogRequest::Kind kind, const QString& pick, const QString& initDir = {}) {
        ui::CommonDialog dialog(&owner); // a new one each time, as after a restart
        dialog.setInitDir(initDir);
        return answerFileDialog(dialog, kind, pick);
    };
    const auto open = DialogRequest::Kind::Open;
    const auto save = DialogRequest::Kind::Save;

    QCOMPARE(use(open, opened), QDir::homePath());
    QCOMPARE(use(save, QDir(saveFolder).filePath(QStringLiteral("Icon.ico"))), QDir::homePath());
    QCOMPARE(use(open, QString()), openFolder);
    QCOMPARE(use(save, QString()), saveFolder);
    // An InitDir given by the program wins, and a cancelled dialog remembers nothing.
    QCOMPARE(use(open, QString(), m_files->path()), m_files->path());
    QCOMPARE(use(open, QString()), openFolder);

    // Kept in the configuration folder, where the next start of the program finds it.
    QSettings stored(m_config->filePath(QStringLiteral("quintabell/icon-extractor.conf")), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("dialogs/openFolder")).toString(), openFolder);
    QCOMPARE(stored.value(QStringLiteral("dialogs/saveFolder")).toString(), saveFolder);
}

QTEST_MAIN(TestDialogFolders)
#include "tst_dialog_folders.moc"
