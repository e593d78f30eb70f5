#include "platform/tables/Collation.h"
#include "platform/tables/LeadingKeyRanges.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/TableStore.h"
#include "platform/tables/ValueCompare.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;
using qb::Value;

// The runs of equal values that master ranges are taken from, against a plain scan
// of every position of the order, on tables written for the purpose: every key the
// table holds and keys it does not, blanks, and the orders and values where no runs
// may be made (the master range's search over the records serves there).
class TestLeadingKeyRanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void textRunsMatchAScan_data();
    void textRunsMatchAScan();
    void numberRunsMatchAScan_data();
    void numberRunsMatchAScan();
    void noRunsWhereTheyWouldNotMatchTheSearch();

private:
    // Writes an unkeyed table of one field and opens its store.
    std::shared_ptr<qb::TableStore> write(
        const QString &name, const qb::PxField &field, const std::vector<Value> &values);
    // The same for a table of one number field, whose record `nanAt` then holds a NaN
    // (which the writer does not write: a damaged or foreign file).
    std::shared_ptr<qb::TableStore> writeWithNaN(
        const QString &name, const std::vector<Value> &values, int nanAt);
    std::unique_ptr<QTemporaryDir> m_dir;
};

Q_DECLARE_METATYPE(std::vector<Value>)

void TestLeadingKeyRanges::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

std::shared_ptr<qb::TableStore> TestLeadingKeyRanges::write(
    const QString &name, const qb::PxField &field, const std::vector<Value> &values)
{
    auto w = qb::PxWriter::create(m_dir->filePath(name), {field});
    if (!w.ok())
        return nullptr;
    for (const Value &v : values) {
        if (!(*w)->append({v}).ok())
            return nullptr;
    }
    if (!(*w)->finish().ok())
        return nullptr;
    auto store = qb::TableStore::open(m_dir->filePath(name));
    return store.ok() ? *store : nullptr;
}

std::shared_ptr<qb::TableStore> TestLeadingKeyRanges::writeWithNaN(
    const QString &name, const std::vector<Value> &values, int nanAt)
{
    if (!write(name, {u"X"_s, qb::PxType::Number, 0}, values))
        return nullptr;
    // Unkeyed, 8-byte records after the 2 KiB header and the 6 bytes of the block's
    // head; a positive number is stored with its sign bit flipped.
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::ReadWrite) || !file.seek(0x800 + 6 + 8 * nanAt)
        || file.write(QByteArray::fromHex("FFF8000000000000")) != 8)
        return nullptr;
    file.close();
    auto store = qb::TableStore::open(m_dir->filePath(name));
    if (!store.ok())
        return nullptr;
    const std::optional<double> v = (*store)->table().number(nanAt, 0);
    return v && std::isnan(*v) ? *store : nullptr;
}

namespace {

// The positions of the order whose record `matches`, found by looking at every
// position; nullopt when they are not one run.
std::optional<qb::LeadingKeyRanges::Range> scanRun(const qb::PxTable &file, const qb::Order &order,
    const std::function<bool(quint32 record)> &matches)
{
    qsizetype first = -1, end = -1;
    for (qsizetype pos = 0; pos < file.recordCount(); ++pos) {
        if (!matches(order.recordAt(pos)))
            continue;
        if (first >= 0 && end != pos)
            return std::nullopt;
        if (first < 0)
            first = pos;
        end = pos + 1;
    }
    return first < 0 ? qb::LeadingKeyRanges::Range {0, 0}
                     : qb::LeadingKeyRanges::Range {first, end};
}

// The positions whose value equals `key` as the case-insensitive order compares
// texts (the collation keys of the case-folded texts; blank only with blank).
std::optional<qb::LeadingKeyRanges::Range> scanText(
    const qb::PxTable &file, const qb::Order &order, const Value &key, qb::SortOrder sortOrder)
{
    const auto keyOf
        = [&](const QString &text) { return qb::collationKey(text.toCaseFolded(), sortOrder); };
    const QString wanted = key.isNull() ? QString() : keyOf(key.textValue());
    return scanRun(file, order, [&](quint32 record) {
        const Value v = *file.value(record, 0);
        return v.isNull() || key.isNull() ? v.isNull() == key.isNull()
                                          : keyOf(v.textValue()) == wanted;
    });
}

// The positions whose value equals `key` by magnitude (blank only with blank).
std::optional<qb::LeadingKeyRanges::Range> scanNumber(
    const qb::PxTable &file, const qb::Order &order, const Value &key)
{
    double k = 0;
    const bool keyIsNumber = !key.isNull() && qb::numericValue(key, &k);
    return scanRun(file, order, [&](quint32 record) {
        const std::optional<double> v = file.number(record, 0);
        return !v || !keyIsNumber ? !v && !keyIsNumber : *v == k;
    });
}

bool isEmpty(const qb::LeadingKeyRanges::Range &r)
{
    return r.first == r.second;
}

} // namespace

