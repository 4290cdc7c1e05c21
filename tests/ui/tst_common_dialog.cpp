// cd1: properties that persist between Open and Save, Cancel with and without CancelError, the filter string and
// FilterIndex, the read-only refusal, and what Qt's own dialog is told.
#include "scripted_dialog.h"
#include "ui/common_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using testing_ui::ScriptedFileDialog;
using ui::CommonDialog;
using ui::DialogCancelled;
using ui::DialogRequest;

namespace {

const QString AllFiles = QStringLiteral("All Files (*.*)|*.*");
const QString IconFilters = QStringLiteral("Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur");
constexpr int SaveFlags = ui::OFN_OVERWRITEPROMPT | ui::OFN_NOREADONLYRETURN;

// The settings that Browse makes before every Open.
void PrepareForBrowse(CommonDialog& dialog)
{
    dialog.setFileName(QString());
    dialog.setFilterIndex(0);
    dialog.setInitDir(QString());
    dialog.setCancelError(true);
    dialog.setFilter(AllFiles);
}

// The settings that the Save command makes before every Save.
void PrepareForSave(CommonDialog& dialog)
{
    dialog.setFileName(QStringLiteral("Icon"));
    dialog.setFlags(SaveFlags);
    dialog.setFilter(IconFilters);
    dialog.setCancelError(true);
}

bool Show(CommonDialog& dialog, DialogRequest::Kind kind)
{
    return kind == DialogRequest::Kind::Save ? dialog.ShowSave() : dialog.ShowOpen();
}

bool WriteFile(const QString& path, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        return false;
    file.close();
    return file.setPermissions(permissions);
}

// Runs `inspect` on the modal file dialog as soon as it is shown.
void OnFileDialog(std::function<void(QFileDialog&)> inspect)
{
    QTimer::singleShot(0, qApp, [inspect = std::move(inspect)]() mutable {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            inspect(*dialog);
            return;
        }
        OnFileDialog(std::move(inspect));
    });
}

constexpr QFile::Permissions Writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions ReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions Folder = Writable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
constexpr QFile::Permissions ProtectedFolder = ReadOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

} // namespace

Q_DECLARE_METATYPE(DialogRequest::Kind)
Q_DECLARE_METATYPE(QFile::Permissions)

class TestCommonDialog : public QObject
{
    Q_OBJECT

  private slots:
    void init();

    void propertiesPersistBetweenOpenAndSave();
    void cancel_data();
    void cancel();
    void filterConversion_data();
    void filterConversion();
    void filterIndex_data();
    void filterIndex();
    void readOnlyTargets_data();
    void readOnlyTargets();
    void refusedThenCancelled();
    void qtDialogIsToldTheSettings_data();
    void qtDialogIsToldTheSettings();

