#pragma once

#include "check/FileIterator.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class QGroupBox;
class QListWidget;
class QTimer;
class QToolButton;

namespace qb {
class Shell;
class TDirectoryEdit;
class TGIFImage;
} // namespace qb

// The "Check filename" dialog: walks a folder tree on a worker thread and lists the full
// path of every file whose name equals the FileName of the files table's current record,
// ignoring the case of the letters A to Z. Selecting a listed path opens a window of the
// desktop's file manager on its folder.
//
// The sought name is read once, when the dialog is created; the dialog is shown modally,
// so the current record stays the same while it is open. When the name cannot be read
// (the files table is not open), the engine's message goes to the standard error box,
// the caption stays "Check filename", there is no animation, and "&Scan" only says that
// there is nothing to look for.
//
// Threads: the iterator raises its events on the scan's worker thread. iteratorAddFileQuery
// runs there (it reads only the sought name, fixed at creation); iteratorActivate,
// iteratorAddFile and iteratorTerminate carry their work over to the user-interface thread
// as queued calls, which run in the order the events were raised, so iteratorTerminate sees
// every file. Called on the user-interface thread they do their work at once. No handler
// ever waits for the user-interface thread.
//
// Closing the dialog (or destroying it) while a scan runs stops the walk and waits for its
// thread; what the walk had still queued for the dialog is dropped, so no event of that
// scan reaches the dialog once it has closed. "S&top", shown while a scan runs, ends the
// walk and keeps what it found.
//
// While a scan runs, the "Files" box's title counts the matches and the folders walked
// ("Files: 2 found in 1,204 folders"); the counts stay when the scan ends ("Stopped: ..."
// when it was stopped). Folders that
// could not be opened for another reason than that they cannot be listed are named in
// one message at the end.
//
// Names from the disk that are not UTF-8 are listed with each such byte as "\xHH"; the
// item keeps the name's bytes, so selecting it opens the folder that holds the file.
class TForm3 : public QDialog
{
    Q_OBJECT

public:
    // The shell opens the folder windows; it is not owned and must outlive the dialog.
    TForm3(qb::Shell &shell, QWidget *parent = nullptr);
    ~TForm3() override;

    // Reads the sought name from the files table, sets the caption "Check file name - "
    // and the name, and loads the picture "SCAN". Raises the engine's error when the name
    // cannot be read (the constructor shows it in the standard error box).
    void FormCreate();
    // "&Scan": does nothing when the folder box is empty (or a scan runs); otherwise empties
    // the list and starts a scan of that folder on a thread of its own, without waiting.
    void BitBtn1Click();
    // The iterator's events (see the class comment for their threads).
    void iteratorActivate(QObject *Sender);
    void iteratorAddFileQuery(qb::TFileIterator *Sender, const QString &FileName,
        const qb::TFileInfo &FileInfo, bool &CanAdd);
    void iteratorAddFile(
        qb::TFileIterator *Sender, const QString &FileName, const qb::TFileInfo &FileInfo);
    void iteratorTerminate(QObject *Sender);
    // The list's selection changed: opens the folder of the item at the current position.
    void ListBox1Click();
    // "&Close".
    void BitBtn4Click();
    // "S&top": ends the running walk; the files found so far stay listed.
    void StopClick();
    // The iterator's report of a folder it could not open (on the worker thread).
    void iteratorFolderError(
        qb::TFileIterator *Sender, const QString &Folder, const QString &Reason);

    // The sought name as read at creation (empty when it could not be read).
    QString soughtName() const { return m_soughtName; }
    bool soughtNameRead() const { return m_soughtNameRead; }
    // True from "&Scan" until the dialog has shown the end of the scan (or closed).
    bool isScanning() const;

    // The name part of a path (after its last "/"), and the folder part (up to and with
    // its last "/"; empty when it has none).
    static QString namePart(const QString &path);
    static QString folderPart(const QString &path);
    // Lower case of the letters A to Z only; every other character stays as it is.
    static QString lowerAsciiLetters(const QString &text);

    qb::TFileIterator *iterator = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    qb::TDirectoryEdit *DirectoryEdit1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QToolButton *BitBtn1 = nullptr;
    QToolButton *BitBtn4 = nullptr;
    qb::TGIFImage *GIF = nullptr;
    QToolButton *StopButton = nullptr;

    // The item data role that holds a listed file's name as the walk gave it
    // (nameFromNative), from which its folder's bytes are taken.
    static constexpr int NameRole = Qt::UserRole;

    // The text "&Scan" shows when the sought name could not be read.
    static const QString NoNameMessage;
    // The title of the "Files" box with the counts of a scan.
    static QString progressTitle(qsizetype found, qint64 folders, bool stopped);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    // Runs work on the user-interface thread: now when called there, else queued, and then
    // only if the scan that queued it is still the dialog's current one.
    void onUiThread(std::function<void()> work);
    // Asks a running scan to end, waits for its thread and drops what it still queued.
    void stopScan();
    void showIdle();
    void showProgress();

    qb::Shell &m_shell;
    QString m_soughtName;
    QString m_soughtLower; // written before any scan starts, read by the worker
    bool m_soughtNameRead = false;
    bool m_centred = false;
    QPointer<qb::TFileIteratorThread> m_thread;
    // The number of the running scan, read by its worker when it queues work; and the
    // number whose queued work is still wanted (0 for none), on the user-interface thread.
    std::atomic<quint64> m_scanSerial {0};
    quint64 m_wantedSerial = 0;
    bool m_scanRunning = false;
    bool m_stopped = false; // the running scan was ended by "S&top"
    QStringList m_folderErrors; // of the running scan, "folder: reason"
    QTimer *m_progressTimer = nullptr;
};

// The open check filename dialog, or null.
extern TForm3 *Form3;

// The "Check filename" command: creates the dialog if there is none, shows it modally over
// owner and then releases it (deleted once the queued messages are handled) and forgets it.
void showCheckFileDialog(QWidget *owner, qb::Shell &shell);
