#include "check/FileIterator.h"

#include "check/DosTime.h"
#include "check/HelperThreads.h"
#include "check/NativeNames.h"
#include "check/PosixHandles.h"
#include "platform/base/SystemError.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

const QString OptionsLockedMessage = u"Cannot change options on fly. Try later"_s;
const QString BusyMessage
    = u"Iterator is not available at the moment. Please call later, but do call"_s;

qint32 attributesOf(mode_t mode, bool dotName)
{
    qint32 attr = 0;
    if (S_ISREG(mode))
        attr |= faArchive;
    else if (S_ISDIR(mode))
        attr |= faDirectory;
    else
        attr |= faSysFile;
    if (!(mode & S_IWUSR))
        attr |= faReadOnly;
    if (dotName)
        attr |= faHidden;
    return attr;
}

void fillInfo(TFileInfo &info, const struct stat &st, bool dotName, DosTimeConverter &times)
{
    info.Size = static_cast<qint32>(static_cast<quint32>(st.st_size & 0xffffffff));
    info.Time = times.convert(st.st_mtim.tv_sec);
    info.Attr = attributesOf(st.st_mode, dotName);
}

// prefix followed by a name as the file system gives it (nameFromNative), in one
// allocation when the name is plain ASCII, as most are.
QString joinName(const QString &prefix, const char *name, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            return prefix + nameFromNative(QByteArrayView(name, length));
    QString joined(prefix.size() + length, Qt::Uninitialized);
    QChar *out = std::copy(prefix.cbegin(), prefix.cend(), joined.data());
    for (qsizetype i = 0; i < length; ++i)
        out[i] = QLatin1Char(name[i]);
    return joined;
}

// What a folder's listing says of one entry, and what examining it added.
struct ListedEntry
{
    std::size_t nameOffset = 0; // into the folder's name buffer
    qsizetype nameLength = 0;
    unsigned char type = DT_UNKNOWN; // DT_* as listed, then as examined
    bool examined = false; // st holds the entry's (or a link's target's) status
    bool linkToFolder = false;
    bool gone = false; // removed since it was listed
    struct stat st = {};
};

// Folders with at least this many entries to examine have helpers examine them ahead.
constexpr std::size_t ShareOutThreshold = 64;

// Examines one entry as far as the walk needs: the type where the listing did not give
// it, what a link points to, and the status of a file when details are wanted. A link
// is judged by its target: a link to a folder is never entered, so a link loop cannot
// trap the walk; a link to a file is a file; a broken link is reported as itself.
void examine(int dirFd, const char *name, ListedEntry &entry, bool withDetails)
{
    if (entry.type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.gone = errno == ENOENT;
            return;
        }
        entry.type = IFTODT(entry.st.st_mode);
        entry.examined = true;
    }
    if (entry.type == DT_DIR)
        return;
    if (entry.type == DT_LNK) {
        struct stat target = {};
        if (::fstatat(dirFd, name, &target, 0) == 0) {
            entry.linkToFolder = S_ISDIR(target.st_mode);
            entry.st = target;
            entry.examined = true;
            return;
        }
    }
    if (withDetails && !entry.examined) {
        if (::fstatat(dirFd, name, &entry.st, AT_SYMLINK_NOFOLLOW) == 0)
            entry.examined = true;
        else
            entry.gone = errno == ENOENT;
    }
}

bool needsExamining(unsigned char type, bool withDetails)
{
    return type == DT_UNKNOWN || type == DT_LNK || (withDetails && type != DT_DIR);
}

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
constexpr int SubfolderFlags = FolderFlags | O_NOFOLLOW;

// How many folders one walk keeps open at most: a quarter of the descriptors the process
// may have, so that the rest of the program keeps what it needs.
int folderBudget()
{
    constexpr rlim_t Most = 256;
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return int(Most);
    return int(std::clamp<rlim_t>(limit.rlim_cur / 4, 2, Most));
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// The reasons for which a folder "cannot be listed": it is gone, the user may not read
// it, or it is no longer a folder (or was swapped for a link). Such a folder has no
// entries, without a word; any other failure is reported.
bool cannotBeListed(int error)
{
    return error == ENOENT || error == EACCES || error == EPERM || error == ENOTDIR
        || error == ELOOP;
}

} // namespace

