/*
 * Checks a combo box that lists the records of a table, using catalog files written to a temporary
 * directory. DirectoryList joins the table, its data source and the combo; init() writes the
 * files, and a test opens the table when it needs entries. A choice in the combo also moves the
 * table's current record, so the tests compare the text shown, the ID of that record and the
 * number of OnChange signals. Some tests close the table, replace the files and open it again to
 * see what becomes of the choice.
 */
#include "platform/tables/TTable.h"
#include "platform/widgets/RxDBLookupCombo.h"
#include "tests/support/FixtureCatalog.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

namespace {

// The directory list of the speed bar over DIR.DB, as the main window sets it up.
struct DirectoryList
{
    explicit DirectoryList(const QString &dbDir)
    {
        table.setDatabaseName(dbDir);
        table.setTableName(u"DIR.DB"_s);
        table.setIndexFieldNames(u"ID"_s);
        source.setDataSet(&table);
        combo.setLookupSource(&source);
        combo.setLookupDisplay(u"Info"_s);
        combo.setDisplayEmpty(u"All"_s);
        combo.setDropDownCount(8);
        combo.setDropDownWidth(250);
        combo.setHint(u"Push ESCAPE for All"_s);
        combo.resize(145, 22);
    }
    // Reads the effect of a choice from the table, not from the combo. A row below 0 means there
    // is no current record, so the field is not read and the result is empty.
    QString currentId() const
    {
        return table.currentRow() < 0 ? QString() : table.FieldByName(u"ID"_s)->AsString();
    }
    // Members are destroyed in reverse order: combo, source, table. Keep the order, since the
    // source was given a pointer to the table and the combo one to the source.
    TTable table;
    TDataSource source;
    TRxDBLookupCombo combo;
};

// The Info texts of the standard fixture in ID order: index 0 belongs to ID 1 and index 3 to ID 4.
// While the table is sorted by ID, a combo index is one less than the record's ID.
const QStringList kInfos = {u"Delphi 1.0: grids"_s, u"Delphi 3.0: tools"_s,
    u"C++ Builder: database"_s, u"Empty directory"_s};

} // namespace

class TestRxDBLookupCombo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsEveryRecordAndStartsAtTheEmptyText();
    void dropDownShowsItsCountOfRows();
    void keysStepThroughTheEntries_data();
    void keysStepThroughTheEntries();
    void escapeClearsTheChoice();
    void choosingFromTheDropDown();
    void changesByTheProgramRaiseTheEvent();
    void disabledTakesNoKeys();
    void reopenedTableKeepsAChoiceThatIsStillThere();
    void reopenedTableWithoutTheChoiceFallsBackToEmpty();
    void entriesInTheTablesOrder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so files changed by one test do
// not reach the next. Assigning the new QTemporaryDir destroys the previous one, which removes its
// directory.
void TestRxDBLookupCombo::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString e = FixtureCatalog::standard().write(m_dir->path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
}

void TestRxDBLookupCombo::listsEveryRecordAndStartsAtTheEmptyText()
{
    DirectoryList d(m_dir->path());
    QCOMPARE(d.combo.count(), 0);
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    d.table.Open();
    QStringList items;
    for (int i = 0; i < d.combo.count(); ++i)
        items << d.combo.itemText(i);
    QCOMPARE(items, kInfos);
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    QVERIFY(d.combo.isEmptyChoice());
    QCOMPARE(d.combo.DropDownCount(), 8);
    QCOMPARE(d.combo.maxVisibleItems(), 8);
    QCOMPARE(d.combo.DropDownWidth(), 250);
    QCOMPARE(d.combo.toolTip(), u"Push ESCAPE for All"_s);
    // The empty text is drawn like an entry, not greyed as a hint.
    QCOMPARE(d.combo.palette().color(QPalette::PlaceholderText),
        d.combo.palette().color(QPalette::ButtonText));

    // The list has its real width only once the popup is up. 250 is more than the combo's own 145,
    // so a list that merely took the combo's width would fail.
    d.combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.combo));
    d.combo.showPopup();
    QTRY_VERIFY(d.combo.view()->isVisible());
    QVERIFY(d.combo.view()->width() >= 250);
    d.combo.hidePopup();
}

void TestRxDBLookupCombo::dropDownShowsItsCountOfRows()
{
    // The standard four records would never reach the limit of 8 rows, so this test writes twenty
    // of its own.
    FixtureCatalog c = FixtureCatalog::standard();
    c.directories.clear();
    for (int i = 1; i <= 20; ++i)
        c.directories.push_back({i, u"Directory %1"_s.arg(i), u"d%1"_s.arg(i)});
    QTemporaryDir dir;
    const QString e = c.write(dir.path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    DirectoryList d(dir.path());
    d.combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.combo));
    d.table.Open();
    QCOMPARE(d.combo.count(), 20);
    d.combo.showPopup();
    QTRY_VERIFY(d.combo.view()->isVisible());
    QAbstractItemView *view = d.combo.view();
    const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
    QVERIFY(rowHeight > 0);
    // Integer division drops a part of a row: with rows 20 pixels high, a viewport of 158 gives 7
    // and one of 160 gives 8. Both are accepted; 9 or more would mean the limit is not kept.
    const int rows = view->viewport()->height() / rowHeight;
    QVERIFY2(rows >= 7 && rows <= 8, qPrintable(u"%1 rows shown"_s.arg(rows)));
    d.combo.hidePopup();
}

