/*
 * Tests a table object from the outside: moving, ordering, filtering, locating, master-detail
 * links, locking, index files and the text of its rows. Qt Test calls init() before each test
 * function and data row, which puts fresh copies of the sample files into a new folder;
 * customers() and table() then hand out closed table objects over that folder. A test makes its
 * settings, opens the table and reads records through the cursor or by row number. Linked tables
 * are checked against an unlinked one in the same order or against known counts. The session
 * folder and the default locale are shared by the whole process, so the tests that change them put
 * them back.
 */
#include "platform/tables/Collation.h"
#include "platform/tables/FieldText.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/TTable.h"
#include "platform/tables/ValueCompare.h"
#include "tests/support/FixtureCatalog.h"
#include "tests/support/PxFixture.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

// Test data columns are stored as meta types, so addColumn and QFETCH can carry a whole catalog
// only with this declaration. It has to stand outside any namespace.
Q_DECLARE_METATYPE(qbtest::FixtureCatalog)

// The table object over real sample tables, copied into a temporary folder so that
// index files can be written beside them.
class TestTTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void opensAndMoves();
    void fieldsByNameInAnyCase();
    void ordersByIndexAndFields_data();
    void ordersByIndexAndFields();
    void indexSettingsClearEachOther();
    void locate_data();
    void locate();
    void bookmarks();
    void rowKeysAcrossFiltersAndOrders();
    void filterSwitchingMovesToFirst();
    void faultyFilterKeepsTheOldOne();
    void recordSetCombinesWithOrderAndFilter();
    void masterDetailFollowsTheMaster();
    void detailOfAnEmptyMasterIsEmpty();
    void frozenViewsNotifyOnceOnThaw();
    void exclusiveUseInThisProcess();
    void exclusiveUseAgainstAnotherProcess();
    void addAndDeleteIndexes();
    void indexesNeedExclusiveUse();
    void sessionFolderIsFixedWhileTablesAreOpen();
    void appendRowTextGivesRowText();
    void detailRangesMatchTheMasterField_data();
    void detailRangesMatchTheMasterField();
    void damagedLinkValueCountsAsBlank();
    void authorsFilesFollowTheAuthorIgnoringCase_data();
    void authorsFilesFollowTheAuthorIgnoringCase();

private:
    std::unique_ptr<TTable> customers(const QString &index = {});
    // A closed table object over the table `name` of the test's folder.
    std::unique_ptr<TTable> table(const QString &name);
    // Walks the whole view from the first record, so the table is left at its end, and details
    // linked to it have followed.
    QStringList cities(TTable &t);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTTable::init()
{
    // The new folder replaces the one of the previous test, which is deleted with its files. Index
    // files added or blob files cut by one test therefore do not reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The table needs its companions beside it: the MB file holds the memos, the others belong to
    // its indexes. Tests that need a damaged MB file overwrite this copy.
    for (const QString &name : {u"CUSTOMER.DB"_s, u"CUSTOMER.MB"_s, u"CUSTOMER.PX"_s,
             u"CUSTOMER.X06"_s, u"CUSTOMER.Y06"_s})
        qbtest::writeFile(*m_dir, name, qbtest::sampleBytes(u"db/"_s + name));
}

std::unique_ptr<TTable> TestTTable::customers(const QString &index)
{
    auto t = std::make_unique<TTable>();
    t->setDatabaseName(m_dir->path());
    t->setTableName(u"customer"_s); // the case of the file name does not matter
    // The index is chosen while the table is still closed and takes effect with Open(). Without a
    // name the table stays in primary key order.
    if (!index.isEmpty())
        t->setIndexName(index);
    return t;
}

std::unique_ptr<TTable> TestTTable::table(const QString &name)
{
    auto t = std::make_unique<TTable>();
    t->setDatabaseName(m_dir->path());
    // The name may come with or without its extension: callers pass both MASTER and FILES.DB.
    t->setTableName(name);
    return t;
}

QStringList TestTTable::cities(TTable &t)
{
    QStringList out;
    for (t.First(); !t.Eof(); t.Next())
        out << t.FieldByName(u"City"_s)->AsString();
    return out;
}

void TestTTable::opensAndMoves()
{
    auto t = customers();
    QVERIFY(!t->Active());
    t->Open();
    QVERIFY(t->Active());
    QCOMPARE(t->RecordCount(), 20);
    QCOMPARE(t->RecNo(), 1);
    QVERIFY(t->Bof());
    QVERIFY(!t->Eof());
    QCOMPARE(t->FieldByName(u"CustNo"_s)->AsInteger(), 1);

    t->Next();
    QCOMPARE(t->RecNo(), 2);
    QCOMPARE(t->FieldByName(u"LastName"_s)->AsString(), u"Mallory"_s);
    // The first Prior() goes back to record 1; the second finds nothing before it, stays there and
    // must leave Bof() true.
    t->Prior();
    t->Prior();
    QVERIFY(t->Bof());
    QCOMPARE(t->RecNo(), 1);

    t->Last();
    // Last() sets Eof() at once, though the table stands on a real record, and a further Next()
    // does not move it.
    QVERIFY(t->Eof());
    QCOMPARE(t->RecNo(), 20);
    t->Next();
    QCOMPARE(t->RecNo(), 20);

    int visited = 0;
    // Eof() may turn true only when Next() fails to get past the last record. If it were true on
    // arriving at record 20, this loop would count 19.
    for (t->First(); !t->Eof(); t->Next())
        ++visited;
    QCOMPARE(visited, 20);

    t->Close();
    QVERIFY(!t->Active());
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->RecordCount());
}