// One folder of the path from the root down to the folder being listed.
struct TFileIterator::Level
{
    QByteArray name; // in its parent; for the root, its whole path
    QString path; // as reported
    dev_t device = 0;
    ino_t inode = 0;
    DirHandle listing; // open from entering the folder until it is closed to make room
    UniqueFd reopened; // the folder opened again after that
    bool lost = false; // could not be opened again: its other subfolders are not entered
    // The examination of the folder's entries while it runs, so that the folder is
    // closed only once no helper needs it.
    HelperThreads::Batch *examination = nullptr;
    std::size_t examinationCount = 0;

    bool isOpen() const { return listing || reopened.valid(); }
    int fd() const { return listing ? ::dirfd(listing.get()) : reopened.get(); }
    void finishExamination()
    {
        if (!examination)
            return;
        for (std::size_t i = 0; i < examinationCount; ++i)
            examination->await(i);
        examination = nullptr;
    }
};

EFileIteratorError::EFileIteratorError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{ }

// ---- TFileIterator ----

TFileIterator::TFileIterator(QObject *parent)
    : QObject(parent)
    , m_rootFolder(QDir::homePath())
{ }

TFileIterator::~TFileIterator()
{
    if (m_running.load() && m_walkThread.load() != QThread::currentThread()) {
        m_stopRequested.store(true);
        // The walk's last touch of this object is the switch back to idle.
        while (m_running.load())
            QThread::msleep(1);
    }
}

void TFileIterator::checkWritable() const
{
    if (m_running.load() && !m_loading)
        throw EFileIteratorError(OptionsLockedMessage);
}

TFileIteratorOptions TFileIterator::Options() const
{
    QMutexLocker lock(&m_mutex);
    return m_options;
}

void TFileIterator::setOptions(TFileIteratorOptions options)
{
    QMutexLocker lock(&m_mutex);
    checkWritable();
    m_options = options;
}

QString TFileIterator::RootFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_rootFolder;
}

void TFileIterator::setRootFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    checkWritable();
    m_rootFolder = folder;
}

TAddFileEvent TFileIterator::OnAddFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_onAddFile;
}

void TFileIterator::setOnAddFile(TAddFileEvent handler)
{
    QMutexLocker lock(&m_mutex);
    m_onAddFile = std::move(handler);
}

TAddFileQueryEvent TFileIterator::OnAddFileQuery() const
{
    QMutexLocker lock(&m_mutex);
    return m_onAddFileQuery;
}

void TFileIterator::setOnAddFileQuery(TAddFileQueryEvent handler)
{
    QMutexLocker lock(&m_mutex);
    m_onAddFileQuery = std::move(handler);
}

TNotifyEvent TFileIterator::OnActivate() const
{
    QMutexLocker lock(&m_mutex);
    return m_onActivate;
}

void TFileIterator::setOnActivate(TNotifyEvent handler)
{
    QMutexLocker lock(&m_mutex);
    m_onActivate = std::move(handler);
}

TNotifyEvent TFileIterator::OnTerminate() const
{
    QMutexLocker lock(&m_mutex);
    return m_onTerminate;
}

void TFileIterator::setOnTerminate(TNotifyEvent handler)
{
    QMutexLocker lock(&m_mutex);
    m_onTerminate = std::move(handler);
}

TFolderErrorEvent TFileIterator::OnFolderError() const
{
    QMutexLocker lock(&m_mutex);
    return m_onFolderError;
}

void TFileIterator::setOnFolderError(TFolderErrorEvent handler)
{
    QMutexLocker lock(&m_mutex);
    m_onFolderError = std::move(handler);
}

qint64 TFileIterator::FoldersWalked() const
{
    return m_foldersWalked.load(std::memory_order_relaxed);
}

void TFileIterator::setLoading(bool loading)
{
    QMutexLocker lock(&m_mutex);
    m_loading = loading;
}

bool TFileIterator::isLoading() const
{
    QMutexLocker lock(&m_mutex);
    return m_loading;
}

bool TFileIterator::IsIdle() const
{
    return !m_running.load();
}

