// The table writer: what it writes is read back by an independent reader (pxlib,
// through qb_pxlib_dump) value for value, its file layout holds what the desktop
// engine needs, and every refusal names what is wrong and leaves nothing behind.

#include "cli/DumpFormat.h"
#include "platform/tables/Collation.h"
#include "platform/tables/PxWriter.h"
#include "tests/platform/tables/PxTestTables.h"
#include "tests/support/TestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;
using namespace pxtest;
using qb::PxField;
using qb::PxType;
using qb::PxWriteOptions;
using qb::PxWriter;
using qb::Value;

namespace {

PxField field(const QString &name, PxType type, int size = 0)
{
    return PxField {name, type, size, 0};
}

Value text(const QString &s)
{
    return Value::text(s);
}

Value date(int y, int m, int d)
{
    return Value::fromDate(QDate(y, m, d));
}

Value stamp(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return Value::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

PxWriteOptions keyed(int keys, int blockKiB = 4, const QString &sortOrder = u"DBWINUS0"_s)
{
    PxWriteOptions o;
    o.keyFieldCount = keys;
    o.blockSizeKiB = blockKiB;
    o.sortOrder = sortOrder;
    return o;
}

quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// A long text in the table's code page with accents, both kinds of quotes and
// line breaks, of exactly `size` characters.
QString longText(int size, int seed)
{
    const QString pattern = u"Élan “vital” d’été: naïve façade, 'quoted' \"twice\"\r\n"_s;
    QString s = QStringLiteral("#%1 ").arg(seed);
    while (s.size() < size)
        s += pattern;
    return s.left(size);
}

// The data blocks of a .DB along the chain, as (block number, records in it).
std::vector<std::pair<int, int>> chain(const QByteArray &db)
{
    std::vector<std::pair<int, int>> out;
    const int recordSize = u16(db, 0);
    const int headerSize = u16(db, 2);
    const int blockSize = quint8(db[5]) * 1024;
    int b = u16(db, 0x0E);
    int prev = 0;
    while (b != 0 && out.size() < 70000) {
        const qsizetype at = headerSize + qsizetype(b - 1) * blockSize;
        if (at + 6 > db.size() || u16(db, at + 2) != prev)
            return {};
        const auto add = qint16(u16(db, at + 4));
        out.emplace_back(b, add / recordSize + 1);
        prev = b;
        b = u16(db, at);
    }
    return out;
}

// Walks an index tree (.PX or .YGn) from its root, block 1: every entry must hold
// the first key and the record count of what is below it, and the lowest level must
// lead to every block of the indexed file (.DB or .XGn) in chain order, each entry
// with the leading keySize bytes of the block's first record.
bool treeLeadsToEveryBlock(const QByteArray &tree, const QByteArray &indexed, int keySize)
{
    const auto blocks = chain(indexed);
    const int indexedBlockSize = quint8(indexed[5]) * 1024;
    auto firstKey = [&](int block) {
        return indexed.mid(0x800 + qsizetype(block - 1) * indexedBlockSize + 6, keySize);
    };
    if (u16(tree, 0) != keySize + 6 || u16(tree, 0x1E) != 1)
        return false;
    const int levels = tree[0x20];
    const int entrySize = keySize + 6;
    const int blockSize = quint8(tree[5]) * 1024;
    size_t next = 0; // the next data block expected on the lowest level
    int visited = 0;
    std::function<qint64(int, int, const QByteArray &)> walk
        = [&](int block, int level, const QByteArray &first) -> qint64 {
        ++visited;
        const qsizetype at = 0x800 + qsizetype(block - 1) * blockSize;
        if (at + blockSize > tree.size())
            return -1;
        const int n = qint16(u16(tree, at + 4)) / entrySize + 1;
        qint64 total = 0;
        for (int e = 0; e < n; ++e) {
            const qsizetype en = at + 6 + qsizetype(e) * entrySize;
            const QByteArray key = tree.mid(en, keySize);
            if (e == 0 && key != first)
                return -1;
            const int child = qFromBigEndian<quint16>(tree.constData() + en + keySize) ^ 0x8000;
            const int count = qFromBigEndian<quint16>(tree.constData() + en + keySize + 2) ^ 0x8000;
            qint64 below = 0;
            if (level == 1) {
                if (next >= blocks.size() || child != blocks[next].first || key != firstKey(child))
                    return -1;
                below = blocks[next++].second;
            } else {
                below = walk(child, level - 1, key);
                if (below < 0)
                    return below;
            }
            if (count != below)
                return -1;
            total += below;
        }
        return total;
    };
    if (blocks.empty())
        return levels == 0 && u16(tree, 0x0A) == 0 && tree.size() == 0x800;
    const qint64 total = walk(1, levels, firstKey(blocks.front().first));
    return total == qint64(u32(indexed, 6)) && next == blocks.size() && u16(tree, 0x0A) == visited
        && tree.size() == 0x800 + qsizetype(visited) * blockSize;
}

// A value every field of the type takes.
Value goodValue(PxType t)
{
    switch (t) {
    case PxType::Alpha:
    case PxType::Memo:
        return text(u"ok"_s);
    case PxType::Number:
        return Value::real(1000);
    case PxType::Date:
        return Value::date(1000);
    case PxType::Time:
        return Value::time(1000);
    case PxType::Bytes:
        return Value::bytes("o");
    default:
        return Value::integer(1000);
    }
}

} // namespace

class TestPxWriter : public QObject
{
    Q_OBJECT

private slots:
    void pxlibReadsTheSamplesLikeTheExpectedDumps_data();
    void pxlibReadsTheSamplesLikeTheExpectedDumps();

    void pxlibReadsTheSampleSchemas_data();
    void pxlibReadsTheSampleSchemas();
    void pxlibReadsWhatWasWritten_data();
    void pxlibReadsWhatWasWritten();
    void ourReaderReadsWhatWasWritten_data();
    void ourReaderReadsWhatWasWritten();
    void primaryIndexCoversEveryBlock_data();
    void primaryIndexCoversEveryBlock();
    void layoutIsWhatTheEngineNeeds_data();
    void layoutIsWhatTheEngineNeeds();
    void secondaryIndexesFollowTheirFields();
    void secondaryIndexOverManyBlocks();
    void badIndexesAreRefused_data();
    void badIndexesAreRefused();
    void memoFileHoldsEveryLongValue();
    void sameInputGivesSameBytes();

