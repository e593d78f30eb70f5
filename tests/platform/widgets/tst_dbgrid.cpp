/*
 * Drives a database grid widget over real table files in temporary directories and checks the link
 * in both directions: moves, filters, index changes and closing of the table must show in the
 * grid, and clicks and keys in the grid must move the table. Each test builds its own table, data
 * source and grid, connects them, and shows the window before opening the table where it needs
 * clicks or pixels. Small fixtures are written anew for each test, while one directory of 3000
 * generated rows is shared by the scrolling tests. The painting tests compare the grid with its
 * shortcuts on against a reference painted with them off, and the held-back rows against a second
 * grid that has them all.
 */
#include "platform/tables/PxWriter.h"
#include "platform/tables/TTable.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/FixtureCatalog.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

namespace {

// Makes one column for each catalog field, in the catalog's order. The title is left empty, in
// which case the header shows the field name (rowsColumnsAndTexts checks this), and an invalid
// QColor leaves a column in the palette's colour, so FileName alone is blue.
QList<TColumn> mainGridColumns()
{
    QList<TColumn> columns;
    for (const QString &f : FixtureCatalog::gridFields())
        columns << TColumn {f, {}, f == u"FileName"_s ? QColor(Qt::blue) : QColor(), 0};
    return columns;
}

// The file grid of the main window over a table of files.
struct Files
{
    // Connects table, source and grid but leaves the table closed, so a test can still show the
    // grid, attach a model tester or choose an index before it calls Open. The options include
    // dgMultiSelect, without which the Ctrl and Shift clicks of the tests would not build up a
    // selection.
    explicit Files(const QString &dbDir, const QString &table = u"FILES"_s)
    {
        t.setDatabaseName(dbDir);
        t.setTableName(table);
        source.setDataSet(&t);
        grid.setDataSource(&source);
        grid.setColumns(mainGridColumns());
        grid.setOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
            | dgRowSelect | dgMultiSelect);
        // The height decides how many rows make a page; keyboardMoves measures that from the
        // viewport instead of assuming a number.
        grid.resize(640, 300);
    }
    // Reads through the model, so the result is what the grid shows and not what the table holds;
    // the two differ while the table is frozen. An invalid index gives an empty string as well,
    // the same as a blank field, so check rowCount where that matters.
    QString cell(int row, int column) const
    {
        return grid.model()->index(row, column).data().toString();
    }
    // Column 0 is the file name as long as the columns come from mainGridColumns. The names come
    // in the grid's present row order.
    QStringList fileNames() const
    {
        QStringList names;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            names << cell(r, 0);
        return names;
    }
    // Clicks the middle of column 1, on the viewport because item views take their mouse events
    // there. The row must be scrolled into view: visualRect is in viewport coordinates, and the
    // centre of a row out of view lies outside. The click also makes column 1 current, on which
    // filterResetsTheGridAndItsSelection builds.
    void click(int row, Qt::KeyboardModifiers mods = {})
    {
        const QRect r = grid.visualRect(grid.model()->index(row, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, r.center());
    }
    // Gives the expected value for SelectedRows: the keys of these row positions in ascending
    // order, so callers may name the rows in the order they clicked them. Positions count in the
    // table's present filter and index order, so call it after any change to either.
    QList<TRowKey> keysOfRows(const QList<int> &rows) const
    {
        QList<TRowKey> keys;
        for (int r : rows)
            keys << t.rowKeyAt(r);
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // The order of these members matters. They are destroyed from the last to the first, so the
    // grid goes before the source it shows and the source before the table it points to.
    TTable t;
    TDataSource source;
    TDBGrid grid;
};

} // namespace

// Qt Test runs the private slots in the order declared here, with init before each test function
// and each of its data rows. A slot ending in _data fills the table that the test of the same name
// fetches from, so the two names must stay in step.
class TestDBGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void modelPassesTheModelTester();
    void rowsColumnsAndTexts();
    void allFieldsWithoutColumns();
    void missingFieldShowsEmptyCells();
    void currentRowFollowsTheTable();
    void tableFollowsClicks();
    void keyboardMoves_data();
    void keyboardMoves();
    void selectedRowsAreSortedAndUnique();
    void selectionSurvivesScrollingAndMoves();
    void selectionByKeyboard();
    void filterResetsTheGridAndItsSelection();
    void frozenViewsAreFollowedOnThaw();
    void collectingTheSelectedRowsByKey();
    void oneRowSelectionFollowsTheCurrentRow();
    void optionsShowTitlesAndIndicator();
    void titleRowIsOneRowHigh();
    void indicatorMarksTheCurrentRow();
    void firstColumnIsBlue();
    void popupMenuByMouseAndKeyboard();
    void closedTableIsAnEmptyGrid();
    void accessibleCellsAndTitles();
    void cutOffTextsShowWholeInATooltip();
    void paintsAnyCatalogText();
    void shortcutsPaintTheSamePixels_data();
    void shortcutsPaintTheSamePixels();
    void reusedScrollBarFollowsEveryMove();
    void rowsHeldBackLookAndMoveAsAllRows_data();
    void rowsHeldBackLookAndMoveAsAllRows();

private:
    // Replaced by init before every test, which deletes the previous directory with its files; a
    // test may therefore change its tables without touching the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the directory that m_bigHolder owns. It is good for as long as that member lives.
    QString m_bigDir;
    // Held by the test object and not by a local of initTestCase, because the destructor of
    // QTemporaryDir removes the files that later tests still open.
    QTemporaryDir m_bigHolder;
};

// Generates the large table once for the whole run. The tests share it, so they may move, select
// and filter in it but must not write to it.
void TestDBGrid::initTestCase()
{
    // The tests compare dates as text. With US English fixed, the first of March 1997 reads
    // 3/1/1997 on every machine, whatever its own settings are.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(m_bigHolder.isValid());
    m_bigDir = m_bigHolder.path();
    // The writer returns an error text, empty on success, and QVERIFY2 prints that text when it is
    // not.
    const QString e = writeGeneratedFiles(m_bigDir, 3000);
    QVERIFY2(e.isEmpty(), qPrintable(e));
}

// Gives every test function and every data row a fresh standard catalog. A check that fails here
// keeps the test from running on files that are not there.
void TestDBGrid::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString e = FixtureCatalog::standard().write(m_dir->path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
}

