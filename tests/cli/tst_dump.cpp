// The canonical dump and the schema of every sample table, byte for byte against
// the expected files, and the pieces of the dump format.

#include "cli/DumpFormat.h"
#include "platform/tables/PxTable.h"
#include "tests/support/PxFixture.h"
#include "tests/support/TestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

QString samples()
{
    return qbtest::samplesDir();
}

// An unreadable file ends the whole test program through qFatal, not just the current row, so
// callers need no check.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// Paths below `root` of the files whose names end in `suffix`, sorted.
QStringList filesBelow(const QString &root, const QString &suffix)
{
    QStringList out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            out << QDir(root).relativeFilePath(path);
    }
    // QDirIterator promises no order. Sorting makes the lists comparable and keeps the order of
    // the test rows stable.
    out.sort();
    return out;
}

// Where two texts first differ, for a readable failure.
QString firstDifference(const QByteArray &got, const QByteArray &expected)
{
    const QList<QByteArray> a = got.split('\n');
    const QList<QByteArray> b = expected.split('\n');
    // Runs to the end of the longer text; value() gives an empty array past the end of the shorter
    // one, so no bounds check is needed.
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray x = a.value(i);
        const QByteArray y = b.value(i);
        // Both texts go into one arg() call, which fills %2 and %3 in a single pass, so a "%3"
        // inside a dumped line is not taken for a placeholder. Lines are cut to 200 bytes to keep
        // the message readable.
        if (x != y)
            return u"line %1:\n  got      %2\n  expected %3"_s.arg(i + 1).arg(
                QString::fromUtf8(x.left(200)), QString::fromUtf8(y.left(200)));
    }
    return {};
}

// Returns whatever was written even when the dump fails. The caller's comparison then shows where
// the output broke off, and the warning says why.
QByteArray dumpOf(const PxTable &table)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const auto written = cli::writeDump(table, buffer);
    if (!written)
        qWarning("%s", qPrintable(written.error().message));
    return buffer.data();
}

} // namespace

// The sample tests take their rows from the expected files on disk, so a new sample needs no code
// here, only its table and expected output. The other tests pin single parts of the format with
// literal values.
class TestDump : public QObject
{
    Q_OBJECT

private slots:
    void everySampleTableHasAnExpectedDump();
    void sampleDump_data();
    void sampleDump();
    void sampleSchema_data();
    void sampleSchema();
    void indexLines_data();
    void indexLines();
    void dumpStopsAtABrokenValue();
    void numbers_data();
    void numbers();
    void datesAndTimes();
    void escapes_data();
    void escapes();
};

void TestDump::everySampleTableHasAnExpectedDump()
{
    // Every table outside encrypt/ has an expected dump and every expected dump a
    // table, so that the table-driven rows below cover all samples.
    QStringList tables;
    for (const QString &folder : {u"db"_s, u"fields"_s, u"joins"_s}) {
        for (const QString &name : QDir(samples() + u'/' + folder).entryList(QDir::Files)) {
            // The samples use both spellings, such as db/CUSTOMER.DB and joins/fk4.db. The file's
            // own spelling is kept in the list, so the expected file must repeat it exactly.
            if (name.endsWith(u".db", Qt::CaseInsensitive))
                tables << folder + u'/' + name;
        }
    }
    tables.sort();
    QStringList dumps = filesBelow(samples() + u"/expected"_s, u".tsv"_s);
    // Drops ".tsv", which turns "db/CUSTOMER.DB.tsv" into "db/CUSTOMER.DB", the form used in
    // tables.
    for (QString &d : dumps)
        d.chop(4);
    QCOMPARE(dumps, tables);
    // Two empty lists would compare equal, so a missing or misplaced samples folder is caught by
    // this lower bound.
    QVERIFY(tables.size() >= 40);
}

void TestDump::sampleDump_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &expected : filesBelow(samples() + u"/expected"_s, u".tsv"_s)) {
        const QString table = expected.chopped(4);
        QTest::newRow(qPrintable(table)) << table;
    }
}