void TestTTable::fieldsByNameInAnyCase()
{
    auto t = customers();
    t->Open();
    QCOMPARE(t->FieldCount(), 10);
    // The lookup ignores case, but the field reports its name as the table spells it.
    TField *city = t->FieldByName(u"cItY"_s);
    QCOMPARE(city->FieldName(), u"City"_s);
    QCOMPARE(city->DataType(), ftString);
    QCOMPARE(city->Size(), 15);
    QCOMPARE(t->FieldByName(u"CustNo"_s)->DataType(), ftAutoInc);
    QCOMPARE(t->FieldByName(u"Comments"_s)->DataType(), ftMemo);
    QCOMPARE(t->FieldByName(u"Comments"_s)->Size(), 100);
    QCOMPARE(t->FieldByName(u"DateEntered"_s)->DataType(), ftDate);
    QCOMPARE(t->FieldByName(u"DateEntered"_s)->AsDateTime().date(), QDate(1996, 2, 2));
    QVERIFY(t->FieldByName(u"Comments"_s)->AsString().startsWith(u"Small comment"_s));
    // The message matters here, so the exception is caught by hand. FieldByName raises for a
    // missing field, where FindField below returns null.
    try {
        t->FieldByName(u"Nope"_s);
        QFAIL("a missing field must raise");
    } catch (const EDBEngineError &e) {
        QCOMPARE(e.message(), u"Field 'Nope' not found"_s);
    }
    QVERIFY(!t->FindField(u"Nope"_s));
}

void TestTTable::ordersByIndexAndFields_data()
{
    QTest::addColumn<QString>("indexName");
    QTest::addColumn<QString>("indexFields");
    QTest::addColumn<QString>("firstTwo");

    QTest::newRow("primary key") << QString() << QString() << u"Santa Cruz|Los Gatos"_s;
    QTest::newRow("secondary index City") << u"City"_s << QString() << u"Aptos|Aptos"_s;
    QTest::newRow("fields City") << QString() << u"City"_s << u"Aptos|Aptos"_s;
    // A semicolon separates the fields of an order, while the slash is part of the first field's
    // name.
    QTest::newRow("fields State/Prov;City")
        << QString() << u"State/Prov;City"_s << u"Aptos|Aptos"_s;
}

void TestTTable::ordersByIndexAndFields()
{
    QFETCH(QString, indexName);
    QFETCH(QString, indexFields);
    QFETCH(QString, firstTwo);
    auto t = customers();
    // Either setting clears the other, so only one is made. The primary key row passes an empty
    // index name.
    if (!indexFields.isEmpty())
        t->setIndexFieldNames(indexFields);
    else
        t->setIndexName(indexName);
    t->Open();
    const QStringList c = cities(*t);
    QCOMPARE(c.size(), 20);
    QCOMPARE(c.mid(0, 2).join(u'|'), firstTwo);
    if (!indexName.isEmpty() || !indexFields.isEmpty()) {
        // This check also runs for State/Prov;City, so it relies on the sample's states leaving
        // the cities in ascending order overall.
        QStringList sorted = c;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(c, sorted);
        // Ties keep the table's own order.
        QList<qint64> aptos;
        // The three Aptos customers have equal keys in these orders, so their customer numbers
        // show whether the sort was stable.
        for (t->First(); !t->Eof(); t->Next()) {
            if (t->FieldByName(u"City"_s)->AsString() == u"Aptos"_s)
                aptos << t->FieldByName(u"CustNo"_s)->AsInteger();
        }
        QCOMPARE(aptos, (QList<qint64> {12, 13, 14}));
    }
}

void TestTTable::indexSettingsClearEachOther()
{
    auto t = customers();
    t->Open();
    t->Next();
    t->Next(); // CustNo 3, Santa Cruz
    // The order changes while the table is open. The cursor follows the record, not the row
    // number, so customer 3 is still current afterwards.
    t->setIndexName(u"City"_s);
    QCOMPARE(t->IndexFieldNames(), QString());
    QCOMPARE(t->FieldByName(u"CustNo"_s)->AsInteger(), 3); // the current record stays
    t->setIndexFieldNames(u"LastName"_s);
    QCOMPARE(t->IndexName(), QString());
    // An empty index name brings back the primary key order, whose first customer is in Santa
    // Cruz.
    t->setIndexName(QString());
    QCOMPARE(cities(*t).first(), u"Santa Cruz"_s);
    // An unknown name raises, and the order in force before the call, here the primary key, is
    // kept.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->setIndexName(u"NoSuchIndex"_s));
    QCOMPARE(t->IndexName(), QString());
}

void TestTTable::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("custNo"); // 0: not found

    QTest::newRow("exact") << u"City"_s << u"Aptos"_s << false << QString() << 12;
    QTest::newRow("case differs") << u"City"_s << u"aptos"_s << false << QString() << 0;
    QTest::newRow("ignoring case") << u"city"_s << u"APTOS"_s << true << QString() << 12;
    // Unlike a filter, where a closing star matches by the beginning, Locate compares the star as
    // a character, so Apt* does not find Aptos.
    QTest::newRow("star is literal") << u"City"_s << u"Apt*"_s << true << QString() << 0;
    // The filter hides customer 12, so the first match left is 13. The test steps to customer 14
    // before it searches, so the search must begin at the first record and not at the current one.
    QTest::newRow("filter applies") << u"City"_s << u"Aptos"_s << true << u"CustNo > 12"_s << 13;
    QTest::newRow("hidden by filter") << u"City"_s << u"Aptos"_s << true << u"CustNo > 20"_s << 0;
    // The value is passed as text although the field holds numbers.
    QTest::newRow("number field") << u"CustNo"_s << u"7"_s << false << QString() << 7;
}

void TestTTable::locate()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, caseInsensitive);
    QFETCH(QString, filter);
    QFETCH(int, custNo);
    auto t = customers();
    t->Open();
    if (!filter.isEmpty()) {
        t->setFilter(filter);
        t->setFiltered(true);
    }
    // Leaving the first record shows that a failed search stays where it was instead of going to
    // the start. The filter that hides everything leaves no record to step to.
    if (t->RecordCount() > 1)
        t->Next();
    const TBookmark before = t->GetBookmark();
    const bool found = t->Locate(
        field, value, caseInsensitive ? TLocateOptions(loCaseInsensitive) : TLocateOptions());
    QCOMPARE(found, custNo != 0);
    // In an empty view both bookmarks are without a value and so compare equal.
    if (found)
        QCOMPARE(t->FieldByName(u"CustNo"_s)->AsInteger(), custNo);
    else
        QCOMPARE(t->GetBookmark(), before);
}