  private:
    // cd1 with a scripted backend; m_script stays valid as long as m_dialog holds it.
    std::unique_ptr<CommonDialog> m_dialog;
    ScriptedFileDialog* m_script = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommonDialog::init()
{
    auto script = std::make_unique<ScriptedFileDialog>();
    m_script = script.get();
    m_dialog = std::make_unique<CommonDialog>(nullptr, std::move(script));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCommonDialog::propertiesPersistBetweenOpenAndSave()
{
    const QString picked = m_dir->filePath(QStringLiteral("picked.txt"));
    const QString target = m_dir->filePath(QStringLiteral("saved.bmp"));
    m_script->answer(picked).answer(target, 1).answer(picked);

    PrepareForBrowse(*m_dialog);
    QVERIFY(m_dialog->ShowOpen());
    QCOMPARE(m_dialog->FileName(), picked);
    QCOMPARE(m_dialog->FilterIndex(), 1);

    PrepareForSave(*m_dialog); // sets no folder and no filter index
    QVERIFY(m_dialog->ShowSave());
    QCOMPARE(m_dialog->FileName(), target); // exactly as answered: no suffix for the chosen filter
    QCOMPARE(m_dialog->FilterIndex(), 2);

    // The next Browse leaves Flags alone: Save's flags are still set, CancelError is still true.
    PrepareForBrowse(*m_dialog);
    QCOMPARE(m_dialog->Flags(), SaveFlags);
    QVERIFY(m_dialog->CancelError());
    QVERIFY(m_dialog->ShowOpen());

    const std::vector<DialogRequest>& requests = m_script->requests();
    QCOMPARE(requests.size(), 3u);
    QCOMPARE(requests[0].kind, DialogRequest::Kind::Open);
    QCOMPARE(requests[0].title, QStringLiteral("Open"));
    QCOMPARE(requests[0].initialFile, QString());
    QCOMPARE(requests[0].initialDir, QString());
    QCOMPARE(requests[0].nameFilters, QStringList{QStringLiteral("All Files (*)")});
    QVERIFY(!requests[0].overwritePrompt);

    QCOMPARE(requests[1].kind, DialogRequest::Kind::Save);
    QCOMPARE(requests[1].title, QStringLiteral("Save As"));
    QCOMPARE(requests[1].initialFile, QStringLiteral("Icon"));
    QCOMPARE(requests[1].initialDir, QString());
    QCOMPARE(requests[1].nameFilters.size(), 3);
    QCOMPARE(requests[1].selectedFilter, 0); // FilterIndex 1 from the Open
    QVERIFY(requests[1].overwritePrompt);

    QVERIFY(!requests[2].overwritePrompt); // Open never asks about replacing
    QCOMPARE(requests[2].selectedFilter, 0);
}

void TestCommonDialog::cancel_data()
{
    QTest::addColumn<DialogRequest::Kind>("kind");
    QTest::addColumn<bool>("cancelError");

    QTest::newRow("Open, CancelError") << DialogRequest::Kind::Open << true;
    QTest::newRow("Open, no CancelError") << DialogRequest::Kind::Open << false;
    QTest::newRow("Save, CancelError") << DialogRequest::Kind::Save << true;
    QTest::newRow("Save, no CancelError") << DialogRequest::Kind::Save << false;
}

void TestCommonDialog::cancel()
{
    QFETCH(DialogRequest::Kind, kind);
    QFETCH(bool, cancelError);
    m_dialog->setFilter(IconFilters);
    m_dialog->setFileName(QStringLiteral("before.ico"));
    m_dialog->setFilterIndex(3);
    m_dialog->setCancelError(cancelError);
    m_script->cancel();

    bool thrown = false;
    bool accepted = true;
    try {
        accepted = Show(*m_dialog, kind);
    } catch (const DialogCancelled&) {
        thrown = true;
    }

    QCOMPARE(thrown, cancelError);
    if (!cancelError)
        QVERIFY(!accepted);
    QCOMPARE(m_dialog->FileName(), QStringLiteral("before.ico"));
    QCOMPARE(m_dialog->FilterIndex(), 3);
    QCOMPARE(m_script->requests().size(), 1u);
}

void TestCommonDialog::filterConversion_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("nameFilters");

    QTest::newRow("Browse") << AllFiles << QStringList{"All Files (*)"};
    QTest::newRow("Save") << IconFilters << QStringList{"Icons (*.ico)", "Bitmaps (*.bmp)", "Cursors (*.cur)"};
    QTest::newRow("description without patterns") << "Text|*.txt" << QStringList{"Text (*.txt)"};
    QTest::newRow("several patterns") << "Pictures|*.bmp;*.ico" << QStringList{"Pictures (*.bmp *.ico)"};
    QTest::newRow("several patterns, repeated")
        << "Pictures (*.bmp;*.ico)|*.bmp;*.ico" << QStringList{"Pictures (*.bmp *.ico)"};
    QTest::newRow("other brackets kept") << "Icons (small)|*.ico" << QStringList{"Icons (small) (*.ico)"};
    QTest::newRow("no description") << "|*.ico" << QStringList{"*.ico"};
    QTest::newRow("no pattern") << "Everything|" << QStringList{"Everything (*)"};
    QTest::newRow("incomplete pair dropped") << "Icons (*.ico)|*.ico|Dangling" << QStringList{"Icons (*.ico)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestCommonDialog::filterConversion()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, nameFilters);
    QCOMPARE(ui::QtNameFilters(filter), nameFilters);
}

void TestCommonDialog::filterIndex_data()
{
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("shownFilter");  // 0-based, what the dialog starts with
    QTest::addColumn<int>("chosenFilter"); // 0-based, what the user leaves selected; -1 keeps the shown one
    QTest::addColumn<int>("filterIndexAfter");

    QTest::newRow("0 means the first") << 0 << 0 << -1 << 1;
    QTest::newRow("1 is the first") << 1 << 0 << -1 << 1;
    QTest::newRow("2 is the second") << 2 << 1 << -1 << 2;
    QTest::newRow("3 is the last") << 3 << 2 << -1 << 3;
    QTest::newRow("beyond the last") << 4 << 0 << -1 << 1;
    QTest::newRow("negative") << -1 << 0 << -1 << 1;
    QTest::newRow("user picks the third") << 1 << 0 << 2 << 3;
    QTest::newRow("user picks the first") << 3 << 2 << 0 << 1;
}

void TestCommonDialog::filterIndex()
{
    QFETCH(int, filterIndex);
    QFETCH(int, shownFilter);
    QFETCH(int, chosenFilter);
    QFETCH(int, filterIndexAfter);
    m_dialog->setFilter(IconFilters);
    m_dialog->setFilterIndex(filterIndex);
    m_script->answer(m_dir->filePath(QStringLiteral("a.ico")),
                     chosenFilter < 0 ? std::nullopt : std::optional<int>(chosenFilter));

    QVERIFY(m_dialog->ShowSave());
    QCOMPARE(m_script->requests().front().selectedFilter, shownFilter);
    QCOMPARE(m_dialog->FilterIndex(), filterIndexAfter);
}

void TestCommonDialog::readOnlyTargets_data()
{
    QTest::addColumn<DialogRequest::Kind>("kind");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("name"); // under the temporary folder
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QFile::Permissions>("filePermissions");
    QTest::addColumn<QFile::Permissions>("folderPermissions");
    QTest::addColumn<bool>("refused");

    const auto save = DialogRequest::Kind::Save;
    const auto open = DialogRequest::Kind::Open;
    const QFile::Permissions none;
    QTest::newRow("read-only file") << save << SaveFlags << "ro.ico" << true << ReadOnly << Folder << true;
    QTest::newRow("no permissions at all") << save << SaveFlags << "none.ico" << true << none << Folder << true;
    QTest::newRow("new file, protected folder")
        << save << SaveFlags << "new.ico" << false << none << ProtectedFolder << true;
    QTest::newRow("writable file") << save << SaveFlags << "rw.ico" << true << Writable << Folder << false;
    QTest::newRow("new file") << save << SaveFlags << "new.ico" << false << none << Folder << false;
    QTest::newRow("read-only file, flag not set")
        << save << ui::OFN_OVERWRITEPROMPT << "ro.ico" << true << ReadOnly << Folder << false;
    QTest::newRow("read-only file, Open") << open << SaveFlags << "ro.ico" << true << ReadOnly << Folder << false;
}

void TestCommonDialog::readOnlyTargets()
{
    QFETCH(DialogRequest::Kind, kind);
    QFETCH(int, flags);
    QFETCH(QString, name);
    QFETCH(bool, fileExists);
    QFETCH(QFile::Permissions, filePermissions);
    QFETCH(QFile::Permissions, folderPermissions);
    QFETCH(bool, refused);

    const QString folder = m_dir->filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QLatin1Char('/') + name;
    if (fileExists)
        QVERIFY(WriteFile(target, filePermissions));
    QVERIFY(QFile::setPermissions(folder, folderPermissions));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, Folder); });

    const QString fallback = m_dir->filePath(QStringLiteral("fallback.ico"));
    PrepareForSave(*m_dialog);
    m_dialog->setFlags(flags);
    m_script->answer(target).answer(fallback);

    QVERIFY(Show(*m_dialog, kind));

    QCOMPARE(m_dialog->FileName(), refused ? fallback : target);
    QCOMPARE(m_script->refusals().size(), refused ? 1 : 0);
    QCOMPARE(m_script->requests().size(), refused ? 2u : 1u);
    if (refused) {
        QVERIFY(m_script->refusals().first().contains(target));
        QCOMPARE(m_script->requests()[1].initialFile, target); // the dialog comes back with the refused name
        QCOMPARE(m_script->requests()[1].kind, DialogRequest::Kind::Save);
    }
}

