#pragma once

#include "platform/base/Result.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/Value.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qb {

// A secondary index written with a keyed table: the .XGn (the indexed fields, the
// primary key and the data block of every record, in index order) and its .YGn.
struct PxIndexDefinition
{
    QString name; // the name the index is opened by, e.g. "ByAuthorName"
    QStringList fields; // the indexed fields, in order; none of type M or B
    bool caseInsensitive = true;
};

// How a table is to be written.
struct PxWriteOptions
{
    // Leading fields that form the primary key; 0 writes an unkeyed table. Keyed
    // tables get their records in key order and a primary index (.PX) beside them.
    int keyFieldCount = 0;
    // The code page that texts are stored in (a DOS/Windows number, e.g. 1252).
    int codePage = 1252;
    // The sort order the header names: "ascii" orders texts by character code;
    // an international one ("DBWINUS0", "DBWINWE0", "ANSII850", ...) like a dictionary.
    QString sortOrder = QStringLiteral("DBWINUS0");
    // Data block size in KiB: 1, 2, 4, 8, 16 or 32. A table holds at most 65535
    // blocks, so very large tables need larger blocks.
    int blockSizeKiB = 4;
    // Keyed tables only: written as .XG0/.YG0, .XG1/.YG1 ... in this order.
    std::vector<PxIndexDefinition> secondaryIndexes;
};

// Writes one Paradox table (file version 7): the .DB, a .MB when a memo or blob
// field has values longer than its in-record part, and the primary index .PX for
// keyed tables.
//
// Records are streamed: append() checks a record against the fields and writes it
// into the data blocks of a temporary file beside the target, so memory does not
// grow with the table. For a keyed table, records that arrive in key order are
// written as they come; when one arrives out of order the table is sorted by its
// key at finish(), which then holds the records in memory once. Keys are unique:
// a duplicate is refused, by append() when the records come in order, else by
// finish(). Texts in key fields are ordered by compareText with the table's sort
// order, other fields by value; blank values come first.
//
// Nothing appears under the target names until finish() succeeds: the files are
// written under temporary names in the target's folder and renamed at the end. A
// writer destroyed before finish(), or one whose finish() failed, leaves no file
// behind; an older table of the same name is left as it was until the rename.
// finish() also removes files of an older table of that name that would not match
// the new one (a .MB, .PX or secondary index the new table does not have, validity
// checks).
//
// Not thread-safe: one thread uses a writer at a time.
class PxWriter
{
public:
    // Starts a table at `path` (a .DB file name) with these fields: for each the
    // name, the type and the bytes it takes in a record (A: 1..255; M and B: the
    // in-record part + 10, the part being 1..240 for M and 0..240 for B; Y: 1..255;
    // the other types have fixed sizes and may give 0). Supported types: A D S I $
    // N L M B T @ + Y. Fails with InvalidRequest for a field list or options that a
    // Paradox table cannot hold, and with Io when the folder is not writable.
    static Result<std::unique_ptr<PxWriter>> create(
        const QString &path, std::vector<PxField> fields, const PxWriteOptions &options = {});
    ~PxWriter();

    PxWriter(const PxWriter &) = delete;
    PxWriter &operator=(const PxWriter &) = delete;

    // Adds one record: one value per field, in field order. Null is a blank value;
    // an empty text is blank too. Values must suit their fields: Text for A and M;
    // Integer for S, I and +; Integer or Float for N and $; Date for D, Time for T,
    // DateTime for @; Bool for L; Bytes for B and Y. A value that does not fit
    // (a text longer than its Alpha field or with characters the code page lacks,
    // a number out of range, a duplicate key) is refused with an Error that names
    // the field and the record (counted from 1), and the record is not written;
    // the writer stays usable.
    Result<void> append(const std::vector<Value> &record);

    // Completes the table and puts it in place. After finish(), successful or not,
    // the writer takes no more records.
    Result<void> finish();

    // Records accepted so far.
    qsizetype recordCount() const;

    const std::vector<PxField> &fields() const;

private:
    PxWriter();
    struct Private;
    std::unique_ptr<Private> d;
};

// The header byte for a sort-order name, or -1 for a name the writer does not know.
int pxSortOrderCode(QStringView sortOrderName);

} // namespace qb