    void badValuesAreRefusedByName_data();
    void badValuesAreRefusedByName();
    void duplicateKeyOutOfOrderFailsAtFinish();
    void badTablesAreRefused_data();
    void badTablesAreRefused();
    void unwritableFolderLeavesNothing_data();
    void unwritableFolderLeavesNothing();
    void abandonedWriterLeavesNothing();
    void replacingATableRemovesItsStaleFiles();
    void tooManyBlocksIsRefused();
};

// qb_pxlib_dump is only a fair judge if it reads the engine's own tables right:
// every sample with an expected dump, apart from the .MB-held values it cannot
// reach, must come out exactly as expected.
void TestPxWriter::pxlibReadsTheSamplesLikeTheExpectedDumps_data()
{
    QTest::addColumn<QString>("table");
    const QString root = qbtest::samplesDir();
    for (const QString &folder : {u"db"_s, u"fields"_s, u"joins"_s}) {
        const QDir expected(root + u"/expected/"_s + folder);
        for (const QString &tsv : expected.entryList({u"*.tsv"_s}, QDir::Files)) {
            const QString table = folder + u'/' + tsv.chopped(4);
            // Formatted memos, OLE and graphics are types the writer does not write;
            // pxlib reads their lengths differently from the expected dumps.
            static const QStringList otherBlobs = {u"fields/fmemo.db"_s, u"fields/graphic.db"_s,
                u"fields/graphic240.db"_s, u"fields/ole.db"_s};
            if (!otherBlobs.contains(table))
                QTest::newRow(qPrintable(table)) << table;
        }
    }
}

void TestPxWriter::pxlibReadsTheSamplesLikeTheExpectedDumps()
{
    QFETCH(QString, table);
    const QString root = qbtest::samplesDir();
    const QStringList got = pxlibDump(root + u'/' + table).split(u'\n');
    const QStringList want
        = QString::fromUtf8(readAll(root + u"/expected/"_s + table + u".tsv"_s)).split(u'\n');
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const QStringList g = got[i].split(u'\t');
        const QStringList w = want[i].split(u'\t');
        QCOMPARE(g.size(), w.size());
        for (qsizetype c = 0; c < g.size(); ++c) {
            if (g[c] != u"<in MB>")
                QCOMPARE(g[c], w[c]);
        }
    }
}

void TestPxWriter::pxlibReadsTheSampleSchemas_data()
{
    QTest::addColumn<QString>("table");
    const QString root = qbtest::samplesDir();
    for (const QString &folder : {u"db"_s, u"fields"_s, u"joins"_s}) {
        const QDir schemas(root + u"/schema/"_s + folder);
        for (const QString &tsv : schemas.entryList({u"*.schema.tsv"_s}, QDir::Files)) {
            const QString table = folder + u'/' + tsv.chopped(11);
            QTest::newRow(qPrintable(table)) << table;
        }
    }
}

void TestPxWriter::pxlibReadsTheSampleSchemas()
{
    QFETCH(QString, table);
    const QString root = qbtest::samplesDir();
    const QStringList want
        = QString::fromUtf8(readAll(root + u"/schema/"_s + table + u".schema.tsv"_s))
              .split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(pxlibSchema(root + u'/' + table).mid(0, want.size()), want);
}

void TestPxWriter::pxlibReadsWhatWasWritten_data()
{
    QTest::addColumn<Table>("table");

    const Fields every = {field(u"Name"_s, PxType::Alpha, 40), field(u"Day"_s, PxType::Date),
        field(u"Small"_s, PxType::Short), field(u"Whole"_s, PxType::Long),
        field(u"Money"_s, PxType::Currency), field(u"Real"_s, PxType::Number),
        field(u"Flag"_s, PxType::Logical), field(u"Notes"_s, PxType::Memo, 40),
        field(u"At"_s, PxType::Time), field(u"Stamp"_s, PxType::Timestamp),
        field(u"Counter"_s, PxType::AutoInc), field(u"Raw"_s, PxType::Bytes, 4),
        field(u"Data"_s, PxType::Blob, 20)};
    {
        Table t;
        t.fields = every;
        t.rows = {
            {text(u"Zoë “double” ‘single’ café €"_s), date(1, 1, 1), Value::integer(-32767),
                Value::integer(-2147483647), Value::real(-1234.56), Value::real(1e-300),
                Value::boolean(false), text(u"Line 1\nLine 2\ttab \\ end"_s),
                Value::fromTime(QTime(0, 0)), stamp(1995, 6, 1, 12, 34, 56, 789), Value::integer(1),
                Value::bytes("\x01\x02"), Value::bytes("tiny")},
            {text(u"Trailing spaces kept   "_s), date(9999, 12, 31), Value::integer(32767),
                Value::integer(2147483647), Value::real(0), Value::real(-3.141592653589793),
                Value::boolean(true), text(longText(300, 1)),
                Value::fromTime(QTime(23, 59, 59, 999)), stamp(2001, 12, 31, 23, 59, 59, 999),
                Value::integer(2), Value::bytes("\xff\xff\xff\xff"),
                Value::bytes(QByteArray(3000, 'b'))},
            {Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(),
                Value(), Value(), Value(), Value()},
            {text(u""_s), date(1998, 2, 28), Value::integer(0), Value::integer(0),
                Value::integer(42), Value::real(1e300), Value(), text(longText(30, 2)),
                Value::fromTime(QTime(12, 0)), Value(), Value::integer(7), Value(),
                Value::bytes(QByteArray(10, 'x'))},
        };
        QTest::newRow("every type, unkeyed") << t;
    }
    {
        Table t;
        t.fields = every;
        t.options.codePage = 850;
        t.options.sortOrder = u"ascii"_s;
        t.rows = {{text(u"Ça coûte 5 £, ¿sí?"_s), date(1996, 7, 4), Value::integer(-1),
            Value::integer(-1), Value::real(0.01), Value::real(2.5), Value::boolean(true),
            text(u"Über-naïve"_s), Value::fromTime(QTime(1, 2, 3, 4)), stamp(1, 1, 1, 0, 0, 0, 0),
            Value::integer(99), Value::bytes(QByteArray("\5\0\1", 3)), Value()}};
        QTest::newRow("code page 850") << t;
    }
    {
        // International order: letters first, case and accents only break ties.
        Table t;
        t.fields = {field(u"Name"_s, PxType::Alpha, 20), field(u"N"_s, PxType::Short)};
        t.options = keyed(1);
        t.rows = {{text(u"beta"_s), Value::integer(0)}, {text(u"Zoe"_s), Value::integer(1)},
            {text(u"apple"_s), Value::integer(2)}, {text(u"Apple2"_s), Value::integer(3)},
            {text(u"éclair"_s), Value::integer(4)}, {text(u"delta"_s), Value::integer(5)}};
        t.order = {2, 3, 0, 5, 4, 1};
        QTest::newRow("text key, international order") << t;
        t.options = keyed(1, 4, u"ascii"_s);
        t.order = {3, 1, 2, 0, 5, 4};
        QTest::newRow("text key, ascii order") << t;
    }
    {
        Table t;
        t.fields = {field(u"Dir"_s, PxType::Long), field(u"File"_s, PxType::Alpha, 12),
            field(u"Size"_s, PxType::Number)};
        t.options = keyed(2);
        t.rows = {{Value::integer(2), text(u"b.zip"_s), Value::real(1)},
            {Value::integer(-5), text(u"z.zip"_s), Value::real(2)},
            {Value::integer(2), text(u"a.zip"_s), Value::real(3)},
            {Value(), text(u"blank.zip"_s), Value::real(4)},
            {Value::integer(10), text(u"a.zip"_s), Value::real(5)}};
        t.order = {3, 1, 2, 0, 4};
        QTest::newRow("two key fields, blank first") << t;
    }
    {
        // Several blocks, keyed and in order, with 1 KiB blocks.
        Table t;
        t.fields = {field(u"Id"_s, PxType::Long), field(u"Text"_s, PxType::Alpha, 60),
            field(u"When"_s, PxType::Date)};
        t.options = keyed(1, 1);
        for (int i = 0; i < 400; ++i)
            t.rows.push_back({Value::integer(i * 3 - 200), text(longText(i % 60, i)),
                date(1995 + i % 7, 1 + i % 12, 1 + i % 28)});
        QTest::newRow("keyed, 400 records in 1 KiB blocks") << t;
        std::reverse(t.rows.begin(), t.rows.end());
        for (int i = 0; i < 400; ++i)
            t.order.push_back(399 - i);
        QTest::newRow("keyed, 400 records appended backwards") << t;
    }
    {
        Table t;
        t.fields = {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 11)};
        t.options = keyed(1);
        QTest::newRow("keyed, empty") << t;
        t.options = {};
        QTest::newRow("unkeyed, empty") << t;
    }
}