void TestLeadingKeyRanges::textRunsMatchAScan_data()
{
    QTest::addColumn<std::vector<Value>>("values");
    QTest::addColumn<QStringList>("absent"); // keys the table does not hold

    const QStringList names {u"Ann Archer"_s, u"ANN ARCHER"_s, u"ann archer"_s, u"Zoë Müller"_s,
        u"ZOË MÜLLER"_s, u"Zoe Muller"_s, u"Bob Builder"_s, u"bob"_s, u"Ann Archer "_s, u"Anna"_s,
        u"Ann"_s, u"Annabelle Archer"_s};
    std::vector<Value> some;
    for (int i = 0; i < 60; ++i)
        some.push_back(i % 9 == 4 ? Value() : Value::text(names[i % names.size()]));
    const QStringList absent {u"A"_s, u"aaa"_s, u"Ann Arch"_s, u"Ann Archer  "_s, u"Anne"_s,
        u"zzzz"_s, u"\u00ff\u00ff"_s, u"Zoë Müllers"_s, u" "_s};
    QTest::newRow("names in several spellings, blanks") << some << absent;

    std::vector<Value> noBlanks;
    for (int i = 0; i < 40; ++i)
        noBlanks.push_back(Value::text(names[(i * 7) % names.size()]));
    QTest::newRow("no blanks") << noBlanks << absent;

    std::vector<Value> blanks(5);
    QTest::newRow("only blanks") << blanks << absent;

    std::vector<Value> one {Value::text(u"Only One"_s)};
    QTest::newRow("one value") << one << absent;

    // Many values sharing the first four key units: runs that the prefix alone does
    // not tell apart.
    std::vector<Value> shared;
    for (int i = 0; i < 500; ++i)
        shared.push_back(Value::text(u"Same prefix %1"_s.arg((i * 37) % 97)));
    QTest::newRow("a shared prefix")
        << shared
        << QStringList {u"Same"_s, u"Same prefix"_s, u"Same prefix 1000"_s, u"same prefix 98"_s};
}

void TestLeadingKeyRanges::textRunsMatchAScan()
{
    QFETCH(std::vector<Value>, values);
    QFETCH(QStringList, absent);
    auto store = write(u"T.DB"_s, {u"Name"_s, qb::PxType::Alpha, 30}, values);
    QVERIFY(store);
    const std::array<char16_t, 256> *byteKeys = store->foldedKeyOfByte();
    QVERIFY(byteKeys);
    auto order = store->orderBy({0}, true);
    QVERIFY(order.ok());
    const auto ranges = qb::LeadingKeyRanges::forAlpha(store->table(), **order, 0, *byteKeys);
    QVERIFY(ranges);

    std::vector<Value> keys = values;
    keys.push_back(Value());
    for (const QString &a : absent)
        keys.push_back(Value::text(a));
    for (const Value &key : keys) {
        const auto expected = scanText(store->table(), **order, key, store->sortOrder());
        QVERIFY(expected);
        const QString wanted = key.isNull()
            ? QString()
            : qb::collationKey(key.textValue().toCaseFolded(), store->sortOrder());
        const qb::LeadingKeyRanges::Range got
            = key.isNull() ? ranges->blankRange() : ranges->textRange(wanted);
        const QString what = key.isNull() ? u"blank"_s : key.textValue();
        if (isEmpty(*expected))
            QVERIFY2(isEmpty(got), qPrintable(what));
        else
            QVERIFY2(got == *expected, qPrintable(what));
    }
}

void TestLeadingKeyRanges::numberRunsMatchAScan_data()
{
    QTest::addColumn<std::vector<Value>>("values");
    std::vector<Value> some;
    for (int i = 0; i < 80; ++i)
        some.push_back(i % 11 == 3 ? Value() : Value::real(double((i * 13) % 17) - 8.5));
    some.push_back(Value::real(-0.0));
    some.push_back(Value::real(0.0));
    some.push_back(Value::real(-1e300));
    some.push_back(Value::real(1e300));
    QTest::newRow("numbers, blanks, zeros") << some;
    QTest::newRow("only blanks") << std::vector<Value>(4);
    QTest::newRow("one number") << std::vector<Value> {Value::real(3)};
}

