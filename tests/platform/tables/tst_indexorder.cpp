// The order of a case-insensitive index read from the table's own .XGn file
// (px::readIndexOrder, used by TableStore::orderBy) must be exactly the order the
// engine sorts the records into, on the fixture catalog, on catalogs with names that
// differ only in case or accents, and on the demo catalog; read by one thread or
// several. An index file that does not match its table in any way is not used: the
// order is then the sorted one all the same.

#include "platform/tables/Collation.h"
#include "platform/tables/LeadingKeyRanges.h"
#include "platform/tables/PxIndexOrder.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/TableStore.h"
#include "sample/SampleCatalog.h"
#include "tests/support/FixtureCatalog.h"
#include "tests/support/PxFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstring>
#include <functional>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

constexpr int kHeaderSize = 0x800;
constexpr int kBlockHeader = 6;

// The files of a catalog whose author names vary in case and accents only, with
// blank names, names that begin others and many files per name.
std::vector<qbtest::CatalogFile> variedFiles(int count)
{
    const QStringList names = {u"Müller"_s, u"Muller"_s, u"MÜLLER"_s, u"muller"_s, u"Mueller"_s,
        QString(), u"Ann"_s, u"ann archer"_s, u"Ann Archer"_s, u"ANN ARCHER"_s, u"Zoë"_s, u"Zoe"_s,
        u"zoë"_s, u"ZOË"_s, u"Åsa"_s, u"Asa"_s, u"åsa"_s, u"Ærø"_s, u"ærø"_s, u"Œuvre"_s,
        u"œuvre"_s, u"Élan"_s, u"élan"_s, u"Elan"_s, u"Søren"_s, u"Soren"_s, u"O'Brien"_s,
        u"o'brien"_s, u"François"_s, u"Francois"_s, u"Ñandú"_s, u"nandu"_s, u"Ÿves"_s, u"yves"_s};
    std::vector<qbtest::CatalogFile> files;
    for (int i = 0; i < count; ++i) {
        qbtest::CatalogFile f;
        // In key order (FileName, StoredInDir), names spread over the table.
        f.fileName = u"f%1.zip"_s.arg(i / 2, 5, 10, QLatin1Char('0'));
        f.storedInDir = 1 + i % 2;
        f.authorId = 1 + (i * 7) % 40;
        f.authorName = names[(i * 13) % names.size()];
        f.description = u"File %1"_s.arg(i);
        files.push_back(std::move(f));
    }
    return files;
}

QString writeVaried(const QString &dbDir, int count)
{
    qbtest::FixtureCatalog c;
    c.files = variedFiles(count);
    return c.write(dbDir);
}

// The records of an order, by position.
std::vector<quint32> recordsOf(const Order &order, qsizetype n)
{
    std::vector<quint32> out;
    for (qsizetype i = 0; i < n; ++i)
        out.push_back(order.recordAt(i));
    return out;
}

// The order by AuthorName, ignoring case, as TableStore gives it for the FILES.DB in
// dbDir.
std::vector<quint32> storeOrder(const QString &dbDir)
{
    auto store = TableStore::open(QDir(dbDir).filePath(u"FILES.DB"_s));
    if (!store.ok())
        return {};
    const int field = (*store)->table().fieldIndex(u"AuthorName");
    auto order = (*store)->orderBy({field}, true);
    if (!order.ok())
        return {};
    return recordsOf(**order, (*store)->recordCount());
}

// The same order sorted by the engine: of a copy of the table without its
// secondary index.
std::vector<quint32> sortedOrder(const QString &dbDir)
{
    const QDir from(dbDir);
    const QString plain = from.filePath(u"plain"_s);
    QDir().mkpath(plain);
    for (const QString &name : {u"FILES.DB"_s, u"FILES.MB"_s, u"FILES.PX"_s}) {
        QFile::remove(QDir(plain).filePath(name));
        if (QFile::exists(from.filePath(name)))
            QFile::copy(from.filePath(name), QDir(plain).filePath(name));
    }
    return storeOrder(plain);
}