void TestPxWriter::pxlibReadsWhatWasWritten()
{
    QFETCH(Table, table);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"TABLE.DB"_s);
    QVERIFY(writeTable(path, table));
    QCOMPARE(pxlibSchema(path), expectedSchema(table, int(table.rows.size())));
    QCOMPARE(
        pxlibDump(path).split(u"\n"_s), canonicalDump(table, Memos::InRecordOnly).split(u"\n"_s));
    if (table.options.keyFieldCount > 0)
        QCOMPARE(pxlibDump(path, true).split(u"\n"_s),
            canonicalDump(table, Memos::InRecordOnly).split(u"\n"_s));
}

// Our own reader gets back every value as it was written, memos and blobs from the
// .MB included, with the header facts, and dumps the table as it should.
void TestPxWriter::ourReaderReadsWhatWasWritten_data()
{
    pxlibReadsWhatWasWritten_data();
}

void TestPxWriter::ourReaderReadsWhatWasWritten()
{
    QFETCH(Table, table);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"TABLE.DB"_s);
    QVERIFY(writeTable(path, table));
    QVERIFY(ourReaderReads(path, table));

    auto read = qb::PxTable::open(path);
    QVERIFY(read.ok());
    const qb::PxTable &px = **read;
    QCOMPARE(px.header().fileVersion, 70);
    QCOMPARE(px.header().keyFieldCount, table.options.keyFieldCount);
    QCOMPARE(px.header().codePage, table.options.codePage);
    QCOMPARE(px.header().sortOrder.toLower(), table.options.sortOrder.toLower());
    QCOMPARE(px.header().recordCount, quint32(table.rows.size()));
    QCOMPARE(px.header().blockSizeKiB, table.options.blockSizeKiB);
    QCOMPARE(px.fields().size(), table.fields.size());
    const QStringList schema = expectedSchema(table, int(table.rows.size()));
    for (size_t f = 0; f < table.fields.size(); ++f) {
        QCOMPARE(px.fields()[f].name, table.fields[f].name);
        QCOMPARE(px.fields()[f].type, table.fields[f].type);
        QCOMPARE(QString::number(px.fields()[f].size), schema[qsizetype(f)].section(u'\t', 2));
    }

    // The table dump of qbtable is the canonical dump of what was written.
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(qb::cli::writeDump(px, out).ok());
    QCOMPARE(
        QString::fromUtf8(out.data()).split(u'\n'), canonicalDump(table, Memos::Full).split(u'\n'));
}

// The primary index has one entry per data block on its lowest level: the block,
// its record count and the key of its first record; the levels above lead to them.
void TestPxWriter::primaryIndexCoversEveryBlock_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("blockKiB");
    QTest::addColumn<int>("levels");

    QTest::newRow("one block") << 5 << 10 << 2 << 1;
    QTest::newRow("one index block") << 600 << 20 << 2 << 1;
    QTest::newRow("two levels") << 600 << 100 << 1 << 2;
    QTest::newRow("three levels") << 2500 << 120 << 1 << 3;
}

void TestPxWriter::primaryIndexCoversEveryBlock()
{
    QFETCH(int, records);
    QFETCH(int, keySize);
    QFETCH(int, blockKiB);
    QFETCH(int, levels);

    Table t;
    t.fields = {field(u"Key"_s, PxType::Alpha, keySize), field(u"N"_s, PxType::Long)};
    t.options = keyed(1, blockKiB);
    QStringList keys;
    for (int i = 0; i < records; ++i)
        keys << QStringLiteral("k%1").arg(i * 7919 % records, 6, 10, QLatin1Char('0'));
    for (int i = 0; i < records; ++i)
        t.rows.push_back({text(keys[i]), Value::integer(i)});
    std::vector<int> order(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    t.order = order;

    QTemporaryDir dir;
    const QString path = dir.filePath(u"KEYS.DB"_s);
    QVERIFY(writeTable(path, t));

    const int perBlock = (blockKiB * 1024 - 6) / (keySize + 4);
    const int blocks = (records + perBlock - 1) / perBlock;
    auto firstKeyOf = [&](int dataBlock) {
        QByteArray key = keys[order[size_t((dataBlock - 1) * perBlock)]].toLatin1();
        return key + QByteArray(keySize - key.size(), '\0');
    };
    auto recordsIn = [&](int dataBlock) {
        return dataBlock < blocks ? perBlock : records - perBlock * (blocks - 1);
    };

    const QByteArray px = readAll(dir.filePath(u"KEYS.PX"_s));
    QCOMPARE(int(px[0x20]), levels);
    QVERIFY(treeLeadsToEveryBlock(px, readAll(path), keySize));

    // pxlib reads the table through the index, for the one or two levels it knows.
    if (levels > 2)
        return;
    QStringList index;
    QCOMPARE(pxlibDump(path, true, &index).split(u"\n"_s),
        canonicalDump(t, Memos::InRecordOnly).split(u"\n"_s));
    QVERIFY(!index.isEmpty());
    QCOMPARE(index[0].split(u' ').value(1).toInt(), levels);
    int leaf = 0;
    for (const QString &line : index.mid(1)) {
        const QStringList e = line.split(u' ');
        QCOMPARE(e.size(), 6);
        if (e[1].toInt() == 1) { // pxlib's level 1 points at data blocks
            ++leaf;
            QCOMPARE(e[3].toInt(), leaf);
            QCOMPARE(e[4].toInt(), recordsIn(leaf));
            QCOMPARE(e[5], QString::fromLatin1(firstKeyOf(leaf).toHex()));
        }
    }
    QCOMPARE(leaf, blocks);
}

// The facts the desktop engine relies on, read from the bytes: header size and
// file version, table type, key fields, code page and sort order, field numbers,
// and data blocks packed from their start and chained in order.
void TestPxWriter::layoutIsWhatTheEngineNeeds_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("blockKiB");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("sortOrder");
    QTest::addColumn<int>("sortCode");

    QTest::newRow("keyed, 4 KiB, DBWINUS0") << 1 << 4 << 1252 << u"DBWINUS0"_s << 0x4C;
    QTest::newRow("unkeyed, 2 KiB, ascii") << 0 << 2 << 437 << u"ascii"_s << 0x00;
    QTest::newRow("two keys, 2 KiB, ANSII850") << 2 << 2 << 850 << u"ANSII850"_s << 0x11;
    QTest::newRow("sort order in lower case") << 1 << 4 << 1252 << u"dbwinwe0"_s << 0x40;
}