// The tester is attached while the table is still closed, so it hears every signal the model sends
// from the first row on. Each step below changes rows, order or columns, and a signal that does
// not fit the model's contents fails the test at that step.
void TestDBGrid::modelPassesTheModelTester()
{
    Files f(m_dir->path());
    QAbstractItemModelTester tester(
        f.grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.t.Open();
    QCOMPARE(f.grid.model()->rowCount(), 10);
    // Position 5 does not exist among the four rows that the filter leaves, so the reset has to
    // find the table another current row.
    f.t.moveToRow(5);
    f.t.setFilter(u"StoredInDir = '1'"_s);
    f.t.setFiltered(true);
    QCOMPARE(f.grid.model()->rowCount(), 4);
    // The index is changed while the filter is on and the filter is dropped under the new index,
    // so the two kinds of reset meet.
    f.t.setIndexFieldNames(u"FileSize"_s);
    f.t.setFiltered(false);
    f.t.Close();
    QCOMPARE(f.grid.model()->rowCount(), 0);
    f.t.Open();
    QCOMPARE(f.grid.model()->rowCount(), 10);
    // An empty column list means one column for each field of the table, no longer the 19 of the
    // main grid.
    f.grid.setColumns({});
    QCOMPARE(f.grid.model()->columnCount(), f.t.FieldCount());
}

// Compares texts, alignment and colours with the known contents of the standard catalog. The grid
// is not shown, as the model answers without a window.
void TestDBGrid::rowsColumnsAndTexts()
{
    Files f(m_dir->path());
    f.t.Open();
    const QAbstractItemModel *m = f.grid.model();
    QCOMPARE(m->rowCount(), 10);
    QCOMPARE(m->columnCount(), 19);
    const QStringList fields = FixtureCatalog::gridFields();
    for (int c = 0; c < 19; ++c)
        QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), fields[c]);
    // Ten rows in name order, with grid.zip twice. Two records can share a name, which is why the
    // selection tests compare row keys.
    QCOMPARE(f.fileNames(),
        QStringList(
            {u"alpha.zip"_s, u"bravo.zip"_s, u"charlie.zip"_s, u"delta.zip"_s, u"echo.zip"_s,
                u"grid.zip"_s, u"grid.zip"_s, u"hotel.zip"_s, u"o'brien.zip"_s, u"zulu.zip"_s}));
    // Row 0, alpha.zip: type, the Delphi flags, version, date, size, URL, author.
    QCOMPARE(f.cell(0, 1), u"Component"_s);
    QCOMPARE(f.cell(0, 2), u"False"_s); // D10
    QCOMPARE(f.cell(0, 4), u"True"_s); // D30
    QCOMPARE(f.cell(0, 6), u"1.0"_s);
    QCOMPARE(f.cell(0, 7), u"3/1/1997"_s);
    QCOMPARE(f.cell(0, 8), u"10240"_s);
    QCOMPARE(f.cell(0, 13), u"http://files.example.com/pub/"_s);
    QCOMPARE(f.cell(0, 14), u"Ann Archer"_s);
    // A blank value gives empty text, whereas column 2 of the same row holds a stored value and
    // reads False.
    QCOMPARE(f.cell(0, 15), QString()); // D10a: blank
    // Characters beyond ASCII must survive the way into the table file and back.
    QCOMPARE(f.cell(3, 14), u"Zoë Müller"_s);
    QCOMPARE(f.cell(9, 8), u"99999"_s);
    // Numbers stand right, texts left; the first column is blue, the rest the palette's.
    QCOMPARE(m->index(0, 8).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
        Qt::AlignRight);
    QCOMPARE(m->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft,
        Qt::AlignLeft);
    QCOMPARE(m->index(4, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    // No value at all is what makes a view fall back on its palette; a default colour returned
    // here would override it.
    QVERIFY(!m->index(4, 1).data(Qt::ForegroundRole).isValid());
    // Read-only.
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(f.grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Without a call to setColumns the grid takes its columns from the table once that is open: the
// five fields of MIRRORS, in their order and under their own names.
void TestDBGrid::allFieldsWithoutColumns()
{
    TTable mirrors;
    mirrors.setDatabaseName(m_dir->path());
    mirrors.setTableName(u"MIRRORS"_s);
    TDataSource source;
    source.setDataSet(&mirrors);
    TDBGrid grid;
    grid.setDataSource(&source);
    mirrors.Open();
    QCOMPARE(grid.model()->columnCount(), 5);
    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles << grid.model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({u"ID"_s, u"Name"_s, u"Country"_s, u"URL"_s, u"ContactEMAIL"_s}));
    QCOMPARE(grid.model()->index(1, 1).data().toString(), u"Kraków Technical University"_s);
    QCOMPARE(grid.model()->index(2, 0).data().toString(), u"3"_s);
}

// A column whose field the table lacks keeps its place, with its field name as the title and empty
// cells. The columns after it therefore do not shift: the size is still found in column 2.
void TestDBGrid::missingFieldShowsEmptyCells()
{
    Files f(m_dir->path());
    f.grid.setColumns({TColumn {u"FileName"_s, u"File"_s, {}, 0},
        TColumn {u"NoSuchField"_s, {}, {}, 0}, TColumn {u"filesize"_s, {}, {}, 0}});
    f.t.Open();
    QCOMPARE(f.grid.model()->columnCount(), 3);
    QCOMPARE(f.grid.model()->headerData(0, Qt::Horizontal).toString(), u"File"_s);
    QCOMPARE(f.grid.model()->headerData(1, Qt::Horizontal).toString(), u"NoSuchField"_s);
    QCOMPARE(f.cell(0, 1), QString());
    QCOMPARE(f.cell(0, 2), u"10240"_s); // field names in any case
}

// Table to grid: after Locate, First and Last the grid must take over the new current row and
// scroll to it. This needs the large table, whose rows do not fit the window.
void TestDBGrid::currentRowFollowsTheTable()
{
    Files f(m_bigDir);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    QCOMPARE(f.grid.currentIndex().row(), 0);
    QCOMPARE(f.grid.verticalScrollBar()->value(), 0);

    // The names count from 1 and the rows from 0, so file0002500.zip stands in row 2499.
    QVERIFY(f.t.Locate(u"FileName"_s, u"file0002500.zip"_s));
    QCOMPARE(f.t.currentRow(), 2499);
    QCOMPARE(f.grid.currentIndex().row(), 2499);
    // Scrolled to it: the row is inside the viewport.
    const QRect r = f.grid.visualRect(f.grid.currentIndex());
    // This asks for the whole cell to be in view; a row cut off at the lower edge would not pass.
    QVERIFY(f.grid.viewport()->rect().contains(r));
    // A programmatic move selects nothing in a grid of several rows.
    QVERIFY(f.grid.SelectedRows().isEmpty());

    f.t.First();
    QCOMPARE(f.grid.currentIndex().row(), 0);
    QCOMPARE(f.grid.verticalScrollBar()->value(), 0);
    f.t.Last();
    QCOMPARE(f.grid.currentIndex().row(), 2999);
    QVERIFY(f.grid.viewport()->rect().contains(f.grid.visualRect(f.grid.currentIndex())));
}

// Grid to table: a click must move the table's record exactly once and select the clicked row.
void TestDBGrid::tableFollowsClicks()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    // Created after Open, so that notices sent while opening are not counted.
    QSignalSpy moved(&f.source, &TDataSource::dataChange);
    f.click(3);
    QCOMPARE(f.t.currentRow(), 3);
    // RecNo counts from 1 and currentRow from 0, so row 3 is record 4.
    QCOMPARE(f.t.RecNo(), 4);
    QCOMPARE(f.t.FieldByName(u"FileName"_s)->AsString(), u"delta.zip"_s);
    QCOMPARE(moved.size(), 1);
    f.click(3); // the same row again: no move
    QCOMPARE(moved.size(), 1);
    f.click(8);
    QCOMPARE(f.t.FieldByName(u"FileName"_s)->AsString(), u"o'brien.zip"_s);
    // A plain click replaces the selection, so row 3 from the earlier clicks is no longer in it.
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({8}));
}