// The order read from FILES.XG0 by `threads` threads; nothing when it is not used.
std::optional<std::vector<quint32>> indexOrder(const QString &dbDir, int threads)
{
    auto store = TableStore::open(QDir(dbDir).filePath(u"FILES.DB"_s));
    if (!store.ok() || !(*store)->foldedKeyOfByte())
        return std::nullopt;
    const PxTable &t = (*store)->table();
    auto read = px::readIndexOrder(t, QDir(dbDir).filePath(u"FILES.XG0"_s),
        t.fieldIndex(u"AuthorName"), false, *(*store)->foldedKeyOfByte(), threads);
    if (!read)
        return std::nullopt;
    // The inverse must be the inverse.
    for (size_t i = 0; i < read->records.size(); ++i) {
        if (read->positions[read->records[i]] != i)
            return std::vector<quint32> {};
    }
    return read->records;
}

// Writes the catalog of a row of orderOfTheIndexIsTheSortedOrder_data into dbDir; an
// error text when it cannot.
QString writeCatalogOfKind(const QString &kind, int count, const QString &dbDir)
{
    if (kind == u"standard")
        return qbtest::FixtureCatalog::standard().write(dbDir);
    if (kind == u"varied")
        return writeVaried(dbDir, count);
    sample::SampleOptions options;
    options.files = count;
    auto written = sample::writeSampleCatalog(dbDir, options);
    return written.ok() ? QString() : written.error().message;
}

// The place of the index's entries in FILES.XG0 (its blocks are chained in file order,
// as the writer writes them).
struct XgLayout
{
    int blockSize = 0;
    int entrySize = 0;
    int perBlock = 0;
    int entries = 0;
    qsizetype entryAt(int i) const
    {
        return kHeaderSize + qsizetype(i / perBlock) * blockSize + kBlockHeader
            + qsizetype(i % perBlock) * entrySize;
    }
    qsizetype blockAt(int b) const { return kHeaderSize + qsizetype(b - 1) * blockSize; }
};

XgLayout layoutOf(const QByteArray &xg)
{
    XgLayout l;
    l.entrySize = qbtest::le16At(xg, 0);
    l.blockSize = quint8(xg[5]) * 1024;
    l.perBlock = (l.blockSize - kBlockHeader) / l.entrySize;
    l.entries = int(qbtest::le32At(xg, 6));
    return l;
}

constexpr int kNameSize = 80; // AuthorName, the entry's first field
constexpr int kKeySize = 24; // FileName and StoredInDir

void swapEntries(QByteArray &xg, const XgLayout &l, int a, int b)
{
    const QByteArray ea = xg.mid(l.entryAt(a), l.entrySize);
    const QByteArray eb = xg.mid(l.entryAt(b), l.entrySize);
    xg.replace(l.entryAt(a), l.entrySize, eb);
    xg.replace(l.entryAt(b), l.entrySize, ea);
}

QByteArray nameOf(const QByteArray &xg, const XgLayout &l, int i)
{
    return xg.mid(l.entryAt(i), kNameSize);
}

void setBlockNumber(QByteArray &xg, const XgLayout &l, int i, quint16 stored)
{
    const qsizetype at = l.entryAt(i) + kNameSize + kKeySize;
    xg[at] = char(stored >> 8);
    xg[at + 1] = char(stored & 0xFF);
}

quint16 blockNumber(const QByteArray &xg, const XgLayout &l, int i)
{
    const qsizetype at = l.entryAt(i) + kNameSize + kKeySize;
    return quint16((quint8(xg[at]) << 8) | quint8(xg[at + 1]));
}

using Damage = std::function<void(QByteArray &, const XgLayout &)>;

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestIndexOrder : public QObject
{
    Q_OBJECT

private slots:
    void orderOfTheIndexIsTheSortedOrder_data();
    void orderOfTheIndexIsTheSortedOrder();
    void runsOfTheIndexAreThoseOfItsValues_data();
    void runsOfTheIndexAreThoseOfItsValues();
    void damagedIndexGivesTheSortedOrder_data();
    void damagedIndexGivesTheSortedOrder();
    void staleIndexGivesTheSortedOrder_data();
    void staleIndexGivesTheSortedOrder();
    void comparisonOfStoredTexts();
};

void TestIndexOrder::orderOfTheIndexIsTheSortedOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("standard fixture") << u"standard"_s << 0;
    QTest::newRow("names in case and accent variants") << u"varied"_s << 3000;
    QTest::newRow("one file") << u"varied"_s << 1;
    QTest::newRow("demo catalog") << u"demo"_s << 5000;
}

