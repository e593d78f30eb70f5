/*
 * Checks the function that turns a list of row keys into the values of one field, run on a real
 * table opened from a fixture catalog. A data source attached to the table counts the change
 * notices a bound grid would receive. Both tests then look at what the call leaves behind: the
 * result list, the current row and the state of the controls, after success as well as after an
 * exception.
 */
#include "net/CollectSelected.h"
#include "tests/net/NetFixture.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qbtest;

class TestCollectSelected : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void collects_data();
    void collects();
    void failureLeavesTheTableAsItWas_data();
    void failureLeavesTheTableAsItWas();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TTable> m_table;
    std::unique_ptr<TDataSource> m_source;
    int m_notices = 0;
};

void TestCollectSelected::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    FixtureCatalog catalog = FixtureCatalog::standard(u"v1"_s);
    // Two records share a name and differ in the directory number, so a name alone could not tell
    // the two rows apart.
    catalog.files << CatalogFile {u"DUP.ZIP"_s, 1, {}} << CatalogFile {u"DUP.ZIP"_s, 2, {}};
    writeCatalog(m_dir->path(), catalog);
    m_table = std::make_unique<TTable>();
    m_table->setDatabaseName(m_dir->path());
    m_table->setTableName(u"FILES.DB"_s);
    m_table->Open();
    m_source = std::make_unique<TDataSource>();
    m_source->setDataSet(m_table.get());
    m_notices = 0;
    // Connected after Open(), so the notices of opening the table are not counted.
    connect(m_source.get(), &TDataSource::dataChange, this, [this] { ++m_notices; });
}

void TestCollectSelected::cleanup()
{
    // Taken down in reverse order of creation: the source refers to the table, and the table to
    // files in the folder.
    m_source.reset();
    m_table.reset();
    m_dir.reset();
}

void TestCollectSelected::collects_data()
{
    // Rows in key order: DUP.ZIP (1), DUP.ZIP (2), GRID.ZIP, TOOLS.ZIP, VIEW.ZIP.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("in the list's order")
        << QList<int> {4, 2, 3} << 1 << QStringList {u"VIEW.ZIP"_s, u"GRID.ZIP"_s, u"TOOLS.ZIP"_s};
    QTest::newRow("two of the same name")
        << QList<int> {0, 1} << 4 << QStringList {u"DUP.ZIP"_s, u"DUP.ZIP"_s};
    QTest::newRow("the current row among them")
        << QList<int> {2} << 2 << QStringList {u"GRID.ZIP"_s};
    QTest::newRow("none") << QList<int>() << 3 << QStringList();
}

void TestCollectSelected::collects()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, current);
    QFETCH(QStringList, names);
    QList<TRowKey> keys;
    for (int row : rows)
        keys << m_table->rowKeyAt(row);
    m_table->moveToRow(current);
    // moveToRow() may itself raise notices; the count starts afresh so that it covers
    // CollectSelected() alone.
    m_notices = 0;

    // The list starts with an entry in it to show that the call replaces the contents instead of
    // appending.
    QStringList list {u"left from before"_s};
    CollectSelected(m_table.get(), u"FileName"_s, keys, list);
    QCOMPARE(list, names);
    QCOMPARE(m_table->currentRow(), current);
    QVERIFY(!m_table->ControlsDisabled());
    // The grid never saw the moves: at most the one notice of the thaw.
    QVERIFY2(m_notices <= 1, qPrintable(QString::number(m_notices)));
}

void TestCollectSelected::failureLeavesTheTableAsItWas_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("badKey");

    QTest::newRow("unknown field") << u"NoSuchField"_s << false;
    QTest::newRow("row key of no record") << u"FileName"_s << true;
}

void TestCollectSelected::failureLeavesTheTableAsItWas()
{
    QFETCH(QString, field);
    QFETCH(bool, badKey);
    QList<TRowKey> keys {m_table->rowKeyAt(3)};
    // The bad key comes after a good one, so the failure strikes midway, when the table has
    // already been moved off row 1.
    if (badKey)
        keys << TRowKey(999999);
    m_table->moveToRow(1);
    QStringList list;
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, CollectSelected(m_table.get(), field, keys, list));
    QCOMPARE(m_table->currentRow(), 1);
    QVERIFY(!m_table->ControlsDisabled());
    // What was collected before the failure stays in the list: row 3, TOOLS.ZIP, in the bad key
    // case. An unknown field fails before anything is added.
    QCOMPARE(list, badKey ? QStringList {u"TOOLS.ZIP"_s} : QStringList());
}

QTEST_MAIN(TestCollectSelected)
#include "tst_collectselected.moc"
