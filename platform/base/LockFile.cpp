#include "platform/base/LockFile.h"

#include "platform/base/SystemError.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qb {

namespace {

// A holder's file is a few short lines; more than this is not one.
constexpr qsizetype kMaxContents = 4096;
// Each try that finds the file replaced under it starts again; a path that changes this
// often is not given up by anyone who holds it.
constexpr int kMaxTries = 64;

Error ioError(const QString &path, const char *what, int error)
{
    return makeError(Error::Io,
        QStringLiteral("The lock file %1 cannot be %2: %3.")
            .arg(QDir::toNativeSeparators(path), QLatin1StringView(what), systemErrorText(error)));
}

// The file name of this process's program, as a holder names itself.
QByteArray programName()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return {};
    const QByteArray path(buffer, n);
    return path.mid(path.lastIndexOf('/') + 1);
}

// An open file, closed when it goes out of scope unless it is released.
class OpenFile
{
public:
    explicit OpenFile(int fd)
        : m_fd(fd)
    { }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

} // namespace

LockFile::LockFile(QString path)
    : m_path(std::move(path))
{ }

LockFile::~LockFile()
{
    unlock();
}

QByteArray LockFile::contents()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + programName() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
}

Result<void> LockFile::tryLock()
{
    if (m_fd >= 0)
        return {};
    const QByteArray name = QFile::encodeName(m_path);
    for (int tries = 0; tries < kMaxTries; ++tries) {
        // Not through a link: the lock never truncates a file elsewhere. Not blocking:
        // a FIFO in its place does not hang the start (and is refused below).
        OpenFile file(::open(
            name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
        if (!file.isOpen()) {
            if (errno == EINTR)
                continue;
            return ioError(m_path, "made", errno);
        }
        if (onOpened)
            onOpened();
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK) {
                return makeError(Error::Busy,
                    QStringLiteral("The lock file %1 is held by another process.")
                        .arg(QDir::toNativeSeparators(m_path)));
            }
            return ioError(m_path, "locked", errno);
        }
        // The holder before may have removed the file at its unlock after our open: the
        // lock is then on a file nobody else finds. Only the file the path names counts.
        struct stat opened, named;
        if (::fstat(file.get(), &opened) != 0)
            return ioError(m_path, "read", errno);
        if (::lstat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev
            || named.st_ino != opened.st_ino)
            continue;
        if (!S_ISREG(opened.st_mode))
            return ioError(m_path, "used", EINVAL);
        if ((opened.st_size > 0 && ::ftruncate(file.get(), 0) != 0)
            || !writeAll(file.get(), contents())) {
            const int error = errno;
            ::unlink(name.constData());
            return ioError(m_path, "written", error);
        }
        m_fd = file.release();
        return {};
    }
    return makeError(Error::Busy,
        QStringLiteral("The lock file %1 keeps being replaced by another process.")
            .arg(QDir::toNativeSeparators(m_path)));
}

void LockFile::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: whoever opens the path next makes a new file, and one
    // that opened this one before finds it gone once it gets the lock.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

std::optional<LockFile::Holder> LockFile::readHolder(const QString &path)
{
    const OpenFile file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen())
        return std::nullopt;
    QByteArray bytes(kMaxContents, '\0');
    qsizetype size = 0;
    struct stat info;
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        while (size < bytes.size()) {
            const ssize_t n = ::read(file.get(), bytes.data() + size, size_t(bytes.size() - size));
            if (n > 0)
                size += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    bytes.truncate(size);
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = false;
    Holder holder;
    holder.pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || holder.pid <= 0)
        return std::nullopt;
    holder.appName = QString::fromUtf8(lines.value(1));
    holder.hostName = QString::fromUtf8(lines.value(2));
    return holder;
}

} // namespace qb