void TestIndexOrder::orderOfTheIndexIsTheSortedOrder()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(writeCatalogOfKind(kind, count, dir.path()), QString());
    const std::vector<quint32> sorted = sortedOrder(dir.path());
    QVERIFY(!sorted.empty());
    // Read by one thread and by several, each with a run of blocks of its own (more
    // threads than blocks, too).
    for (const int threads : {1, 2, 3, 7, 64}) {
        const auto read = indexOrder(dir.path(), threads);
        QVERIFY2(read.has_value(), qPrintable(u"%1 threads"_s.arg(threads)));
        QVERIFY2(*read == sorted, qPrintable(u"%1 threads"_s.arg(threads)));
    }
    QVERIFY(storeOrder(dir.path()) == sorted);
}

void TestIndexOrder::runsOfTheIndexAreThoseOfItsValues_data()
{
    orderOfTheIndexIsTheSortedOrder_data();
}

void TestIndexOrder::runsOfTheIndexAreThoseOfItsValues()
{
    // Reading the index tells where each run of equal names starts; the author's
    // other files are found through those runs. They must start exactly where the
    // name changes, and give the ranges that the runs made from every record give.
    QFETCH(QString, kind);
    QFETCH(int, count);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(writeCatalogOfKind(kind, count, dir.path()), QString());
    auto store = TableStore::open(QDir(dir.path()).filePath(u"FILES.DB"_s));
    QVERIFY(store.ok());
    const PxTable &t = (*store)->table();
    const int field = t.fieldIndex(u"AuthorName");
    const std::array<char16_t, 256> *byteKeys = (*store)->foldedKeyOfByte();
    QVERIFY(byteKeys);
    const qsizetype n = t.recordCount();
    const auto keyOf = [&](quint32 record) {
        QString units;
        const QByteArrayView bytes = t.fieldBytes(record, field);
        for (qsizetype i = 0; i < bytes.size() && bytes[i] != 0; ++i)
            units.append(QChar((*byteKeys)[uchar(bytes[i])]));
        return units;
    };

    for (const int threads : {1, 2, 3, 7, 64}) {
        auto read = px::readIndexOrder(
            t, QDir(dir.path()).filePath(u"FILES.XG0"_s), field, false, *byteKeys, threads);
        QVERIFY(read);
        std::vector<quint32> expected;
        for (qsizetype p = 0; p < n; ++p) {
            if (p == 0 || keyOf(read->records[size_t(p)]) != keyOf(read->records[size_t(p - 1)]))
                expected.push_back(quint32(p));
        }
        QVERIFY2(read->runStarts == expected, qPrintable(u"%1 threads"_s.arg(threads)));
    }

    auto order = (*store)->orderBy({field}, true);
    QVERIFY(order.ok());
    QVERIFY(!(*order)->leadingRunStarts().empty());
    std::vector<quint32> records;
    for (qsizetype p = 0; p < n; ++p)
        records.push_back((*order)->recordAt(p));
    const Order withoutRuns(records, {field}, true);
    const auto fromRuns = LeadingKeyRanges::forAlpha(t, **order, field, *byteKeys);
    const auto fromRecords = LeadingKeyRanges::forAlpha(t, withoutRuns, field, *byteKeys);
    QVERIFY(fromRuns);
    QVERIFY(fromRecords);
    QVERIFY(fromRuns->blankRange() == fromRecords->blankRange());
    QStringList keys {u"A"_s, u"Ann Arch"_s, u"Zzzz"_s, u"M\u00fcllers"_s};
    for (qsizetype r = 0; r < n; ++r) {
        const QString name = t.value(r, field)->textValue();
        if (!name.isEmpty())
            keys.append(name);
    }
    for (const QString &name : keys) {
        const QString wanted = collationKey(name.toCaseFolded(), (*store)->sortOrder());
        QVERIFY2(fromRuns->textRange(wanted) == fromRecords->textRange(wanted), qPrintable(name));
    }
}