// The first two columns are parallel lists: keyboardMoves presses keys[i] together with
// modifiers[i], so both must have the same length. Keys and modifiers are kept as int and cast
// back there.
void TestDBGrid::keyboardMoves_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("modifiers");
    QTest::addColumn<QString>("want"); // the expected current row: a number or "page" multiples

    auto row = [](int r) { return QString::number(r); };
    QTest::newRow("down twice") << QList<int> {Qt::Key_Down, Qt::Key_Down} << QList<int> {0, 0}
                                << row(2);
    QTest::newRow("down then up") << QList<int> {Qt::Key_Down, Qt::Key_Up} << QList<int> {0, 0}
                                  << row(0);
    QTest::newRow("up at the top stays") << QList<int> {Qt::Key_Up} << QList<int> {0} << row(0);
    QTest::newRow("end") << QList<int> {Qt::Key_End} << QList<int> {0} << row(2999);
    QTest::newRow("end then home")
        << QList<int> {Qt::Key_End, Qt::Key_Home} << QList<int> {0, 0} << row(0);
    QTest::newRow("ctrl+end") << QList<int> {Qt::Key_End} << QList<int> {int(Qt::ControlModifier)}
                              << row(2999);
    QTest::newRow("ctrl+end, ctrl+home")
        << QList<int> {Qt::Key_End, Qt::Key_Home}
        << QList<int> {int(Qt::ControlModifier), int(Qt::ControlModifier)} << row(0);
    QTest::newRow("down at the bottom stays")
        << QList<int> {Qt::Key_End, Qt::Key_Down} << QList<int> {0, 0} << row(2999);
    QTest::newRow("page down") << QList<int> {Qt::Key_PageDown} << QList<int> {0} << u"page"_s;
    // Two pages down and one up must end where a single Page Down does, within the one row that
    // the check allows.
    QTest::newRow("page down twice, page up")
        << QList<int> {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp} << QList<int> {0, 0, 0}
        << u"page"_s;
    // Down comes first, so that the row to keep is 1; if a sideways key jumped back to the top,
    // the result would be 0 and the test would fail.
    QTest::newRow("right and left keep the row")
        << QList<int> {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}
        << QList<int> {0, 0, 0, 0} << row(1);
}

// Sends the keys to the grid and then asks the table first, the grid second: both must name the
// same row at the end.
void TestDBGrid::keyboardMoves()
{
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, modifiers);
    QFETCH(QString, want);
    Files f(m_bigDir);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.grid.setFocus();
    for (int i = 0; i < keys.size(); ++i)
        QTest::keyClick(&f.grid, Qt::Key(keys[i]), Qt::KeyboardModifiers(modifiers[i]));
    // The word page gives 0 here, and the branch below replaces it.
    int expected = want.toInt();
    if (want == u"page"_s) {
        // A page is the rows the viewport shows; Page Down lands on the last of them.
        const int page = f.grid.viewport()->height() / f.grid.rowHeight();
        // With a page of at least 4 rows, the tolerance of one row cannot be met by a key that
        // moved a single line: for a page of 4, rows 3 to 5 pass.
        QVERIFY(page > 3);
        QVERIFY2(std::abs(f.t.currentRow() - page) <= 1,
            qPrintable(u"row %1, page %2"_s.arg(f.t.currentRow()).arg(page)));
        // The exact row depends on the font and the window, so from here on the table's row is the
        // measure for the grid's.
        expected = f.t.currentRow();
    }
    QCOMPARE(f.t.currentRow(), expected);
    QCOMPARE(f.grid.currentIndex().row(), expected);
    // An overlap is enough here, where currentRowFollowsTheTable asks for the whole cell.
    QVERIFY(f.grid.viewport()->rect().intersects(f.grid.visualRect(f.grid.currentIndex())));
}

// SelectedRows must give row keys in ascending order without repeats, whatever the order of the
// clicks and of the rows on the screen.
void TestDBGrid::selectedRowsAreSortedAndUnique()
{
    Files f(m_dir->path());
    // Ordered by size, so that the rows' order differs from their keys' order.
    f.t.setIndexFieldNames(u"FileSize"_s);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    // Shows that the index is in force: in name order row 0 would be alpha.zip.
    QCOMPARE(f.cell(0, 0), u"o'brien.zip"_s); // 123 bytes

    f.click(7);
    f.click(1, Qt::ControlModifier);
    f.click(4, Qt::ControlModifier);
    f.click(9, Qt::ControlModifier);
    QList<TRowKey> keys = f.grid.SelectedRows();
    QCOMPARE(keys, f.keysOfRows({7, 1, 4, 9}));
    // Checks the order with the table's own comparison, while keysOfRows sorts with the key's
    // less-than operator. The two must agree.
    QVERIFY(std::is_sorted(keys.begin(), keys.end(),
        [](TRowKey a, TRowKey b) { return TTable::CompareRowKeys(a, b) < 0; }));
    // In a sorted list equal keys stand side by side, so looking at neighbours finds every repeat.
    QVERIFY(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
    // The rows' keys are not in row order here, so the list is really sorted.
    QVERIFY(f.keysOfRows({7, 1, 4, 9})
        != QList<TRowKey>({f.t.rowKeyAt(1), f.t.rowKeyAt(4), f.t.rowKeyAt(7), f.t.rowKeyAt(9)}));

    // Ctrl+click on a selected row takes it out; Shift+click adds a range.
    f.click(4, Qt::ControlModifier);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({7, 1, 9}));
    // A plain click drops rows 1, 7 and 9 and becomes the start of the range, so that Shift+click
    // on row 5 selects 2 to 5.
    f.click(2);
    f.click(5, Qt::ShiftModifier);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({2, 3, 4, 5}));
    // Overlapping ranges give each row once.
    f.click(3, Qt::ControlModifier | Qt::ShiftModifier);
    // The selection of rows 2 to 5 grows to 2 to 8. The ranges cross rows that were in it already,
    // yet the list must hold seven keys and no more.
    f.click(8, Qt::ControlModifier | Qt::ShiftModifier);
    keys = f.grid.SelectedRows();
    QVERIFY(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
    QCOMPARE(keys, f.keysOfRows({2, 3, 4, 5, 6, 7, 8}));
    // Row 8, clicked last, is both the current row and a selected one.
    QVERIFY(f.grid.CurrentRowSelected());
}

// The selection belongs to the records and not to what is on the screen. Scrolling and moves made
// by the program must leave it alone, unlike a plain click or arrow key, which replaces it.
void TestDBGrid::selectionSurvivesScrollingAndMoves()
{
    Files f(m_bigDir);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.click(2);
    f.click(4, Qt::ControlModifier);
    const QList<TRowKey> before = f.grid.SelectedRows();
    QCOMPARE(before.size(), 2);
    // Puts the two selected rows far out of view, and the events let the grid deal with that
    // before the table moves.
    f.grid.verticalScrollBar()->setValue(f.grid.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    f.t.moveToRow(2800);
    f.t.Locate(u"FileName"_s, u"file0001000.zip"_s);
    f.grid.verticalScrollBar()->setValue(0);
    QCOMPARE(f.grid.SelectedRows(), before);
}

// Follows one selection through a series of keys, starting from row 0 with nothing selected. Every
// step builds on the row and the selection that the one before it left, so a step put in between
// changes all the expected lists after it.
void TestDBGrid::selectionByKeyboard()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.grid.setFocus();
    QSignalSpy changed(&f.grid, &TDBGrid::selectedRowsChanged);
    QTest::keyClick(&f.grid, Qt::Key_Down); // moves and selects row 1
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({1}));
    // The range is drawn from row 1, selected by the plain Down: two steps with Shift give rows 1
    // to 3.
    QTest::keyClick(&f.grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&f.grid, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({1, 2, 3}));
    // Ctrl moves without selecting; Space toggles the current row.
    QTest::keyClick(&f.grid, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(&f.grid, Qt::Key_Down, Qt::ControlModifier);
    // Two steps from row 3. The current row is now outside the selection, which is what lets Space
    // add it.
    QCOMPARE(f.t.currentRow(), 5);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({1, 2, 3}));
    QTest::keyClick(&f.grid, Qt::Key_Space);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({1, 2, 3, 5}));
    // Two steps up from row 5 lead back to row 3, which is selected, so Space takes it out.
    QTest::keyClick(&f.grid, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(&f.grid, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(&f.grid, Qt::Key_Space); // row 3 out again
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({1, 2, 5}));
    // With Ctrl held Space toggles as well, so row 3 comes back.
    QTest::keyClick(&f.grid, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({1, 2, 3, 5}));
    QTest::keyClick(&f.grid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.grid.SelectedRows().size(), 10);
    // Seven keys have changed the selection so far: one Down, two Shift+Down, three presses of
    // Space and Ctrl+A. The moves with Ctrl changed nothing. More signals than that are allowed,
    // fewer are not.
    QVERIFY(changed.size() >= 7);
    // A plain move selects the new row alone.
    QTest::keyClick(&f.grid, Qt::Key_Home);
    QCOMPARE(f.grid.SelectedRows(), f.keysOfRows({0}));
}