void TestPxWriter::layoutIsWhatTheEngineNeeds()
{
    QFETCH(int, keys);
    QFETCH(int, blockKiB);
    QFETCH(int, codePage);
    QFETCH(QString, sortOrder);
    QFETCH(int, sortCode);

    Table t;
    t.fields = {field(u"Code"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 30),
        field(u"Notes"_s, PxType::Memo, 20)};
    t.options = keyed(keys, blockKiB, sortOrder);
    t.options.codePage = codePage;
    for (int i = 0; i < 250; ++i)
        t.rows.push_back({Value::integer(i), text(QStringLiteral("name %1").arg(i)),
            text(QString(i % 40, u'm'))});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"LAYOUT.DB"_s);
    QVERIFY(writeTable(path, t));
    const QByteArray db = readAll(path);

    const int recordSize = 4 + 30 + 20;
    const int blockSize = blockKiB * 1024;
    const int perBlock = (blockSize - 6) / recordSize;
    const int blocks = (250 + perBlock - 1) / perBlock;
    QCOMPARE(u16(db, 0x00), recordSize);
    QCOMPARE(u16(db, 0x02), 0x800);
    QCOMPARE(int(db[0x04]), keys > 0 ? 0 : 2);
    QCOMPARE(int(db[0x05]), blockKiB);
    QCOMPARE(u32(db, 0x06), 250u);
    QCOMPARE(u16(db, 0x0A), blocks);
    QCOMPARE(u16(db, 0x0C), blocks);
    QCOMPARE(u16(db, 0x21), 3);
    QCOMPARE(u16(db, 0x23), keys);
    QCOMPARE(int(quint8(db[0x29])), sortCode);
    QCOMPARE(int(db[0x39]), 0x0C);
    QCOMPARE(u16(db, 0x64), 4);
    QCOMPARE(u16(db, 0x6A), codePage);
    QCOMPARE(db.size(), 0x800 + blocks * blockSize);

    // Field info, then the table name (261 bytes in version 7), names, numbers, sort order.
    QCOMPARE(db.mid(0x78, 6), QByteArray("\x04\x04\x01\x1e\x0c\x14", 6));
    const int nameAt = 0x78 + 6 + 4 + 3 * 4;
    QCOMPARE(QByteArray(db.constData() + nameAt), QByteArray("LAYOUT.DB"));
    QCOMPARE(db.mid(nameAt + 261, 17), QByteArray("Code\0Name\0Notes\0", 16) + '\x01');
    const int numbersAt = 0x58 + u16(db, 0x66);
    QCOMPARE(numbersAt, nameAt + 261 + 16);
    QCOMPARE(db.mid(numbersAt, 6), QByteArray("\x01\x00\x02\x00\x03\x00", 6));
    const int sortAt = 0x58 + u16(db, 0x6E);
    QCOMPARE(sortAt, numbersAt + 6);
    QCOMPARE(QString::fromLatin1(db.constData() + sortAt).toLower(), sortOrder.toLower());

    const auto blocksInChain = chain(db);
    QCOMPARE(int(blocksInChain.size()), blocks);
    for (int i = 0; i < blocks; ++i) {
        QCOMPARE(blocksInChain[size_t(i)].first, i + 1);
        QCOMPARE(blocksInChain[size_t(i)].second, i + 1 < blocks ? perBlock : 250 - perBlock * i);
    }
    QCOMPARE(u16(db, 0x0E), 1);
    QCOMPARE(u16(db, 0x10), blocks);

    const QString px = dir.filePath(u"LAYOUT.PX"_s);
    QCOMPARE(QFile::exists(px), keys > 0);
    if (keys > 0) {
        const QByteArray pxb = readAll(px);
        QCOMPARE(int(pxb[0x04]), 1);
        QCOMPARE(u16(pxb, 0x00), (keys == 1 ? 4 : 34) + 6);
        QCOMPARE(u16(pxb, 0x21), keys);
        QCOMPARE(int(quint8(pxb[0x29])), sortCode);
    }
    const QByteArray mb = readAll(dir.filePath(u"LAYOUT.MB"_s));
    QVERIFY(mb.size() >= 4096);
    QCOMPARE(mb.size() % 4096, 0);
    QCOMPARE(int(mb[0]), 0);
}

