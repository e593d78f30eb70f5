#pragma once

// Byte-level helpers of the Paradox reader (internal to qb_tables). File and block
// headers are little-endian; field values in records are big-endian. The readers
// below do no bounds checking: callers check a range with ByteSpan::has() first.

#include <QByteArrayView>
#include <QtGlobal>

namespace qb::px {

inline quint16 le16(const uchar *p)
{
    return quint16(p[0] | (quint16(p[1]) << 8));
}

inline quint32 le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

inline quint16 be16(const uchar *p)
{
    return quint16((quint16(p[0]) << 8) | p[1]);
}

inline quint32 be32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

inline quint64 be64(const uchar *p)
{
    return (quint64(be32(p)) << 32) | be32(p + 4);
}

// A read-only window on the bytes of a file. Every read of outside input goes
// through has() first, written so that no offset arithmetic can overflow.
class ByteSpan
{
public:
    ByteSpan() = default;
    ByteSpan(const uchar *data, qsizetype size)
        : m_data(data)
        , m_size(size)
    { }

    const uchar *data() const { return m_data; }
    qsizetype size() const { return m_size; }

    // True when [offset, offset + length) lies inside the window.
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }

    const uchar *at(qint64 offset) const { return m_data + offset; }
    quint8 u8(qint64 offset) const { return m_data[offset]; }
    quint16 u16(qint64 offset) const { return le16(m_data + offset); }
    quint32 u32(qint64 offset) const { return le32(m_data + offset); }
    qint16 i16(qint64 offset) const { return qint16(le16(m_data + offset)); }

    // The NUL-terminated string that starts at `offset`, without its NUL; false when
    // no NUL ends it inside the window.
    bool cString(qint64 offset, QByteArrayView *out, qint64 *next) const
    {
        if (!has(offset, 0))
            return false;
        for (qint64 i = offset; i < m_size; ++i) {
            if (m_data[i] == 0) {
                *out = QByteArrayView(m_data + offset, i - offset);
                *next = i + 1;
                return true;
            }
        }
        return false;
    }

private:
    const uchar *m_data = nullptr;
    qsizetype m_size = 0;
};

} // namespace qb::px
