#pragma once

#include "platform/base/Result.h"
#include "platform/tables/PxTable.h"

#include <QIODevice>
#include <QString>

namespace qb::cli {

// The canonical text dump of a table: a line of field names, then one line per
// record in the table's own order, fields joined by TAB, UTF-8 with "\n" line ends.
// Blank values are empty; text has "\", TAB, LF and CR escaped as \\ \t \n \r;
// dates are YYYY-MM-DD, times HH:MM:SS.zzz, timestamps YYYY-MM-DDTHH:MM:SS.zzz;
// numbers have 15 significant digits; logicals are True/False; formatted memos,
// blobs, OLE objects and graphics show as "<N bytes>"; bytes fields as hex.

// Appends one field of one record in dump form. Fails when the value cannot be
// read (a damaged memo reference, say).
Result<void> appendDumpField(QString &line, const PxTable &table, qsizetype record, int field);

// Writes the whole dump. Stops at the first value that cannot be read.
Result<void> writeDump(const PxTable &table, QIODevice &out);

// The schema: "name<TAB>letter<TAB>size" per field, then "records", "codepage" and
// "version" lines, then "index<TAB>name<TAB>field;field" per secondary index.
QByteArray schemaText(const PxTableInfo &info);

// Pieces of the dump form, for tests and for other commands.
void appendEscaped(QString &out, QStringView text);
QString formatNumber(double value);
QString formatDate(qint32 day);
QString formatTime(qint32 msecs);
QString formatTimestamp(qint64 stamp);

} // namespace qb::cli
