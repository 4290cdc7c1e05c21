// cd1: properties that persist between Open and Save, Cancel with and without CancelError, the filter string and
// FilterIndex, the read-only refusal, the extension a Save name gets and the question before replacing, what Qt's
// own dialog is told, and the listing's icons that never open a file.
#include "scripted_dialog.h"
#include "test_support.h"
#include "ui/common_dialog.h"
#include "ui/message_box.h"
#include "ui/name_icon_provider.h"
#include "fileicon/file_name.h"
#include "fileicon/shell_icon.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_ui::ScriptedFileDialog;
using ui::CommonDialog;
using ui::DialogCancelled;
using ui::DialogRequest;

namespace {

// A filter string is a series of description|pattern pairs. This one holds a single pair;
// IconFilters holds three, which makes 1 to 3 its valid FilterIndex values.
const QString AllFiles = QStringLiteral("All Files (*.*)|*.*");
const QString IconFilters = QStringLiteral("Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur");
constexpr int SaveFlags = ui::OFN_OVERWRITEPROMPT | ui::OFN_NOREADONLYRETURN;

// The settings that Browse makes before every Open.
void PrepareForBrowse(CommonDialog& dialog)
{
    // Flags and DefaultExt are not touched here, so values from an earlier Save stay in force;
    // propertiesPersistBetweenOpenAndSave relies on that.
    dialog.setFileName(QString());
    dialog.setFilterIndex(0);
    dialog.setInitDir(QString());
    dialog.setCancelError(true);
    dialog.setFilter(AllFiles);
}

// The settings that the Save command makes before every Save.
void PrepareForSave(CommonDialog& dialog)
{
    // Sets name, flags, filter and CancelError. A test that needs other flags or another filter
    // must set them after this call, or they are overwritten.
    dialog.setFileName(QStringLiteral("Icon"));
    dialog.setFlags(SaveFlags);
    dialog.setFilter(IconFilters);
    dialog.setCancelError(true);
}

bool Show(CommonDialog& dialog, DialogRequest::Kind kind)
{
    // The result tells whether a name was accepted. With CancelError set, a cancelled dialog
    // leaves through the DialogCancelled exception instead, which callers of Show have to expect.
    return kind == DialogRequest::Kind::Save ? dialog.ShowSave() : dialog.ShowOpen();
}

bool WriteFile(const QString& path, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        return false;
    // Closing comes before the permissions: the file must be open for writing first, and a file
    // made read-only beforehand could not be opened that way.
    file.close();
    return file.setPermissions(permissions);
}

// Runs `inspect` on the modal file dialog as soon as it is shown.
void OnFileDialog(std::function<void(QFileDialog&)> inspect)
{
    // The timer fires inside the event loop that the modal dialog runs, so this must be called
    // before the dialog is shown. If no file dialog is up yet, the function posts itself again
    // with the same callback. After one dialog has been inspected it stops, so each dialog needs
    // its own call, and what the callback captures by reference must live until then.
    QTimer::singleShot(0, qApp, [inspect = std::move(inspect)]() mutable {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            inspect(*dialog);
            return;
        }
        OnFileDialog(std::move(inspect));
    });
}

// In octal these four are 0644 and 0444 for files, 0755 and 0555 for folders.
constexpr QFile::Permissions Writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions ReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions Folder = Writable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
// The execute bits let the folder be entered and its files be reached, while the missing write bit
// keeps new files from being made in it.
constexpr QFile::Permissions ProtectedFolder = ReadOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

} // namespace

// Both types appear as columns of the data tables, and QFETCH can carry them only once they are
// declared as meta-types.
Q_DECLARE_METATYPE(DialogRequest::Kind)
Q_DECLARE_METATYPE(QFile::Permissions)

class TestCommonDialog : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void propertiesPersistBetweenOpenAndSave();
    void cancel_data();
    void cancel();
    void filterConversion_data();
    void filterConversion();
    void filterIndex_data();
    void messageBoxesShowFileNamesAsWritten();
    void filterIndex();
    void readOnlyTargets_data();
    void readOnlyTargets();
    void refusedThenCancelled();
    void qtDialogIsToldTheSettings_data();
    void qtDialogIsToldTheSettings();
    void filterExtension_data();
    void filterExtension();
    void saveNameGetsTheChosenExtension_data();
    void saveNameGetsTheChosenExtension();
    void addedExtensionAsksBeforeReplacing();
    void qtSaveDialogAddsTheChosenFiltersExtension();
    void listingIsTypedByNameWithoutOpeningAnything();
    void qtDialogOpensANameThatIsNotUtf8_data();
    void qtDialogOpensANameThatIsNotUtf8();

  private:
    // cd1 with a scripted backend; m_script stays valid as long as m_dialog holds it.
    std::unique_ptr<CommonDialog> m_dialog;
    ScriptedFileDialog* m_script = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommonDialog::initTestCase()
{
    fileicon::EnsureIconTheme();
}

