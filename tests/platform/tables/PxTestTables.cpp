/*
 * Writes test tables and checks them from two sides: with the project's own reader, and with a
 * separate pxlib dump program run as a process. For pxlib, a table's contents and schema are
 * turned into the text the program should print. For the own reader, values are compared directly,
 * after adjusting them for what storing changes. Failures are logged with qWarning and come back
 * as false or as a placeholder text, so the calling test decides what to do.
 */
#include "tests/platform/tables/PxTestTables.h"

#include "platform/tables/CodePage.h"

#include <QProcess>
#include <QtTest>

namespace pxtest {

namespace {

// Keeps one record on one line and one value in one cell. The backslash is doubled as well, so a
// real tab gives \t while a typed backslash and t give \\t, and the two stay distinct.
QString escaped(const QString &s)
{
    QString out;
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'\t':
            out += u"\\t";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// Gives the text of one value as it should stand in a dump. A null gives an empty cell, just as an
// empty text does.
QString canonical(const qb::Value &v, const qb::PxField &f, int codePage, Memos memos)
{
    using K = qb::Value::Kind;
    // The number of bytes of a memo or other long value that the record itself can hold. With a
    // field size of 30 it is 20, so under InRecordOnly a value of 21 bytes shows as <in MB>.
    const int leader = f.size - 10;
    if (v.isNull())
        return {};
    switch (v.kind()) {
    case K::Null:
        return {};
    case K::Text:
        // The length is measured after encoding in the table's code page, because the limit counts
        // bytes and not characters.
        if (f.type == qb::PxType::Memo && memos == Memos::InRecordOnly
            && qb::CodePage::forNumber(codePage)->encode(v.textValue()).size() > leader)
            return QStringLiteral("<in MB>");
        return escaped(v.textValue());
    case K::Integer:
        return QString::number(v.intValue());
    case K::Float:
        // Fifteen significant digits hide differences in the last bits: 0.30000000000000004 prints
        // as 0.3.
        return QString::asprintf("%.15g", v.realValue());
    case K::Bool:
        return v.boolValue() ? QStringLiteral("True") : QStringLiteral("False");
    case K::Date:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case K::Time:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case K::DateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case K::Bytes:
        // A short value is filled with zero bytes to the field's size: the bytes AB CD in a field
        // of 4 print as abcd0000.
        if (f.type == qb::PxType::Bytes) {
            QByteArray b = v.bytesValue();
            b.append(QByteArray(f.size - b.size(), '\0'));
            return QString::fromLatin1(b.toHex());
        }
        if (v.bytesValue().isEmpty())
            return {};
        if (memos == Memos::InRecordOnly && v.bytesValue().size() > leader)
            return QStringLiteral("<in MB>");
        // For the other binary fields only the length is shown, so a dump does not compare their
        // contents.
        return QStringLiteral("<%1 bytes>").arg(v.bytesValue().size());
    }
    return {};
}

QString canonicalDump(const Table &t, Memos memos)
{
    QStringList names;
    for (const qb::PxField &f : t.fields)
        names << f.name;
    QString out = names.join(u'\t') + u'\n';
    // The order holds indexes into the rows, in the sequence expected in the file: {2, 0, 1}
    // prints the third row first. An empty one means the rows as they were given.
    std::vector<int> order = t.order;
    if (order.empty()) {
        for (int i = 0; i < int(t.rows.size()); ++i)
            order.push_back(i);
    }
    for (int i : order) {
        QStringList cells;
        const Row &row = t.rows[size_t(i)];
        for (size_t f = 0; f < t.fields.size(); ++f)
            cells << canonical(row[f], t.fields[f], t.options.codePage, memos);
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

QStringList pxlibSchema(const QString &dbPath)
{
    QProcess p;
    p.start(QStringLiteral(QB_PXLIB_DUMP), {QStringLiteral("--schema"), dbPath});
    // Covers a program that does not start, runs over two minutes, crashes or returns an error
    // code. The placeholder then makes a comparison with the expected schema fail.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("qb_pxlib_dump --schema failed on %s: %s", qPrintable(dbPath),
            p.readAllStandardError().constData());
        return {QStringLiteral("<pxlib could not read the table>")};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList expectedSchema(const Table &t, int records)
{
    QStringList out;
    for (const qb::PxField &f : t.fields) {
        // Sizes indexed by the number of the field type; 0 marks a type without an entry here. It
        // is consulted only when the field itself gives no size, and types past the end of the
        // array skip it.
        static const int fixed[] = {0, 0, 4, 2, 4, 8, 8, 0, 0, 1};
        int size = f.size;
        if (size == 0 && int(f.type) < int(std::size(fixed)))
            size = fixed[int(f.type)];
        // Still without a size after the lookup: a Timestamp takes 8, the rest 4.
        if (size == 0)
            size = f.type == qb::PxType::Timestamp ? 8 : 4; // T and +
        out << QStringLiteral("%1\t%2\t%3")
                   .arg(f.name)
                   .arg(QChar::fromLatin1(qb::pxTypeLetter(f.type)))
                   .arg(size);
    }
    out << QStringLiteral("records\t%1").arg(records)
        << QStringLiteral("codepage\t%1").arg(t.options.codePage) << QStringLiteral("version\t70")
        << QStringLiteral("keys\t%1").arg(t.options.keyFieldCount)
        << QStringLiteral("sortorder\t%1").arg(qb::pxSortOrderCode(t.options.sortOrder));
    return out;
}

// Undoes the joining of a dump but leaves the escapes in place. Only the split into lines skips
// empty parts, so a blank value between two tabs still gives a cell and the columns stay aligned.
QList<QStringList> cells(const QString &dump)
{
    QList<QStringList> rows;
    for (const QString &line : dump.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

QString pxlibDump(const QString &dbPath, bool withIndex, QStringList *indexLines)
{
    QProcess p;
    QStringList args;
    if (withIndex)
        args << QStringLiteral("--primary-index");
    args << dbPath;
    p.start(QStringLiteral(QB_PXLIB_DUMP), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("qb_pxlib_dump failed on %s: %s", qPrintable(dbPath),
            p.readAllStandardError().constData());
        return QStringLiteral("<pxlib could not read the table>");
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (withIndex) {
        // Empty parts are kept here, so joining the remaining lines restores the dump with its
        // final newline.
        QStringList lines = out.split(u'\n');
        qsizetype i = 0;
        // Only the leading run of index lines is taken off. The first other line ends it, so a
        // later record whose text starts with "entry " stays in the dump.
        while (
            i < lines.size() && (lines[i].startsWith(u"index ") || lines[i].startsWith(u"entry ")))
            ++i;
        // The index lines are dropped from the result even when the caller passes no list for
        // them.
        if (indexLines)
            *indexLines = lines.mid(0, i);
        out = lines.mid(i).join(u'\n');
    }
    return out;
}

// Gives the value the reader should return for a written one, since storing does not keep every
// distinction. An empty text, for example, comes back as null.
qb::Value storedValue(const qb::Value &v, const qb::PxField &f)
{
    using K = qb::Value::Kind;
    switch (v.kind()) {
    case K::Text:
        return v.textValue().isEmpty() ? qb::Value() : v;
    case K::Integer:
        // These two field types hold floating-point numbers, so a written integer 5 is expected
        // back as the real 5.0.
        if (f.type == qb::PxType::Number || f.type == qb::PxType::Currency)
            return qb::Value::real(double(v.intValue()));
        return v;
    case K::Bytes: {
        QByteArray b = v.bytesValue();
        if (f.type == qb::PxType::Bytes) {
            b.append(QByteArray(f.size - b.size(), '\0'));
            // Bytes that are all zero after filling count as null, which also covers an empty
            // value.
            return b.count('\0') == b.size() ? qb::Value() : qb::Value::bytes(b);
        }
        return b.isEmpty() ? qb::Value() : v;
    }
    default:
        return v;
    }
}

// Both pointers must be valid. When a value fails to read, rows keeps the complete records read
// before it and error holds the message.
bool readWithOurReader(const QString &path, Rows *rows, QString *error)
{
    auto table = qb::PxTable::open(path);
    if (!table) {
        *error = table.error().message;
        return false;
    }
    rows->clear();
    const int fields = int((*table)->fields().size());
    for (qsizetype r = 0; r < (*table)->recordCount(); ++r) {
        Row row;
        for (int f = 0; f < fields; ++f) {
            auto v = (*table)->value(r, f);
            if (!v) {
                *error = v.error().message;
                return false;
            }
            row.push_back(*v);
        }
        rows->push_back(std::move(row));
    }
    return true;
}

namespace {

QString shown(const qb::Value &v)
{
    using K = qb::Value::Kind;
    switch (v.kind()) {
    case K::Null:
        return QStringLiteral("(blank)");
    case K::Text:
        return u'"' + v.textValue().left(60) + u'"';
    case K::Integer:
    case K::Date:
    case K::Time:
    case K::DateTime:
    case K::Bool:
        // Dates, times and booleans are shown as their stored number; the kind tells apart values
        // with equal numbers.
        return QStringLiteral("%1 (kind %2)").arg(v.intValue()).arg(int(v.kind()));
    case K::Float:
        // With 17 digits two different doubles never print alike, so a mismatch in the last bit is
        // visible in the message.
        return QString::number(v.realValue(), 'g', 17);
    case K::Bytes:
        return QString::fromLatin1(v.bytesValue().left(30).toHex());
    }
    return {};
}

} // namespace

bool ourReaderReads(const QString &path, const Table &t)
{
    Rows got;
    QString error;
    if (!readWithOurReader(path, &got, &error)) {
        qWarning("our reader cannot read %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    std::vector<int> order = t.order;
    if (order.empty()) {
        for (int i = 0; i < int(t.rows.size()); ++i)
            order.push_back(i);
    }
    // Checked before the loop, which indexes the records read by positions in the order.
    if (got.size() != order.size()) {
        qWarning("our reader finds %zu records, %zu were written", got.size(), order.size());
        return false;
    }
    for (size_t r = 0; r < order.size(); ++r) {
        const Row &written = t.rows[size_t(order[r])];
        for (size_t f = 0; f < t.fields.size(); ++f) {
            // Compared with the value as stored, not as written, or each empty text would count as
            // a difference.
            const qb::Value want = storedValue(written[f], t.fields[f]);
            if (!(got[r][f] == want)) {
                qWarning("record %zu, field %s: read %s, written %s", r + 1,
                    qPrintable(t.fields[f].name), qPrintable(shown(got[r][f])),
                    qPrintable(shown(want)));
                return false;
            }
        }
    }
    return true;
}

// Appends the rows as they stand in t.rows; t.order plays no part in writing. The first failure
// ends it.
bool writeTable(const QString &path, const Table &t)
{
    auto w = qb::PxWriter::create(path, t.fields, t.options);
    if (!w) {
        qWarning("create failed: %s", qPrintable(w.error().message));
        return false;
    }
    for (const Row &row : t.rows) {
        if (auto r = (*w)->append(row); !r) {
            qWarning("append failed: %s", qPrintable(r.error().message));
            return false;
        }
    }
    // Finishing can fail too, so the table counts as written only after this succeeds.
    if (auto r = (*w)->finish(); !r) {
        qWarning("finish failed: %s", qPrintable(r.error().message));
        return false;
    }
    return true;
}

} // namespace pxtest
