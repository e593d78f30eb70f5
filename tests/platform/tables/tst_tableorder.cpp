// The orders a table store builds (TableStore::orderBy): by one field or several, in
// either direction, ignoring case or not, they must be exactly the stable sort of the
// records by the engine's comparison of their values: blanks first, numbers by
// magnitude, texts by their collation keys and then, for an international sort order
// that heeds case, by compareText; ties in the table's own order.

#include "platform/tables/Collation.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/TableStore.h"
#include "platform/tables/ValueCompare.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// The comparison an order follows, written from the values.
int compareField(const Value &a, const Value &b, PxType type, SortOrder order, bool ci)
{
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    if (type == PxType::Alpha || type == PxType::Memo) {
        const QString ta = a.textValue(), tb = b.textValue();
        const QString ka = collationKey(ci ? ta.toCaseFolded() : ta, order);
        const QString kb = collationKey(ci ? tb.toCaseFolded() : tb, order);
        const int k = QStringView(ka).compare(QStringView(kb), Qt::CaseSensitive);
        if (k != 0 || ci || order != SortOrder::International)
            return k;
        return compareText(ta, tb, order);
    }
    double x = 0, y = 0;
    if (numericValue(a, &x) && numericValue(b, &y))
        return x < y ? -1 : (x > y ? 1 : 0);
    return compareValues(a, b, order, ci);
}

std::vector<quint32> expectedOrder(
    const PxTable &t, SortOrder order, const QList<int> &fields, bool ci, bool descending)
{
    std::vector<std::vector<Value>> columns;
    for (int f : fields) {
        std::vector<Value> column;
        for (qsizetype r = 0; r < t.recordCount(); ++r)
            column.push_back(*t.value(r, f));
        columns.push_back(std::move(column));
    }
    std::vector<quint32> perm(size_t(t.recordCount()));
    std::iota(perm.begin(), perm.end(), quint32(0));
    std::stable_sort(perm.begin(), perm.end(), [&](quint32 a, quint32 b) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const int r = compareField(columns[size_t(i)][a], columns[size_t(i)][b],
                t.fields()[size_t(fields[i])].type, order, ci);
            if (r != 0)
                return descending ? r > 0 : r < 0;
        }
        return false;
    });
    return perm;
}

// Compares every order worth trying on one table; the first difference, or nothing.
QString checkOrders(const QString &path, const QList<QList<int>> &fieldLists)
{
    auto store = TableStore::open(path);
    if (!store.ok())
        return store.error().message;
    const PxTable &t = (*store)->table();
    for (const QList<int> &fields : fieldLists) {
        for (const bool ci : {false, true}) {
            for (const bool descending : {false, true}) {
                auto order = (*store)->orderBy(fields, ci, descending);
                if (!order.ok())
                    return order.error().message;
                const std::vector<quint32> expected
                    = expectedOrder(t, (*store)->sortOrder(), fields, ci, descending);
                for (size_t pos = 0; pos < expected.size(); ++pos) {
                    if ((*order)->recordAt(qsizetype(pos)) != expected[pos]) {
                        QStringList names;
                        for (int f : fields)
                            names << t.fields()[size_t(f)].name;
                        return u"%1%2%3: position %4 holds record %5, not %6"_s.arg(
                            names.join(u';'), ci ? u" ignoring case"_s : QString(),
                            descending ? u" descending"_s : QString(), QString::number(pos),
                            QString::number((*order)->recordAt(qsizetype(pos))),
                            QString::number(expected[pos]));
                    }
                }
            }
        }
    }
    return {};
}

// Single fields, neighbouring pairs and triples, and one list longer than four.
QList<QList<int>> fieldListsOf(int fieldCount)
{
    QList<QList<int>> lists;
    for (int f = 0; f < fieldCount; ++f)
        lists << QList<int> {f};
    for (int f = 0; f + 1 < fieldCount; ++f)
        lists << QList<int> {f + 1, f};
    for (int f = 0; f + 2 < fieldCount; f += 2)
        lists << QList<int> {f, f + 2, f + 1};
    if (fieldCount >= 5)
        lists << QList<int> {4, 3, 2, 1, 0};
    return lists;
}

} // namespace

class TestTableOrder : public QObject
{
    Q_OBJECT

private slots:
    void sampleTables_data();
    void sampleTables();
    void textsThatDifferOnlyLate_data();
    void textsThatDifferOnlyLate();
    void numbersWithNaNAndNegativeZero();
    void unreadableValuesFailTheSort();
    void manyDistinctTexts();
};