// A named secondary index is a table of its own (.XGn) that pxlib reads: the indexed
// fields, the primary key and the data block of every record, in index order
// (blank first; ties by the primary key), with an index tree (.YGn) over it.
void TestPxWriter::secondaryIndexesFollowTheirFields()
{
    Table t;
    t.fields = {field(u"Id"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 12),
        field(u"City"_s, PxType::Alpha, 10), field(u"N"_s, PxType::Short)};
    t.options = keyed(1);
    t.options.secondaryIndexes
        = {{u"ByName"_s, {u"name"_s}, true}, {u"ByCityN"_s, {u"City"_s, u"N"_s}, false}};
    t.rows = {{Value::integer(1), text(u"delta"_s), text(u"Köln"_s), Value::integer(5)},
        {Value::integer(2), text(u"Alpha"_s), text(u"Bonn"_s), Value::integer(3)},
        {Value::integer(3), text(u"alpha"_s), text(u"köln"_s), Value::integer(9)},
        {Value::integer(4), text(u"Émile"_s), text(u"Bonn"_s), Value::integer(1)},
        {Value::integer(5), Value(), text(u"Bonn"_s), Value::integer(2)},
        {Value::integer(6), text(u"beta"_s), Value(), Value::integer(7)}};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"IDX.DB"_s);
    QVERIFY(writeTable(path, t));
    QCOMPARE(filesIn(dir.path()),
        QStringList(
            {u"IDX.DB"_s, u"IDX.PX"_s, u"IDX.XG0"_s, u"IDX.XG1"_s, u"IDX.YG0"_s, u"IDX.YG1"_s}));
    QVERIFY(ourReaderReads(path, t));
    {
        // Our reader knows the indexes by their names and fields.
        auto read = qb::PxTable::open(path);
        QVERIFY(read.ok());
        const auto &indexes = (*read)->secondaryIndexes();
        QCOMPARE(int(indexes.size()), 2);
        QCOMPARE(indexes[0].name, u"ByName"_s);
        QCOMPARE(indexes[0].fields, QStringList {u"Name"_s});
        QVERIFY(indexes[0].caseInsensitive);
        QCOMPARE(indexes[0].recordCount, 6u);
        QCOMPARE(indexes[1].name, u"ByCityN"_s);
        QCOMPARE(indexes[1].fields, QStringList({u"City"_s, u"N"_s}));
        QVERIFY(!indexes[1].caseInsensitive);
    }

    const QString xg0 = dir.filePath(u"IDX.XG0"_s);
    QCOMPARE(pxlibSchema(xg0),
        QStringList({u"Name\tA\t12"_s, u"Id\tI\t4"_s, u"Blk Num\tS\t2"_s, u"records\t6"_s,
            u"codepage\t1252"_s, u"version\t70"_s, u"keys\t2"_s, u"sortorder\t76"_s}));
    QCOMPARE(pxlibDump(xg0).split(u'\n'),
        QStringList({u"Name\tId\tBlk Num"_s, u"\t5\t1"_s, u"Alpha\t2\t1"_s, u"alpha\t3\t1"_s,
            u"beta\t6\t1"_s, u"delta\t1\t1"_s, u"Émile\t4\t1"_s, u""_s}));
    const QString xg1 = dir.filePath(u"IDX.XG1"_s);
    QCOMPARE(pxlibDump(xg1).split(u'\n'),
        QStringList(
            {u"City\tN\tId\tBlk Num"_s, u"\t7\t6\t1"_s, u"Bonn\t1\t4\t1"_s, u"Bonn\t2\t5\t1"_s,
                u"Bonn\t3\t2\t1"_s, u"köln\t9\t3\t1"_s, u"Köln\t5\t1\t1"_s, u""_s}));

    // What names the index and its fields: the index name after the sort order, the
    // flags (0x01 case-insensitive), the first indexed field and the field numbers.
    struct Expect
    {
        QString file;
        QByteArray name;
        int flags;
        int firstField;
        QList<int> numbers;
        int indexKey;
    };
    for (const Expect &e : {Expect {u"IDX.XG0"_s, "ByName", 1, 2, {2, 2, 3}, 16},
             Expect {u"IDX.XG1"_s, "ByCityN", 0, 3, {3, 4, 3, 4}, 16}}) {
        const QByteArray x = readAll(dir.filePath(e.file));
        QCOMPARE(int(x[0x04]), 8);
        QCOMPARE(int(x[0x55]), e.flags);
        QCOMPARE(int(x[0x15]), e.firstField);
        QCOMPARE(QByteArray(x.constData() + 0x58 + u16(x, 0x68)), e.name);
        QCOMPARE(QByteArray(x.constData() + 0x58 + u16(x, 0x6E)), QByteArray("DBWINUS0"));
        QList<int> numbers;
        for (int i = 0; i < e.numbers.size(); ++i)
            numbers << u16(x, 0x58 + u16(x, 0x66) + 2 * i);
        QCOMPARE(numbers, e.numbers);
        const QByteArray y = readAll(dir.filePath(e.file).replace(u".XG"_s, u".YG"_s));
        QCOMPARE(int(y[0x04]), 7);
        QVERIFY(treeLeadsToEveryBlock(y, x, e.indexKey));
    }
}

void TestPxWriter::secondaryIndexOverManyBlocks()
{
    Table t;
    t.fields = {field(u"Id"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 30)};
    t.options = keyed(1, 1);
    t.options.secondaryIndexes = {{u"ByName"_s, {u"Name"_s}, true}};
    const int n = 3000;
    std::vector<int> order;
    for (int i = 0; i < n; ++i) {
        const int id = (i * 7) % n; // appended out of key order
        const QString name = (id % 2 ? u"Name"_s : u"name"_s) + QString::number(id % 100);
        t.rows.push_back({Value::integer(id), text(name)});
        order.push_back(id);
    }
    QTemporaryDir dir;
    QVERIFY(writeTable(dir.filePath(u"MANY.DB"_s), t));

    // Table order is by Id; 30 records of 34 bytes fill a 1 KiB block.
    const int perBlock = (1024 - 6) / 34;
    std::sort(order.begin(), order.end(), [](int a, int b) {
        const int ka = a % 100;
        const int kb = b % 100;
        const QString na = QString::number(ka);
        const QString nb = QString::number(kb);
        return na != nb ? na < nb : a < b;
    });
    QStringList want = {u"Name\tId\tBlk Num"_s};
    for (int id : order)
        want << QStringLiteral("%1%2\t%3\t%4")
                    .arg(id % 2 ? u"Name"_s : u"name"_s)
                    .arg(id % 100)
                    .arg(id)
                    .arg(id / perBlock + 1);
    want << QString();
    QCOMPARE(pxlibDump(dir.filePath(u"MANY.XG0"_s)).split(u'\n'), want);
    const QByteArray xg = readAll(dir.filePath(u"MANY.XG0"_s));
    const QByteArray yg = readAll(dir.filePath(u"MANY.YG0"_s));
    QVERIFY(chain(xg).size() > 100);
    QCOMPARE(int(yg[0x20]), 2);
    QVERIFY(treeLeadsToEveryBlock(yg, xg, 34));
}

void TestPxWriter::badIndexesAreRefused_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<QList<qb::PxIndexDefinition>>("indexes");
    QTest::addColumn<QString>("detail");

    using D = qb::PxIndexDefinition;
    QTest::newRow("unkeyed table")
        << 0 << QList<D> {{u"ByName"_s, {u"Name"_s}, true}} << u"need a keyed table"_s;
    QTest::newRow("no such field") << 1 << QList<D> {{u"ByCity"_s, {u"City"_s}, true}}
                                   << u"'City', which the table does not have"_s;
    QTest::newRow("memo field") << 1 << QList<D> {{u"ByNotes"_s, {u"Notes"_s}, true}}
                                << u"cannot hold the M field 'Notes'"_s;
    QTest::newRow("no fields") << 1 << QList<D> {{u"Empty"_s, {}, true}} << u"names no field"_s;
    QTest::newRow("field twice") << 1 << QList<D> {{u"Twice"_s, {u"Name"_s, u"NAME"_s}, true}}
                                 << u"twice"_s;
    QTest::newRow("same name twice")
        << 1 << QList<D> {{u"ByName"_s, {u"Name"_s}, true}, {u"byname"_s, {u"Id"_s}, true}}
        << u"'byname' is used twice"_s;
    QTest::newRow("no name") << 1 << QList<D> {{u""_s, {u"Name"_s}, true}}
                             << u"index name '' is not possible"_s;
}