void TFileIterator::Stop()
{
    if (m_running.load())
        m_stopRequested.store(true);
}

bool TFileIterator::stopRequested() const
{
    return m_stopRequested.load(std::memory_order_relaxed)
        || (m_walk.stopRequest && m_walk.stopRequest->load(std::memory_order_relaxed));
}

void TFileIterator::DoAddFile(const QString &FileName, const TFileInfo &FileInfo)
{
    if (m_walk.onAddFile)
        m_walk.onAddFile(this, FileName, FileInfo);
}

void TFileIterator::DoAddFileQuery(const QString &FileName, const TFileInfo &FileInfo, bool &CanAdd)
{
    if (m_walk.onAddFileQuery)
        m_walk.onAddFileQuery(this, FileName, FileInfo, CanAdd);
}

void TFileIterator::DoActivate()
{
    if (m_walk.onActivate)
        m_walk.onActivate(this);
}

void TFileIterator::DoTerminate()
{
    if (m_walk.onTerminate)
        m_walk.onTerminate(this);
}

void TFileIterator::DoFolderError(const QString &Folder, const QString &Reason)
{
    if (m_walk.onFolderError)
        m_walk.onFolderError(this, Folder, Reason);
}

void TFileIterator::Execute()
{
    runWalk(nullptr);
}

void TFileIterator::Execute(const std::atomic<bool> &stopRequest)
{
    runWalk(&stopRequest);
}

void TFileIterator::runWalk(const std::atomic<bool> *stopRequest)
{
    {
        // The idle test and the switch to running are one step under the lock that
        // property writes take, so a write either lands before the walk starts (and is
        // used by it) or is refused.
        QMutexLocker lock(&m_mutex);
        if (m_running.load())
            throw EFileIteratorError(BusyMessage);
        if (!m_onAddFile && !m_onAddFileQuery)
            return;
        m_stopRequested.store(false);
        m_walkThread.store(QThread::currentThread());
        m_running.store(true);
        m_foldersWalked.store(0);
        m_walk = Walk {m_options, m_rootFolder, m_onAddFile, m_onAddFileQuery, m_onActivate,
            m_onTerminate, m_onFolderError, stopRequest, {}, {}, {}, {}, 0, folderBudget()};
    }

    std::exception_ptr error;
    try {
        DoActivate();
        m_walk.kernelFileSystems = KernelFileSystems::current();
        m_walk.helpers = std::make_unique<HelperThreads>(HelperThreads::suitableCount());
        ScanFolder(m_walk.rootFolder);
    } catch (...) {
        error = std::current_exception();
    }

    const auto finish = [this] {
        m_walk = Walk {};
        m_walkThread.store(nullptr);
        m_running.store(false); // the last touch of this object: see the destructor
    };
    try {
        DoTerminate();
    } catch (...) {
        // Like a cleanup block that fails: the terminate handler's error wins.
        finish();
        throw;
    }
    finish();
    if (error)
        std::rethrow_exception(error);
}

void TFileIterator::ScanFolder(const QString &folder)
{
    // An embedded NUL would make the system open a different path.
    if (folder.isEmpty() || folder.contains(QChar(u'\0')))
        return;
    QString path = folder;
    if (path.endsWith(u'/'))
        path.chop(1);
    // Listing path + "/" opens "/" itself when the root folder was "/".
    const QByteArray native = nativeName(path) + '/';
    int fd = ::open(native.constData(), FolderFlags);
    if (fd < 0 && outOfDescriptors(errno)) {
        // Nothing of the walk is open yet to give back; the program's own descriptors
        // may be released by the time of a second try.
        fd = ::open(native.constData(), FolderFlags);
    }
    if (fd < 0) {
        if (!cannotBeListed(errno))
            reportFolder(path.isEmpty() ? u"/"_s : path, errno);
        return;
    }
    scanOpenFolder(fd, native, path);
}

void TFileIterator::reportFolder(const QString &folder, int error)
{
    DoFolderError(folder, qb::systemErrorText(error));
}

bool TFileIterator::closeShallowestLevel(std::size_t limit)
{
    for (std::size_t k = 0; k < limit && k < m_walk.levels.size(); ++k) {
        Level &level = *m_walk.levels[k];
        if (!level.isOpen())
            continue;
        level.finishExamination();
        level.listing.reset();
        level.reopened.reset();
        --m_walk.openFolders;
        return true;
    }
    return false;
}