void TestCommonDialog::init()
{
    // The raw pointer is taken before the move, after which the dialog owns the script. Since the
    // dialog's properties persist between calls, each test function and each data row starts with
    // a new dialog, script and folder.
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
    // One answer for each of the three dialogs, in order. The second also picks filter 1 counted
    // from 0, the bitmaps, which FilterIndex then reports as 2.
    m_script->answer(picked).answer(target, 1).answer(picked);

    PrepareForBrowse(*m_dialog);
    QVERIFY(m_dialog->ShowOpen());
    QCOMPARE(m_dialog->FileName(), picked);
    // Browse had set 0; after an accepted dialog the property holds the 1-based number of the
    // filter that was in use.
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
    // The pattern *.* becomes *, because in Qt's filters *.* would leave out names without a dot.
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
    // The Save left FilterIndex at 2, and PrepareForBrowse set it back to 0, which shows the first
    // filter.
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
    // Name and index get recognisable values so that the checks below can tell that a cancelled
    // dialog changed neither of them.
    m_dialog->setFilter(IconFilters);
    m_dialog->setFileName(QStringLiteral("before.ico"));
    m_dialog->setFilterIndex(3);
    m_dialog->setCancelError(cancelError);
    m_script->cancel();

    bool thrown = false;
    // Starts as true, so the check below proves that the call itself returned false and did not
    // just leave the variable alone.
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

// Covers the conversion from the description|pattern string to Qt's "description (patterns)" list,
// in which semicolons between patterns become spaces.
void TestCommonDialog::filterConversion_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("nameFilters");

    QTest::newRow("Browse") << AllFiles << QStringList{"All Files (*)"};
    QTest::newRow("Save") << IconFilters << QStringList{"Icons (*.ico)", "Bitmaps (*.bmp)", "Cursors (*.cur)"};
    QTest::newRow("description without patterns") << "Text|*.txt" << QStringList{"Text (*.txt)"};
    QTest::newRow("several patterns") << "Pictures|*.bmp;*.ico" << QStringList{"Pictures (*.bmp *.ico)"};
    // The brackets in the description repeat the patterns and are therefore replaced, not doubled.
    // In the next row the brackets hold other text, so they stay and the pattern follows them.
    QTest::newRow("several patterns, repeated")
        << "Pictures (*.bmp;*.ico)|*.bmp;*.ico" << QStringList{"Pictures (*.bmp *.ico)"};
    QTest::newRow("other brackets kept") << "Icons (small)|*.ico" << QStringList{"Icons (small) (*.ico)"};
    QTest::newRow("no description") << "|*.ico" << QStringList{"*.ico"};
    QTest::newRow("no pattern") << "Everything|" << QStringList{"Everything (*)"};
    // Three pieces make one full pair and a description without its pattern; the leftover piece
    // yields no filter.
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
    // IconFilters has three entries, so 4 fits none of them. The dialog then starts with the first
    // filter, and the property reads 1 afterwards and not 4. The negative row goes the same way.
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
    // nullopt stands for a user who leaves the filter as shown; the data table writes that as -1.
    m_script->answer(m_dir->filePath(QStringLiteral("a.ico")),
                     chosenFilter < 0 ? std::nullopt : std::optional<int>(chosenFilter));

    QVERIFY(m_dialog->ShowSave());
    QCOMPARE(m_script->requests().front().selectedFilter, shownFilter);
    QCOMPARE(m_dialog->FilterIndex(), filterIndexAfter);
}