// A filter or a new index replaces the rows, and the old selection must go with them, while the
// current column and, where it is still there, the current record stay.
void TestDBGrid::filterResetsTheGridAndItsSelection()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.click(1);
    f.click(2, Qt::ControlModifier);
    QCOMPARE(f.grid.SelectedRows().size(), 2);
    // Both spies start after the clicks, so what they count comes from the filter.
    QSignalSpy resets(f.grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&f.grid, &TDBGrid::selectedRowsChanged);

    // The text takes effect when setFiltered turns the filter on. Once it is on, a new text alone
    // changes the rows, as the later calls rely on.
    f.t.setFilter(u"StoredInDir = '2'"_s);
    f.t.setFiltered(true);
    QVERIFY(resets.size() >= 1);
    QVERIFY(changed.size() >= 1);
    QVERIFY(f.grid.SelectedRows().isEmpty());
    QCOMPARE(f.fileNames(), QStringList({u"bravo.zip"_s, u"echo.zip"_s, u"hotel.zip"_s}));
    // The last click made charlie.zip current. The filter leaves it out, so the first remaining
    // row takes over.
    QCOMPARE(f.grid.currentIndex().row(), 0);

    // The column the user was in stays the current column across a reset.
    f.grid.setFocus();
    QTest::keyClick(&f.grid, Qt::Key_Right);
    QTest::keyClick(&f.grid, Qt::Key_Right);
    QCOMPARE(f.grid.currentIndex().column(), 3); // the clicks were in column 1
    f.t.setFilter(u"StoredInDir = '1'"_s);
    // A model reset clears a view's current index, column included, so the grid has to remember
    // column 3 and set it again on the new row 0.
    QCOMPARE(f.grid.currentIndex(), f.grid.model()->index(0, 3));
    f.t.setFilter(u"StoredInDir = '2'"_s);

    // A filter that leaves nothing: an empty grid, no current row.
    f.t.setFilter(u"StoredInDir = '4'"_s);
    QCOMPARE(f.grid.model()->rowCount(), 0);
    QVERIFY(!f.grid.currentIndex().isValid());
    f.t.setFiltered(false);
    QCOMPARE(f.grid.model()->rowCount(), 10);

    // A new order resets too, and the current record stays current.
    f.t.moveToRow(3);
    f.click(3);
    const int before = int(resets.size());
    f.t.setIndexFieldNames(u"FileSize"_s);
    // Compared with the count taken just before: a change of index must reset the model once, not
    // several times.
    QCOMPARE(resets.size(), before + 1);
    QVERIFY(f.grid.SelectedRows().isEmpty());
    // A record may stand in another row when sorted by size, so the test reads the name in the
    // current row instead of expecting row 3.
    QCOMPARE(f.cell(f.grid.currentIndex().row(), 0), u"delta.zip"_s);
}

// Between DisableControls and EnableControls the grid keeps its old row count while the table
// changes underneath. It must not take its old rows for the table's new ones in that time, and
// must catch up in one step at the end.
void TestDBGrid::frozenViewsAreFollowedOnThaw()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.t.DisableControls();
    f.t.moveToRow(6);
    QCOMPARE(f.grid.currentIndex().row(), 0); // the moves are not shown
    f.t.setFilter(u"StoredInDir = '1'"_s);
    f.t.setFiltered(true);
    // Rows of the old view read as empty instead of as other records.
    QCOMPARE(f.grid.model()->rowCount(), 10);
    // The grid still counts ten rows but the table has four, so row 5 has no record behind it.
    QCOMPARE(f.cell(5, 0), QString());
    QVERIFY(f.grid.SelectedRows().isEmpty());
    f.t.EnableControls();
    QCOMPARE(f.grid.model()->rowCount(), 4);
    QCOMPARE(f.grid.currentIndex().row(), 0);
    QCOMPARE(f.cell(3, 0), u"zulu.zip"_s);
}

// Visiting the selected records moves the table, yet afterwards the current row and the selection
// must be as before, and listeners must have heard of one change and not of each visit.
void TestDBGrid::collectingTheSelectedRowsByKey()
{
    // The download command's use of the list: visit each key, read a field, go back.
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.click(8);
    f.click(0, Qt::ControlModifier);
    f.click(6, Qt::ControlModifier);
    f.click(5, Qt::ControlModifier); // current: row 5
    QSignalSpy moved(&f.source, &TDataSource::dataChange);
    QStringList names;
    // The order matters. Freezing first keeps the grid from following every GotoRowKey, and the
    // bookmark brings the table back to row 5 before the thaw, so the grid finds the row it left.
    // The bookmark is freed after the jump that needs it.
    f.t.DisableControls();
    TBookmark mark = f.t.GetBookmark();
    for (TRowKey key : f.grid.SelectedRows()) {
        f.t.GotoRowKey(key);
        names << f.t.FieldByName(u"FileName"_s)->AsString();
    }
    f.t.GotoBookmark(mark);
    f.t.FreeBookmark(mark);
    f.t.EnableControls();
    // The keys come in key order, which need not be name order. Both records named grid.zip must
    // be in the list, since the keys tell them apart.
    names.sort();
    QCOMPARE(names, QStringList({u"alpha.zip"_s, u"grid.zip"_s, u"grid.zip"_s, u"o'brien.zip"_s}));
    QCOMPARE(f.t.currentRow(), 5);
    QCOMPARE(f.grid.currentIndex().row(), 5);
    QCOMPARE(f.grid.SelectedRows().size(), 4);
    QCOMPARE(moved.size(), 1); // once, on the thaw
}