void TestCommonDialog::refusedThenCancelled()
{
    const QString target = m_dir->filePath(QStringLiteral("locked.ico"));
    QVERIFY(WriteFile(target, ReadOnly));
    PrepareForSave(*m_dialog);
    m_dialog->setFileName(QStringLiteral("Icon"));
    m_script->answer(target).cancel();

    QVERIFY_THROWS_EXCEPTION(DialogCancelled, m_dialog->ShowSave());
    QCOMPARE(m_dialog->FileName(), QStringLiteral("Icon"));
    QCOMPARE(m_script->refusals().size(), 1);
}

void TestCommonDialog::qtDialogIsToldTheSettings_data()
{
    QTest::addColumn<DialogRequest::Kind>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("selectedNameFilter");
    QTest::addColumn<bool>("confirmsOverwrite");

    QTest::newRow("Browse") << DialogRequest::Kind::Open << AllFiles << 0 << 0 << ""
                            << "Open"
                            << "All Files (*)" << false;
    QTest::newRow("Browse after a Save") << DialogRequest::Kind::Open << AllFiles << 0 << SaveFlags << ""
                                         << "Open"
                                         << "All Files (*)" << false;
    QTest::newRow("Save") << DialogRequest::Kind::Save << IconFilters << 0 << SaveFlags << "Icon"
                          << "Save As"
                          << "Icons (*.ico)" << true;
    QTest::newRow("Save, second filter, no prompt") << DialogRequest::Kind::Save << IconFilters << 2 << 0 << "Icon"
                                                    << "Save As"
                                                    << "Bitmaps (*.bmp)" << false;
}