int TFileIterator::levelFd(std::size_t k)
{
    Level &level = *m_walk.levels[k];
    if (level.isOpen())
        return level.fd();
    if (level.lost) {
        errno = ENOENT;
        return -1;
    }
    // Down from the nearest open folder above, or from the root's path, one name at a
    // time, so that no path grows past the system's limit.
    std::size_t from = k;
    while (from > 0 && !m_walk.levels[from - 1]->isOpen())
        --from;
    UniqueFd current;
    for (std::size_t m = from; m <= k; ++m) {
        const Level &step = *m_walk.levels[m];
        const int base
            = m == 0 ? AT_FDCWD : (current.valid() ? current.get() : m_walk.levels[m - 1]->fd());
        const int flags = m == 0 ? FolderFlags : SubfolderFlags;
        int fd = ::openat(base, step.name.constData(), flags);
        while (fd < 0 && outOfDescriptors(errno) && closeShallowestLevel(from == 0 ? 0 : from - 1))
            fd = ::openat(base, step.name.constData(), flags);
        struct stat st = {};
        if (fd >= 0
            && (::fstat(fd, &st) != 0 || st.st_dev != step.device || st.st_ino != step.inode)) {
            // Another folder stands where this one was: its entries are not ours.
            ::close(fd);
            fd = -1;
            errno = ENOENT;
        }
        if (fd < 0) {
            const int error = errno;
            level.lost = true;
            if (!cannotBeListed(error))
                reportFolder(level.path, error);
            errno = error;
            return -1;
        }
        current.reset(fd);
    }
    level.reopened = std::move(current);
    ++m_walk.openFolders;
    return level.fd();
}

int TFileIterator::openSubfolder(const char *name)
{
    const std::size_t here = m_walk.levels.size() - 1;
    // Room for the subfolder within the budget: the folders nearest the root give way.
    while (m_walk.openFolders >= m_walk.folderBudget && closeShallowestLevel(here)) { }
    while (true) {
        const int parent = levelFd(here);
        if (parent < 0)
            return -1;
        const int fd = ::openat(parent, name, SubfolderFlags);
        if (fd >= 0 || !outOfDescriptors(errno))
            return fd;
        // The system has no descriptor to give: one of the walk's own makes way.
        const int error = errno;
        if (!closeShallowestLevel(here)) {
            errno = error;
            return -1;
        }
    }
}