// Without dgMultiSelect the selection is the current row, whether the table or the user moved it.
// In the file grid, by contrast, a move of the table selects nothing.
void TestDBGrid::oneRowSelectionFollowsTheCurrentRow()
{
    // The mirror grid: titles, row lines, whole rows, one at a time, no indicator.
    TTable mirrors;
    mirrors.setDatabaseName(m_dir->path());
    mirrors.setTableName(u"MIRRORS"_s);
    TDataSource source;
    source.setDataSet(&mirrors);
    TDBGrid grid;
    grid.setOptions(dgTitles | dgRowLines | dgRowSelect);
    grid.setDataSource(&source);
    grid.resize(500, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    mirrors.Open();
    QCOMPARE(grid.SelectedRows(), QList<TRowKey>({mirrors.rowKeyAt(0)}));
    mirrors.moveToRow(2);
    QCOMPARE(grid.SelectedRows(), QList<TRowKey>({mirrors.rowKeyAt(2)}));
    const QRect r = grid.visualRect(grid.model()->index(1, 0));
    // Ctrl+click would toggle a row in a grid of several; here it moves to row 1 and selects that
    // row alone.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    QCOMPARE(mirrors.currentRow(), 1);
    QCOMPARE(grid.SelectedRows(), QList<TRowKey>({mirrors.rowKeyAt(1)}));
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Space); // no toggling in a grid of one row
    QCOMPARE(grid.SelectedRows(), QList<TRowKey>({mirrors.rowKeyAt(1)}));
    QVERIFY(!grid.verticalHeader()->isVisible());
    QCOMPARE(grid.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
}

// Options may change while the grid is open and showing rows, and headers and selection mode must
// follow at once.
void TestDBGrid::optionsShowTitlesAndIndicator()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    QVERIFY(f.grid.horizontalHeader()->isVisible());
    QVERIFY(f.grid.verticalHeader()->isVisible());
    QVERIFY(f.grid.verticalHeader()->width() <= 16);
    QCOMPARE(f.grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // setOptions replaces the whole set: titles, indicator, column resizing and multiple selection
    // go because they are not named again.
    f.grid.setOptions(dgRowSelect);
    QVERIFY(!f.grid.horizontalHeader()->isVisible());
    QVERIFY(!f.grid.verticalHeader()->isVisible());
    QCOMPARE(f.grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(f.grid.selectionMode(), QAbstractItemView::SingleSelection);
    // A column the user widened keeps its width through a reset of the rows.
    f.grid.setOptions(dgTitles | dgColumnResize | dgRowSelect | dgMultiSelect);
    f.grid.horizontalHeader()->resizeSection(2, 123);
    f.t.setFilter(u"StoredInDir = '3'"_s);
    f.t.setFiltered(true);
    QCOMPARE(f.grid.horizontalHeader()->sectionSize(2), 123);
}

// The title row is as high as a row and two pixels more, in every font, and the rows
// begin right under it; its size hint says that height.
void TestDBGrid::titleRowIsOneRowHigh()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    QHeaderView *titles = f.grid.horizontalHeader();
    // The sizes go up and then down, so a title row that could grow but not shrink would fail at
    // the last one.
    for (const int pixels : {11, 20, 7}) {
        QFont font = f.grid.font();
        font.setPixelSize(pixels);
        f.grid.setFont(font);
        // The new font reaches the layout through events, so the height is waited for instead of
        // read at once.
        QTRY_COMPARE(titles->height(), f.grid.rowHeight() + 2);
        QCOMPARE(titles->sizeHint().height(), titles->height());
        QVERIFY(titles->sizeHint().width() >= titles->sectionSize(0));
        // The bottom of a QRect is its last pixel row, top + height - 1, so one more is the first
        // pixel row under the titles.
        QTRY_COMPARE(f.grid.viewport()->geometry().top(), titles->geometry().bottom() + 1);
        QCOMPARE(f.grid.visualRect(f.grid.model()->index(0, 0)).top(), 0);
        QCOMPARE(f.grid.visualRect(f.grid.model()->index(1, 0)).top(), f.grid.rowHeight());
    }
    // Without a fixed height the header measures its titles as Qt's header does.
    titles->setMinimumHeight(0);
    titles->setMaximumHeight(QWIDGETSIZE_MAX);
    // A plain header with the same model and font serves as the reference, so no size in pixels
    // has to be written down here.
    QHeaderView plain(Qt::Horizontal);
    plain.setModel(f.grid.model());
    plain.setFont(titles->font());
    QCOMPARE(titles->sizeHint(), plain.sizeHint());
}

void TestDBGrid::indicatorMarksTheCurrentRow()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.t.moveToRow(2);
    QHeaderView *indicator = f.grid.verticalHeader();
    const QColor marker = indicator->palette().color(QPalette::WindowText);
    // Finds the marker by its pixels: it takes a picture of the vertical header and lists each row
    // whose section holds at least one pixel of exactly the text colour. Comparing whole lists
    // also catches a marker left behind in the row that was current before.
    auto markedRows = [&] {
        const QImage image = indicator->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<int> rows;
        for (int row = 0; row < f.grid.model()->rowCount(); ++row) {
            const int top = indicator->sectionViewportPosition(row);
            const int height = indicator->sectionSize(row);
            bool found = false;
            // Rows can reach below the picture, so y is held to its height as well. The first hit
            // ends both loops.
            for (int y = top; y < top + height && y < image.height() && !found; ++y)
                for (int x = 0; x < image.width() && !found; ++x)
                    found = QColor(image.pixel(x, y)) == marker;
            if (found)
                rows << row;
        }
        return rows;
    };
    QCOMPARE(markedRows(), QList<int>({2}));
    f.t.moveToRow(7);
    QCOMPARE(markedRows(), QList<int>({7}));
    // The marker is a drawing, so the current row also carries a text that assistive tools can
    // read.
    QCOMPARE(f.grid.model()->headerData(7, Qt::Vertical, Qt::AccessibleTextRole).toString(),
        u"Current record"_s);
}

// Checks the colour on the screen, where rowsColumnsAndTexts checks that the model hands it out.
void TestDBGrid::firstColumnIsBlue()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.t.moveToRow(9); // keep the selection off rows 0 to 3
    const QImage image = f.grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto bluePixels = [&](int column) {
        int n = 0;
        const int x0 = f.grid.columnViewportPosition(column);
        const int w = f.grid.columnWidth(column);
        for (int row = 0; row < 4; ++row) {
            const QRect cell = f.grid.visualRect(f.grid.model()->index(row, column));
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = x0; x < x0 + w && x < image.width(); ++x) {
                    const QColor c(image.pixel(x, y));
                    // The limits accept blue that is nearly pure, since smoothed letters mix with
                    // the background: 0,0,255 counts, while an edge pixel of 128,128,255 does not
                    // because its red and green are too high. The comparison adds 0 or 1.
                    n += c.blue() > 150 && c.red() < 100 && c.green() < 100;
                }
        }
        return n;
    };
    QVERIFY(bluePixels(0) > 20);
    QCOMPARE(bluePixels(1), 0);
}

// The same menu must open in two ways: at the mouse over any row, without moving the table, and
// from the keyboard at the current row.
void TestDBGrid::popupMenuByMouseAndKeyboard()
{
    Files f(m_dir->path());
    QMenu menu;
    menu.addAction(u"&Download"_s);
    f.grid.setPopupMenu(&menu);
    QCOMPARE(f.grid.PopupMenu(), &menu);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.t.moveToRow(4);

    const QPoint at = f.grid.visualRect(f.grid.model()->index(2, 1)).center();
    // The event goes to the viewport, so its position is in viewport coordinates; the global one
    // goes along with it. Row 2 is chosen because the table stands on row 4, so a move would be
    // noticed.
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, at, f.grid.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(f.grid.viewport(), &byMouse);
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(f.t.currentRow(), 4); // opening the menu moves nothing
    menu.hide();

    f.grid.setFocus();
    // Shift+F10 is the usual key for the context menu. It carries no mouse position, so the grid
    // has to find the place itself.
    QTest::keyClick(&f.grid, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu.isVisible());
    // At the current row.
    const QRect row
        = QRect(f.grid.viewport()->mapToGlobal(f.grid.visualRect(f.grid.currentIndex()).topLeft()),
            f.grid.visualRect(f.grid.currentIndex()).size());
    // The menu must open along the lower edge of the current row, so that the row stays readable.
    // Two pixels are allowed for frames.
    QVERIFY2(std::abs(menu.geometry().top() - row.bottom()) <= 2,
        qPrintable(u"menu at %1, row ends at %2"_s.arg(menu.geometry().top()).arg(row.bottom())));
    menu.hide();
}