void TestIndexOrder::damagedIndexGivesTheSortedOrder_data()
{
    QTest::addColumn<Damage>("damage");
    const auto row = [](const char *name, Damage d) { QTest::newRow(name) << d; };
    row("block number past the table's blocks",
        [](QByteArray &xg, const XgLayout &l) { setBlockNumber(xg, l, 17, 0x8000 | 30000); });
    row("block number blank",
        [](QByteArray &xg, const XgLayout &l) { setBlockNumber(xg, l, 0, 0); });
    row("block number negative",
        [](QByteArray &xg, const XgLayout &l) { setBlockNumber(xg, l, 5, 0x7FFF); });
    row("block number of another block", [](QByteArray &xg, const XgLayout &l) {
        setBlockNumber(xg, l, 100, quint16(blockNumber(xg, l, 100) + 1));
    });
    row("key that its block does not hold",
        [](QByteArray &xg, const XgLayout &l) { xg[l.entryAt(250) + kNameSize] = 'z'; });
    row("header counts one entry more",
        [](QByteArray &xg, const XgLayout &l) { qbtest::putLe32(xg, 6, quint32(l.entries + 1)); });
    row("header counts one entry fewer",
        [](QByteArray &xg, const XgLayout &l) { qbtest::putLe32(xg, 6, quint32(l.entries - 1)); });
    row("an entry twice", [](QByteArray &xg, const XgLayout &l) {
        xg.replace(l.entryAt(2000), l.entrySize, xg.mid(l.entryAt(40), l.entrySize));
    });
    row("an entry twice, side by side", [](QByteArray &xg, const XgLayout &l) {
        xg.replace(l.entryAt(41), l.entrySize, xg.mid(l.entryAt(40), l.entrySize));
    });
    row("an entry left out", [](QByteArray &xg, const XgLayout &l) {
        // The first block loses its last entry; header and chain agree on the count.
        const qsizetype block = l.blockAt(1);
        qbtest::putLe16(xg, block + 4, quint16((l.perBlock - 2) * l.entrySize));
        qbtest::putLe32(xg, 6, quint32(l.entries - 1));
    });
    row("an entry left out, the count kept", [](QByteArray &xg, const XgLayout &l) {
        qbtest::putLe16(xg, l.blockAt(1) + 4, quint16((l.perBlock - 2) * l.entrySize));
    });
    row("two entries out of order", [](QByteArray &xg, const XgLayout &l) {
        for (int i = 300; i < l.entries; ++i) {
            if (nameOf(xg, l, i).compare(nameOf(xg, l, 3), Qt::CaseInsensitive) != 0) {
                swapEntries(xg, l, 3, i);
                return;
            }
        }
    });
    row("equal names out of the table's order", [](QByteArray &xg, const XgLayout &l) {
        for (int i = 1000; i + 1 < l.entries; ++i) {
            if (nameOf(xg, l, i) == nameOf(xg, l, i + 1)) {
                swapEntries(xg, l, i, i + 1);
                return;
            }
        }
    });
    row("blocks in the wrong order", [](QByteArray &xg, const XgLayout &l) {
        // Each block in order within, the second's entries before the first's.
        const QByteArray first = xg.mid(l.blockAt(1) + kBlockHeader, l.blockSize - kBlockHeader);
        const QByteArray second = xg.mid(l.blockAt(2) + kBlockHeader, l.blockSize - kBlockHeader);
        xg.replace(l.blockAt(1) + kBlockHeader, first.size(), second);
        xg.replace(l.blockAt(2) + kBlockHeader, second.size(), first);
    });
    row("last blocks in the wrong order", [](QByteArray &xg, const XgLayout &l) {
        const int last = (l.entries - 1) / l.perBlock; // index of the last, partial block
        const int a = last - 1, b = last - 2; // two full blocks before it
        const QByteArray ea = xg.mid(l.blockAt(a + 1) + kBlockHeader, l.blockSize - kBlockHeader);
        const QByteArray eb = xg.mid(l.blockAt(b + 1) + kBlockHeader, l.blockSize - kBlockHeader);
        xg.replace(l.blockAt(a + 1) + kBlockHeader, ea.size(), eb);
        xg.replace(l.blockAt(b + 1) + kBlockHeader, eb.size(), ea);
    });
    row("chain of blocks loops",
        [](QByteArray &xg, const XgLayout &l) { qbtest::putLe16(xg, l.blockAt(3), 2); });
    row("chain leads past the file",
        [](QByteArray &xg, const XgLayout &l) { qbtest::putLe16(xg, l.blockAt(3), 0x7000); });
    row("used bytes not whole entries", [](QByteArray &xg, const XgLayout &l) {
        qbtest::putLe16(xg, l.blockAt(2) + 4, quint16(qbtest::le16At(xg, l.blockAt(2) + 4) + 1));
    });
    row("file cut inside its blocks",
        [](QByteArray &xg, const XgLayout &l) { xg.truncate(l.blockAt(5) + 100); });
    row("entries of another size", [](QByteArray &xg, const XgLayout &l) {
        qbtest::putLe16(xg, 0, quint16(l.entrySize + 1));
    });
    row("not an index file", [](QByteArray &xg, const XgLayout &) { xg[4] = 2; });
}