void TestPxWriter::badIndexesAreRefused()
{
    QFETCH(int, keys);
    QFETCH(QList<qb::PxIndexDefinition>, indexes);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    PxWriteOptions o = keyed(keys);
    o.secondaryIndexes = std::vector<qb::PxIndexDefinition>(indexes.begin(), indexes.end());
    const auto w = PxWriter::create(dir.filePath(u"T.DB"_s),
        {field(u"Id"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 10),
            field(u"Notes"_s, PxType::Memo, 20)},
        o);
    QVERIFY(!w.ok());
    QVERIFY2(w.error().message.contains(detail), qPrintable(w.error().message));
    QVERIFY(filesIn(dir.path()).isEmpty());
}

// Every memo longer than its in-record part is in the .MB exactly as the record's
// trailer says: values from 0x800 bytes in blocks of their own (index 0xFF), the
// smaller ones in the slots of shared blocks. Read with Qt's codec, not ours.
void TestPxWriter::memoFileHoldsEveryLongValue()
{
    Table t;
    t.fields = {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 30)};
    t.options = keyed(1);
    QList<QByteArray> expected;
    QStringEncoder encode("windows-1252");
    for (int i = 0; i < 260; ++i) {
        const int len = i % 13 == 0 ? 2047 + i * 7 : (i * 37) % 700;
        const QString s = longText(len, i);
        t.rows.push_back({Value::integer(i), s.isEmpty() ? Value() : text(s)});
        expected << encode.encode(s);
    }
    QTemporaryDir dir;
    QVERIFY(writeTable(dir.filePath(u"MEMO.DB"_s), t));
    const QByteArray db = readAll(dir.filePath(u"MEMO.DB"_s));
    const QByteArray mb = readAll(dir.filePath(u"MEMO.MB"_s));
    QCOMPARE(mb.size() % 4096, 0);

    // The blocks of the .MB tile the file: header, then types 2 and 3.
    int own = 0;
    int shared = 0;
    for (qsizetype at = 0; at < mb.size();) {
        const int type = mb[at];
        const int units = u16(mb, at + 1);
        QVERIFY(units > 0);
        QCOMPARE(type, at == 0 ? 0 : (type == 2 ? 2 : 3));
        own += type == 2;
        shared += type == 3;
        at += qsizetype(units) * 4096;
        QVERIFY(at <= mb.size());
    }
    QVERIFY(own > 10);
    QVERIFY(shared > 10);

    int recordIndex = 0;
    for (const auto &[block, count] : chain(db)) {
        for (int r = 0; r < count; ++r, ++recordIndex) {
            const qsizetype rec = 0x800 + qsizetype(block - 1) * 4096 + 6 + qsizetype(r) * 34;
            const QByteArray want = expected[recordIndex];
            const qsizetype trailer = rec + 4 + 20;
            const quint32 offIdx = u32(db, trailer);
            const quint32 len = u32(db, trailer + 4);
            QCOMPARE(qsizetype(len), want.size());
            QCOMPARE(db.mid(rec + 4, std::min<qsizetype>(20, len)), want.left(20));
            if (len <= 20) {
                QCOMPARE(offIdx, 0u);
                continue;
            }
            const qsizetype blockAt = offIdx & ~0xFFu;
            const int index = int(offIdx & 0xFF);
            if (len >= 0x800) {
                QCOMPARE(index, 0xFF);
                QCOMPARE(int(mb[blockAt]), 2);
                QCOMPARE(u32(mb, blockAt + 3), len);
                QCOMPARE(mb.mid(blockAt + 9, len), want);
            } else {
                QVERIFY(index < 64);
                QCOMPARE(int(mb[blockAt]), 3);
                const qsizetype slot = blockAt + 12 + 5 * index;
                const int chunk = quint8(mb[slot]);
                const int chunks = quint8(mb[slot + 1]);
                const int rest = quint8(mb[slot + 4]);
                QVERIFY(chunk >= 21);
                QVERIFY(chunk + chunks <= 256);
                QCOMPARE(qsizetype((chunks - 1) * 16 + rest), qsizetype(len));
                QCOMPARE(mb.mid(blockAt + 16 * chunk, len), want);
            }
        }
    }
    QCOMPARE(recordIndex, 260);
    QVERIFY(ourReaderReads(dir.filePath(u"MEMO.DB"_s), t));
}

void TestPxWriter::sameInputGivesSameBytes()
{
    Table t;
    t.fields = {field(u"Name"_s, PxType::Alpha, 20), field(u"Notes"_s, PxType::Memo, 11)};
    t.options = keyed(1);
    for (int i = 0; i < 500; ++i)
        t.rows.push_back(
            {text(QStringLiteral("f%1.zip").arg(i * 31 % 500)), text(longText(i * 11, i))});
    QTemporaryDir a;
    QTemporaryDir b;
    QVERIFY(writeTable(a.filePath(u"SAME.DB"_s), t));
    QVERIFY(writeTable(b.filePath(u"SAME.DB"_s), t));
    QCOMPARE(filesIn(a.path()), QStringList({u"SAME.DB"_s, u"SAME.MB"_s, u"SAME.PX"_s}));
    for (const QString &name : filesIn(a.path()))
        QVERIFY2(readAll(a.filePath(name)) == readAll(b.filePath(name)), qPrintable(name));
}