void TestDump::sampleDump()
{
    QFETCH(QString, table);
    const auto t = PxTable::open(samples() + u'/' + table);
    // The message may be evaluated even when the check passes, so error() is asked for only when
    // there is an error.
    QVERIFY2(t.ok(), qPrintable(t.ok() ? QString() : t.error().message));
    const QByteArray got = dumpOf(**t);
    const QByteArray expected = readFile(samples() + u"/expected/"_s + table + u".tsv"_s);
    QVERIFY2(got == expected, qPrintable(firstDifference(got, expected)));
}

void TestDump::sampleSchema_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &expected : filesBelow(samples() + u"/schema"_s, u".schema.tsv"_s)) {
        // Removes the whole double suffix: "db/ORDERS.DB.schema.tsv" becomes "db/ORDERS.DB".
        const QString table = expected.chopped(QStringLiteral(".schema.tsv").size());
        QTest::newRow(qPrintable(table)) << table;
    }
}

void TestDump::sampleSchema()
{
    QFETCH(QString, table);
    // The encrypted tables have schema files too: their headers are readable.
    const auto info = PxTable::inspect(samples() + u'/' + table);
    QVERIFY2(info.ok(), qPrintable(info.ok() ? QString() : info.error().message));
    QByteArray got;
    // Splitting a text that ends in a newline leaves an empty last piece. Empty pieces are skipped
    // and each kept line gets its newline back, so the result can match the file byte for byte.
    for (const QByteArray &line : cli::schemaText(*info).split('\n')) {
        // The expected files have no index lines; those are checked below.
        if (!line.isEmpty() && !line.startsWith("index\t"))
            got += line + '\n';
    }
    const QByteArray expected = readFile(samples() + u"/schema/"_s + table + u".schema.tsv"_s);
    QVERIFY2(got == expected, qPrintable(firstDifference(got, expected)));
}

// Each index line holds the index name and its fields, with several fields joined by ";" as in
// "FK1;FK".
void TestDump::indexLines_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("named, over State") << u"db/AREACODES.DB"_s << QByteArray("index\tste\tState\n");
    QTest::newRow("descending") << u"joins/indexed.db"_s
                                << QByteArray("index\tDescending\tIndexed\n");
    QTest::newRow("single field") << u"db/CUSTOMER.DB"_s << QByteArray("index\tCity\tCity\n");
    QTest::newRow("two fields") << u"joins/fk4.db"_s << QByteArray("index\treference\tFK1;FK\n");
    QTest::newRow("two indexes") << u"joins/multiple.db"_s
                                 << QByteArray("index\tFK\tFK\nindex\tFK2\tFK2\n");
    QTest::newRow("none") << u"db/ORDERS.DB"_s << QByteArray();
}

void TestDump::indexLines()
{
    QFETCH(QString, table);
    QFETCH(QByteArray, lines);
    const auto info = PxTable::inspect(samples() + u'/' + table);
    QVERIFY(info.ok());
    const QByteArray text = cli::schemaText(*info);
    // The leading newline ties the match to the start of a line. Adding 1 then skips it, and mid()
    // takes everything to the end of the text, so the comparison also fails if anything follows
    // the index lines.
    const qsizetype first = text.indexOf("\nindex\t");
    QCOMPARE(first < 0 ? QByteArray() : text.mid(first + 1), lines);
    // Index lines come last, after the version line.
    QVERIFY(text.contains("\nversion\t"));
    QVERIFY(first < 0 || first > text.indexOf("\nversion\t"));
}

