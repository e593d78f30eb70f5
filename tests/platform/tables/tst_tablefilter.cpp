// A table's filter reads its records through the reader's fast paths (texts into the
// evaluator's buffers, numbers from the record bytes). It must select exactly the
// records that the same filter selects from the records' decoded values.

#include "platform/tables/Filter.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/TableFilter.h"
#include "platform/tables/TableStore.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// Conditions on one field that every filter kind can take, with constants from the
// table's own values so that some records match and some do not.
QStringList conditionsFor(const PxTable &table, int field)
{
    // The brackets let a field name with spaces or punctuation, such as State/Prov, stand in a
    // filter as one name.
    const QString name = u"[%1]"_s.arg(table.fields()[size_t(field)].name);
    QStringList out {name + u" IS NULL"_s, name + u" IS NOT NULL"_s};
    const TFieldType type = fieldTypeOf(table.fields()[size_t(field)].type);
    // A quote inside a text is doubled so that it does not end the constant: O'Neil becomes
    // 'O''Neil'.
    const auto quoted = [](QString s) { return u"'"_s + s.replace(u'\'', u"''"_s) + u"'"_s; };
    // The first three records at most supply constants. An empty table therefore gets just the two
    // null tests, and a text field with three usable values gets 2 + 3 * 4 = 14 conditions.
    for (qsizetype r = 0; r < table.recordCount() && r < 3; ++r) {
        const Result<Value> v = table.value(r, field);
        if (!v.ok() || v->isNull())
            continue;
        switch (type) {
        case ftString:
        case ftMemo: {
            const QString text = v->textValue();
            // The break leaves the switch, not the loop: a text with line breaks or more than 200
            // characters adds nothing, and the next record is still tried.
            if (text.contains(u'\r') || text.contains(u'\n') || text.size() > 200)
                break;
            // The last condition turns the first two characters into a partial compare: Aptos
            // gives = 'Ap*'.
            out << name + u" = "_s + quoted(text) << name + u" <> "_s + quoted(text)
                << name + u" >= "_s + quoted(text) << name + u" = "_s + quoted(text.left(2) + u'*');
            break;
        }
        case ftSmallint:
        case ftInteger:
        case ftAutoInc:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            // Seventeen significant digits are enough to bring a double back exactly from its
            // text, so the equality can match the very record it came from.
            out << name + u" = "_s
                    + QString::number(
                        v->kind() == Value::Kind::Float ? v->realValue() : double(v->intValue()),
                        'g', 17)
                << name + u" > 0"_s << name + u" <= 10"_s;
            break;
        case ftBoolean:
            out << name << name + u" = FALSE"_s;
            break;
        case ftTime:
            out << name + u" < 43200000"_s;
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

class TestTableFilter : public QObject
{
    Q_OBJECT

private slots:
    void selectsWhatTheValuesSelect_data();
    void selectsWhatTheValuesSelect();
};

void TestTableFilter::selectsWhatTheValuesSelect_data()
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

void TestTableFilter::selectsWhatTheValuesSelect()
{
    QFETCH(QString, table);
    auto store = TableStore::open(table);
    QVERIFY2(store.ok(), qPrintable(store.ok() ? QString() : store.error().message));
    const PxTable &t = (*store)->table();

    // compileFilter sees the table through these descriptions, so their order must be that of the
    // values in each row built below.
    std::vector<FilterField> fields;
    for (const PxField &f : t.fields())
        fields.push_back({f.name, fieldTypeOf(f.type), f.size});
    // The records as decoded values (a value that cannot be read counts as blank, as
    // the table's filter takes it).
    std::vector<std::vector<Value>> rows;
    for (qsizetype r = 0; r < t.recordCount(); ++r) {
        std::vector<Value> row;
        for (int f = 0; f < int(t.fields().size()); ++f) {
            Result<Value> v = t.value(r, f);
            row.push_back(v.ok() ? std::move(v).value() : Value());
        }
        rows.push_back(std::move(row));
    }

    QStringList expressions;
    for (int f = 0; f < int(t.fields().size()); ++f)
        expressions << conditionsFor(t, f);
    // And some of them joined, both ways.
    const qsizetype single = expressions.size();
    // The bound stays at the count of single conditions, so joined ones are not joined again. With
    // 6 singles the pairs are 0-1, 2-3 and 4-5. One arg call takes both texts, so a %1 inside a
    // constant is not replaced.
    for (qsizetype i = 0; i + 1 < single; i += 2) {
        expressions << u"(%1) OR (%2)"_s.arg(expressions[i], expressions[i + 1]);
        expressions << u"(%1) AND NOT (%2)"_s.arg(expressions[i + 1], expressions[i]);
    }

    int compiled = 0;
    for (const QString &expression : std::as_const(expressions)) {
        for (const TFilterOptions options : {TFilterOptions(), TFilterOptions(foCaseInsensitive)}) {
            auto byValues = compileFilter(expression, fields, options, (*store)->sortOrder());
            auto onTable = TableFilter::compile(**store, expression, options);
            // Both must agree on whether the expression is valid at all; one that both refuse is
            // skipped.
            QCOMPARE(onTable.ok(), byValues.ok());
            if (!byValues.ok())
                continue;
            ++compiled;
            for (qsizetype r = 0; r < t.recordCount(); ++r) {
                const bool expected = byValues->matches(ValueRecord(rows[size_t(r)]));
                // The message names the opposite of the expected answer, which is what the table
                // gave; it counts records from 1.
                if ((*onTable)->matches(quint32(r)) != expected)
                    QFAIL(qPrintable(u"%1 on record %2: the table says %3"_s.arg(expression)
                                         .arg(r + 1)
                                         .arg(expected ? u"no"_s : u"yes"_s)));
            }
        }
    }
    // Without this, a table whose expressions were all refused would pass with no record compared.
    QVERIFY(compiled > 0);
}

QTEST_GUILESS_MAIN(TestTableFilter)
#include "tst_tablefilter.moc"
