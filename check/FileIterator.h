#pragma once

#include "check/DosTime.h"
#include "check/KernelFileSystems.h"

#include <QFlags>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qb {

class HelperThreads;
class TFileIterator;

// What a walk does besides listing the files' names. Stored as bits: fiPath 1,
// fiDetails 2, fiRecurseFolders 4.
enum TFileIteratorOption : int {
    fiPath = 1, // report each file with its folder path
    fiDetails = 2, // fill the file's size, time and attributes
    fiRecurseFolders = 4, // descend into subfolders
};
Q_DECLARE_FLAGS(TFileIteratorOptions, TFileIteratorOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileIteratorOptions)

// The bits of TFileInfo::Attr. This platform has no volume labels, and folders are
// never reported, so faVolumeID and faDirectory do not reach a handler; they keep
// their values for code that tests them.
enum TFileAttribute : qint32 {
    faReadOnly = 1, // the owner may not write the file
    faHidden = 2, // the name begins with a dot
    faSysFile = 4, // neither a regular file nor a folder (device, pipe, socket, broken link)
    faVolumeID = 8,
    faDirectory = 16,
    faArchive = 32, // a regular file
};

// The details of one file, filled when fiDetails is set (otherwise all zero).
struct TFileInfo
{
    qint32 Size = 0; // the low 32 bits of the size in bytes
    // The last write time in local time, packed as an MS-DOS date and time: the date in
    // the high 16 bits ((year - 1980) << 9 | month << 5 | day), the time in the low 16
    // bits (hour << 11 | minute << 5 | seconds / 2). Times before 1980 read as
    // 1980-01-01 00:00:00, times after 2107 as 2107-12-31 23:59:58.
    qint32 Time = 0;
    qint32 Attr = 0; // TFileAttribute bits
};

// The events of a walk. They are called on the thread that runs the walk.
using TAddFileEvent = std::function<void(
    TFileIterator *Sender, const QString &FileName, const TFileInfo &FileInfo)>;
using TAddFileQueryEvent = std::function<void(
    TFileIterator *Sender, const QString &FileName, const TFileInfo &FileInfo, bool &CanAdd)>;
using TNotifyEvent = std::function<void(QObject *Sender)>;
// A folder the walk could not enter for another reason than that it cannot be listed
// (missing or not accessible), such as a lack of resources; Reason says why, in words.
using TFolderErrorEvent
    = std::function<void(TFileIterator *Sender, const QString &Folder, const QString &Reason)>;

// Raised when the iterator is misused while a walk runs. Carries its message only.
class EFileIteratorError : public std::runtime_error
{
public:
    explicit EFileIteratorError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Walks a folder tree and reports its files one by one: OnActivate once, then for
// each file OnAddFileQuery and, if the query left CanAdd true, OnAddFile, and finally
// OnTerminate once. Folders are entered depth first in the order the file system lists
// them; folders whose names begin with a dot, symbolic links to folders and folders on
// the kernel's virtual file systems (/proc, /sys, /dev ...) are not entered. A folder
// that cannot be listed has no entries; one that cannot be opened for another reason
// (the process is out of file descriptors, an input/output error ...) is reported
// through OnFolderError, and the walk goes on.
//
// Names are passed as nameFromNative() (NativeNames.h) makes them, so a name that is
// not UTF-8 keeps its bytes.
//
// The walk goes to any depth with a bounded number of open folders: a quarter of the
// process's file descriptors, at most 256. Past that, the folders nearest the root are
// closed (once their entries are examined) and opened again, from a kept folder above
// or the root, when the walk comes back to them with more subfolders to enter; when the
// system has no descriptor to give, the walk closes one of its own folders and tries
// again. A folder opened again must be the one it left (the same device and inode);
// if it is not, or is gone, its remaining subfolders are passed over.
//
// Each folder's listing is read whole before its entries are reported, and its entries
// are examined (their status taken) ahead of the reports, in large folders by up to
// three helper threads of the walk; so a file removed while the walk runs may still be
// reported, with the details it had.
//
// Threads: Execute runs the walk on the calling thread and raises every event there;
// the helper threads call no handler. The property accessors, IsIdle and Stop may be
// called from any thread. A walk works with the options, root folder and handlers that
// were set when it started; writes of Options and RootFolder are refused while it runs
// (unless the iterator is loading), handler writes are accepted and take effect with
// the next walk.
class TFileIterator : public QObject
{
    Q_OBJECT

public:
    explicit TFileIterator(QObject *parent = nullptr);
    // A walk that runs on another thread is asked to stop and waited for, so that it
    // never outlives the iterator. The handlers of that walk must therefore not wait for
    // the thread that destroys the iterator.
    ~TFileIterator() override;

    TFileIteratorOptions Options() const;
    // Raises EFileIteratorError "Cannot change options on fly. Try later" while a walk
    // runs and the iterator is not loading; the value is then unchanged.
    void setOptions(TFileIteratorOptions options);

    // The folder the walk starts in; by default the user's home folder. One trailing
    // "/" is removed before names are joined, so "/" gives "/name". An empty root
    // folder gives a walk without files.
    QString RootFolder() const;
    // Refused like setOptions.
    void setRootFolder(const QString &folder);

    TAddFileEvent OnAddFile() const;
    void setOnAddFile(TAddFileEvent handler);
    TAddFileQueryEvent OnAddFileQuery() const;
    void setOnAddFileQuery(TAddFileQueryEvent handler);
    TNotifyEvent OnActivate() const;
    void setOnActivate(TNotifyEvent handler);
    TNotifyEvent OnTerminate() const;
    void setOnTerminate(TNotifyEvent handler);
    TFolderErrorEvent OnFolderError() const;
    void setOnFolderError(TFolderErrorEvent handler);