// A refusal needs three things together: Save, the flag OFN_NOREADONLYRETURN and a target that
// cannot be written. The last two rows each take one of the first two away and expect the
// read-only file to be accepted.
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
    // The file does not exist here, so the folder's permissions decide.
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
    // The file is written while the folder still has its default permissions; once the folder is
    // protected, it could no longer be created there.
    if (fileExists)
        QVERIFY(WriteFile(target, filePermissions));
    QVERIFY(QFile::setPermissions(folder, folderPermissions));
    // QTemporaryDir could not delete files from a protected folder. The guard also runs when a
    // failed check returns early.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, Folder); });

    const QString fallback = m_dir->filePath(QStringLiteral("fallback.ico"));
    PrepareForSave(*m_dialog);
    // Follows PrepareForSave, which has just set SaveFlags, so that the row's own flags apply.
    m_dialog->setFlags(flags);
    // The second answer is consumed only if the first is refused and the dialog comes back; the
    // request count below tells the two cases apart.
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

    // The exception comes from the CancelError that PrepareForSave sets. The property must still
    // read "Icon" afterwards: a refused name goes into the next request but is not stored when the
    // user then gives up.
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
    // SaveFlags contains the overwrite prompt, as it does when a Browse follows a Save, yet an
    // Open dialog must not ask about replacing.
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

    // Open takes existing files only: the answer must be there.
    const QString answer = m_dir->filePath(QStringLiteral("answer"));
    if (kind == DialogRequest::Kind::Open)
        QVERIFY(WriteFile(answer, Writable));
    // The callback just copies values, and they are checked after the dialog has closed. A
    // QCOMPARE that failed inside the callback would return from it before accept, and the dialog
    // would stay open. The defaults of typesByName and resolvesLinks are the wrong values, so
    // those two checks cannot pass unless the callback ran.
    struct Seen
    {
        QString title;
        QString selectedNameFilter;
        QString directory;
        bool confirmsOverwrite = false;
        bool save = false;
        QWidget* parent = nullptr;
        QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
        bool typesByName = false;
        bool resolvesLinks = true;
    } seen;
    OnFileDialog([&](QFileDialog& shown) {
        // These values fill Seen in the order of its members, so a new member needs its value at
        // the same position.
        seen = {shown.windowTitle(),
                shown.selectedNameFilter(),
                shown.directory().absolutePath(),
                !shown.testOption(QFileDialog::DontConfirmOverwrite),
                shown.acceptMode() == QFileDialog::AcceptSave,
                shown.parentWidget(),
                shown.fileMode(),
                dynamic_cast<const ui::NameIconProvider*>(shown.iconProvider()) != nullptr,
                !shown.testOption(QFileDialog::DontResolveSymlinks)};
        shown.selectFile(answer);
        // accept is protected in QFileDialog but public in QDialog; the cast makes the call
        // possible, and being virtual it still runs the file dialog's version.
        static_cast<QDialog&>(shown).accept(); // QFileDialog::accept checks the name as OK would
    });

    QVERIFY(Show(dialog, kind));

    QCOMPARE(seen.title, title);
    QCOMPARE(seen.selectedNameFilter, selectedNameFilter);
    QCOMPARE(seen.directory, QDir(m_dir->path()).absolutePath());
    QCOMPARE(seen.confirmsOverwrite, confirmsOverwrite);
    QCOMPARE(seen.save, kind == DialogRequest::Kind::Save);
    QCOMPARE(seen.parent, &owner);
    QCOMPARE(seen.fileMode, kind == DialogRequest::Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QVERIFY(seen.typesByName);
    QVERIFY(!seen.resolvesLinks);
    QCOMPARE(dialog.FileName(), answer); // without DefaultExt a name without extension stays without one
    // Index 0 is reported as 1 once the dialog is accepted, while the row with 2 keeps its 2.
    QCOMPARE(dialog.FilterIndex(), std::max(filterIndex, 1));

    // Cancelled, the same dialog raises the error that ends the command.
    OnFileDialog([](QFileDialog& shown) { shown.reject(); });
    QVERIFY_THROWS_EXCEPTION(DialogCancelled, Show(dialog, kind));
    QCOMPARE(dialog.FileName(), answer);
}

// An extension is returned when the filter has exactly one pattern of the form *.ext without
// wildcards in the extension. The other rows expect an empty string, which tells the caller that
// the filter implies no extension.
void TestCommonDialog::filterExtension_data()
{
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<QString>("extension");
    QTest::newRow("icons") << "Icons (*.ico)" << "ico";
    QTest::newRow("upper case kept") << "Bitmaps (*.BMP)" << "BMP";
    QTest::newRow("bare pattern") << "*.cur" << "cur";
    QTest::newRow("everything") << "All Files (*)" << "";
    QTest::newRow("two patterns") << "Pictures (*.bmp *.ico)" << "";
    QTest::newRow("wildcard extension") << "Some (*.ic?)" << "";
    QTest::newRow("not an extension") << "Makefiles (Makefile)" << "";
}