void TestDump::dumpStopsAtABrokenValue()
{
    // CUSTOMER.DB with the slot of its second record's memo freed: the dump writes
    // the field names and the first record, then fails with the reason.
    QByteArray mb = qbtest::sampleBytes(u"db/CUSTOMER.MB"_s);
    // Offset 4096 + 12 + 315 = 4423. Only the copy in memory changes; the sample file stays as it
    // is.
    mb[0x1000 + 12 + 5 * 63] = 0;
    QTemporaryDir dir;
    const QString path
        = qbtest::writeFile(dir, u"CUSTOMER.DB"_s, qbtest::sampleBytes(u"db/CUSTOMER.DB"_s));
    qbtest::writeFile(dir, u"CUSTOMER.MB"_s, mb);
    const auto t = PxTable::open(path);
    // Opening still succeeds: the damage shows only when writeDump reaches the memo's value.
    QVERIFY(t.ok());

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const auto written = cli::writeDump(**t, buffer);
    QVERIFY(!written.ok());
    QCOMPARE(written.error().code, Error::Format);
    QVERIFY2(
        written.error().message.contains(u"CUSTOMER.DB is damaged: record 2, field \"Comments\""),
        qPrintable(written.error().message));
    // The first two lines of the good dump are the field names and record 1. join() puts a newline
    // between them but none after, hence the one added. A record is one line because line breaks
    // in values are escaped.
    const QByteArray expected
        = readFile(samples() + u"/expected/db/CUSTOMER.DB.tsv"_s).split('\n').mid(0, 2).join('\n')
        + '\n';
    QCOMPARE(buffer.data(), expected);
}

// The expected texts are what C's "%.15g" prints: 15 significant digits, no trailing zeros, and an
// exponent for very large or small values. 0.1 + 0.2 is stored as 0.30000000000000004, whose stray
// digit lies past the 15th.
void TestDump::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << 200.0 << u"200"_s;
    QTest::newRow("negative fraction") << -1.387 << u"-1.387"_s;
    QTest::newRow("binary noise rounds away") << 0.1 + 0.2 << u"0.3"_s;
    QTest::newRow("15 significant digits") << 2.0 / 3.0 << u"0.666666666666667"_s;
    QTest::newRow("large") << 1e20 << u"1e+20"_s;
    QTest::newRow("small") << 1e-5 << u"1e-05"_s;
    QTest::newRow("wide integer") << 123456789012345678.0 << u"1.23456789012346e+17"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
}

void TestDump::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(cli::formatNumber(value), text);
}

void TestDump::datesAndTimes()
{
    QCOMPARE(cli::formatDate(1), u"0001-01-01"_s);
    QCOMPARE(cli::formatDate(Value::fromDate(QDate(2018, 2, 1)).day()), u"2018-02-01"_s);
    QCOMPARE(cli::formatTime(0), u"00:00:00.000"_s);
    QCOMPARE(cli::formatTime(Value::kMsecsPerDay - 1), u"23:59:59.999"_s);
    const qint64 day = Value::fromDate(QDate(2020, 2, 1)).day();
    // 3601007 ms is 3600000 + 1000 + 7: one hour, one second and 7 ms.
    QCOMPARE(
        cli::formatTimestamp(day * Value::kMsecsPerDay + 3601007), u"2020-02-01T01:00:01.007"_s);
    // One ms before day 0 (1 BC, 31 December) is the end of 30 December; years before
    // 1 are numbered as QDate does (no year 0).
    QCOMPARE(cli::formatTimestamp(-1), u"-0001-12-30T23:59:59.999"_s);
}

void TestDump::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << u"Santa Cruz"_s << u"Santa Cruz"_s;
    QTest::newRow("controls") << u"a\tb\nc\rd"_s << u"a\\tb\\nc\\rd"_s;
    // The backslash itself is doubled, because otherwise the "\n" in "C:\new" would read back as a
    // line feed.
    QTest::newRow("backslash first") << u"C:\\new"_s << u"C:\\\\new"_s;
    QTest::newRow("only escapes") << u"\\\t"_s << u"\\\\\\t"_s;
    QTest::newRow("other controls stay") << u"a\u0001b"_s << u"a\u0001b"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestDump::escapes()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    // The text already in the string shows that appendEscaped adds to its target and does not
    // replace it.
    QString out = u">"_s;
    cli::appendEscaped(out, text);
    QCOMPARE(out, u">"_s + escaped);
}

QTEST_GUILESS_MAIN(TestDump)
#include "tst_dump.moc"
