#include "platform/tables/PxFileBytes.h"

#include "platform/base/SystemError.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qb::px {

FileBytes::~FileBytes()
{
    clear();
}

void FileBytes::clear()
{
    if (m_mapped)
        ::munmap(m_mapped, m_mappedSize);
    m_mapped = nullptr;
    m_mappedSize = 0;
    m_copy.clear();
    m_span = ByteSpan();
}

Result<void> FileBytes::open(const QString &path, qint64 limit)
{
    // Errors about the file itself name it with its folder, as the caller gave it.
    const QString shown = QDir::toNativeSeparators(path);
    clear();
    int fd;
    // Not blocking: a pipe or device in a table's place must not hang the open (it is
    // turned down below as no file).
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return makeError(Error::NotFound, QStringLiteral("%1 does not exist").arg(shown));
        return makeError(Error::Io,
            QStringLiteral("%1 could not be opened: %2").arg(shown, systemErrorText(error)));
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st
    { };
    if (::fstat(fd, &st) != 0)
        return makeError(Error::Io,
            QStringLiteral("%1 could not be opened: %2").arg(shown, systemErrorText(errno)));
    if (!S_ISREG(st.st_mode))
        return makeError(Error::Io, QStringLiteral("%1 is not a file").arg(shown));

    qint64 size = qint64(st.st_size);
    if (limit >= 0)
        size = qMin(size, limit);
    if (size == 0)
        return {};
    // The mapping stays valid once the descriptor is closed.
    void *mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
        m_mapped = static_cast<uchar *>(mapped);
        m_mappedSize = size_t(size);
        m_span = ByteSpan(m_mapped, size);
#if defined(MADV_POPULATE_READ)
        // Files read through (a table's blocks are all visited when it opens) have
        // their pages entered at once, far cheaper than a fault per page.
        if (m_populate)
            ::madvise(m_mapped, m_mappedSize, MADV_POPULATE_READ);
#endif
        return {};
    }
    m_copy.resize(size);
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, m_copy.data() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason
                = n < 0 ? systemErrorText(errno) : QStringLiteral("it ended early");
            clear();
            return makeError(
                Error::Io, QStringLiteral("%1 could not be read: %2").arg(shown, reason));
        }
        got += n;
    }
    m_span = ByteSpan(reinterpret_cast<const uchar *>(m_copy.constData()), m_copy.size());
    return {};
}

void FileBytes::releasePages() const
{
    // Only a mapping has pages to give back; a copy read into memory is the data.
    if (m_mapped)
        ::madvise(m_mapped, m_mappedSize, MADV_DONTNEED);
}

void enterPagesInParallel(ByteSpan bytes, const std::function<void()> &work)
{
    // A fault enters the pages around it (64 KiB by default), so one byte in each such
    // stretch is enough. Faults on several threads of one process run side by side,
    // where entering all pages in one call slows the process's other threads.
    constexpr qint64 kStride = qint64(64) << 10;
    // Up to three, even on a machine of two processors: the threads wait on the system
    // for most of their time, and the walk alone took half as long again there.
    constexpr int kMostThreads = 3;
    const int threads = bytes.size() < kParallelPagesFrom
        ? 0
        : qBound(1, QThread::idealThreadCount(), kMostThreads);
    std::vector<std::thread> touchers;
    if (threads > 0) {
        const qint64 part = (bytes.size() / threads + kStride - 1) / kStride * kStride;
        for (int k = 0; k < threads; ++k) {
            const qint64 from = k * part;
            const qint64 to = qMin(bytes.size(), from + part);
            touchers.emplace_back([p = bytes.data(), from, to] {
                unsigned sum = 0;
                for (qint64 at = from; at < to; at += kStride)
                    sum += *static_cast<const volatile uchar *>(p + at);
                (void)sum;
            });
        }
    }
    const auto joined = qScopeGuard([&touchers] {
        for (std::thread &t : touchers)
            t.join();
    });
    work();
}

} // namespace qb::px