void TestCommonDialog::filterExtension()
{
    QFETCH(QString, nameFilter);
    QFETCH(QString, extension);
    QCOMPARE(ui::FilterExtension(nameFilter), extension);
}

void TestCommonDialog::saveNameGetsTheChosenExtension_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("defaultExt");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("chosenFilter"); // 0-based
    QTest::addColumn<QString>("taken");
    QTest::addColumn<int>("filterIndexAfter");

    QTest::newRow("no extension, Icons") << IconFilters << "ico" << "/d/Icon" << 0 << "/d/Icon.ico" << 1;
    QTest::newRow("no extension, Bitmaps") << IconFilters << "ico" << "/d/Icon" << 1 << "/d/Icon.bmp" << 2;
    QTest::newRow("no extension, Cursors") << IconFilters << "ico" << "/d/Icon" << 2 << "/d/Icon.cur" << 3;
    // The name's extension belongs to one of the listed filters, so it stays even though the
    // cursors are chosen. FilterIndex still follows the choice and becomes 3.
    QTest::newRow("own extension beats the filter") << IconFilters << "ico" << "/d/a.bmp" << 2 << "/d/a.bmp" << 3;
    QTest::newRow("any letter case") << IconFilters << "ico" << "/d/A.CUR" << 0 << "/d/A.CUR" << 1;
    // None of the three filters has png, so it counts as part of the name and the chosen filter's
    // extension is appended.
    QTest::newRow("another extension") << IconFilters << "ico" << "/d/photo.png" << 0 << "/d/photo.png.ico" << 1;
    // The dot is in the folder's name; only the part after the last slash is examined, so x counts
    // as having no extension.
    QTest::newRow("dotted folder") << IconFilters << "ico" << "/d.ico/x" << 1 << "/d.ico/x.bmp" << 2;
    QTest::newRow("without DefaultExt: as typed") << IconFilters << "" << "/d/Icon" << 1 << "/d/Icon" << 2;
    // All Files accepts a name without extension, so nothing is added although DefaultExt is set.
    QTest::newRow("filter without extension") << AllFiles << "ico" << "/d/Icon" << 0 << "/d/Icon" << 1;
    // With two patterns the filter names no single extension, but unlike All Files it does ask for
    // one, so DefaultExt supplies it.
    QTest::newRow("several patterns: DefaultExt")
        << "Pictures|*.bmp;*.ico" << "ico" << "/d/Icon" << 0 << "/d/Icon.ico" << 1;
}

void TestCommonDialog::saveNameGetsTheChosenExtension()
{
    QFETCH(QString, filter);
    QFETCH(QString, defaultExt);
    QFETCH(QString, typed);
    QFETCH(int, chosenFilter);
    QFETCH(QString, taken);
    QFETCH(int, filterIndexAfter);
    PrepareForSave(*m_dialog);
    // The row's filter replaces the one that PrepareForSave set, hence the order.
    m_dialog->setFilter(filter);
    m_dialog->setDefaultExt(defaultExt);
    m_script->answer(typed, chosenFilter);
    QVERIFY(m_dialog->ShowSave());
    QCOMPARE(m_dialog->FileName(), taken);
    QCOMPARE(m_dialog->FilterIndex(), filterIndexAfter);
    QCOMPARE(m_script->requests().front().defaultExtension, defaultExt);
}