// Rows come from the open table and columns from the grid's own list, so closing empties the first
// and leaves the second. Opening again must bring the rows back.
void TestDBGrid::closedTableIsAnEmptyGrid()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    QCOMPARE(f.grid.model()->rowCount(), 0);
    QCOMPARE(f.grid.model()->columnCount(), 19); // the titles stand without a table
    f.t.Open();
    f.click(2);
    // Closed with a row selected, so that a selection which outlived its rows would show.
    f.t.Close();
    QCOMPARE(f.grid.model()->rowCount(), 0);
    QVERIFY(f.grid.SelectedRows().isEmpty());
    f.t.Open();
    QCOMPARE(f.grid.model()->rowCount(), 10);
    QCOMPARE(f.cell(2, 0), u"charlie.zip"_s);
    // A grid whose data source goes away empties too.
    auto source = std::make_unique<TDataSource>();
    source->setDataSet(&f.t);
    f.grid.setDataSource(source.get());
    QCOMPARE(f.grid.model()->rowCount(), 10);
    // Destroys the source while the grid still shows it. The grid has to notice this and drop its
    // rows, since a read through the old pointer would reach a dead object.
    source.reset();
    QCOMPARE(f.grid.model()->rowCount(), 0);
}

// Reads the grid as a screen reader would, through Qt's accessibility interfaces instead of the
// model.
void TestDBGrid::accessibleCellsAndTitles()
{
    Files f(m_dir->path());
    f.grid.setAccessibleName(u"Files"_s);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&f.grid);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), u"Files"_s);
    QAccessibleTableInterface *table = iface->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->columnCount(), 19);
    QCOMPARE(table->columnDescription(0), u"FileName"_s);
    // Positions here count data cells alone: the titles are no row, so row 3 is delta.zip as it is
    // in the model.
    QAccessibleInterface *cell = table->cellAt(3, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), u"delta.zip"_s);
}

// A tip appears when a text does not fit its cell, and gives the whole text. Both cases are tried,
// as a tip shown for every cell would pass the first.
void TestDBGrid::cutOffTextsShowWholeInATooltip()
{
    Files f(m_dir->path());
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    f.grid.horizontalHeader()->resizeSection(13, 40); // FileURL, far too narrow
    const QRect url = f.grid.visualRect(f.grid.model()->index(0, 13));
    // Sent directly to the viewport, so the test does not depend on a mouse at rest over the cell.
    QHelpEvent cutOff(QEvent::ToolTip, url.center(), f.grid.viewport()->mapToGlobal(url.center()));
    QCoreApplication::sendEvent(f.grid.viewport(), &cutOff);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"http://files.example.com/pub/"_s);
    // The first tip must be gone, or the last check of this test would find it still showing.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // A text that fits shows no tip.
    const QRect name = f.grid.visualRect(f.grid.model()->index(1, 0));
    QHelpEvent fits(QEvent::ToolTip, name.center(), f.grid.viewport()->mapToGlobal(name.center()));
    QCoreApplication::sendEvent(f.grid.viewport(), &fits);
    // There is no event to wait for when nothing should happen, so this leaves a wrongly shown tip
    // some time to appear.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
}

void TestDBGrid::paintsAnyCatalogText()
{
    // Texts a downloaded catalog may hold: control characters, tabs and line breaks,
    // the typographic characters of the code page, fields filled to their size.
    FixtureCatalog c;
    // Sets the four values that this test cares about; the other members keep the defaults of
    // CatalogFile.
    auto file = [](QString name, QString author, QString url) {
        CatalogFile f;
        f.fileName = std::move(name);
        f.storedInDir = 1;
        f.authorName = std::move(author);
        f.fileUrl = std::move(url);
        return f;
    };
    c.files = {file(u"a\u0001b\u001fc.zip"_s, u"tab\there"_s, QString(80, u'W')),
        file(u"b.zip"_s, u"line\r\nbreak"_s, u"\u20ac\u2030\u0152\u201c\u201d\u2013\u2122"_s),
        file(u"c.zip"_s, QString(80, u'\u00e9'), u"\u007f\u00a0\u00ad"_s)};
    QTemporaryDir dir;
    const QString e = c.write(dir.path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    Files f(dir.path());
    // Wide enough that the name, address and author columns lie inside the viewport together; the
    // ink count refuses cells that do not.
    f.grid.resize(2400, 200);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    // A tab is shown as one space.
    QCOMPARE(f.cell(0, 14), u"tab here"_s);
    // Carriage return and line feed become one space each, which is why a single line break shows
    // as two.
    QCOMPARE(f.cell(1, 14), u"line  break"_s);
    QCOMPARE(f.cell(1, 13), u"\u20ac\u2030\u0152\u201c\u201d\u2013\u2122"_s);
    // Every row paints ink in its name, author and address cells, and nothing spills
    // out of a cell that is too narrow.
    f.grid.horizontalHeader()->resizeSection(13, 60);
    const QImage image = f.grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Full alpha is set here and on every pixel compared with it, so that the colour alone
    // decides.
    const QRgb base = f.grid.palette().color(QPalette::Base).rgb() | 0xff000000u;
    // Counts the pixels that differ from the background. A cell not wholly inside the picture
    // gives -1, which fails the check for ink as well as the check for none, so a cell out of view
    // cannot pass unseen.
    auto inkIn = [&](const QRect &r) {
        if (!image.rect().contains(r))
            return -1;
        int n = 0;
        // The outermost pixels are left out, since the grid lines run there and would count as
        // ink.
        for (int y = r.top() + 1; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 1; x < r.right() - 1; ++x)
                n += (image.pixel(x, y) | 0xff000000u) != base;
        return n;
    };
    for (int row = 0; row < 3; ++row) {
        for (int column : {0, 13, 14}) {
            const QRect cell = f.grid.visualRect(f.grid.model()->index(row, column));
            QVERIFY2(inkIn(cell) > 0, qPrintable(u"row %1, column %2"_s.arg(row).arg(column)));
        }
    }
    // The 80 W of row 0 stop at the address column's edge: the cell to its right
    // (the author, "tab here") has no ink beyond its own text's width.
    const QRect next = f.grid.visualRect(f.grid.model()->index(0, 14));
    // The strip examined starts right of the author's own text, at its width plus 10 pixels from
    // the cell's left edge, and is 20 pixels wide. Ink found there could come from the address
    // running over.
    const int textWidth = f.grid.fontMetrics().horizontalAdvance(u"tab here"_s);
    QCOMPARE(inkIn(QRect(next.left() + 6 + textWidth + 4, next.top(), 20, next.height())), 0);
}

namespace {

// A table of every field type the grid shows, with texts too long for their
// columns, blank values, characters beyond ASCII and values that repeat from row to
// row (which painting reuses).
QString writeEveryType(const QString &dir)
{
    using qb::PxField;
    using qb::PxType;
    using qb::Value;
    // The values of each record below stand in this same order, 14 of them; a field added here
    // needs a value there at the same place.
    std::vector<PxField> fields = {{u"Name"_s, PxType::Alpha, 60}, {u"Kind"_s, PxType::Alpha, 12},
        {u"Day"_s, PxType::Date, 0}, {u"Small"_s, PxType::Short, 0}, {u"Count"_s, PxType::Long, 0},
        {u"Price"_s, PxType::Currency, 0}, {u"Ratio"_s, PxType::Number, 0},
        {u"Flag"_s, PxType::Logical, 0}, {u"Notes"_s, PxType::Memo, 20},
        {u"Picture"_s, PxType::Blob, 10}, {u"At"_s, PxType::Time, 0},
        {u"Stamp"_s, PxType::Timestamp, 0}, {u"Serial"_s, PxType::AutoInc, 0},
        {u"Raw"_s, PxType::Bytes, 6}};
    // Every step of the writing can fail, and each failure returns its text at once. An empty
    // result means that the table is complete.
    auto writer = qb::PxWriter::create(dir + u"/TYPES.DB"_s, fields);
    if (!writer.ok())
        return writer.error().message;
    const QString longName = u"A name far too long for its column \u00e9\u00e8\u20ac W"_s;
    for (int i = 0; i < 24; ++i) {
        // Rows 3, 8, 13, 18 and 23 are blank in every field but Name and Serial. The other values
        // repeat with short periods: row 4 holds a name ending in 0, the date 1999-05-02 (month 1
        // + 4 % 12, day 1 + 4 % 3) and the number 12000. Months stay within 1 to 12 and days
        // within 1 to 3, so every date is valid. The byte values are given with their length
        // because one contains a zero byte.
        const bool blank = i % 5 == 3;
        std::vector<Value> record
            = {Value::text(
                   i % 3 == 0 ? longName : u"\u00c5ngstr\u00f6m \u00c9t\u00e9 %1"_s.arg(i % 4)),
                blank ? Value() : Value::text(i % 2 ? u"Library"_s : u"Source code"_s),
                blank ? Value() : Value::fromDate(QDate(1999, 1 + i % 12, 1 + i % 3)),
                blank ? Value() : Value::integer(i % 2 ? -7 : 12000),
                blank ? Value() : Value::integer(i % 3 ? 1234567 : 5),
                blank ? Value() : Value::real(i % 2 ? 19.5 : -0.25),
                blank ? Value() : Value::real(i % 3 ? 3.14159265358979 : 1e22),
                blank ? Value() : Value::boolean(i % 2),
                blank ? Value()
                      : Value::text(
                          i % 2 ? u"A memo that goes on\r\nover two lines \u00fc"_s : u"short"_s),
                blank ? Value() : Value::bytes(QByteArray("\x89PNG\r\n", 6)),
                blank ? Value() : Value::fromTime(QTime(13, 5 + i % 2, 9)),
                blank ? Value() : Value::fromDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))),
                Value::integer(i + 1),
                blank ? Value() : Value::bytes(QByteArray("\xff\x80\x01\x00\x7f\xe9", 6))};
        if (auto added = writer.value()->append(record); !added.ok())
            return added.error().message;
    }
    // Records that were appended are not enough: the table counts as written when finish reports
    // no error.
    if (auto done = writer.value()->finish(); !done.ok())
        return done.error().message;
    return {};
}