void TestRxDBLookupCombo::keysStepThroughTheEntries_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("id"); // of the lookup table's current record
    QTest::addColumn<int>("changes");

    QTest::newRow("down from All") << QList<int> {Qt::Key_Down} << kInfos[0] << u"1"_s << 1;
    QTest::newRow("down twice") << QList<int> {Qt::Key_Down, Qt::Key_Down} << kInfos[1] << u"2"_s
                                << 2;
    QTest::newRow("down, down, up")
        << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << kInfos[0] << u"1"_s << 3;
    // The ID is 1 although nothing is chosen, because the opened table already stands on its first
    // record.
    QTest::newRow("up from All changes nothing")
        << QList<int> {Qt::Key_Up} << u"All"_s << u"1"_s << 0;
    QTest::newRow("up at the first entry stays")
        << QList<int> {Qt::Key_Down, Qt::Key_Up} << kInfos[0] << u"1"_s << 1;
    QTest::newRow("end") << QList<int> {Qt::Key_End} << kInfos[3] << u"4"_s << 1;
    QTest::newRow("down at the last entry stays")
        << QList<int> {Qt::Key_End, Qt::Key_Down} << kInfos[3] << u"4"_s << 1;
    QTest::newRow("end, home") << QList<int> {Qt::Key_End, Qt::Key_Home} << kInfos[0] << u"1"_s
                               << 2;
    // Clearing leaves the table where the last step put it: two steps reach ID 2, Escape is the
    // third change, and the current record is still 2.
    QTest::newRow("escape after a step")
        << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Escape} << u"All"_s << u"2"_s << 3;
}

void TestRxDBLookupCombo::keysStepThroughTheEntries()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, changes);
    DirectoryList d(m_dir->path());
    d.combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.combo));
    d.table.Open();
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    // Filled inside the handler, because a signal sent before the text changed could not be told
    // apart by looking at the final text alone.
    QStringList shownAtChange;
    connect(&d.combo, &TRxDBLookupCombo::OnChange, &d.combo,
        [&] { shownAtChange << d.combo.DisplayText(); });
    d.combo.setFocus();
    for (int key : keys)
        QTest::keyClick(&d.combo, Qt::Key(key));
    QTEST(d.combo.DisplayText(), "shown");
    QTEST(d.currentId(), "id");
    QCOMPARE(changed.size(), changes);
    // The event comes after the change, with the new text shown.
    if (changes > 0)
        QCOMPARE(shownAtChange.last(), d.combo.DisplayText());
    // The drop-down stayed closed.
    QVERIFY(!d.combo.view()->isVisible());
}

void TestRxDBLookupCombo::escapeClearsTheChoice()
{
    DirectoryList d(m_dir->path());
    d.combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.combo));
    d.table.Open();
    d.combo.setFocus();
    QTest::keyClick(&d.combo, Qt::Key_Down);
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    // The event is built by hand because QTest::keyClick() does not report whether the key was
    // accepted. The combo has no parent here that could take the key after it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d.combo, &escape);
    QVERIFY(escape.isAccepted());
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    QVERIFY(d.combo.isEmptyChoice());
    QCOMPARE(changed.size(), 1);
    // At "All" already: no change, and the key goes on to the window.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d.combo, &again);
    QVERIFY(!again.isAccepted());
    QCOMPARE(changed.size(), 1);
}

void TestRxDBLookupCombo::choosingFromTheDropDown()
{
    DirectoryList d(m_dir->path());
    d.combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.combo));
    d.table.Open();
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    d.combo.showPopup();
    QTRY_VERIFY(d.combo.view()->isVisible());
    QAbstractItemView *view = d.combo.view();
    // Rows count from 0, so row 2 is the third entry, the record with ID 3. The rectangle is in
    // viewport coordinates, which is why the click goes to the viewport and not to the view.
    const QRect third = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third.center());
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(d.combo.DisplayText(), kInfos[2]);
    QCOMPARE(d.currentId(), u"3"_s);
    QCOMPARE(changed.size(), 1);
}

