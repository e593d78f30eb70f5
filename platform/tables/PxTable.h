#pragma once

#include "platform/base/Result.h"
#include "platform/tables/CodePage.h"
#include "platform/tables/PxType.h"
#include "platform/tables/Value.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qb {

class FieldTextWriter;

// One field of a Paradox table as its header declares it.
struct PxField
{
    QString name;
    PxType type = PxType::Alpha;
    int size = 0; // bytes the field takes in a record (17 for BCD)
    int decimals = 0; // BCD only: digits after the decimal point
};

// A secondary index that came with a table (.Xnn/.Ynn or .XGn/.YGn).
struct PxIndexInfo
{
    QString name; // the stored name (.XGn), or the field's name (.Xnn)
    QStringList fields; // indexed fields, in order
    bool caseInsensitive = false;
    bool descending = false;
    QString fileName; // the index file's name, without folder
    // The entries the index file's header states. An index that is not kept up to
    // date can lag behind its table (fewer entries than the table has records).
    quint32 recordCount = 0;
};

// The facts of a table's header.
struct PxHeader
{
    int fileVersion = 0; // version × 10: 30, 35, 40, 50 or 70
    quint32 recordCount = 0; // the count the header states
    int keyFieldCount = 0; // leading fields of the primary key (0: unkeyed)
    int codePage = 0; // the DOS code page as stored (0 when none)
    QString sortOrder; // sort-order name ("ascii", "DBWINUS0", ...), may be empty
    int recordSize = 0;
    int blockSizeKiB = 0;
    bool encrypted = false; // password-protected: the data blocks cannot be read
};

// What a table's header and its index files say, without its records: enough for a
// schema, and readable even when the table is encrypted.
struct PxTableInfo
{
    PxHeader header;
    std::vector<PxField> fields;
    std::vector<PxIndexInfo> secondaryIndexes;
};

// A Paradox table file opened for reading: the .DB and, when the table has memo or
// blob fields, its .MB. Opening checks the header and walks the chain of data
// blocks once, so that every record's place is known; values are decoded only when
// asked for. Every byte is treated as hostile: a damaged file gives an Error that
// names the table and what is wrong, never a crash or an out-of-bounds read.
//
// Thread safety: an opened table is immutable; its const members may be called from
// several threads at once.
class PxTable
{
public:
    // How the data blocks' pages come into the process when the table opens.
    enum class Pages {
        AtOnce, // all in one call: the quickest way when nothing else runs
        // As the walk over the blocks reads them, with a few threads entering them
        // ahead of it in a large file (px::enterPagesInParallel): for an open on a
        // thread of its own, as entering them all at once slows the other threads.
        AsWalked,
    };
    // Opens the table at `path` (a .DB file). An encrypted table is refused with an
    // Error::Encrypted that names it.
    static Result<std::unique_ptr<PxTable>> open(const QString &path, Pages pages = Pages::AtOnce);
    // Reads only the header of the table at `path` and the headers of its index
    // files. Encrypted tables are read too (their headers are not encrypted);
    // header.encrypted tells.
    static Result<PxTableInfo> inspect(const QString &path);
    ~PxTable();

    const QString &path() const;
    const PxHeader &header() const;
    const std::vector<PxField> &fields() const;
    const CodePage &codePage() const;

    // Records found along the block chain, in the table's own order (for a keyed
    // table that is primary-key order).
    qsizetype recordCount() const;

    // The stored bytes of one field of one record.
    QByteArrayView fieldBytes(qsizetype record, int field) const;

    // The records that data block `block` (numbered from 1, as the file numbers its
    // blocks) holds: the first one's number, their count and the first one's bytes
    // (the others follow it, header().recordSize bytes each). The count is 0 for a
    // block that holds none or is not in the chain.
    struct BlockRecords
    {
        const uchar *data = nullptr;
        quint32 first = 0;
        quint32 count = 0;
    };
    BlockRecords recordsOfBlock(qint64 block) const;
    // True when the field is blank.
    bool isNull(qsizetype record, int field) const;
    // The decoded value. Memo and blob values are read from the .MB; a broken blob
    // reference gives an Error.
    Result<Value> value(qsizetype record, int field) const;

    // Fast paths for reading many values, without building a Value. Each gives what
    // value() gives, in another form, and checks the bytes just as value() does.

    // Appends the field's text, fieldText(value(record, field), writer.locale()), to
    // `out`. When value() would fail, appends nothing and gives the same error.
    Result<void> appendText(
        qsizetype record, int field, QString &out, FieldTextWriter &writer) const;
    // Appends the texts of several fields of one record to `out`, one after another
    // in the order of `fields`, each as appendText appends it; where appendText
    // would fail, the error's message stands in place of the text (as the table
    // object shows a value that cannot be read). ends[i] is set to out.size() after
    // the i-th field, for the first ends.size() fields. Gives the number of fields
    // whose text is an error's message. For scans that read many fields of each
    // record: the record is found once and the fields' texts are made in one loop.
    int appendRecordText(qsizetype record, std::span<const int> fields, QString &out,
        std::span<qsizetype> ends, FieldTextWriter &writer) const;
    // The text of an alpha or memo field; an empty view when the field is blank, is
    // of another type or cannot be read. The view points into `buffer` or into the
    // table, and stays valid until `buffer` is next written or the table is closed.
    QStringView text(qsizetype record, int field, QString &buffer) const;
    // The magnitude of a number, date, time, timestamp or logical field as
    // numericValue() gives it for value(): the number, the day number, the
    // milliseconds, 1 or 0. Nothing when the field is blank, has no magnitude
    // (text, bytes, blobs) or cannot be read.
    std::optional<double> number(qsizetype record, int field) const;
    // The length a memo or blob field states in its record, without reading the .MB
    // (0 when blank).
    quint32 blobLength(qsizetype record, int field) const;
    // Lets go of the pages of the .MB that reading has brought into the program's
    // memory (see FileBytes::releasePages): for a read through every memo.
    void releaseBlobPages() const;

    // The secondary indexes found beside the table, with names and fields read from
    // their own files. Index files that cannot be read are left out.
    const std::vector<PxIndexInfo> &secondaryIndexes() const;

    // The field's position by name, ignoring case; -1 when there is none.
    int fieldIndex(QStringView name) const;

private:
    PxTable();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qb