// The dialog asked about the name it returned; the name with the added extension is asked about here, and No
// brings the dialog back with that name.
void TestCommonDialog::addedExtensionAsksBeforeReplacing()
{
    ScriptedMessageBoxes boxes;
    // While this object lives, message boxes go to boxes. It is declared second and thus destroyed
    // before the object it refers to.
    const ScopedMessageBoxes scope(boxes);
    const QString typed = m_dir->filePath(QStringLiteral("Icon"));
    const QString existing = typed + QStringLiteral(".ico");
    QVERIFY(WriteFile(existing, Writable));
    PrepareForSave(*m_dialog);
    m_dialog->setDefaultExt(QStringLiteral("ico"));
    // The first round turns "Icon" into the existing "Icon.ico" and gets No, so the dialog is
    // shown again. The second round types the same name and gets Yes. That makes two boxes and two
    // requests, with both queues used up.
    boxes.answers = {QMessageBox::No, QMessageBox::Yes};
    m_script->answer(typed).answer(typed);

    QVERIFY(m_dialog->ShowSave());
    QCOMPARE(m_dialog->FileName(), existing);
    QCOMPARE(boxes.asked.size(), 2);
    const MessageBoxRequest& box = boxes.asked.front();
    QCOMPARE(box.text, existing + QStringLiteral(" already exists.\nDo you want to replace it?"));
    QCOMPARE(box.title, QStringLiteral("Save As"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter by reflex does not replace a file.
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QCOMPARE(m_script->requests().size(), 2u);
    QCOMPARE(m_script->requests()[1].initialFile, existing);

    // A new name, or one typed with its extension (the dialog asked about that one), is not asked about again.
    boxes.asked.clear();
    // Two saves follow. "New" becomes "New.ico", which does not exist; the second name has its
    // extension already, so nothing is added to it.
    m_script->answer(m_dir->filePath(QStringLiteral("New"))).answer(existing);
    QVERIFY(m_dialog->ShowSave());
    QVERIFY(m_dialog->ShowSave());
    QCOMPARE(m_dialog->FileName(), existing);
    QVERIFY(boxes.asked.isEmpty());

    // Without OFN_OVERWRITEPROMPT nothing is asked.
    m_dialog->setFlags(ui::OFN_NOREADONLYRETURN);
    // The resulting name "Icon.ico" exists, as in the first part, so the missing flag is what
    // keeps the box away.
    m_script->answer(typed);
    QVERIFY(m_dialog->ShowSave());
    QVERIFY(boxes.asked.isEmpty());
}

// Qt's dialog adds the extension of the filter shown at the moment of OK, and asks about that name itself.
void TestCommonDialog::qtSaveDialogAddsTheChosenFiltersExtension()
{
    QWidget owner;
    CommonDialog dialog(&owner); // Qt's dialog
    PrepareForSave(dialog);
    dialog.setDefaultExt(QStringLiteral("ico"));
    dialog.setInitDir(m_dir->path());
    QStringList suffixes;
    OnFileDialog([&](QFileDialog& shown) {
        suffixes << shown.defaultSuffix();
        // Changing the filter from code does not send the signal that a user's pick sends, so it
        // is emitted by hand below. The suffix is read before and after: ico from the first
        // filter, then cur.
        shown.selectNameFilter(QStringLiteral("Cursors (*.cur)"));
        emit shown.filterSelected(shown.selectedNameFilter()); // as the user's pick of the filter does
        suffixes << shown.defaultSuffix();
        // A bare name is resolved in the dialog's folder, and OK adds the current suffix, which
        // gives picked.cur in the temporary folder.
        shown.selectFile(QStringLiteral("picked"));
        static_cast<QDialog&>(shown).accept();
    });
    QVERIFY(dialog.ShowSave());
    QCOMPARE(suffixes, (QStringList{QStringLiteral("ico"), QStringLiteral("cur")}));
    QCOMPARE(dialog.FileName(), m_dir->filePath(QStringLiteral("picked.cur")));
    QCOMPARE(dialog.FilterIndex(), 3);
}

namespace {

// Notes every open and read of the files in a folder while it lives (inotify), without waiting for anything.
class AccessWatch
{
  public:
    // The descriptor is non-blocking so that touched() can drain it and return. A watch on a
    // folder reports its direct entries, not what lies inside its subfolders.
    explicit AccessWatch(const QString& folder)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_descriptor >= 0)
            ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~AccessWatch()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // A copy would share the descriptor, and the two destructors would close it twice.
    AccessWatch(const AccessWatch&) = delete;
    AccessWatch& operator=(const AccessWatch&) = delete;

    bool valid() const { return m_descriptor >= 0; }
    // The names opened or read since the last call ("" for the folder itself).
    QStringList touched()
    {
        QStringList names;
        // The records are read in place through a cast, so the buffer needs the alignment of
        // inotify_event. Its 4096 bytes hold several records even with the longest file names.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
            // When the queue is empty the non-blocking read returns -1, which is the normal way
            // out of this loop.
            if (got <= 0)
                return names;
            // One read can deliver several records of unequal length. Each is a fixed header
            // followed by len bytes of name with its padding, so the step adds both; a fixed step
            // would land inside a name.
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names << QString::fromUtf8(event->len > 0 ? event->name : "");
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int m_descriptor;
};

} // namespace

// Qt's own listing reads the start of each file to type it; a file whose read never returns would stop the
// dialog. Here a FIFO holds data with its writer open (so a reader would get it at once instead of hanging this
// test), a file without extension holds a PNG signature, and nothing may be opened or read while the provider and
// a whole listing type them.
void TestCommonDialog::listingIsTypedByNameWithoutOpeningAnything()
{
    const QString folder = m_dir->filePath(QStringLiteral("listed"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QString fifo = folder + QStringLiteral("/pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing succeeds at once with no other end present;
    // opening it just for writing with O_NONBLOCK would fail as long as nobody reads.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
    const QByteArray pending(512, 'x');
    // 512 bytes fit into an empty pipe, so the write is complete and does not wait. The same count
    // is expected to be unread at the end.
    QCOMPARE(::write(writer, pending.constData(), pending.size()), ssize_t(pending.size()));
    QFile png(folder + QStringLiteral("/noextension"));
    QVERIFY(png.open(QIODevice::WriteOnly));
    // The name gives no hint while the content would identify a PNG. The generic type expected
    // below therefore shows that the content was not consulted.
    png.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    png.close();
    QVERIFY(WriteFile(folder + QStringLiteral("/notes.txt"), Writable));

    // The watch starts after the files are written, or the test's own opens would be counted; the
    // check that nothing is noted yet confirms it.
    AccessWatch watch(folder);
    QVERIFY(watch.valid());
    QVERIFY(watch.touched().isEmpty());

    ui::NameIconProvider provider;
    const auto typeOf = [&](const QString& name) { return provider.type(QFileInfo(folder + QLatin1Char('/') + name)); };
    QCOMPARE(typeOf(QStringLiteral("noextension")), QMimeDatabase().mimeTypeForName("application/octet-stream").comment());
    QCOMPARE(typeOf(QStringLiteral("notes.txt")), QMimeDatabase().mimeTypeForName("text/plain").comment());
    QCOMPARE(typeOf(QStringLiteral("sub")), QMimeDatabase().mimeTypeForName("inode/directory").comment());
    QVERIFY(!typeOf(QStringLiteral("pipe")).isEmpty());
    for (const char* name : {"pipe", "noextension", "notes.txt", "sub"})
        QVERIFY2(!provider.icon(QFileInfo(folder + QLatin1Char('/') + name)).isNull(), qPrintable(name));

    // The dialog's model, as the dialog lists the folder, with the types and icons of every row.
    QFileSystemModel model;
    model.setIconProvider(&provider);
    // On Unix a FIFO is listed only with QDir::System; without it the most important entry would
    // be missing and the row count would stay at 3.
    model.setFilter(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    const QModelIndex root = model.setRootPath(folder);
    // The model fills in the background, so the check lets events run until pipe, noextension,
    // notes.txt and sub have arrived.
    QTRY_COMPARE(model.rowCount(root), 4);
    for (int row = 0; row < model.rowCount(root); ++row) {
        const QModelIndex name = model.index(row, 0, root);
        // Column 2 holds the type text. Asking for it and for the decoration makes the model call
        // the provider as a visible listing would.
        QTRY_VERIFY(!model.data(model.index(row, 2, root), Qt::DisplayRole).toString().isEmpty());
        model.data(name, Qt::DecorationRole);
    }

    // A second proof for the pipe, independent of inotify: had anyone read from it, fewer than 512
    // bytes would be waiting.
    int unread = 0;
    QCOMPARE(::ioctl(writer, FIONREAD, &unread), 0);
    QCOMPARE(unread, int(pending.size()));
    const QStringList touched = watch.touched();
    // The folder itself and sub may appear in the list, since listing has to open the folder; only
    // the three files must be absent.
    QVERIFY2(!touched.contains(QStringLiteral("pipe")) && !touched.contains(QStringLiteral("noextension")) &&
                 !touched.contains(QStringLiteral("notes.txt")),
             qPrintable(touched.join(QLatin1Char(','))));
}

// Qt's listing shows each byte that is not UTF-8 as U+FFFD, and its own OK would refuse that name as missing: the
// dialog takes it, and its answer is the file's real name. Two names that Qt shows alike cannot be told apart.
void TestCommonDialog::qtDialogOpensANameThatIsNotUtf8_data()
{
    QTest::addColumn<QByteArrayList>("names"); // made in the folder; the first is chosen
    QTest::addColumn<bool>("taken");

    // The byte e9 before a dot is not valid UTF-8. The neighbour cafe.txt must not be mistaken for
    // that file.
    QTest::newRow("one such name") << QByteArrayList{"caf\xe9.txt", "cafe.txt"} << true;
    // Both names are shown as U+FFFD followed by .txt, so the listed name does not say which file
    // was meant, and the dialog is expected to take neither.
    QTest::newRow("two names shown alike") << QByteArrayList{"\xfe.txt", "\xff.txt"} << false;
}

void TestCommonDialog::qtDialogOpensANameThatIsNotUtf8()
{
    QFETCH(QByteArrayList, names);
    QFETCH(bool, taken);
    const QByteArray folder = QFile::encodeName(m_dir->path());
    // Removed by their bytes: QTemporaryDir removes by Qt's names, which cannot reach them.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray& name : names)
            std::remove((folder + '/' + name).constData());
    });
    for (const QByteArray& name : names) {
        // fopen takes the bytes as they are. QFile would start from a QString, which cannot hold
        // these names exactly.
        FILE* file = std::fopen((folder + '/' + name).constData(), "wb");
        QVERIFY(file);
        std::fclose(file);
    }
    QWidget owner;
    CommonDialog dialog(&owner); // Qt's dialog
    PrepareForBrowse(dialog);
    dialog.setInitDir(m_dir->path());
    OnFileDialog([&](QFileDialog& shown) {
        shown.selectFile(QFile::decodeName(names.front())); // the name as Qt lists it
        // Qt's "File not found" box, should it come, is closed; then the dialog is cancelled.
        QTimer::singleShot(100, qApp, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->reject();
        });
        static_cast<QDialog&>(shown).accept(); // virtual: OK as the dialog runs it
        // A dialog still visible after OK has turned the name down. Rejecting it ends its event
        // loop, and because PrepareForBrowse set CancelError the call then throws; without this
        // the test would hang.
        if (shown.isVisible())
            shown.reject();
    });
    if (!taken) {
        QVERIFY_THROWS_EXCEPTION(DialogCancelled, dialog.ShowOpen());
        return;
    }
    QVERIFY(dialog.ShowOpen());
    // The comparison is made on bytes: as Qt strings, the real name and the one with U+FFFD could
    // look the same.
    QCOMPARE(QByteArray::fromStdString(fileicon::NativePath(dialog.FileName())), folder + '/' + names.front());
}

void TestCommonDialog::messageBoxesShowFileNamesAsWritten()
{
    // A file's name may read as markup; the boxes that tell it show it as written.
    const QString text = QStringLiteral("Could not save /tmp/<b>bold</b><img src=\"x.png\">.ico: Permission denied.");
    // Reads the next box as soon as it is up, then closes it.
    QTimer poll;
    // Arms the timer and returns at once. It must be called before the box is opened, because the
    // box blocks and the timer fires in the event loop of that box.
    const auto readNextBox = [&poll](QString& shown, Qt::TextFormat& format) {
        // Drops the handler of the previous box, which would otherwise run as well and close the
        // next box a second time.
        poll.disconnect();
        QObject::connect(&poll, &QTimer::timeout, [&poll, &shown, &format] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the box is touched, so the handler does its work once for each call.
            poll.stop();
            // qt_msgbox_label is the object name that Qt gives the label with the main text. If it
            // were not found, shown would stay empty and the comparison would fail.
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shown = label->text();
                format = label->textFormat();
            }
            box->done(0);
        });
        poll.start(0);
    };
    QString shown;
    // AutoText is the format under which a label would guess at markup, so finding PlainText
    // afterwards proves that the box set it.
    Qt::TextFormat format = Qt::AutoText;
    readNextBox(shown, format);
    MessageBoxRequest request;
    request.text = text;
    MessageBoxes().ask(nullptr, request);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);

    // Both values are reset, or the second half could pass on what the first box had left behind.
    shown.clear();
    format = Qt::AutoText;
    readNextBox(shown, format);
    ui::DialogRequest refused;
    refused.title = QStringLiteral("Save As");
    // The refusal box is opened by the backend without a file dialog on screen; a request with
    // just its title is enough for it.
    ui::QtFileDialogBackend().refuse(refused, text);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(TestCommonDialog)
#include "tst_common_dialog.moc"