void TestRxDBLookupCombo::changesByTheProgramRaiseTheEvent()
{
    DirectoryList d(m_dir->path());
    d.table.Open();
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    d.combo.setCurrentIndex(1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(d.currentId(), u"2"_s);
    d.combo.setCurrentIndex(1); // the same: no change
    QCOMPARE(changed.size(), 1);
    d.combo.ClearValue();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    // Moving the lookup table itself chooses nothing.
    d.table.moveToRow(3);
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    QCOMPARE(changed.size(), 2);
    // A quiet clear shows the empty text without the event, and leaves the table.
    d.combo.setCurrentIndex(2);
    QCOMPARE(changed.size(), 3);
    d.combo.ClearValueQuietly();
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    QVERIFY(d.combo.isEmptyChoice());
    QCOMPARE(d.currentId(), u"3"_s);
    // A signal posted to the event loop would arrive only here, so the count is compared again
    // after the events have run.
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 3);
    // The next choice is a change again.
    d.combo.setCurrentIndex(2);
    // Index 2 was also the choice before the quiet clear. It counts as a change because that clear
    // really dropped the choice.
    QCOMPARE(changed.size(), 4);
}

void TestRxDBLookupCombo::disabledTakesNoKeys()
{
    DirectoryList d(m_dir->path());
    d.combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.combo));
    d.table.Open();
    d.combo.setEnabled(false);
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    QTest::keyClick(&d.combo, Qt::Key_Down);
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    QCOMPARE(changed.size(), 0);
    // The same key now works, which shows that the zero above came from the disabled state. The
    // focus is set after enabling, since a disabled widget does not take it.
    d.combo.setEnabled(true);
    d.combo.setFocus();
    QTest::keyClick(&d.combo, Qt::Key_Down);
    QCOMPARE(changed.size(), 1);
}

void TestRxDBLookupCombo::reopenedTableKeepsAChoiceThatIsStillThere()
{
    DirectoryList d(m_dir->path());
    d.table.Open();
    d.combo.setCurrentIndex(2);
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    d.table.Close();
    // While closed the list keeps what it showed.
    QCOMPARE(d.combo.DisplayText(), kInfos[2]);
    QCOMPARE(changed.size(), 0);

    // A catalog update: the same directories with new IDs, one more in front.
    FixtureCatalog updated = FixtureCatalog::standard();
    // The chosen text had ID 3 and now has ID 9, so the choice cannot be found again by its ID.
    updated.directories = {{7, u"Delphi 5.0: new"_s, u"delphi50"_s},
        {8, u"Delphi 1.0: grids"_s, u"delphi10/grids"_s},
        {9, u"C++ Builder: database"_s, u"cbuilder/db"_s}};
    QString e = updated.write(m_dir->path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    d.table.Open();
    QCOMPARE(d.combo.count(), 3);
    QCOMPARE(d.combo.DisplayText(), u"C++ Builder: database"_s);
    QCOMPARE(d.currentId(), u"9"_s); // the chosen record is current again
    // Announced once the event loop runs, so the restriction is written anew.
    QCOMPARE(changed.size(), 0);
    QTRY_COMPARE(changed.size(), 1);
}

void TestRxDBLookupCombo::reopenedTableWithoutTheChoiceFallsBackToEmpty()
{
    DirectoryList d(m_dir->path());
    d.table.Open();
    d.combo.setCurrentIndex(1); // "Delphi 3.0: tools"
    QSignalSpy changed(&d.combo, &TRxDBLookupCombo::OnChange);
    d.table.Close();
    FixtureCatalog updated = FixtureCatalog::standard();
    // Removes the chosen directory at index 1. Another record moves up to that index, so a combo
    // that kept only the position would show "C++ Builder: database" instead of "All".
    updated.directories.erase(updated.directories.begin() + 1);
    const QString e = updated.write(m_dir->path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    d.table.Open();
    QCOMPARE(d.combo.count(), 3);
    QCOMPARE(d.combo.DisplayText(), u"All"_s);
    QTRY_COMPARE(changed.size(), 1);

    // Without a choice a reopening announces nothing.
    d.table.Close();
    d.table.Open();
    // A late signal needs a running event loop to arrive; without this wait the count would still
    // be 1 even if another were on its way.
    QTest::qWait(20);
    QCOMPARE(changed.size(), 1);
}

void TestRxDBLookupCombo::entriesInTheTablesOrder()
{
    // The lookup lists in the table's order, which the table object sets: here by
    // name, so the entries come in alphabetical order and map to their own records.
    DirectoryList d(m_dir->path());
    d.table.setIndexFieldNames(u"Info"_s);
    d.table.Open();
    QCOMPARE(d.combo.itemText(0), u"C++ Builder: database"_s);
    QCOMPARE(d.combo.itemText(3), u"Empty directory"_s);
    d.combo.setCurrentIndex(3);
    QCOMPARE(d.currentId(), u"4"_s);
    d.combo.setCurrentIndex(0);
    // Index 3 leads to ID 4 in ID order too, so this is the telling pair: index 0 must give ID 3,
    // where ID order would give 1.
    QCOMPARE(d.currentId(), u"3"_s);
}

QTEST_MAIN(TestRxDBLookupCombo)
#include "tst_rxdblookupcombo.moc"
