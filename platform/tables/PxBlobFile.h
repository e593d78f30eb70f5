#pragma once

#include "platform/base/Result.h"
#include "platform/tables/PxBytes.h"

#include <QByteArrayView>
#include <QString>

namespace qb::px {

// The .MB file of a table (internal to qb_tables): the memo and blob values that do
// not fit into their record's leader. The file is a sequence of 4 KiB units; a value
// lives either alone in a type-2 block or in one of the 64 slots of a type-3 block
// shared by small values. Nothing here trusts the file: every pointer, slot and
// length is checked before a byte is touched.
class PxBlobFile
{
public:
    PxBlobFile() = default;
    PxBlobFile(ByteSpan bytes, QString label)
        : m_bytes(bytes)
        , m_label(std::move(label))
    { }

    bool isOpen() const { return !m_label.isEmpty(); }
    const QString &label() const { return m_label; }

    // The stored bytes of the value that a record's blob trailer points at: the
    // trailer's offset-and-index word and length. The view points into the file's
    // bytes and lives as long as they do. An error says what is wrong in words
    // that name the .MB file; the caller adds the table, record and field.
    Result<QByteArrayView> find(quint32 offsetAndIndex, quint32 length) const;
    // What find() finds, without a Result: the value's first byte (`length` bytes
    // from it on are the value's), or null when find() gives an error, whose
    // message is then put into *problem when it is given.
    const uchar *locate(quint32 offsetAndIndex, quint32 length, QString *problem) const;

private:
    ByteSpan m_bytes;
    QString m_label;
};

} // namespace qb::px
