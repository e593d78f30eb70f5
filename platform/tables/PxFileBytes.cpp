#include "platform/tables/PxFileBytes.h"

#include <QDir>
#include <QFileInfo>

#include <sys/mman.h>

namespace qb::px {

Result<void> FileBytes::open(const QString &path, qint64 limit)
{
    // Errors about the file itself name it with its folder, as the caller gave it.
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!info.exists())
        return makeError(Error::NotFound, QStringLiteral("%1 does not exist").arg(shown));
    if (!info.isFile())
        return makeError(Error::Io, QStringLiteral("%1 is not a file").arg(shown));

    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return makeError(Error::Io,
            QStringLiteral("%1 could not be opened: %2").arg(shown, m_file.errorString()));

    qint64 size = m_file.size();
    if (limit >= 0)
        size = qMin(size, limit);
    if (size == 0) {
        m_span = ByteSpan();
        return {};
    }
    if (uchar *mapped = m_file.map(0, size)) {
        m_span = ByteSpan(mapped, size);
#if defined(MADV_POPULATE_READ)
        // Files read through (a table's blocks are all visited when it opens) have
        // their pages entered at once, far cheaper than a fault per page.
        if (m_populate)
            ::madvise(mapped, size_t(size), MADV_POPULATE_READ);
#endif
        return {};
    }
    m_copy = m_file.read(size);
    if (m_copy.size() != size)
        return makeError(
            Error::Io, QStringLiteral("%1 could not be read: %2").arg(shown, m_file.errorString()));
    m_span = ByteSpan(reinterpret_cast<const uchar *>(m_copy.constData()), m_copy.size());
    return {};
}

void FileBytes::releasePages() const
{
    // Only a mapping has pages to give back; a copy read into memory is the data.
    if (m_copy.isEmpty() && m_span.size() > 0)
        ::madvise(const_cast<uchar *>(m_span.data()), size_t(m_span.size()), MADV_DONTNEED);
}

} // namespace qb::px
