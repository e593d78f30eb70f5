#include "PxTestTables.h"

#include "CodePage.h"

#include <QProcess>
#include <QtTest>

namespace pxtest {

namespace {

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

QString canonical(const qb::Value &v, const qb::PxField &f, int codePage, Memos memos)
{
    using K = qb::Value::Kind;
    const int leader = f.size - 10;
    if (v.isNull())
        return {};
    switch (v.kind()) {
    case K::Null:
        return {};
    case K::Text:
        if (f.type == qb::PxType::Memo && memos == Memos::InRecordOnly
            && qb::CodePage::forNumber(codePage)->encode(v.textValue()).size() > leader)
            return QStringLiteral("<in MB>");
        return escaped(v.textValue());
    case K::Integer:
        return QString::number(v.intValue());
    case K::Float:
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
        if (f.type == qb::PxType::Bytes) {
            QByteArray b = v.bytesValue();
            b.append(QByteArray(f.size - b.size(), '\0'));
            return QString::fromLatin1(b.toHex());
        }
        if (v.bytesValue().isEmpty())
            return {};
        if (memos == Memos::InRecordOnly && v.bytesValue().size() > leader)
            return QStringLiteral("<in MB>");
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
        static const int fixed[] = {0, 0, 4, 2, 4, 8, 8, 0, 0, 1};
        int size = f.size;
        if (size == 0 && int(f.type) < int(std::size(fixed)))
            size = fixed[int(f.type)];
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
        QStringList lines = out.split(u'\n');
        qsizetype i = 0;
        while (
            i < lines.size() && (lines[i].startsWith(u"index ") || lines[i].startsWith(u"entry ")))
            ++i;
        if (indexLines)
            *indexLines = lines.mid(0, i);
        out = lines.mid(i).join(u'\n');
    }
    return out;
}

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
    if (auto r = (*w)->finish(); !r) {
        qWarning("finish failed: %s", qPrintable(r.error().message));
        return false;
    }
    return true;
}

} // namespace pxtest