bool TFileIterator::scanOpenFolder(int fd, const QByteArray &name, const QString &path)
{
    UniqueFd owned(fd);
    if (m_walk.kernelFileSystems.holds(owned.get()))
        return true;
    struct stat folderStat = {};
    if (::fstat(owned.get(), &folderStat) != 0)
        return true;
    DirHandle dir(::fdopendir(owned.get()));
    if (!dir)
        return true;
    owned.release(); // the listing owns the descriptor now
    const int dirFd = ::dirfd(dir.get());

    auto entered = std::make_unique<Level>();
    entered->name = name;
    entered->path = path;
    entered->device = folderStat.st_dev;
    entered->inode = folderStat.st_ino;
    entered->listing = std::move(dir);
    Level &here = *entered;
    m_walk.levels.push_back(std::move(entered));
    ++m_walk.openFolders;
    // The level goes when this folder is done, also when an error ends the walk here.
    struct LeaveLevel
    {
        Walk &walk;
        ~LeaveLevel()
        {
            if (walk.levels.back()->isOpen())
                --walk.openFolders;
            walk.levels.pop_back();
        }
    } leave {m_walk};
    m_foldersWalked.fetch_add(1, std::memory_order_relaxed);

    const TFileIteratorOptions options = m_walk.options;
    const bool withPath = options.testFlag(fiPath);
    const bool withDetails = options.testFlag(fiDetails);
    const bool recurse = options.testFlag(fiRecurseFolders);

    // The whole listing is read first, in the file system's order; a read error ends it
    // as its end would. Entries are then reported in that order.
    std::string names;
    std::vector<ListedEntry> entries;
    std::vector<std::size_t> toExamine;
    // For each entry, its place in toExamine, or Unexamined.
    constexpr std::size_t Unexamined = std::size_t(-1);
    std::vector<std::size_t> examineIndex;
    while (const dirent *entry = ::readdir(here.listing.get())) {
        ListedEntry listed;
        listed.nameOffset = names.size();
        listed.nameLength = qsizetype(std::strlen(entry->d_name));
        listed.type = entry->d_type;
        names.append(entry->d_name, std::size_t(listed.nameLength));
        names.push_back('\0');
        if (needsExamining(listed.type, withDetails)) {
            examineIndex.push_back(toExamine.size());
            toExamine.push_back(entries.size());
        } else {
            examineIndex.push_back(Unexamined);
        }
        entries.push_back(listed);
    }
    // Helpers examine the entries ahead of the reports below; the batch goes (waiting
    // for any helper still on one of its entries) before the entries do. The folder
    // stays open while the batch may still need it (Level::finishExamination).
    HelperThreads::Batch examination(
        toExamine.size() >= ShareOutThreshold ? m_walk.helpers.get() : nullptr, toExamine.size(),
        [&](std::size_t i) {
            ListedEntry &entry = entries[toExamine[i]];
            examine(dirFd, names.data() + entry.nameOffset, entry, withDetails);
        });
    here.examination = &examination;
    here.examinationCount = toExamine.size();
    struct ForgetExamination
    {
        Level &level;
        ~ForgetExamination() { level.examination = nullptr; }
    } forget {here};

    const QString prefix = path + u'/';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stopRequested())
            return false;
        if (examineIndex[i] != Unexamined && here.examination)
            examination.await(examineIndex[i]);
        const ListedEntry &entry = entries[i];
        if (entry.gone)
            continue;
        const char *entryName = names.data() + entry.nameOffset;
        const bool dotName = entryName[0] == '.';

        if (entry.type == DT_DIR) {
            // Folders are never reported; every name beginning with a dot is skipped,
            // not only "." and "..".
            if (dotName || !recurse || here.lost)
                continue;
            const int sub = openSubfolder(entryName);
            if (sub < 0) {
                // A folder that cannot be listed has no entries; any other failure is
                // told. (A folder above that could not be opened again was told of.)
                if (!here.lost && !cannotBeListed(errno))
                    reportFolder(joinName(prefix, entryName, entry.nameLength), errno);
                continue;
            }
            if (!scanOpenFolder(sub, QByteArray(entryName, entry.nameLength),
                    joinName(prefix, entryName, entry.nameLength)))
                return false;
            continue;
        }
        if (entry.linkToFolder)
            continue;

        TFileInfo info;
        if (withDetails) {
            if (entry.examined) {
                fillInfo(info, entry.st, dotName, m_walk.times);
            } else {
                // Listed but not examinable (a folder without search permission): what
                // the listing tells.
                info.Attr
                    = (entry.type == DT_REG ? faArchive : faSysFile) | (dotName ? faHidden : 0);
            }
        }
        bool canAdd = true;
        const QString fileName
            = joinName(withPath ? prefix : QString(), entryName, entry.nameLength);
        DoAddFileQuery(fileName, info, canAdd);
        if (canAdd)
            DoAddFile(fileName, info);
    }
    return true;
}

// ---- TFileIteratorThread ----

TFileIteratorThread::TFileIteratorThread(bool CreateSuspended, TFileIterator *Iterator)
    : m_iterator(Iterator)
{
    setObjectName(u"File iterator"_s);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (!CreateSuspended)
        start();
}

void TFileIteratorThread::Resume()
{
    start();
}

void TFileIteratorThread::Stop()
{
    m_stopRequested.store(true);
}

void TFileIteratorThread::run()
{
    if (!m_iterator)
        return;
    // An error must not leave run(): it would end the program. It is handed on instead.
    try {
        m_iterator->Execute(m_stopRequested);
    } catch (const EFileIteratorError &e) {
        emit walkFailed(e.message());
    } catch (const std::exception &e) {
        emit walkFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        emit walkFailed(u"The folder walk ended with an unexpected error."_s);
    }
}

} // namespace qb
