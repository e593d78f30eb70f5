#include "platform/tables/TableLock.h"

#include "platform/base/SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qb {

Result<TableLock> TableLock::acquire(const QString &path, Mode mode)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return makeError(
            Error::Io, QStringLiteral("Cannot open %1: %2").arg(path, systemErrorText(errno)));
    }
    const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return makeError(Error::Busy, QStringLiteral("Table is busy"));
        return makeError(
            Error::Io, QStringLiteral("Cannot lock %1: %2").arg(path, systemErrorText(err)));
    }
    return TableLock(fd, mode);
}

TableLock::TableLock(TableLock &&other) noexcept
    : m_fd(other.m_fd)
    , m_mode(other.m_mode)
{
    other.m_fd = -1;
}

TableLock &TableLock::operator=(TableLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_mode = other.m_mode;
        other.m_fd = -1;
    }
    return *this;
}

TableLock::~TableLock()
{
    // Closing the descriptor releases the flock.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace qb