void TestLeadingKeyRanges::numberRunsMatchAScan()
{
    QFETCH(std::vector<Value>, values);
    auto store = write(u"N.DB"_s, {u"X"_s, qb::PxType::Number, 0}, values);
    QVERIFY(store);
    auto order = store->orderBy({0});
    QVERIFY(order.ok());
    const auto ranges = qb::LeadingKeyRanges::forNumber(store->table(), **order, 0);
    QVERIFY(ranges);
    std::vector<Value> keys = values;
    for (double k : {-1e300, -9.0, 0.25, 1e300, -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()})
        keys.push_back(Value::real(k));
    keys.push_back(Value());
    for (const Value &key : keys) {
        const auto expected = scanNumber(store->table(), **order, key);
        QVERIFY(expected);
        const qb::LeadingKeyRanges::Range got
            = key.isNull() ? ranges->blankRange() : ranges->numberRange(key.realValue());
        const QString what = key.isNull() ? u"blank"_s : QString::number(key.realValue());
        if (isEmpty(*expected))
            QVERIFY2(isEmpty(got), qPrintable(what));
        else
            QVERIFY2(got == *expected, qPrintable(what));
    }
}

void TestLeadingKeyRanges::noRunsWhereTheyWouldNotMatchTheSearch()
{
    // Runs are made only for an order that is in ascending order of the values as the
    // search compares them: for another order, the search over the records decides.
    std::vector<Value> texts;
    for (int i = 0; i < 30; ++i)
        texts.push_back(i % 10 == 0 ? Value() : Value::text(u"name %1"_s.arg(i % 7)));
    auto store = write(u"T.DB"_s, {u"Name"_s, qb::PxType::Alpha, 20}, texts);
    QVERIFY(store);
    const auto &byteKeys = *store->foldedKeyOfByte();
    auto sorted = store->orderBy({0}, true);
    QVERIFY(sorted.ok());
    QVERIFY(qb::LeadingKeyRanges::forAlpha(store->table(), **sorted, 0, byteKeys));
    std::vector<quint32> perm(texts.size());
    for (size_t p = 0; p < perm.size(); ++p)
        perm[p] = (*sorted)->recordAt(qsizetype(p));
    // Descending, and a blank after a value.
    const qb::Order reversed(std::vector<quint32>(perm.rbegin(), perm.rend()), {0}, true);
    QVERIFY(!qb::LeadingKeyRanges::forAlpha(store->table(), reversed, 0, byteKeys));
    std::vector<quint32> blankLast(perm.begin() + 3, perm.end());
    blankLast.insert(blankLast.end(), perm.begin(), perm.begin() + 3);
    QVERIFY(!qb::LeadingKeyRanges::forAlpha(
        store->table(), qb::Order(blankLast, {0}, true), 0, byteKeys));
    // The file's own order: the values are not sorted.
    QVERIFY(!qb::LeadingKeyRanges::forAlpha(store->table(), qb::Order(), 0, byteKeys));

    // A value that comes back after another: two runs of one key.
    std::vector<quint32> split = perm;
    std::swap(split[12], split[25]);
    QVERIFY(
        !qb::LeadingKeyRanges::forAlpha(store->table(), qb::Order(split, {0}, true), 0, byteKeys));

    // Texts past the memory limit: nearly all distinct, and long.
    std::vector<Value> many;
    for (int i = 0; i < 30000; ++i)
        many.push_back(Value::text(u"%1 a long name that takes many key units"_s.arg(i, 8)));
    auto big = write(u"BIG.DB"_s, {u"Name"_s, qb::PxType::Alpha, 60}, many);
    QVERIFY(big);
    auto bigOrder = big->orderBy({0}, true);
    QVERIFY(bigOrder.ok());
    QVERIFY(!qb::LeadingKeyRanges::forAlpha(big->table(), **bigOrder, 0, *big->foldedKeyOfByte()));

    // Numbers: a NaN, and an order that is not ascending.
    auto nan = writeWithNaN(u"NAN.DB"_s, {Value::real(1), Value::real(5), Value::real(2)}, 1);
    QVERIFY(nan);
    auto nanOrder = nan->orderBy({0});
    QVERIFY(nanOrder.ok());
    QVERIFY(!qb::LeadingKeyRanges::forNumber(nan->table(), **nanOrder, 0));
    auto numbers = write(u"NUM.DB"_s, {u"X"_s, qb::PxType::Number, 0},
        {Value::real(3), Value(), Value::real(1), Value::real(2)});
    QVERIFY(numbers);
    QVERIFY(!qb::LeadingKeyRanges::forNumber(numbers->table(), qb::Order(), 0));
    QVERIFY(
        !qb::LeadingKeyRanges::forNumber(numbers->table(), qb::Order({0, 2, 3, 1}, {0}, false), 0));
    QVERIFY(
        qb::LeadingKeyRanges::forNumber(numbers->table(), qb::Order({1, 2, 3, 0}, {0}, false), 0));
}

QTEST_GUILESS_MAIN(TestLeadingKeyRanges)
#include "tst_leadingkeyranges.moc"