void TestTTable::bookmarks()
{
    auto t = customers();
    t->Open();
    t->Next();
    t->Next();
    TBookmark mark = t->GetBookmark();
    QVERIFY(mark.has_value());
    t->Last();
    t->GotoBookmark(mark);
    QCOMPARE(t->FieldByName(u"CustNo"_s)->AsInteger(), 3);
    // Freeing takes the bookmark by reference and empties it, so going to it afterwards is
    // harmless and leaves customer 3 current.
    t->FreeBookmark(mark);
    QVERIFY(!mark.has_value());
    t->GotoBookmark(mark); // none: does nothing
    QCOMPARE(t->FieldByName(u"CustNo"_s)->AsInteger(), 3);

    TBookmark three = t->GetBookmark();
    t->setFilter(u"CustNo > 10"_s);
    t->setFiltered(true);
    // A bookmark to a record the filter hides raises; it does not move to the nearest visible one.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->GotoBookmark(three));

    t->setFilter(u"CustNo > 100"_s);
    // The filter is already switched on, so the new text applies at once. With no customer above
    // 100 there is no record: a bookmark is empty and RecNo() raises, while field reads give blank
    // values.
    QCOMPARE(t->RecordCount(), 0);
    QVERIFY(!t->GetBookmark().has_value());
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->RecNo());
    QCOMPARE(t->FieldByName(u"City"_s)->AsString(), QString()); // no record: empty text
    QVERIFY(t->FieldByName(u"City"_s)->IsNull());
}

void TestTTable::rowKeysAcrossFiltersAndOrders()
{
    auto t = customers();
    QCOMPARE(t->rowKeyCount(), TRowKey(0)); // closed
    t->Open();
    QCOMPARE(t->rowKeyCount(), TRowKey(20));
    const int custNo = t->FieldByName(u"CustNo"_s)->Index();
    t->Next();
    t->Next();
    // Rows and keys count from 0 and RecNo() from 1: after two steps the table stands on row 2,
    // which holds customer 3.
    const TRowKey three = t->RowKey();
    QCOMPARE(t->rowOfRowKey(three), 2);
    QCOMPARE(t->rowKeyValue(three, custNo).intValue(), 3);

    // Another order: the record keeps its key and shows in another row.
    t->setIndexFieldNames(u"City"_s);
    const int row = t->rowOfRowKey(three);
    QVERIFY(row >= 0);
    // rowKeyAt and rowOfRowKey must undo each other in any order the view has.
    QCOMPARE(t->rowKeyAt(row), three);
    QCOMPARE(t->rowValue(row, custNo).intValue(), 3);

    // Hidden by the filter: no row, but its values are still read by key.
    t->setFilter(u"CustNo > 10"_s);
    t->setFiltered(true);
    QCOMPARE(t->rowOfRowKey(three), -1);
    QCOMPARE(t->rowKeyValue(three, custNo).intValue(), 3);
    // The count covers the table's records, not the visible ones, so the filter does not lower it.
    // Valid keys are 0 to 19, which makes 20 the first one out of range.
    QCOMPARE(t->rowKeyCount(), TRowKey(20));
    // Out of range: null, and no row.
    QVERIFY(t->rowKeyValue(20, custNo).isNull());
    QVERIFY(t->rowKeyValue(three, 999).isNull());
    QCOMPARE(t->rowOfRowKey(20), -1);
    t->Close();
    // A key kept past Close() is answered with no row and a null value, without raising.
    QCOMPARE(t->rowOfRowKey(three), -1);
    QVERIFY(t->rowKeyValue(three, custNo).isNull());
}

void TestTTable::filterSwitchingMovesToFirst()
{
    auto t = customers();
    t->Open();
    t->setFilter(u"City = 'Los Gatos'"_s);
    // Going to the last record first makes the later check on RecNo() mean something: switching
    // the filter on has to bring the cursor back to record 1.
    t->Last();
    QCOMPARE(t->RecordCount(), 20); // not yet filtered
    t->setFiltered(true);
    QCOMPARE(t->RecordCount(), 6);
    QCOMPARE(t->RecNo(), 1);
    QCOMPARE(t->FieldByName(u"CustNo"_s)->AsInteger(), 2);

    t->Last();
    // Text compares heed case by default, so this finds none of the six until foCaseInsensitive is
    // set. Each change of text or options filters again at once.
    t->setFilter(u"city = 'los gatos'"_s);
    QCOMPARE(t->RecordCount(), 0);
    t->setFilterOptions(foCaseInsensitive);
    QCOMPARE(t->RecordCount(), 6);
    QCOMPARE(t->RecNo(), 1);

    // A star at the end matches by the beginning. With foNoPartialCompare the star is an ordinary
    // character, and no city is called S*.
    t->setFilter(u"City = 'S*'"_s);
    QCOMPARE(t->RecordCount(), 11); // Santa Cruz, Scotts Valley, Soquel
    t->setFilterOptions(foCaseInsensitive | foNoPartialCompare);
    QCOMPARE(t->RecordCount(), 0);

    // Here the view is empty, so Last() has nowhere to go and must not raise.
    t->Last();
    t->setFiltered(false);
    QCOMPARE(t->RecordCount(), 20);
    QCOMPARE(t->RecNo(), 1);
    QCOMPARE(t->Filter(), u"City = 'S*'"_s); // switching off keeps the text
}

void TestTTable::faultyFilterKeepsTheOldOne()
{
    auto t = customers();
    t->Open();
    t->setFilter(u"City = 'Aptos'"_s);
    t->setFiltered(true);
    try {
        // With the filter switched on, the text is compiled inside setFilter. A text that fails to
        // compile raises before anything is replaced, so the old filter and its 3 records remain.
        t->setFilter(u"City = 'Aptos"_s);
        QFAIL("an unterminated string must raise");
    } catch (const EDBEngineError &e) {
        QVERIFY2(e.message().contains(u"Unterminated string constant"_s), qPrintable(e.message()));
    }
    QCOMPARE(t->Filter(), u"City = 'Aptos'"_s);
    QCOMPARE(t->RecordCount(), 3);
    // An unknown field name is refused in the same call, not later when records are read.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->setFilter(u"Nope = 1"_s));
}