void TestTableOrder::sampleTables_data()
{
    QTest::addColumn<QString>("table");
    const QDir samples(qbtest::samplesDir());
    for (const QString &folder : {u"db"_s, u"fields"_s, u"joins"_s}) {
        const QDir dir(samples.filePath(folder));
        for (const QString &name : dir.entryList({u"*.db"_s, u"*.DB"_s}, QDir::Files)) {
            if (PxTable::open(dir.filePath(name)).ok())
                QTest::newRow(qPrintable(folder + u'/' + name)) << dir.filePath(name);
        }
    }
}

void TestTableOrder::sampleTables()
{
    QFETCH(QString, table);
    auto t = PxTable::open(table);
    QVERIFY(t.ok());
    const QString failure = checkOrders(table, fieldListsOf(int((*t)->fields().size())));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTableOrder::textsThatDifferOnlyLate_data()
{
    QTest::addColumn<QString>("sortOrder");
    QTest::newRow("international") << u"DBWINUS0"_s;
    QTest::newRow("ascii") << u"ascii"_s;
}

void TestTableOrder::textsThatDifferOnlyLate()
{
    // Texts that share long beginnings, differ only in case or accents, repeat, or
    // are blank; with a number, a date and a memo beside them.
    QFETCH(QString, sortOrder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"T.DB"_s);
    PxWriteOptions options;
    options.sortOrder = sortOrder;
    auto w = PxWriter::create(path,
        {{u"Name"_s, PxType::Alpha, 40}, {u"N"_s, PxType::Number, 8}, {u"D"_s, PxType::Date, 4},
            {u"Memo"_s, PxType::Memo, 20}},
        options);
    QVERIFY2(w.ok(), qPrintable(w.ok() ? QString() : w.error().message));
    const QStringList stems {u"Müller"_s, u"muller"_s, u"MÜLLER"_s, u"Mueller"_s,
        u"Jürgen X. Müller"_s, u"Jürgen X. Müllerson"_s, u"jurgen x. muller"_s,
        u"abcdefghijklmnopqrstuvwx"_s, u"abcdefghijklmnopqrstuvwX"_s, u"abcdefgh"_s, u"abcdefghi"_s,
        u"abcd"_s, u"ABCD"_s, u"ab"_s, QString(), u"Zoë"_s, u"zoe"_s, u"Ærø"_s, u"aero"_s, u"Éa"_s,
        u"ea"_s, u"EA"_s, u"éa"_s};
    for (int i = 0; i < 400; ++i) {
        const QString name = stems[(i * 7) % stems.size()];
        const double n = (i % 11 == 0) ? -0.0 : double((i * 37) % 23) - 11.5;
        std::vector<Value> record {name.isEmpty() ? Value() : Value::text(name), Value::real(n),
            i % 13 == 0 ? Value() : Value::date(730000 + (i * 17) % 29),
            Value::text(stems[(i * 5) % stems.size()] + u" memo text that is long enough"_s)};
        if (i % 9 == 0)
            record[1] = Value::real(0.0);
        QVERIFY2((*w)->append(record).ok(), qPrintable(u"record %1"_s.arg(i)));
    }
    QVERIFY((*w)->finish().ok());
    const QString failure = checkOrders(path,
        {{0}, {3}, {1}, {2}, {0, 1}, {1, 0}, {2, 0, 1}, {0, 2, 3}, {3, 0}, {0, 1, 2, 3},
            {3, 2, 1, 0, 0}});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTableOrder::numbersWithNaNAndNegativeZero()
{
    // A number field that holds NaN or -0 (our writer stores neither; a damaged or
    // foreign table can): NaN compares equal to every number, -0 equals 0, and the
    // order must still be what the comparison gives.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"NAN.DB"_s);
    auto w = PxWriter::create(path, {{u"N"_s, PxType::Number, 8}, {u"I"_s, PxType::Long, 4}});
    QVERIFY(w.ok());
    const double marker = 12345.6789, zeroMarker = 23456.789;
    for (int i = 0; i < 60; ++i) {
        double n = i % 7 == 3 ? marker : double((i * 13) % 17) - 8;
        if (i % 10 == 5)
            n = zeroMarker;
        QVERIFY((*w)->append({Value::real(n), Value::integer((i * 5) % 11)}).ok());
    }
    QVERIFY((*w)->finish().ok());

    // The stored forms of the markers (big-endian; positive numbers with the top bit
    // set, negative ones inverted), replaced by a NaN's and by -0's.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const auto stored = [](double d) {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        bits = (bits >> 63) ? ~bits : (bits | (quint64(1) << 63));
        QByteArray out(8, '\0');
        for (int i = 0; i < 8; ++i)
            out[i] = char((bits >> (56 - 8 * i)) & 0xFF);
        return out;
    };
    for (const auto &[from, to] : {std::pair {stored(marker), stored(std::nan(""))},
             std::pair {stored(zeroMarker), stored(-0.0)}}) {
        int replaced = 0;
        for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 8)) {
            bytes.replace(at, 8, to);
            ++replaced;
        }
        QVERIFY(replaced > 0);
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    auto t = PxTable::open(path);
    QVERIFY(t.ok());
    QVERIFY(std::isnan((*t)->value(3, 0)->realValue()));
    QVERIFY(std::signbit((*t)->value(5, 0)->realValue()));
    QString failure = checkOrders(path, {{0}, {0, 1}, {1, 0}});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // -0 alone, without NaN: the numbers order by keys.
    bytes.replace(stored(std::nan("")), stored(1.5));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    failure = checkOrders(path, {{0}, {0, 1}, {1, 0}});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTableOrder::unreadableValuesFailTheSort()
{
    // A memo whose blob file was cut cannot be sorted by: the order fails with the
    // error of the first value that cannot be read, and the other fields still sort.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : {u"CUSTOMER.DB"_s, u"CUSTOMER.MB"_s}) {
        QFile in(QDir(qbtest::samplesDir()).filePath(u"db/"_s + name));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        if (name.endsWith(u"MB"_s))
            bytes.truncate(0x2100);
        QFile out(dir.filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    auto store = TableStore::open(dir.filePath(u"CUSTOMER.DB"_s));
    QVERIFY(store.ok());
    const PxTable &t = (*store)->table();
    const int comments = t.fieldIndex(u"Comments");
    QString firstError;
    for (qsizetype r = 0; r < t.recordCount() && firstError.isEmpty(); ++r) {
        if (const auto v = t.value(r, comments); !v.ok())
            firstError = v.error().message;
    }
    QVERIFY(!firstError.isEmpty());
    for (const bool ci : {false, true}) {
        const auto order = (*store)->orderBy({comments}, ci);
        QVERIFY(!order.ok());
        QCOMPARE(order.error().message, firstError);
    }
    QVERIFY((*store)->orderBy({t.fieldIndex(u"City"), comments - 1}).ok());
}

void TestTableOrder::manyDistinctTexts()
{
    // Thousands of distinct texts, each repeated, in case variants and in no order;
    // and the same column once more in order, as a keyed table holds its key.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"MANY.DB"_s);
    auto w = PxWriter::create(path,
        {{u"Name"_s, PxType::Alpha, 30}, {u"Sorted"_s, PxType::Alpha, 30},
            {u"N"_s, PxType::Long, 4}});
    QVERIFY(w.ok());
    for (int i = 0; i < 6000; ++i) {
        const int k = (i * 7919) % 2500;
        QString name = u"Müller-%1 Søren"_s.arg(k);
        if (k % 3 == 0)
            name = name.toUpper();
        const QString sorted = u"key %1"_s.arg(i / 3, 5, 10, QLatin1Char('0'));
        QVERIFY((*w)->append({i % 97 == 0 ? Value() : Value::text(name), Value::text(sorted),
                                 Value::integer(k % 17)})
                    .ok());
    }
    QVERIFY((*w)->finish().ok());
    const QString failure = checkOrders(path, {{0}, {1}, {0, 2}, {2, 0}, {1, 0}, {2, 1}});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The column in order gives the table's own order, held without a permutation;
    // the others, and the same column descending, do not.
    auto store = TableStore::open(path);
    QVERIFY(store.ok());
    QVERIFY((*store)->orderBy({1}).value()->isIdentity());
    QVERIFY(!(*store)->orderBy({1}, false, true).value()->isIdentity());
    QVERIFY(!(*store)->orderBy({0}).value()->isIdentity());
    QVERIFY(!(*store)->orderBy({1, 0}).value()->isIdentity());
}

QTEST_GUILESS_MAIN(TestTableOrder)
#include "tst_tableorder.moc"