void TestPxWriter::badValuesAreRefusedByName_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("keys");
    QTest::addColumn<Rows>("rows"); // the last one is refused
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("detail");

    const Fields one = {field(u"Name"_s, PxType::Alpha, 5)};
    QTest::newRow("text too long") << one << 0 << Rows {{text(u"short"_s)}, {text(u"longer"_s)}}
                                   << u"Name"_s << u"holds 5 bytes, and the text takes 6"_s;
    QTest::newRow("text too long in bytes")
        << Fields {field(u"Name"_s, PxType::Alpha, 3)} << 0 << Rows {{text(u"€€€€"_s)}} << u"Name"_s
        << u"takes 4"_s;
    QTest::newRow("not in the code page")
        << one << 0 << Rows {{text(u"Ωmega"_s)}} << u"Name"_s << u"U+03a9"_s;
    QTest::newRow("NUL in text") << one << 0 << Rows {{text(QString::fromUtf16(u"a\0b", 3))}}
                                 << u"Name"_s << u"NUL"_s;
    QTest::newRow("memo not in the code page")
        << Fields {field(u"Notes"_s, PxType::Memo, 20)} << 0 << Rows {{text(u"日本"_s)}}
        << u"Notes"_s << u"U+65e5"_s;
    const Fields small = {field(u"Small"_s, PxType::Short)};
    QTest::newRow("short too big")
        << small << 0 << Rows {{Value::integer(40000)}} << u"Small"_s << u"40000"_s;
    QTest::newRow("short lowest value")
        << small << 0 << Rows {{Value::integer(-32768)}} << u"Small"_s << u"-32767 to 32767"_s;
    QTest::newRow("long too big") << Fields {field(u"Whole"_s, PxType::Long)} << 0
                                  << Rows {{Value::integer(1ll << 31)}} << u"Whole"_s
                                  << u"2147483648"_s;
    QTest::newRow("text for a number")
        << small << 0 << Rows {{text(u"12"_s)}} << u"Small"_s << u"takes an integer"_s;
    QTest::newRow("not a number") << Fields {field(u"Real"_s, PxType::Number)} << 0
                                  << Rows {{Value::real(std::nan(""))}} << u"Real"_s << u"finite"_s;
    QTest::newRow("time past midnight")
        << Fields {field(u"At"_s, PxType::Time)} << 0 << Rows {{Value::time(86400000)}} << u"At"_s
        << u"times of day"_s;
    QTest::newRow("date before year 1") << Fields {field(u"Day"_s, PxType::Date)} << 0
                                        << Rows {{Value::date(0)}} << u"Day"_s << u"0001-01-01"_s;
    QTest::newRow("bytes too long") << Fields {field(u"Raw"_s, PxType::Bytes, 2)} << 0
                                    << Rows {{Value::bytes("abc")}} << u"Raw"_s << u"takes 3"_s;
    QTest::newRow("duplicate key in order")
        << Fields {field(u"Id"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 5)} << 1
        << Rows {{Value::integer(1), text(u"a"_s)}, {Value::integer(2), text(u"b"_s)},
               {Value::integer(2), text(u"c"_s)}}
        << u""_s << u"key of record 2"_s;
    QTest::newRow("wrong number of values")
        << Fields {field(u"Id"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 5)} << 0
        << Rows {{Value::integer(1)}} << u""_s << u"1 values for 2 fields"_s;
}

void TestPxWriter::badValuesAreRefusedByName()
{
    QFETCH(Fields, fields);
    QFETCH(int, keys);
    QFETCH(Rows, rows);
    QFETCH(QString, fieldName);
    QFETCH(QString, detail);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"BAD.DB"_s);
    PxWriteOptions options;
    options.keyFieldCount = keys;
    auto w = PxWriter::create(path, fields, options);
    QVERIFY2(w.ok(), qPrintable(w.ok() ? QString() : w.error().message));
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        QVERIFY((*w)->append(rows[i]).ok());
    const auto refused = (*w)->append(rows.back());
    QVERIFY(!refused.ok());
    const QString msg = refused.error().message;
    QVERIFY2(msg.contains(QStringLiteral("record %1 ").arg(rows.size())), qPrintable(msg));
    QVERIFY2(msg.contains(u"'BAD.DB'"_s), qPrintable(msg));
    if (!fieldName.isEmpty())
        QVERIFY2(msg.contains(u"field '"_s + fieldName + u"'"_s), qPrintable(msg));
    QVERIFY2(msg.contains(detail, Qt::CaseInsensitive), qPrintable(msg));

    // The writer goes on; the refused record is not in the table.
    Row good;
    for (const PxField &f : fields)
        good.push_back(goodValue(f.type));
    QVERIFY((*w)->append(good).ok());
    QVERIFY((*w)->finish().ok());
    QCOMPARE(qsizetype((*w)->recordCount()), qsizetype(rows.size()));
    Table t;
    t.fields = fields;
    t.options = options;
    t.rows = Rows(rows.begin(), rows.end() - 1);
    t.rows.push_back(good);
    QCOMPARE(pxlibDump(path).split(u"\n"_s), canonicalDump(t, Memos::InRecordOnly).split(u"\n"_s));
}

// Out of order, a duplicate shows only once the records are sorted: finish()
// refuses the table, names both records, and leaves the older table in place.
void TestPxWriter::duplicateKeyOutOfOrderFailsAtFinish()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"DUP.DB"_s);
    Table old;
    old.fields = {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 11)};
    old.options = keyed(1);
    old.rows = {{Value::integer(1), text(longText(100, 1))}};
    QVERIFY(writeTable(path, old));
    QStringList before = filesIn(dir.path());
    QList<QByteArray> bytesBefore;
    for (const QString &n : before)
        bytesBefore << readAll(dir.filePath(n));

    auto w = PxWriter::create(path, old.fields, old.options);
    QVERIFY(w.ok());
    for (int id : {5, 1, 9, 3, 5, 7})
        QVERIFY((*w)->append({Value::integer(id), text(longText(3000, id))}).ok());
    const auto r = (*w)->finish();
    QVERIFY(!r.ok());
    QVERIFY2(r.error().message.contains(u"records 1 and 5"_s), qPrintable(r.error().message));
    QVERIFY(!(*w)->append({Value::integer(11), Value()}).ok());

    QCOMPARE(filesIn(dir.path()), before);
    for (qsizetype i = 0; i < before.size(); ++i)
        QCOMPARE(readAll(dir.filePath(before[i])), bytesBefore[i]);
}