// A record set restricts the view to those records, in the table's order, together
// with the filter; a null set, and closing the table, lift it.
void TestTTable::recordSetCombinesWithOrderAndFilter()
{
    auto t = customers(u"City"_s);
    t->Open();
    const int all = t->RecordCount();
    QVERIFY(all > 10);
    // Every third record of the file.
    auto every3 = std::make_shared<std::vector<quint32>>();
    // The set holds record numbers counted from 0, in ascending order, as the binary searches
    // below need. For 20 records they are 0, 3, 6, 9, 12, 15 and 18: seven in all.
    for (quint32 r = 0; r < quint32(all); r += 3)
        every3->push_back(r);
    t->setRecordSet(every3);
    QVERIFY(t->hasRecordSet());
    QCOMPARE(t->RecordCount(), int(every3->size()));
    QCOMPARE(t->RecNo(), 1);
    QStringList shown;
    QString previous;
    for (int row = 0; row < t->rowCount(); ++row) {
        QVERIFY(std::binary_search(every3->begin(), every3->end(), quint32(t->rowKeyAt(row))));
        const QString city = t->rowText(row, t->FieldByName(u"City"_s)->Index());
        // The previous city starts out empty, so the first row passes.
        QVERIFY2(city.compare(previous, Qt::CaseInsensitive) >= 0, qPrintable(city)); // City order
        previous = city;
        shown << city;
    }
    // With a filter: the records that pass both.
    t->setFilter(u"City = 'Aptos'"_s);
    t->setFiltered(true);
    int both = 0;
    for (int row = 0; row < t->rowCount(); ++row) {
        QCOMPARE(t->rowText(row, t->FieldByName(u"City"_s)->Index()), u"Aptos"_s);
        QVERIFY(std::binary_search(every3->begin(), every3->end(), quint32(t->rowKeyAt(row))));
        ++both;
    }
    // The list was collected with the record set alone, so its count of Aptos is what set and
    // filter together must show.
    QCOMPARE(both, int(shown.count(u"Aptos"_s)));
    // Customers 12, 13 and 14 match the filter. They are neighbours in the table's own order, so a
    // set of every third record holds just one of them.
    QVERIFY(both < 3); // the filter alone shows 3
    t->setFiltered(false);
    t->setRecordSet(nullptr);
    QCOMPARE(t->RecordCount(), all);
    t->setRecordSet(every3);
    // The set belongs to one opening of the table: Close() drops it, and opening again shows all
    // records.
    t->Close();
    QVERIFY(!t->hasRecordSet());
    t->Open();
    QCOMPARE(t->RecordCount(), all);
}

void TestTTable::masterDetailFollowsTheMaster()
{
    // Master: customers in key order. Detail: customers of the master's city, by City.
    // Detail of the detail: customers of the detail's state.
    auto master = customers();
    TDataSource masterSource;
    masterSource.setDataSet(master.get());
    auto detail = customers(u"City"_s);
    // The link runs through a data source: the source stands for the master, and the master field
    // named here supplies the value that the detail's index order is searched for.
    detail->setMasterSource(&masterSource);
    detail->setMasterFields(u"City"_s);
    TDataSource detailSource;
    detailSource.setDataSet(detail.get());
    auto second = customers();
    second->setIndexFieldNames(u"LastName"_s);
    second->setMasterSource(&detailSource);
    // The third table is linked by LastName, so it shows the customers who share the last name of
    // the detail's current record.
    second->setMasterFields(u"LastName"_s);

    master->Open();
    detail->Open();
    second->Open();
    QCOMPARE(detail->RecordCount(), 5); // Santa Cruz
    // Reading the cities moves the detail to its last record, and the third table with it. The two
    // last names are therefore compared on the last Santa Cruz customer.
    QCOMPARE(cities(*detail), QStringList(5, u"Santa Cruz"_s));
    QCOMPARE(second->RecordCount(), 1);
    QCOMPARE(second->FieldByName(u"LastName"_s)->AsString(),
        detail->FieldByName(u"LastName"_s)->AsString());

    // One step of the master travels down the chain: the detail is filled with the six Los Gatos
    // customers, and the third table follows the record the detail now stands on.
    master->Next(); // Los Gatos
    QCOMPARE(detail->RecordCount(), 6);
    QCOMPARE(detail->FieldByName(u"City"_s)->AsString(), u"Los Gatos"_s);
    QCOMPARE(second->FieldByName(u"LastName"_s)->AsString(),
        detail->FieldByName(u"LastName"_s)->AsString());
    // A move of the detail alone must reach the third table too.
    detail->Next();
    QCOMPARE(second->FieldByName(u"LastName"_s)->AsString(),
        detail->FieldByName(u"LastName"_s)->AsString());

    master->Locate(u"City"_s, u"Aptos"_s);
    QCOMPARE(detail->RecordCount(), 3);

    // A frozen master does not carry its moves to the detail until it thaws.
    master->DisableControls();
    master->First();
    QCOMPARE(detail->RecordCount(), 3);
    master->EnableControls();
    QCOMPARE(detail->RecordCount(), 5);
}

void TestTTable::detailOfAnEmptyMasterIsEmpty()
{
    auto master = customers();
    TDataSource masterSource;
    masterSource.setDataSet(master.get());
    auto detail = customers(u"City"_s);
    detail->setMasterSource(&masterSource);
    detail->setMasterFields(u"City"_s);
    // A linked detail may be opened before its master. It is then empty, neither raising nor
    // showing all 20 records.
    detail->Open(); // master closed
    QCOMPARE(detail->RecordCount(), 0);
    master->Open();
    QCOMPARE(detail->RecordCount(), 5);
    // A master that is open but has no visible record leaves no value to link by, which again must
    // give no detail records. Closing the master has the same effect.
    master->setFilter(u"CustNo > 100"_s);
    master->setFiltered(true);
    QCOMPARE(detail->RecordCount(), 0);
    master->Close();
    QCOMPARE(detail->RecordCount(), 0);
}