    // While loading (the owner restores the iterator's stored settings), writes of
    // Options and RootFolder are accepted even during a walk; the running walk keeps
    // the values it started with.
    void setLoading(bool loading);
    bool isLoading() const;

    // Runs one complete walk and returns when it is over. Raises EFileIteratorError
    // "Iterator is not available at the moment. Please call later, but do call" when a
    // walk is already running. Returns at once, raising no event, when neither OnAddFile
    // nor OnAddFileQuery is assigned. An error raised by a handler ends the walk: open
    // listings are closed, OnTerminate is raised, the iterator becomes idle, and the
    // error goes on to the caller.
    void Execute();
    // The same, and the walk also ends, as by Stop, once stopRequest becomes true. The
    // flag must outlive the call.
    void Execute(const std::atomic<bool> &stopRequest);

    // True when no walk is running.
    bool IsIdle() const;

    // The folders the running (or the last) walk has listed so far, the root included.
    // Any thread may read it while the walk runs.
    qint64 FoldersWalked() const;

    // Asks the running walk to end before its next entry; it then raises OnTerminate
    // and Execute returns normally. Does nothing when no walk runs.
    void Stop();

protected:
    // Each calls its handler, with this iterator as Sender, if one is assigned.
    virtual void DoAddFile(const QString &FileName, const TFileInfo &FileInfo);
    virtual void DoAddFileQuery(const QString &FileName, const TFileInfo &FileInfo, bool &CanAdd);
    virtual void DoActivate();
    virtual void DoTerminate();
    virtual void DoFolderError(const QString &Folder, const QString &Reason);

private:
    struct Level;
    struct Walk
    {
        TFileIteratorOptions options;
        QString rootFolder;
        TAddFileEvent onAddFile;
        TAddFileQueryEvent onAddFileQuery;
        TNotifyEvent onActivate;
        TNotifyEvent onTerminate;
        TFolderErrorEvent onFolderError;
        const std::atomic<bool> *stopRequest = nullptr;
        KernelFileSystems kernelFileSystems;
        std::unique_ptr<HelperThreads> helpers;
        DosTimeConverter times;
        // The folders from the root down to the one being listed; some may be closed.
        std::vector<std::unique_ptr<Level>> levels;
        int openFolders = 0; // of levels
        int folderBudget = 0;
    };

    void runWalk(const std::atomic<bool> *stopRequest);
    void ScanFolder(const QString &folder);
    // Lists the open folder fd (owned from here on) whose name in its parent (or whole
    // path, for the root) is name and whose path is path; false when the walk was asked
    // to stop.
    bool scanOpenFolder(int fd, const QByteArray &name, const QString &path);
    // Opens the subfolder name of the deepest level; -1 with errno set when it fails.
    int openSubfolder(const char *name);
    // The descriptor of level k, opened again if it was closed; -1 with errno set.
    int levelFd(std::size_t k);
    // Closes the open level nearest the root among levels[0, limit), after its entries
    // are examined; false when none of them is open.
    bool closeShallowestLevel(std::size_t limit);
    void reportFolder(const QString &folder, int error);
    bool stopRequested() const;
    void checkWritable() const;

    // Guards the settings below and the switch between idle and running.
    mutable QMutex m_mutex;
    TFileIteratorOptions m_options = TFileIteratorOptions(fiPath | fiDetails | fiRecurseFolders);
    QString m_rootFolder;
    TAddFileEvent m_onAddFile;
    TAddFileQueryEvent m_onAddFileQuery;
    TNotifyEvent m_onActivate;
    TNotifyEvent m_onTerminate;
    TFolderErrorEvent m_onFolderError;
    bool m_loading = false;

    std::atomic<bool> m_running {false};
    std::atomic<bool> m_stopRequested {false};
    std::atomic<qint64> m_foldersWalked {0};
    std::atomic<QThread *> m_walkThread {nullptr};
    // The running walk's copy of the settings; touched only by the thread that runs it.
    Walk m_walk;
};

// Runs one walk of an iterator on a thread of its own and frees itself when the walk
// is over (deleteLater once the thread has finished, so it must be created by a thread
// that runs an event loop, normally the user-interface thread). The caller keeps no
// owning reference; a QPointer tells whether it is still there.
//
// To be sure to see walkFailed, create the thread suspended, connect, then Resume.
class TFileIteratorThread : public QThread
{
    Q_OBJECT

public:
    // Starts the walk at once unless CreateSuspended. Iterator is not owned and must stay
    // until the thread has finished; to end a walk early (a dialog that closes), call
    // Stop and then wait on the thread, before the iterator goes.
    TFileIteratorThread(bool CreateSuspended, TFileIterator *Iterator);

    TFileIterator *Iterator() const { return m_iterator; }

    // Starts a thread created suspended.
    void Resume();

    // Asks the walk to end before its next entry (thread-safe). Asked before the walk
    // has begun, it makes the walk end at once, still with OnActivate and OnTerminate.
    void Stop();

signals:
    // The error that ended the walk (a handler's error, or a refused Execute), emitted
    // on the worker thread; a receiver on the user-interface thread gets it queued.
    void walkFailed(const QString &message);

protected:
    void run() override;

private:
    TFileIterator *const m_iterator;
    std::atomic<bool> m_stopRequested {false};
};

} // namespace qb