void TestPxWriter::badTablesAreRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("blockKiB");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("sortOrder");
    QTest::addColumn<QString>("detail");

    const Fields ok = {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 20)};
    const QString db = u"T.DB"_s;
    QTest::newRow("not a .DB name")
        << u"T.TXT"_s << ok << 0 << 4 << 1252 << u"ascii"_s << u"ends in .DB"_s;
    QTest::newRow("block size 3") << db << ok << 0 << 3 << 1252 << u"ascii"_s << u"3 KiB"_s;
    QTest::newRow("unknown sort order")
        << db << ok << 0 << 4 << 1252 << u"klingon"_s << u"'klingon'"_s;
    QTest::newRow("unknown code page")
        << db << ok << 0 << 4 << 12345 << u"ascii"_s << u"code page 12345"_s;
    QTest::newRow("memo in the key") << db << Fields {field(u"Notes"_s, PxType::Memo, 20)} << 1 << 4
                                     << 1252 << u"ascii"_s << u"cannot be part of the key"_s;
    QTest::newRow("more keys than fields")
        << db << ok << 3 << 4 << 1252 << u"ascii"_s << u"3 key fields"_s;
    QTest::newRow("no fields") << db << Fields {} << 0 << 4 << 1252 << u"ascii"_s
                               << u"1 to 255 fields"_s;
    QTest::newRow("same name twice")
        << db << Fields {field(u"Name"_s, PxType::Long), field(u"NAME"_s, PxType::Short)} << 0 << 4
        << 1252 << u"ascii"_s << u"'NAME' is used twice"_s;
    QTest::newRow("name too long") << db << Fields {field(QString(26, u'n'), PxType::Long)} << 0
                                   << 4 << 1252 << u"ascii"_s << u"1 to 25"_s;
    QTest::newRow("BCD") << db << Fields {field(u"Amount"_s, PxType::Bcd, 17)} << 0 << 4 << 1252
                         << u"ascii"_s << u"type #"_s;
    QTest::newRow("alpha of 256") << db << Fields {field(u"Name"_s, PxType::Alpha, 256)} << 0 << 4
                                  << 1252 << u"ascii"_s << u"1 to 255 bytes"_s;
    QTest::newRow("memo without leader") << db << Fields {field(u"Notes"_s, PxType::Memo, 10)} << 0
                                         << 4 << 1252 << u"ascii"_s << u"size 11 to 250"_s;
    QTest::newRow("fixed size given wrong") << db << Fields {field(u"Id"_s, PxType::Long, 8)} << 0
                                            << 4 << 1252 << u"ascii"_s << u"takes 4 bytes"_s;
    QTest::newRow("record larger than a block")
        << db
        << Fields {field(u"A"_s, PxType::Alpha, 255), field(u"B"_s, PxType::Alpha, 255),
               field(u"C"_s, PxType::Alpha, 255), field(u"D"_s, PxType::Alpha, 255),
               field(u"E"_s, PxType::Alpha, 255)}
        << 0 << 1 << 1252 << u"ascii"_s << u"does not fit a block of 1 KiB"_s;
}

void TestPxWriter::badTablesAreRefused()
{
    QFETCH(QString, fileName);
    QFETCH(Fields, fields);
    QFETCH(int, keys);
    QFETCH(int, blockKiB);
    QFETCH(int, codePage);
    QFETCH(QString, sortOrder);
    QFETCH(QString, detail);

    QTemporaryDir dir;
    PxWriteOptions o;
    o.keyFieldCount = keys;
    o.blockSizeKiB = blockKiB;
    o.codePage = codePage;
    o.sortOrder = sortOrder;
    const auto w = PxWriter::create(dir.filePath(fileName), fields, o);
    QVERIFY(!w.ok());
    QCOMPARE(w.error().code, qb::Error::InvalidRequest);
    QVERIFY2(w.error().message.contains(detail), qPrintable(w.error().message));
    QVERIFY2(w.error().message.contains(fileName), qPrintable(w.error().message));
    QVERIFY(filesIn(dir.path()).isEmpty());
}

void TestPxWriter::unwritableFolderLeavesNothing_data()
{
    QTest::addColumn<bool>("folderIsAFile");
    QTest::newRow("missing folder") << false;
    QTest::newRow("folder is a file") << true;
}

void TestPxWriter::unwritableFolderLeavesNothing()
{
    QFETCH(bool, folderIsAFile);
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"catalog"_s);
    if (folderIsAFile) {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const auto w = PxWriter::create(folder + u"/FILES.DB"_s,
        {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 20)}, keyed(1));
    QVERIFY(!w.ok());
    QCOMPARE(w.error().code, qb::Error::Io);
    QVERIFY2(w.error().message.contains(u"FILES.DB"_s), qPrintable(w.error().message));
    QCOMPARE(filesIn(dir.path()), folderIsAFile ? QStringList {u"catalog"_s} : QStringList {});
}

void TestPxWriter::abandonedWriterLeavesNothing()
{
    QTemporaryDir dir;
    {
        auto w = PxWriter::create(dir.filePath(u"GONE.DB"_s),
            {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 20)}, keyed(1));
        QVERIFY(w.ok());
        for (int i = 0; i < 100; ++i)
            QVERIFY((*w)->append({Value::integer(i), text(longText(3000, i))}).ok());
        QVERIFY(!filesIn(dir.path()).isEmpty()); // the temporary files
    }
    QCOMPARE(filesIn(dir.path()), QStringList {});
}

// An older table of the same name may bring files the new one would not match.
void TestPxWriter::replacingATableRemovesItsStaleFiles()
{
    QTemporaryDir dir;
    Table old;
    old.fields = {field(u"Id"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 11)};
    old.options = keyed(1);
    old.rows = {{Value::integer(1), text(longText(500, 1))}};
    QVERIFY(writeTable(dir.filePath(u"FILES.DB"_s), old));
    for (const QString &extra : {u"FILES.X02"_s, u"FILES.Y02"_s, u"files.xg0"_s, u"FILES.VAL"_s,
             u"FILES.TXT"_s, u"OTHER.DB"_s, u"OTHER.PX"_s}) {
        QFile f(dir.filePath(extra));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Table now;
    now.fields = {field(u"Name"_s, PxType::Alpha, 10)};
    now.rows = {{text(u"new"_s)}};
    QVERIFY(writeTable(dir.filePath(u"FILES.DB"_s), now));
    QCOMPARE(filesIn(dir.path()),
        QStringList({u"FILES.DB"_s, u"FILES.TXT"_s, u"OTHER.DB"_s, u"OTHER.PX"_s}));
    QCOMPARE(pxlibDump(dir.filePath(u"FILES.DB"_s)).split(u"\n"_s),
        canonicalDump(now, Memos::InRecordOnly).split(u"\n"_s));
}

// A table holds at most 65535 blocks; the writer says so rather than wrap around.
void TestPxWriter::tooManyBlocksIsRefused()
{
    QTemporaryDir dir;
    PxWriteOptions o;
    o.blockSizeKiB = 1;
    auto w = PxWriter::create(dir.filePath(u"BIG.DB"_s),
        {field(u"Text"_s, PxType::Alpha, 255), field(u"More"_s, PxType::Alpha, 255),
            field(u"Rest"_s, PxType::Alpha, 200)},
        o);
    QVERIFY(w.ok());
    const Row row = {text(u"a"_s), text(u"b"_s), text(u"c"_s)};
    for (int i = 0; i < 65535; ++i)
        QVERIFY((*w)->append(row).ok());
    const auto r = (*w)->append(row);
    QVERIFY(!r.ok());
    QVERIFY2(r.error().message.contains(u"larger blocks"_s), qPrintable(r.error().message));
    QVERIFY((*w)->finish().ok());
    QCOMPARE(QFileInfo(dir.filePath(u"BIG.DB"_s)).size(), 0x800 + 65535ll * 1024);
}

QTEST_GUILESS_MAIN(TestPxWriter)
#include "tst_pxwriter.moc"