void TestTTable::frozenViewsNotifyOnceOnThaw()
{
    auto t = customers();
    TDataSource source;
    source.setDataSet(t.get());
    QSignalSpy changes(&source, &TDataSource::dataChange);
    t->Open();
    // Opening counts as one change. Next() and Locate() add one each, which makes 3.
    QCOMPARE(changes.count(), 1);
    t->Next();
    t->Locate(u"City"_s, u"Aptos"_s);
    QCOMPARE(changes.count(), 3);
    // Disabling nests: two calls need two calls of EnableControls(). The first one below sends
    // nothing; the second sends a single signal for the whole loop of moves.
    t->DisableControls();
    t->DisableControls();
    for (t->First(); !t->Eof(); t->Next()) { }
    t->EnableControls();
    QCOMPARE(changes.count(), 3);
    t->EnableControls();
    QCOMPARE(changes.count(), 4);
    t->setFilter(u"City = 'Aptos'"_s);
    QCOMPARE(changes.count(), 4); // not filtered yet: nothing changes
    t->setFiltered(true);
    QCOMPARE(changes.count(), 5);
}

void TestTTable::exclusiveUseInThisProcess()
{
    auto shared = customers();
    shared->Open();
    auto exclusive = customers();
    exclusive->setExclusive(true);
    try {
        exclusive->Open();
        QFAIL("an exclusive open of a table in use must fail");
    } catch (const EDBEngineError &e) {
        QCOMPARE(e.message(), u"Table is busy"_s);
    }
    QVERIFY(!exclusive->Active());
    // The failed Open() left the second object closed, with its exclusive setting kept, so it can
    // simply try again once the first has let go.
    shared->Close(); // closing frees the table
    exclusive->Open();
    QVERIFY(exclusive->Active());
    auto other = customers();
    // The lock works in the other direction as well: a shared open fails while the table is held
    // exclusively.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, other->Open());
    // The setting cannot be changed on an open table, so it has to be made before Open().
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, exclusive->setExclusive(false));
}

void TestTTable::exclusiveUseAgainstAnotherProcess()
{
    // Another program holds the table open; then it goes away without closing.
    QProcess holder;
    // The helper program is expected beside the test program. It gets the path of the table and
    // the kind of use.
    holder.start(QCoreApplication::applicationDirPath() + u"/qb_tablelockholder"_s,
        {m_dir->filePath(u"CUSTOMER.DB"_s), u"shared"_s});
    // The helper reports once it has the table open. Without this wait the exclusive open below
    // could come before the helper's lock and succeed.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));

    auto t = customers();
    t->setExclusive(true);
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->Open());
    t->setExclusive(false);
    t->Open(); // sharing is fine
    // The table has to be closed again because its exclusive setting cannot change while it is
    // open.
    t->Close();

    // Killing gives the helper no chance to release anything itself. The wait makes sure that it
    // is gone before the table is opened.
    holder.kill(); // a crashed program leaves no lock behind
    QVERIFY(holder.waitForFinished(10000));
    t->setExclusive(true);
    t->Open();
    QVERIFY(t->Active());

    // And the other way round: while we hold it exclusively, the other cannot open it.
    QProcess second;
    second.start(QCoreApplication::applicationDirPath() + u"/qb_tablelockholder"_s,
        {m_dir->filePath(u"CUSTOMER.DB"_s), u"shared"_s});
    // This helper does not stay: refused the table, it ends by itself with code 3 and the reason
    // on its error output. The table object here keeps its exclusive hold meanwhile.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 3);
    QVERIFY(second.readAllStandardError().contains("Table is busy"));
}

void TestTTable::addAndDeleteIndexes()
{
    auto t = customers();
    QCOMPARE(t->GetIndexNames(), QStringList {u"City"_s}); // works on a closed table too
    t->setExclusive(true);
    t->Open();
    // An index added without a name takes the field's name as the table spells it, so lastname is
    // listed as LastName.
    t->AddIndex(QString(), u"lastname"_s); // named after its one field
    t->AddIndex(u"Tovin"_s, u"State/Prov;LastName"_s);
    t->AddIndex(QString(), u"LastName"_s); // the same again is no error
    QCOMPARE(t->GetIndexNames(), (QStringList {u"City"_s, u"LastName"_s, u"Tovin"_s}));
    // Three calls that must fail: a name already in use for other fields, several fields without a
    // name, and a field the table lacks.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->AddIndex(u"Tovin"_s, u"City"_s));
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->AddIndex(QString(), u"City;State/Prov"_s));
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->AddIndex(u"X"_s, u"Missing"_s));

    t->setIndexName(u"LastName"_s);
    QStringList names;
    for (t->First(); !t->Eof(); t->Next())
        names << t->FieldByName(u"LastName"_s)->AsString();
    QStringList sorted = names;
    // The comparison ignores case, so the test does not depend on how an index would place names
    // that differ in case alone.
    std::sort(sorted.begin(), sorted.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(names, sorted);
    // The next object wants exclusive use of the same table, so this one must let go first.
    t->Close();

    // The added indexes are kept beside the table and are there in the next run.
    QVERIFY(QFile::exists(m_dir->filePath(u"CUSTOMER.QBI"_s)));
    auto next = customers(u"Tovin"_s);
    next->setExclusive(true);
    next->Open();
    QCOMPARE(next->GetIndexNames(), (QStringList {u"City"_s, u"LastName"_s, u"Tovin"_s}));
    // The table was opened in the order of Tovin. It goes back to the primary key before that
    // index is deleted.
    next->setIndexName(QString());
    next->DeleteIndex(u"Tovin"_s);
    // Index names are matched ignoring case when deleting, too.
    next->DeleteIndex(u"lastname"_s);
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, next->DeleteIndex(u"Tovin"_s));
    QCOMPARE(next->GetIndexNames(), QStringList {u"City"_s});
    // With the last added index gone, its file is removed as well. City stays, since it comes with
    // the sample table's own files.
    QVERIFY(!QFile::exists(m_dir->filePath(u"CUSTOMER.QBI"_s)));
}

void TestTTable::indexesNeedExclusiveUse()
{
    auto t = customers();
    t->Open();
    try {
        t->AddIndex(QString(), u"LastName"_s);
        QFAIL("adding an index needs exclusive use");
    } catch (const EDBEngineError &e) {
        QVERIFY(e.message().contains(u"exclusive"_s));
    }
    // The index City does exist, so the error comes from the shared use and not from a missing
    // name.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, t->DeleteIndex(u"City"_s));
}

