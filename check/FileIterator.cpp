#include "FileIterator.h"

#include "PosixHandles.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <cerrno>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

const QString OptionsLockedMessage = u"Cannot change options on fly. Try later"_s;
const QString BusyMessage
    = u"Iterator is not available at the moment. Please call later, but do call"_s;

constexpr quint32 packDos(int year, int month, int day, int hour, int minute, int second)
{
    const auto date = static_cast<quint32>((year - 1980) << 9 | month << 5 | day);
    const auto time = static_cast<quint32>(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

// The last write time in local time as an MS-DOS date and time, held to the range that
// format can say (1980 to 2107).
qint32 dosDateTime(time_t when)
{
    constexpr quint32 earliest = packDos(1980, 1, 1, 0, 0, 0);
    constexpr quint32 latest = packDos(2107, 12, 31, 23, 59, 58);
    struct tm local
    { };
    if (!::localtime_r(&when, &local))
        return static_cast<qint32>(when < 0 ? earliest : latest);
    const int year = local.tm_year + 1900;
    if (year < 1980)
        return static_cast<qint32>(earliest);
    if (year > 2107)
        return static_cast<qint32>(latest);
    // A leap second (tm_sec 60) still fits: 30 two-second units.
    return static_cast<qint32>(
        packDos(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
}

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

void fillInfo(TFileInfo &info, const struct stat &st, bool dotName)
{
    info.Size = static_cast<qint32>(static_cast<quint32>(st.st_size & 0xffffffff));
    info.Time = dosDateTime(st.st_mtim.tv_sec);
    info.Attr = attributesOf(st.st_mode, dotName);
}

} // namespace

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
        m_walk = Walk {m_options, m_rootFolder, m_onAddFile, m_onAddFileQuery, m_onActivate,
            m_onTerminate, stopRequest, {}};
    }

    std::exception_ptr error;
    try {
        DoActivate();
        m_walk.kernelFileSystems = KernelFileSystems::current();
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
    const QByteArray native = QFile::encodeName(path) + '/';
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return;
    scanOpenFolder(fd.release(), path);
}

bool TFileIterator::scanOpenFolder(int fd, const QString &path)
{
    UniqueFd owned(fd);
    if (m_walk.kernelFileSystems.holds(owned.get()))
        return true;
    DirHandle dir(::fdopendir(owned.get()));
    if (!dir)
        return true;
    owned.release(); // the listing owns the descriptor now
    const int dirFd = ::dirfd(dir.get());

    const TFileIteratorOptions options = m_walk.options;
    const bool withPath = options.testFlag(fiPath);
    const bool withDetails = options.testFlag(fiDetails);
    const bool recurse = options.testFlag(fiRecurseFolders);
    const QString prefix = path + u'/';

    while (true) {
        if (stopRequested())
            return false;
        // A read error ends this folder's listing as its end would.
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            break;
        const char *name = entry->d_name;
        const bool dotName = name[0] == '.';
        unsigned char type = entry->d_type;
        struct stat st
        { };
        bool haveStat = false;

        if (type == DT_UNKNOWN) {
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since it was listed
            type = IFTODT(st.st_mode);
            haveStat = true;
        }
        if (type == DT_LNK) {
            // A link is judged by what it points to: a link to a folder is never entered,
            // so a link loop cannot trap the walk; a link to a file is a file; a broken
            // link is reported as itself.
            struct stat target
            { };
            if (::fstatat(dirFd, name, &target, 0) == 0) {
                if (S_ISDIR(target.st_mode))
                    continue;
                st = target;
                haveStat = true;
            }
        }
        if (type == DT_DIR) {
            // Folders are never reported; every name beginning with a dot is skipped,
            // not only "." and "..".
            if (dotName || !recurse)
                continue;
            // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue; // a folder that cannot be listed has no entries
            if (!scanOpenFolder(sub, prefix + QFile::decodeName(name)))
                return false;
            continue;
        }

        TFileInfo info;
        if (withDetails) {
            if (!haveStat) {
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    haveStat = true;
                else if (errno == ENOENT)
                    continue; // removed since the listing was read
            }
            if (haveStat) {
                fillInfo(info, st, dotName);
            } else {
                // Listed but not examinable (a folder without search permission): what
                // the listing tells.
                info.Attr = (type == DT_REG ? faArchive : faSysFile) | (dotName ? faHidden : 0);
            }
        }
        bool canAdd = true;
        const QString fileName
            = withPath ? prefix + QFile::decodeName(name) : QFile::decodeName(name);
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