// Qt's own dialog, shown for real on the offscreen screen and answered from inside its event loop.
void TestCommonDialog::qtDialogIsToldTheSettings()
{
    QFETCH(DialogRequest::Kind, kind);
    QFETCH(QString, filter);
    QFETCH(int, filterIndex);
    QFETCH(int, flags);
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QFETCH(QString, selectedNameFilter);
    QFETCH(bool, confirmsOverwrite);

    QWidget owner;
    CommonDialog dialog(&owner); // Qt's dialog
    dialog.setFilter(filter);
    dialog.setFilterIndex(filterIndex);
    dialog.setFlags(flags);
    dialog.setFileName(fileName);
    dialog.setInitDir(m_dir->path());
    dialog.setCancelError(true);

    const QString answer = m_dir->filePath(QStringLiteral("answer"));
    struct Seen
    {
        QString title;
        QString selectedNameFilter;
        QString directory;
        bool confirmsOverwrite = false;
        bool save = false;
        QWidget* parent = nullptr;
    } seen;
    OnFileDialog([&](QFileDialog& shown) {
        seen = {shown.windowTitle(),
                shown.selectedNameFilter(),
                shown.directory().absolutePath(),
                !shown.testOption(QFileDialog::DontConfirmOverwrite),
                shown.acceptMode() == QFileDialog::AcceptSave,
                shown.parentWidget()};
        shown.selectFile(answer);
        static_cast<QDialog&>(shown).accept(); // QFileDialog::accept checks the name as OK would
    });

    QVERIFY(Show(dialog, kind));

    QCOMPARE(seen.title, title);
    QCOMPARE(seen.selectedNameFilter, selectedNameFilter);
    QCOMPARE(seen.directory, QDir(m_dir->path()).absolutePath());
    QCOMPARE(seen.confirmsOverwrite, confirmsOverwrite);
    QCOMPARE(seen.save, kind == DialogRequest::Kind::Save);
    QCOMPARE(seen.parent, &owner);
    QCOMPARE(dialog.FileName(), answer); // a name without extension stays without one
    QCOMPARE(dialog.FilterIndex(), std::max(filterIndex, 1));

    // Cancelled, the same dialog raises the error that ends the command.
    OnFileDialog([](QFileDialog& shown) { shown.reject(); });
    QVERIFY_THROWS_EXCEPTION(DialogCancelled, Show(dialog, kind));
    QCOMPARE(dialog.FileName(), answer);
}

QTEST_MAIN(TestCommonDialog)
#include "tst_common_dialog.moc"
