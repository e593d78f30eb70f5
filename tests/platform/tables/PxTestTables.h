#pragma once

#include "platform/tables/PxTable.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/Value.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <vector>

// Tables for the writer tests, and the canonical dump (the format of the sample
// tables' expected dumps) of what was written, computed from the values alone.
namespace pxtest {

using Row = std::vector<qb::Value>;
using Rows = std::vector<Row>;
using Fields = std::vector<qb::PxField>;

struct Table
{
    Fields fields;
    qb::PxWriteOptions options;
    Rows rows; // in the order they are appended
    std::vector<int> order; // the order the table must hold them in (empty: as appended)
};

enum class Memos {
    Full, // every memo value as text
    InRecordOnly, // a value kept in the .MB shows as "<in MB>" (what qb_pxlib_dump reads)
};

// The canonical text of one value of a field.
QString canonical(const qb::Value &v, const qb::PxField &f, int codePage, Memos memos);

// The whole dump: the field names, then the rows in the table's order.
QString canonicalDump(const Table &t, Memos memos);

// Runs qb_pxlib_dump on a table; fails the calling test when pxlib cannot read it.
// With withIndex, *indexLines gets the index lines the tool prints first.
QString pxlibDump(const QString &dbPath, bool withIndex = false, QStringList *indexLines = nullptr);

// The schema qb_pxlib_dump --schema prints: "name<TAB>letter<TAB>size" per field,
// then records, codepage, version, keys and sortorder lines.
QStringList pxlibSchema(const QString &dbPath);
// The schema lines a table written with these fields and options must have.
QStringList expectedSchema(const Table &t, int records);

// A dump split into rows of cells, the first row the field names.
QList<QStringList> cells(const QString &dump);

// What our reader must give back for a value written to a field: an empty text or
// blob is blank, an integer in a number field a number, bytes fill their field.
qb::Value storedValue(const qb::Value &written, const qb::PxField &f);

// The records of a table as our reader (qb::PxTable) reads them, in table order.
// Returns false, with the reason in *error, when a table or value cannot be read.
bool readWithOurReader(const QString &path, Rows *rows, QString *error);

// Compares what our reader reads from the table with what was written (in the
// table's order); fails the calling test at the first difference.
bool ourReaderReads(const QString &path, const Table &t);

// Writes the table; fails the calling test on any error.
bool writeTable(const QString &path, const Table &t);

} // namespace pxtest

Q_DECLARE_METATYPE(pxtest::Table)
Q_DECLARE_METATYPE(pxtest::Fields)
Q_DECLARE_METATYPE(pxtest::Rows)
Q_DECLARE_METATYPE(qb::PxIndexDefinition)
