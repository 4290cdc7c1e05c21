// cd1: one Open/Save file dialog object shared by Browse and Save. Its properties keep their values between
// uses; the dialog itself sits behind FileDialogBackend so that tests can answer it without a person.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

namespace ui {

// Bits of CommonDialog::Flags.
inline constexpr int OFN_OVERWRITEPROMPT = 0x2;     // ask before an existing file is replaced (Save)
inline constexpr int OFN_NOREADONLYRETURN = 0x8000; // refuse a read-only file or a write-protected folder (Save)

// Thrown by ShowOpen and ShowSave when the user cancels and CancelError is true.
class DialogCancelled : public std::runtime_error
{
  public:
    DialogCancelled() : std::runtime_error("the file dialog was cancelled") {}
};

// What a dialog is asked to show.
struct DialogRequest
{
    // Folder: a folder to write into, and one of nameFilters as the choice of what is written there (the
    // answer's filter); the backend's open() answers it.
    enum class Kind { Open, Save, Folder };

    Kind kind = Kind::Open;
    QWidget* owner = nullptr; // the window the dialog is modal to
    QString title;            // "Open" or "Save As"
    QString initialDir;       // empty: the folder this kind of dialog was last used in (ui/dialog_folders.h)
    QString initialFile;
    QStringList nameFilters; // Qt's "Description (*.a *.b)" form
    int selectedFilter = 0;  // 0-based position in nameFilters
    bool overwritePrompt = false;
    // Save only. Empty: the name is taken as typed. Otherwise a name that none of the filters matches gets the
    // extension of the filter chosen at that moment ("Icons (*.ico)": ".ico"), or this one when that filter names
    // no single extension.
    QString defaultExtension;

    bool operator==(const DialogRequest&) const = default;
};

// What the user picked: the path the dialog meant (a name that Qt's listing decoded lossily matched back to its
// bytes, fileicon::PathFromQtFileName), and the filter shown at that moment.
struct DialogAnswer
{
    QString path;
    int filter = 0; // 0-based position in DialogRequest::nameFilters
};

// The dialogs themselves. The default one shows Qt's file dialog; tests script their own.
class FileDialogBackend
{
  public:
    virtual ~FileDialogBackend() = default;

    // An answer, or nothing when the user cancelled.
    virtual std::optional<DialogAnswer> open(const DialogRequest& request) = 0;
    virtual std::optional<DialogAnswer> save(const DialogRequest& request) = 0;
    // Tells the user why the answer to `request` cannot be taken; the dialog is then shown again.
    virtual void refuse(const DialogRequest& request, const QString& message) = 0;
};

// Qt's file dialog and a modal warning box.
class QtFileDialogBackend final : public FileDialogBackend
{
  public:
    std::optional<DialogAnswer> open(const DialogRequest& request) override;
    std::optional<DialogAnswer> save(const DialogRequest& request) override;
    void refuse(const DialogRequest& request, const QString& message) override;
};

// Splits a filter of the form "Description|pattern|Description|pattern" into Qt's name filters.
QStringList QtNameFilters(const QString& filter);

// The 0-based filter that a FilterIndex selects among `count` filters: 1 is the first, 0 and anything out of
// range mean the first too.
int FilterPosition(int filterIndex, qsizetype count);

// The one extension that a Qt name filter names, without its dot: "ico" for "Icons (*.ico)"; empty for a filter
// of several patterns or of a pattern that is not "*.<extension>".
QString FilterExtension(const QString& nameFilter);

// `path` as a Save answer is taken: unchanged when `defaultExtension` is empty or when one of the filters matches
// its name (in any letter case); else with the chosen filter's extension added, or `defaultExtension` when that
// filter names no single one.
QString WithChosenExtension(const QString& path, const QStringList& nameFilters, int chosenFilter,
                            const QString& defaultExtension);

// Whether saving to `path` must be refused: the file exists and is read-only, or its folder is write-protected.
// Mode bits count as well as access rights, so that the superuser is refused too.
bool IsReadOnlyTarget(const QString& path);

class CommonDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(int FilterIndex READ FilterIndex WRITE setFilterIndex)
    Q_PROPERTY(QString InitDir READ InitDir WRITE setInitDir)
    Q_PROPERTY(bool CancelError READ CancelError WRITE setCancelError)
    Q_PROPERTY(QString Filter READ Filter WRITE setFilter)
    Q_PROPERTY(int Flags READ Flags WRITE setFlags)
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE setDefaultExt)

  public:
    // The dialogs are modal to `owner`, which also owns this object. Without a backend, Qt's dialog is used.
    explicit CommonDialog(QWidget* owner = nullptr, std::unique_ptr<FileDialogBackend> backend = nullptr);
    ~CommonDialog() override;

    void setBackend(std::unique_ptr<FileDialogBackend> backend);

    QString FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    int FilterIndex() const { return m_filterIndex; }
    void setFilterIndex(int filterIndex) { m_filterIndex = filterIndex; }
    QString InitDir() const { return m_initDir; }
    void setInitDir(const QString& initDir) { m_initDir = initDir; }
    bool CancelError() const { return m_cancelError; }
    void setCancelError(bool cancelError) { m_cancelError = cancelError; }
    QString Filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    int Flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }
    // Save: the extension that a name matching none of the filters gets when the chosen filter names none; when
    // set at all, such a name always gets an extension (see WithChosenExtension). Empty: names stay as typed.
    QString DefaultExt() const { return m_defaultExt; }
    void setDefaultExt(const QString& extension) { m_defaultExt = extension; }

    // Show the dialog modal to the owner. True after OK, with FileName and FilterIndex set from the answer.
    // ShowSave adds the extension that DefaultExt asks for; when that names an existing file and
    // OFN_OVERWRITEPROMPT is set, a message box asks before it is taken, and No brings the dialog back.
    // After Cancel: throws DialogCancelled if CancelError is true, otherwise returns false; nothing changes.
    bool ShowOpen();
    bool ShowSave();
    // Asks for a folder, and for one of `choices` shown beside it (starting at `choice`, 0-based). True after OK,
    // with FileName the folder and FilterIndex the choice (1-based, as for a filter); false after Cancel.
    bool ShowFolder(const QString& title, const QStringList& choices, int choice);

    // What the next ShowOpen or ShowSave asks of its backend.
    DialogRequest requestFor(DialogRequest::Kind kind) const;

  private:
    bool finish(const DialogRequest& request, const std::optional<DialogAnswer>& answer);
    std::optional<DialogAnswer> askForWritableTarget(DialogRequest request);
    bool confirmReplacing(const DialogRequest& request, const QString& path) const;

    QWidget* m_owner;
    std::unique_ptr<FileDialogBackend> m_backend;
    QString m_fileName;
    int m_filterIndex = 0;
    QString m_initDir;
    bool m_cancelError = false;
    QString m_filter;
    int m_flags = 0;
    QString m_defaultExt;
};

} // namespace ui