// Paints the widget into a picture of the given format and returns it as RGB32, so that pictures
// painted in different formats can be compared by the same code.
QImage rendered(QWidget &w, QImage::Format format)
{
    QImage image(w.size(), format);
    // A pixel that one way of painting leaves out stays magenta and so differs from the picture
    // made the other way.
    image.fill(Qt::magenta);
    QPainter p(&image);
    w.render(&p);
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

// Returns empty text for equal pictures, otherwise the first differing pixel, row by row from the
// top, with both colours in hexadecimal. The place in the failure message leads to the cell that
// was painted wrongly.
QString firstDifference(const QImage &a, const QImage &b)
{
    // Checked first, because the loops run over the size of a and would read outside a smaller b.
    if (a.size() != b.size())
        return u"sizes differ"_s;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return u"pixel %1,%2: %3 against %4"_s.arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

} // namespace

// Selection mode and focus change what is painted, and the format changes what it is painted into.
// The format travels as an int and is cast back in the test.
void TestDBGrid::shortcutsPaintTheSamePixels_data()
{
    QTest::addColumn<bool>("wholeRows");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("format");
    QTest::newRow("rows selected, focused, premultiplied")
        << true << true << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("rows selected, not focused, rgb32")
        << true << false << int(QImage::Format_RGB32);
    QTest::newRow("cells selected, focused, rgb32") << false << true << int(QImage::Format_RGB32);
}

void TestDBGrid::shortcutsPaintTheSamePixels()
{
    // What the grid paints with its shortcuts (reused text pixels, its own row
    // indicator) must be what the general painting gives, pixel for pixel: long texts
    // cut off, blank cells, every field type, characters beyond ASCII, selected and
    // current rows, numbers at the right, the titles.
    QFETCH(bool, wholeRows);
    QFETCH(bool, focused);
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString e = writeEveryType(dir.path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    TTable t;
    t.setDatabaseName(dir.path());
    t.setTableName(u"TYPES"_s);
    TDataSource source;
    source.setDataSet(&t);
    TDBGrid grid;
    grid.setDataSource(&source);
    // Without wholeRows both row options are left out, so single cells are selected and a row is
    // painted in two states at once.
    grid.setOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
        | (wholeRows ? dgRowSelect | dgMultiSelect : TDBGridOptions()));
    grid.resize(900, 420);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    t.Open();
    QCOMPARE(grid.model()->columnCount(), 14);
    grid.horizontalHeader()->resizeSection(0, 90); // the long names are cut off
    grid.horizontalHeader()->resizeSection(4, 30); // and so are the counts, at the right
    grid.horizontalHeader()->resizeSection(8, 70);
    // The current row is 4 and the rows selected below are 1 and 6, so one picture holds current,
    // selected and plain rows.
    t.moveToRow(4);
    if (wholeRows) {
        grid.selectionModel()->select(
            grid.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid.selectionModel()->select(
            grid.model()->index(6, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } else {
        // A cell away from the current row, so that the selected cell and the current row are
        // painted apart.
        grid.selectionModel()->select(grid.model()->index(2, 5), QItemSelectionModel::Select);
    }
    if (focused) {
        grid.activateWindow();
        grid.setFocus();
        // Focus comes from the window system after a delay, and the reference must not be painted
        // before it has arrived.
        QTRY_VERIFY(grid.hasFocus());
    }
    // This and the next line make sure that the table holds what the test is about: a name too
    // long for its column in row 0, and a blank in row 3, the first with i % 5 == 3.
    QVERIFY(t.rowText(0, 0).startsWith(u"A name far"_s));
    QVERIFY(t.rowText(3, 1).isEmpty());

    const auto imageFormat = QImage::Format(format);
    grid.setPaintShortcuts(false);
    const QImage general = rendered(grid, imageFormat);
    // Shows that the reference contains no reused text; otherwise the shortcuts would be compared
    // with themselves.
    QCOMPARE(grid.reusedTexts(), quint64(0));
    grid.setPaintShortcuts(true);
    // The first paint meets each text once, the next ones reuse what it painted.
    for (int round = 0; round < 3; ++round) {
        const QImage shortcut = rendered(grid, imageFormat);
        const QString difference = firstDifference(shortcut, general);
        QVERIFY2(difference.isEmpty(), qPrintable(u"paint %1: %2"_s.arg(round).arg(difference)));
    }
    // Without this, shortcuts that did nothing would pass every comparison above.
    QVERIFY(grid.reusedTexts() > 50);

    // Scrolled sideways by a part of a column, after a move of the current row, taller
    // than the rows (the indicator's empty part below them).
    grid.resize(900, 700);
    QTRY_COMPARE(grid.height(), 700);
    // Row 23 is the last of the 24. Its lower edge must lie above the end of the viewport, or
    // there would be no empty part to compare.
    QVERIFY(grid.rowViewportPosition(23) + grid.rowHeight() < grid.viewport()->height());
    grid.horizontalScrollBar()->setValue(37);
    t.moveToRow(7);
    // The scroll position and the current row have changed, so the first reference no longer
    // applies and a new one is painted.
    grid.setPaintShortcuts(false);
    const QImage generalMoved = rendered(grid, imageFormat);
    grid.setPaintShortcuts(true);
    for (int round = 0; round < 2; ++round) {
        const QString difference = firstDifference(rendered(grid, imageFormat), generalMoved);
        QVERIFY2(difference.isEmpty(), qPrintable(u"moved, %1: %2"_s.arg(round).arg(difference)));
    }
}

void TestDBGrid::reusedScrollBarFollowsEveryMove()
{
    // Over thousands of rows the slider moves by a pixel only every few rows: the
    // scroll bar's kept picture must be the one the style paints at every step. (In
    // the format of the screen's backing store, which paints between the steps.)
    Files f(m_bigDir);
    f.grid.resize(700, 300);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.t.Open();
    QCOMPARE(f.grid.model()->rowCount(), 3000);
    QTRY_VERIFY(f.grid.verticalScrollBar()->isVisible());
    int scrolled = 0;
    // The bar is less than 300 pixels high for 3000 rows, so one pixel stands for ten rows or
    // more, and the single steps from 40 to 48 mostly leave the slider where it was. The jumps to
    // 1500, to the end and back to 0 move it far.
    for (int row : {0, 1, 2, 40, 41, 42, 43, 44, 45, 46, 47, 48, 1500, 2998, 2999, 0}) {
        f.t.moveToRow(row);
        QCOMPARE(f.grid.currentIndex().row(), row);
        // Lets the window paint this step itself, so that the kept picture is also used and
        // renewed between the two renderings below.
        QCoreApplication::processEvents();
        f.grid.setPaintShortcuts(false);
        const QImage general = rendered(f.grid, QImage::Format_RGB32);
        f.grid.setPaintShortcuts(true);
        const QString difference = firstDifference(rendered(f.grid, QImage::Format_RGB32), general);
        QVERIFY2(difference.isEmpty(), qPrintable(u"row %1: %2"_s.arg(row).arg(difference)));
        scrolled += f.grid.verticalScrollBar()->value() > 0;
    }
    // The twelve steps to row 40 and beyond can scroll, the four to rows 0 to 2 need not. Had the
    // grid stayed at the top throughout, equal pictures would prove nothing.
    QVERIFY(scrolled > 5); // the rows moved the slider through the bar
}

void TestDBGrid::rowsHeldBackLookAndMoveAsAllRows_data()
{
    QTest::addColumn<QString>("then"); // what comes after the first paint
    QTest::newRow("all rows given") << u"show all"_s;
    QTest::newRow("table moves beyond the rows held") << u"last"_s;
    QTest::newRow("table moves within them") << u"next"_s;
    QTest::newRow("a filter resets the rows") << u"filter"_s;
}

void TestDBGrid::rowsHeldBackLookAndMoveAsAllRows()
{
    // The start gives the grid of a large table only the rows a screen shows, and the
    // rest once it has painted them: the grid must look as it will with every row (the
    // scroll bar too), and every move of the table must find its row.
    QFETCH(QString, then);
    // Two grids over the same files: one has every row from the start and is the reference for the
    // other.
    Files all(m_bigDir), held(m_bigDir);
    // Called before Open, so that the limit is in force when the first rows arrive.
    held.grid.holdBackRowsBeyond(40);
    for (Files *f : {&all, &held}) {
        f->grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->grid));
        f->t.Open();
    }
    // A screen must need fewer rows than the 40 given, or the held grid would show a gap at the
    // bottom where the other has rows.
    QVERIFY(held.grid.pageRows() < 40);
    QCOMPARE(held.grid.model()->rowCount(), 40);
    QCOMPARE(all.grid.model()->rowCount(), 3000);
    // The range of the bar must be that of 3000 rows although the model has 40; a range made for
    // 40 would give a much longer slider.
    QCOMPARE(held.grid.verticalScrollBar()->maximum(), all.grid.verticalScrollBar()->maximum());
    // The scroll bars show or hide through queued calls, made before the next paint.
    QCoreApplication::processEvents();
    QCOMPARE(held.grid.grab().toImage(), all.grid.grab().toImage());

    if (then == u"show all"_s) {
        held.grid.showAllRows();
    } else if (then == u"last"_s) {
        // Row 2999 is far beyond the 40 held. Nothing here calls showAllRows, so the grid has to
        // fetch the rest by itself to make that row current.
        held.t.Last();
        QCOMPARE(held.grid.currentIndex().row(), 2999);
        all.t.Last();
    } else if (then == u"next"_s) {
        // Row 1 is among the rows held, so this move must not bring in the rest, and showAllRows
        // does so afterwards.
        held.t.Next();
        QCOMPARE(held.grid.currentIndex().row(), 1);
        QCOMPARE(held.grid.model()->rowCount(), 40); // still held
        held.grid.showAllRows();
        all.t.Next();
    } else {
        // The rest is given first, so the filter resets two grids that both have all their rows.
        held.grid.showAllRows();
        for (Files *f : {&all, &held}) {
            f->t.setFilter(u"StoredInDir = '3'"_s);
            f->t.setFiltered(true);
        }
        // Makes sure that the filter really took rows away.
        QVERIFY(all.grid.model()->rowCount() < 3000);
    }
    QCOMPARE(held.grid.model()->rowCount(), all.grid.model()->rowCount());
    QCOMPARE(held.grid.gridModel()->heldBackRows(), 0);
    // The bars may show or hide through queued calls again, which must run before the pictures are
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(held.grid.verticalScrollBar()->maximum(), all.grid.verticalScrollBar()->maximum());
    QCOMPARE(held.grid.verticalScrollBar()->value(), all.grid.verticalScrollBar()->value());
    QCOMPARE(held.grid.currentIndex().row(), all.grid.currentIndex().row());
    QCOMPARE(held.grid.grab().toImage(), all.grid.grab().toImage());
    // Keys reach every row.
    QTest::keyClick(&held.grid, Qt::Key_End, Qt::ControlModifier);
    // The last row depends on the branch taken: 2999, or the last one that the filter left. A grid
    // still limited to 40 of 3000 rows would stop at row 39.
    QCOMPARE(held.t.currentRow(), held.grid.model()->rowCount() - 1);
}

// Supplies the main function, with the application object that widgets need. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