void TestTTable::sessionFolderIsFixedWhileTablesAreOpen()
{
    Session.setNetFileDir(m_dir->path());
    auto t = customers();
    t->Open();
    // The session's folder may not change under an open table; the refused call leaves the old
    // folder in place.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, Session.setNetFileDir(QDir::tempPath()));
    QCOMPARE(Session.NetFileDir(), m_dir->path());
    // The session outlives this test, and its folder is deleted with the test's files, so the
    // setting is cleared. The table has to be closed first, or the setter would raise again.
    t->Close();
    Session.setNetFileDir(QString());
}

void TestTTable::appendRowTextGivesRowText()
{
    // The text a scan appends is the row's text, in any order, filter, field list and
    // locale; a value that cannot be read appends the error text the grid shows.
    const auto compareAll = [](const TTable &t) {
        QString out;
        for (int row = 0; row < t.rowCount(); ++row) {
            for (int field = 0; field < t.FieldCount(); ++field) {
                // The buffer starts with a bar, so a call that replaced the text instead of
                // appending to it would be noticed.
                out = u"|"_s;
                t.appendRowText(row, field, out);
                if (out != u"|"_s + t.rowText(row, field))
                    return u"row %1, field %2: \"%3\", not \"|%4\""_s.arg(row).arg(field).arg(
                        out, t.rowText(row, field));
            }
        }
        // One step outside on each side: the row before the first, the row after the last, and the
        // same for the fields. None of them may append anything.
        for (const auto &[row, field] : std::vector<std::pair<int, int>> {
                 {-1, 0}, {t.rowCount(), 0}, {0, -1}, {0, t.FieldCount()}}) {
            out = u"|"_s;
            t.appendRowText(row, field, out);
            if (out != u"|"_s)
                return u"row %1, field %2 out of range appended \"%3\""_s.arg(row).arg(field).arg(
                    out);
        }
        // A row's texts appended at once: the same texts as a field at a time, with
        // where each ends, for the fields in order, in reverse with one twice, and
        // with fields the view lacks; rows the view lacks append nothing.
        qb::FieldTextWriter writer;
        std::vector<int> all;
        for (int field = 0; field < t.FieldCount(); ++field)
            all.push_back(field);
        // For a view of 10 fields this gives 9 down to 0 and then 0 again, so the texts cannot
        // depend on the fields coming in ascending order or once each.
        std::vector<int> reversed(all.rbegin(), all.rend());
        reversed.push_back(0);
        // The two middle entries are not fields of the view. They add no text but still get an
        // end, equal to the end of the entry before them.
        const std::vector<int> outside {0, -1, t.FieldCount(), 0};
        // Rows run from one before the first to one past the last. On those two rows the buffer
        // keeps just the bar, and each end is 1.
        for (int row = -1; row <= t.rowCount(); ++row) {
            for (const std::vector<int> *fields :
                std::array<const std::vector<int> *, 3> {&all, &reversed, &outside}) {
                QString expected = u"|"_s;
                std::vector<qsizetype> expectedEnds;
                for (const int field : *fields) {
                    // The expected text grows one field at a time. For texts ab and c it becomes
                    // |abc, with the ends 3 and 4, since the ends count the bar already in the
                    // buffer. One writer serves all rows and fields, so state left over from an
                    // earlier value would show up as a difference.
                    t.appendRowText(row, field, expected, writer);
                    expectedEnds.push_back(expected.size());
                }
                out = u"|"_s;
                // The ends start at -1, which no text length can be, so an entry that
                // appendRowTexts leaves unset is noticed. There must be one entry for each field
                // asked for.
                std::vector<qsizetype> ends(fields->size(), -1);
                t.appendRowTexts(row, *fields, out, ends, writer);
                if (out != expected || ends != expectedEnds)
                    return u"row %1, %2 fields at once: \"%3\", not \"%4\""_s.arg(row)
                        .arg(fields->size())
                        .arg(out, expected);
            }
        }
        return QString();
    };

    auto t = customers();
    t->Open();
    QString failure = compareAll(*t);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    t->setIndexFieldNames(u"City"_s);
    t->setFilter(u"City = 'Aptos' OR CustNo > 15"_s);
    t->setFiltered(true);
    // The filter has to hide some records and leave some, or the comparison would say nothing
    // about filtered rows.
    QVERIFY(t->RecordCount() > 0 && t->RecordCount() < 20);
    failure = compareAll(*t);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // A QLocale made without arguments is the current default, so this keeps the one to go back
    // to.
    const QLocale saved;
    QLocale::setDefault(QLocale(u"de_DE"_s));
    failure = compareAll(*t);
    const QString dateText = t->rowText(0, t->FieldByName(u"DateEntered"_s)->Index());
    // The default is restored before the checks, because a failed check returns from the function
    // and would leave the German locale to later tests. The date text is fetched before that.
    QLocale::setDefault(saved);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(dateText.contains(u'.'), qPrintable(dateText)); // dd.MM.yyyy
    t->Close();

    auto some = customers();
    // The view now has two fields, in another order than the file. Field numbers given to the row
    // functions count within this list: 0 is Comments and 1 is CustNo.
    some->setPersistentFields({u"Comments"_s, u"CustNo"_s});
    some->Open();
    failure = compareAll(*some);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    some->Close();

    // A blob file cut short: some memos cannot be read.
    const QByteArray mb = qbtest::sampleBytes(u"db/CUSTOMER.MB"_s);
    // The blob file is cut after 0x2100 = 8448 bytes, so memos stored beyond that point can no
    // longer be read while the records themselves are intact.
    qbtest::writeFile(*m_dir, u"CUSTOMER.MB"_s, mb.left(0x2100));
    auto broken = customers();
    broken->Open();
    const int comments = broken->FieldByName(u"Comments"_s)->Index();
    bool sawError = false;
    // The error text shown in place of an unreadable memo names the blob file. At least one row
    // must show it, or the comparison that follows would not cover the error case.
    for (int row = 0; row < broken->rowCount(); ++row)
        sawError = sawError || broken->rowText(row, comments).contains(u"CUSTOMER.MB"_s);
    QVERIFY(sawError);
    failure = compareAll(*broken);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTTable::detailRangesMatchTheMasterField_data()
{
    QTest::addColumn<QString>("detailOrder");
    QTest::addColumn<QString>("masterField");
    QTest::newRow("number on number") << u"Customer No"_s << u"Customer No"_s;
    QTest::newRow("date on date") << u"Sale Date"_s << u"Ship Date"_s;
    QTest::newRow("number on text") << u"Customer No"_s << u"Terms"_s;
    QTest::newRow("text on text") << u"Terms"_s << u"Payment Method"_s;
    // The link uses only the first field of the order. The second one sorts the records within
    // each range, which the comparison of keys in sequence checks.
    QTest::newRow("number on number, second key") << u"Customer No;Order No"_s << u"Customer No"_s;
}

void TestTTable::detailRangesMatchTheMasterField()
{
    // On every move of the master, the detail holds exactly the records whose link
    // field equals the master's field as the engine compares values, in its order.
    QFETCH(QString, detailOrder);
    QFETCH(QString, masterField);
    for (const QString &name : {u"ORDERS.DB"_s, u"ORDERS.PX"_s})
        qbtest::writeFile(*m_dir, name, qbtest::sampleBytes(u"db/"_s + name));
    const auto open = [&](const QString &order) {
        auto t = std::make_unique<TTable>();
        t->setDatabaseName(m_dir->path());
        t->setTableName(u"ORDERS"_s);
        t->setIndexFieldNames(order);
        return t;
    };
    auto master = open(QString());
    TDataSource source;
    source.setDataSet(master.get());
    auto detail = open(detailOrder);
    detail->setMasterSource(&source);
    detail->setMasterFields(masterField);
    // This table holds the same records in the same order without a link, so picking its matches
    // one by one gives the range the detail must show.
    auto all = open(detailOrder); // the same order, unlinked
    master->Open();
    detail->Open();
    all->Open();
    // The linked field is the first one of the detail's order, whatever the master's field is
    // called: Sale Date is matched with Ship Date.
    const int link = all->FieldByName(detailOrder.section(u';', 0, 0))->Index();
    int nonEmpty = 0;
    for (int row = 0; row < master->rowCount(); ++row) {
        // Moving the master refills the detail before the call returns, so it can be read straight
        // away.
        master->moveToRow(row);
        const qb::Value key = master->FieldByName(masterField)->Value();
        QList<TRowKey> expected;
        for (int r = 0; r < all->rowCount(); ++r) {
            if (qb::compareValues(all->rowValue(r, link), key, qb::SortOrder::International) == 0)
                expected << all->rowKeyAt(r);
        }
        QList<TRowKey> got;
        for (int r = 0; r < detail->rowCount(); ++r)
            got << detail->rowKeyAt(r);
        // Both lists hold record keys in view order, so a wrong sequence fails as well as a
        // missing or extra record.
        QCOMPARE(got, expected);
        nonEmpty += got.isEmpty() ? 0 : 1;
    }
    // Master and detail are the same table here, and a record at least matches itself when both
    // sides use Customer No. No range may therefore be empty.
    if (masterField == u"Customer No")
        QCOMPARE(nonEmpty, master->rowCount());
}

void TestTTable::damagedLinkValueCountsAsBlank()
{
    // A detail record whose link value cannot be decoded (a time past the end of the
    // day) counts as blank in the master range: it shows under the master whose link
    // is blank, with the value's error text in the grid, and under no other master.
    using qb::Value;
    // Writes a small table without a key into the test's folder. finish() has to come before the
    // file is opened or patched.
    const auto write = [&](const QString &name, std::vector<qb::PxField> fields,
                           const std::vector<std::vector<Value>> &records) {
        auto w = qb::PxWriter::create(m_dir->filePath(name), std::move(fields));
        QVERIFY2(w.ok(), qPrintable(w.ok() ? QString() : w.error().message));
        for (const std::vector<Value> &record : records)
            QVERIFY((*w)->append(record).ok());
        QVERIFY((*w)->finish().ok());
    };
    const Value ten = Value::fromTime(QTime(10, 0));
    const Value eleven = Value::fromTime(QTime(11, 0));
    write(u"DETAIL.DB"_s, {{u"Name"_s, qb::PxType::Alpha, 10}, {u"At"_s, qb::PxType::Time, 0}},
        {{Value::text(u"a"_s), ten}, {Value::text(u"b"_s), Value()}, {Value::text(u"c"_s), ten},
            {Value::text(u"d"_s), eleven}});
    write(u"MASTER.DB"_s, {{u"At"_s, qb::PxType::Time, 0}},
        {{ten}, {Value()}, {eleven}, {Value::fromTime(QTime(12, 0))}});
    // Record "c": its time becomes 2^31 - 1 ms (unkeyed, 14-byte records; "At" after
    // the 10 bytes of "Name").
    QFile detailFile(m_dir->filePath(u"DETAIL.DB"_s));
    QVERIFY(detailFile.open(QIODevice::ReadWrite));
    // Records 0 and 1 take 2 * 14 = 28 bytes and the name another 10, so the time of the third
    // record lies at 0x800 + 6 + 28 + 10 = 2092.
    QVERIFY(detailFile.seek(0x800 + 6 + 2 * 14 + 10));
    QCOMPARE(detailFile.write(QByteArray(4, '\xFF')), qint64(4));
    // Closing writes the patched bytes out before the table is opened.
    detailFile.close();

    auto master = table(u"MASTER"_s);
    TDataSource source;
    source.setDataSet(master.get());
    // The detail has no index set. It is linked through its own field At, the name of the master's
    // field, and keeps its records in file order.
    auto detail = table(u"DETAIL"_s);
    detail->setMasterSource(&source);
    detail->setMasterFields(u"At"_s);
    master->Open();
    detail->Open();
    const int name = detail->FieldByName(u"Name"_s)->Index();
    const int at = detail->FieldByName(u"At"_s)->Index();
    // One list for each master record. The first master, at 10:00, gets a but not c, whose stored
    // 10:00 was overwritten. The blank one gets b and c, 11:00 gets d, and 12:00 matches nothing.
    const QList<QStringList> expected {{u"a"_s}, {u"b"_s, u"c"_s}, {u"d"_s}, {}};
    for (int row = 0; row < master->rowCount(); ++row) {
        master->moveToRow(row);
        QStringList names;
        for (int r = 0; r < detail->rowCount(); ++r) {
            names << detail->rowText(r, name);
            if (names.back() == u"c")
                QVERIFY2(detail->rowText(r, at).contains(u"no time of day"_s),
                    qPrintable(detail->rowText(r, at)));
        }
        QCOMPARE(names, expected[row]);
    }
}

void TestTTable::authorsFilesFollowTheAuthorIgnoringCase_data()
{
    QTest::addColumn<qbtest::FixtureCatalog>("catalog");
    QTest::addColumn<int>("authorsWithFiles");

    // The "More info" link: the files table by its case-insensitive ByAuthorName is a
    // detail of the authors by AuthorName. The detail holds exactly the files whose
    // author's name equals the author's as that order compares names: ignoring case,
    // and under the international sort order accents too (the order keeps names that
    // differ in either together).
    qbtest::FixtureCatalog c = qbtest::FixtureCatalog::standard();
    const QStringList names {u"Ann Archer"_s, u"ANN ARCHER"_s, u"ann archer"_s, u"Zoë Müller"_s,
        u"ZOË MÜLLER"_s, u"Zoe Muller"_s, QString(), u"Bob Builder"_s, u"bob"_s, u"Ann Archer "_s};
    // The ten names are dealt out in turn, so files 0, 10 and 20 share Ann Archer. The empty one
    // stands for a file without an author.
    for (size_t i = 0; i < c.files.size(); ++i)
        c.files[i].authorName = names[qsizetype(i) % names.size()];
    c.sites.push_back({5, u"zoë müller"_s, {}, {}, {}, {}});
    c.sites.push_back({6, u"BOB"_s, {}, {}, {}, {}});
    // Ann begins several of the names but equals none, so this author adds nothing to the count of
    // 5.
    c.sites.push_back({7, u"Ann"_s, {}, {}, {}, {}});
    // Ann Archer, Bob Builder, Zoë Müller, zoë müller, BOB.
    QTest::newRow("a few files") << c << 5;

    // Enough files for the search to narrow its range by samples of the order: 200
    // names in three spellings of case, some with accents, and authors with and
    // without files.
    qbtest::FixtureCatalog many;
    QStringList spellings;
    for (int k = 0; k < 200; ++k) {
        // The first two letters differ for each k below 676, so the 200 names stay distinct even
        // ignoring case and accents. k = 1 gives bae name 1, and k = 0 gives aaë name 0.
        QString name = QString(QChar(u'a' + k % 26)) + QChar(u'a' + (k / 26) % 26)
            + (k % 7 == 0 ? u"ë"_s : u"e"_s) + u" name %1"_s.arg(k % 13);
        spellings << (k % 3 == 0 ? name.toUpper() : (k % 3 == 1 ? name : name.toCaseFolded()));
    }
    for (int i = 0; i < 3000; ++i) {
        qbtest::CatalogFile f;
        f.fileName = u"f%1.zip"_s.arg(i, 5, 10, QChar(u'0'));
        f.storedInDir = 1;
        // 7919 and 200 have no common factor, so any 200 files in a row visit each name once, in a
        // scattered order. A name thus comes up 15 times in 3000 files, and the blanks at
        // multiples of 17 take away at most one of them.
        f.authorName = i % 17 == 0 ? QString() : spellings[(i * 7919) % spellings.size()];
        many.files.push_back(f);
    }
    // The first 200 authors are the names in capitals. The other 60 have one letter before the e,
    // as in se name 0 for k = 200, where the names have two, so they match no file.
    for (int k = 0; k < 260; ++k)
        many.sites.push_back(
            {k + 1, k < 200 ? spellings[k].toUpper() : u"%1e name 0"_s.arg(QChar(u'a' + k % 26)),
                {}, {}, {}, {}});
    QTest::newRow("many files") << many << 200;
}

void TestTTable::authorsFilesFollowTheAuthorIgnoringCase()
{
    QFETCH(qbtest::FixtureCatalog, catalog);
    QFETCH(int, authorsWithFiles);
    const qbtest::FixtureCatalog &c = catalog;
    // write() returns a description of what went wrong, empty on success.
    const QString failure = c.write(m_dir->path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    auto sites = table(u"SITES.DB"_s);
    TDataSource source;
    source.setDataSet(sites.get());
    auto files = table(u"FILES.DB"_s);
    files->setIndexName(u"ByAuthorName"_s);
    files->setMasterSource(&source);
    files->setMasterFields(u"AuthorName"_s);
    // The unlinked table in the same order supplies the expected files.
    auto all = table(u"FILES.DB"_s);
    all->setIndexName(u"ByAuthorName"_s);
    sites->Open();
    files->Open();
    all->Open();
    const int link = all->FieldByName(u"AuthorName"_s)->Index();
    int nonEmpty = 0;
    for (int row = 0; row < sites->rowCount(); ++row) {
        sites->moveToRow(row);
        const qb::Value key = sites->FieldByName(u"AuthorName"_s)->Value();
        QList<TRowKey> expected;
        for (int r = 0; r < all->rowCount(); ++r) {
            const qb::Value v = all->rowValue(r, link);
            // Blank names are left out on both sides, so a file without an author is expected
            // under no site. Folding the case before making the key lets ZOË MÜLLER and Zoë Müller
            // get the same key.
            if (!v.isNull() && !key.isNull()
                && qb::collationKey(v.textValue().toCaseFolded(), qb::SortOrder::International)
                    == qb::collationKey(
                        key.textValue().toCaseFolded(), qb::SortOrder::International))
                expected << all->rowKeyAt(r);
        }
        QList<TRowKey> got;
        for (int r = 0; r < files->rowCount(); ++r)
            got << files->rowKeyAt(r);
        QCOMPARE(got, expected);
        nonEmpty += got.isEmpty() ? 0 : 1;
    }
    // Two empty lists compare equal, so this count shows that the right number of authors really
    // had files to find.
    QCOMPARE(nonEmpty, authorsWithFiles);
}

// The tests need an application object for the path of the helper program, but no window system.
QTEST_GUILESS_MAIN(TestTTable)
#include "tst_ttable.moc"
