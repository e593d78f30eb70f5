#include "PxFileBytes.h"

#include <QDir>
#include <QFileInfo>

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
        return {};
    }
    m_copy = m_file.read(size);
    if (m_copy.size() != size)
        return makeError(
            Error::Io, QStringLiteral("%1 could not be read: %2").arg(shown, m_file.errorString()));
    m_span = ByteSpan(reinterpret_cast<const uchar *>(m_copy.constData()), m_copy.size());
    return {};
}

} // namespace qb::px