void TestIndexOrder::damagedIndexGivesTheSortedOrder()
{
    QFETCH(Damage, damage);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(writeVaried(dir.path(), 3000), QString());
    const std::vector<quint32> sorted = sortedOrder(dir.path());
    QVERIFY(!sorted.empty());
    // The intact index is read.
    QVERIFY(indexOrder(dir.path(), 1).has_value());

    const QString xgPath = QDir(dir.path()).filePath(u"FILES.XG0"_s);
    QFile file(xgPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray xg = file.readAll();
    file.close();
    const XgLayout layout = layoutOf(xg);
    QCOMPARE(layout.entries, 3000);
    const QByteArray intact = xg;
    damage(xg, layout);
    QVERIFY(xg != intact);
    // Written anew under the name, as a catalog update replaces files.
    QVERIFY(QFile::remove(xgPath));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(xg), xg.size());
    file.close();

    for (const int threads : {1, 3, 8})
        QVERIFY2(
            !indexOrder(dir.path(), threads).has_value(), qPrintable(u"%1 threads"_s.arg(threads)));
    QVERIFY(storeOrder(dir.path()) == sorted);
}

void TestIndexOrder::staleIndexGivesTheSortedOrder_data()
{
    QTest::addColumn<int>("indexedCount");
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("index of fewer records") << 2990 << 3000 << false;
    QTest::newRow("index of more records") << 3000 << 2990 << false;
    QTest::newRow("index of other records, as many") << 3000 << 3000 << true;
}

void TestIndexOrder::staleIndexGivesTheSortedOrder()
{
    QFETCH(int, indexedCount);
    QFETCH(int, tableCount);
    QFETCH(bool, renamed);
    QTemporaryDir older, dir;
    QVERIFY(older.isValid() && dir.isValid());
    QCOMPARE(writeVaried(older.path(), indexedCount), QString());
    qbtest::FixtureCatalog c;
    c.files = variedFiles(tableCount);
    if (renamed)
        c.files[1500].fileName += u'x';
    QCOMPARE(c.write(dir.path()), QString());
    const std::vector<quint32> sorted = sortedOrder(dir.path());
    QVERIFY(!sorted.empty());
    for (const QString &name : {u"FILES.XG0"_s, u"FILES.YG0"_s}) {
        QVERIFY(QFile::remove(QDir(dir.path()).filePath(name)));
        QVERIFY(QFile::copy(QDir(older.path()).filePath(name), QDir(dir.path()).filePath(name)));
    }
    for (const int threads : {1, 4})
        QVERIFY(!indexOrder(dir.path(), threads).has_value());
    QVERIFY(storeOrder(dir.path()) == sorted);
}

void TestIndexOrder::comparisonOfStoredTexts()
{
    // Keys of the bytes: 'a' and 'A' alike, 'b' after them.
    std::array<char16_t, 256> keys {};
    for (int b = 1; b < 256; ++b)
        keys[size_t(b)] = char16_t(b);
    keys['A'] = 'a';
    keys['B'] = 'b';
    const auto cmp = [&](const char *a, const char *b) {
        uchar x[4] = {}, y[4] = {};
        std::memcpy(x, a, std::min<size_t>(4, std::strlen(a)));
        std::memcpy(y, b, std::min<size_t>(4, std::strlen(b)));
        return px::compareFoldedAlpha(x, y, 4, keys);
    };
    QCOMPARE(cmp("", ""), 0);
    QCOMPARE(cmp("", "a"), -1); // blank first
    QCOMPARE(cmp("a", ""), 1);
    QCOMPARE(cmp("A", "a"), 0);
    QCOMPARE(cmp("Ab", "aB"), 0);
    QCOMPARE(cmp("a", "ab"), -1); // a text before the longer ones it begins
    QCOMPARE(cmp("ab", "A"), 1);
    QCOMPARE(cmp("Aa", "ab"), -1);
    QCOMPARE(cmp("abcd", "abcd"), 0); // the whole field, no NUL
    QCOMPARE(cmp("abcd", "abce"), -1);
}

QTEST_GUILESS_MAIN(TestIndexOrder)
#include "tst_indexorder.moc"
