/*
 * Checks that the data-bound memo, text and list controls show the current record of their tables,
 * and that clicks and keys on them act as expected. init() writes a fresh catalogue to disk before
 * every test, and each test builds its own Pages on it; the long memo test writes a second
 * catalogue of its own. Pages chains four tables: the current file selects its author and
 * category, and that author selects the list of other files. A test typically wires the controls,
 * shows the ones that need real geometry, calls open(), moves the file table and reads the
 * controls straight after, without waiting for events.
 */
#include "platform/tables/TTable.h"
#include "platform/widgets/DBLookupListBox.h"
#include "platform/widgets/DBMemo.h"
#include "platform/widgets/DBText.h"
#include "tests/support/FixtureCatalog.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

namespace {

// The tables of the "Quill-Files" and "More info" pages: the files, the author and
// the category of the current file, and the author's other files, with the controls
// bound to them as the main window binds them.
struct Pages
{
    // Only wires things up: the tables stay closed until open(), so a test can look at the
    // controls before there is any data.
    explicit Pages(const QString &dbDir)
    {
        for (TTable *t : {&files, &sites, &categories, &otherFiles})
            t->setDatabaseName(dbDir);
        files.setTableName(u"FILES.DB"_s);
        sites.setTableName(u"SITES.DB"_s);
        // The index field of a detail table pairs with the master field set below it: sites.ID has
        // to equal files.AuthorID, just as categories.ID has to equal files.Category.
        sites.setIndexFieldNames(u"ID"_s);
        sites.setMasterSource(&filesSource);
        sites.setMasterFields(u"AuthorID"_s);
        categories.setTableName(u"CAT.DB"_s);
        categories.setIndexFieldNames(u"ID"_s);
        categories.setMasterSource(&filesSource);
        categories.setMasterFields(u"Category"_s);
        otherFiles.setTableName(u"FILES.DB"_s);
        // This link goes by the author's name, not by ID, and its master is sites rather than
        // files. A file whose author has no site record therefore gets an empty list, even though
        // the file itself exists.
        otherFiles.setIndexName(u"ByAuthorName"_s);
        otherFiles.setMasterSource(&sitesSource);
        otherFiles.setMasterFields(u"AuthorName"_s);
        otherFiles.setPersistentFields({u"FileName"_s, u"AuthorName"_s});
        filesSource.setDataSet(&files);
        sitesSource.setDataSet(&sites);
        categoriesSource.setDataSet(&categories);
        otherSource.setDataSet(&otherFiles);

        memo.setDataSource(&filesSource);
        memo.setDataField(u"Description"_s);
        memo.setTextColor(Qt::red);
        author.setDataSource(&sitesSource);
        author.setDataField(u"AuthorName"_s);
        url.setDataSource(&sitesSource);
        url.setDataField(u"URL"_s);
        url.setLink(true);
        url.setTextColor(Qt::magenta);
        url.setCursor(Qt::PointingHandCursor);
        category.setDataSource(&categoriesSource);
        category.setDataField(u"Name"_s);
        list.setListSource(&otherSource);
        list.setListField(u"FileName"_s);
    }
    // Opens masters ahead of their details. Call it after show() in tests that check what a
    // visible control does with incoming data.
    void open()
    {
        for (TTable *t : {&files, &sites, &categories, &otherFiles})
            t->Open();
    }
    // Reads the list's model and leaves the table's current record alone, so it can be compared
    // with otherFilesInTableOrder(), which walks the table itself.
    QStringList listed() const
    {
        QStringList names;
        for (int r = 0; r < list.model()->rowCount(); ++r)
            names << list.model()->index(r, 0).data().toString();
        return names;
    }
    QStringList otherFilesInTableOrder()
    {
        QStringList names;
        if (otherFiles.IsEmpty())
            return names;
        // The walk below moves the current record, and the list follows it, so the position is
        // saved here and restored afterwards. A bookmark can also tell apart two records with the
        // same file name, such as the two grid.zip.
        const TBookmark mark = otherFiles.GetBookmark();
        for (otherFiles.First(); !otherFiles.Eof(); otherFiles.Next())
            names << otherFiles.FieldByName(u"FileName"_s)->AsString();
        otherFiles.GotoBookmark(mark);
        return names;
    }
    // Members are destroyed in reverse order: the controls go first, then the data sources, then
    // the tables, so a control does not outlive the source and table it is bound to. Keep this
    // order when adding members.
    TTable files, sites, categories, otherFiles;
    TDataSource filesSource, sitesSource, categoriesSource, otherSource;
    TDBMemo memo;
    TDBText author, url, category;
    TDBLookupListBox list;
};

} // namespace

class TestDBControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void followTheMasterDetailChain_data();
    void followTheMasterDetailChain();
    void emptyWithoutTablesOrRecords();
    void memoIsReadOnlyWithScrollBarAndStartsAtTheTop();
    void textsShowMarkupAsPlainText();
    void longMemoLoadsAsTheUserReadsOnAndOnlyOnScreen();
    void linkTextClicksByMouseAndKeyboard();
    void plainTextClicksOnlyByMouse();
    void listMakesTheClickedRecordCurrent();
    void listDoubleClickAndEnter();

private:
    // Directory of the current test's tables. init() replaces it, which deletes the previous one
    // from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and again before each data row, so no test sees
// changes made by another.
void TestDBControls::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    FixtureCatalog c = FixtureCatalog::standard();
    // An author whose name is full of markup, for textsShowMarkupAsPlainText().
    c.sites.push_back(
        {5, u"<b>Bold</b> & <a href=\"x\">Co</a>"_s, u"http://five.example.com/"_s, {}, {}, {}});
    CatalogFile markup;
    markup.fileName = u"markup.zip"_s;
    // Must not be 4: emptyWithoutTablesOrRecords() filters on that directory and expects no file
    // to match.
    markup.storedInDir = 2;
    markup.authorId = 5;
    // Copied from the site record because the list of other files is linked by name; a differing
    // spelling would leave it empty.
    markup.authorName = c.sites.back().authorName;
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << u"Line %1 of a long description"_s.arg(i);
    // 200 lines joined by CR LF have 199 breaks between them, the number the memo test counts.
    markup.description = lines.join(u"\r\n"_s);
    c.files.push_back(markup);
    // Tests rely on alpha.zip being the first record and zulu.zip the last, so an added file is
    // put in its place by name instead of staying at the end.
    std::sort(c.files.begin(), c.files.end(),
        [](const CatalogFile &a, const CatalogFile &b) { return a.fileName < b.fileName; });
    // write() returns an error text, empty on success.
    const QString e = c.write(m_dir->path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
}

// The names under "others" are listed alphabetically, because the test sorts what the list shows
// before comparing.
void TestDBControls::followTheMasterDetailChain_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("others");

    QTest::newRow("alpha") << u"alpha.zip"_s << u"Ann Archer"_s << u"http://ann.example.com/"_s
                           << u"Grids & Tables"_s << u"Alpha grid.\nA grid with frozen columns."_s
                           << QStringList(
                                  {u"alpha.zip"_s, u"charlie.zip"_s, u"echo.zip"_s, u"zulu.zip"_s});
    QTest::newRow("accented author")
        << u"delta.zip"_s << u"Zoë Müller"_s << u"http://zoe.example.de/"_s << u"Grids & Tables"_s
        << u"Delta: Gitter für Daten"_s << QStringList({u"delta.zip"_s, u"o'brien.zip"_s});
    // Two records share the name grid.zip, and the list has to show both: three entries, not two.
    QTest::newRow("a name in two directories")
        << u"grid.zip"_s << u"Bob Builder"_s << u"http://bob.example.org/delphi.htm"_s
        << u"Grids & Tables"_s << u"Grid for Delphi 1"_s
        << QStringList({u"bravo.zip"_s, u"grid.zip"_s, u"grid.zip"_s});
    // With no matching site record the author, the URL and the list are empty, while category and
    // description still come from the file.
    QTest::newRow("author not listed") << u"hotel.zip"_s << QString() << QString() << u"Tools"_s
                                       << u"A file whose author is not listed"_s << QStringList();
}

void TestDBControls::followTheMasterDetailChain()
{
    QFETCH(QString, file);
    QFETCH(QStringList, others);
    Pages p(m_dir->path());
    p.open();
    // The table opens on alpha.zip, so without this move the "alpha" row would pass even if the
    // controls ignored a change of record.
    p.files.moveToRow(p.files.rowCount() - 1); // start elsewhere: zulu.zip
    QCOMPARE(p.author.text(), u"Ann Archer"_s);
    QVERIFY(p.files.Locate(u"FileName"_s, file));
    QTEST(p.author.text(), "author");
    QTEST(p.url.text(), "url");
    QTEST(p.category.text(), "category");
    QTEST(p.memo.toPlainText(), "description");
    QStringList listed = p.listed();
    // The order is checked against the table itself, before sorting; the sorted comparison below
    // then checks only which names are there.
    QCOMPARE(listed, p.otherFilesInTableOrder());
    listed.sort();
    QCOMPARE(listed, others);
    // The author's other files start at their first record, which the list selects.
    if (!others.isEmpty()) {
        // The walk in otherFilesInTableOrder() ended by returning to its bookmark, so this also
        // shows that the list came back with the table.
        QCOMPARE(p.list.currentIndex().row(), 0);
        QVERIFY(p.list.selectionModel()->isSelected(p.list.currentIndex()));
    } else {
        QVERIFY(!p.list.currentIndex().isValid());
    }
}

// Takes the controls through the states without data: tables closed, one table of the chain
// closed, no record passing the filter, and an unknown field name.
void TestDBControls::emptyWithoutTablesOrRecords()
{
    Pages p(m_dir->path());
    QCOMPARE(p.author.text(), QString());
    QCOMPARE(p.memo.toPlainText(), QString());
    QCOMPARE(p.list.model()->rowCount(), 0);
    p.open();
    QCOMPARE(p.author.text(), u"Ann Archer"_s);
    QCOMPARE(p.list.model()->rowCount(), 4);
    // Closing sites empties what hangs on it, the author, the URL and the list, but not the memo,
    // which is bound to files directly.
    p.sites.Close();
    QCOMPARE(p.author.text(), QString());
    QCOMPARE(p.url.text(), QString());
    QCOMPARE(p.list.model()->rowCount(), 0); // its master is closed
    QCOMPARE(p.memo.toPlainText(), u"Alpha grid.\nA grid with frozen columns."_s);
    p.sites.Open();
    QCOMPARE(p.author.text(), u"Ann Archer"_s);
    QCOMPARE(p.list.model()->rowCount(), 4);
    // A filter that lets no file through: no current record, nothing to show.
    p.files.setFilter(u"StoredInDir = '4'"_s);
    p.files.setFiltered(true);
    QCOMPARE(p.memo.toPlainText(), QString());
    QCOMPARE(p.author.text(), QString());
    QCOMPARE(p.category.text(), QString());
    QCOMPARE(p.list.model()->rowCount(), 0);
    // A field the table does not have shows nothing.
    p.files.setFiltered(false);
    p.memo.setDataField(u"NoSuchField"_s);
    QCOMPARE(p.memo.toPlainText(), QString());
    // Field names match regardless of case: the constructor used "Description".
    p.memo.setDataField(u"description"_s);
    QCOMPARE(p.memo.toPlainText(), u"Alpha grid.\nA grid with frozen columns."_s);
}

void TestDBControls::memoIsReadOnlyWithScrollBarAndStartsAtTheTop()
{
    Pages p(m_dir->path());
    // Low enough that the 200 lines of markup.zip overflow it and the scroll bar gets a range.
    p.memo.resize(300, 83);
    p.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.memo));
    p.open();
    QVERIFY(p.memo.isReadOnly());
    QCOMPARE(p.memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Alpha's text has only two lines, so the bar is visible by policy rather than by need.
    QVERIFY(p.memo.verticalScrollBar()->isVisible());
    QCOMPARE(p.memo.palette().color(QPalette::Text), QColor(Qt::red));
    // Typing changes nothing.
    p.memo.setFocus();
    QTest::keyClicks(&p.memo, u"typed"_s);
    QCOMPARE(p.memo.toPlainText(), u"Alpha grid.\nA grid with frozen columns."_s);

    QVERIFY(p.files.Locate(u"FileName"_s, u"markup.zip"_s));
    // CR LF in the table becomes a single line feed in the memo. The count also shows that a text
    // of this size is there in full without any scrolling.
    QCOMPARE(p.memo.toPlainText().count(u'\n'), 199);
    QVERIFY(p.memo.toPlainText().startsWith(u"Line 1 of a long description\nLine 2"_s));
    QVERIFY(p.memo.verticalScrollBar()->maximum() > 0);
    p.memo.verticalScrollBar()->setValue(p.memo.verticalScrollBar()->maximum());
    // Leaves the record and returns to it, so the text ends up the same and only the scroll
    // position shows that the memo was loaded anew.
    p.files.Next();
    p.files.Prior();
    QCOMPARE(p.memo.verticalScrollBar()->value(), 0);
}

// A long description shows its beginning at once and the rest as the user reads on
// (here with Ctrl+End, again and again); a move while the memo is off the screen
// (another page of its window) reads nothing.
void TestDBControls::longMemoLoadsAsTheUserReadsOnAndOnlyOnScreen()
{
    QTemporaryDir dir;
    FixtureCatalog c = FixtureCatalog::standard();
    CatalogFile big;
    big.fileName = u"big.zip"_s;
    big.storedInDir = 2;
    big.authorId = c.sites.front().id;
    big.authorName = c.sites.front().authorName;
    QStringList lines;
    // Each line has 54 characters plus its number, so with the line breaks the text comes to about
    // 1.2 million characters. The accented letter in each line checks that non-ASCII text survives
    // being loaded in pieces.
    for (int i = 1; i <= 20000; ++i)
        lines << u"Line %1 of a description of more than a megabyte, with \u00e9"_s.arg(i);
    big.description = lines.join(u"\r\n"_s);
    c.files.push_back(big);
    std::sort(c.files.begin(), c.files.end(),
        [](const CatalogFile &a, const CatalogFile &b) { return a.fileName < b.fileName; });
    const QString e = c.write(dir.path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    // The expected text uses plain line feeds, as the memo returns them.
    const QString whole = lines.join(u'\n');

    // Declared before Pages so that it is destroyed after it. The memo is a member of Pages, not a
    // heap object, and must detach itself before its parent window deletes its remaining children.
    QWidget window;
    window.resize(400, 300);
    Pages p(dir.path());
    // Done before window.show(), which then shows the memo along with the window; a child added to
    // a visible window stays hidden until shown itself.
    p.memo.setParent(&window);
    p.memo.setGeometry(0, 0, 400, 83);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    p.open();
    QVERIFY(p.files.Locate(u"FileName"_s, u"big.zip"_s));
    // Right after the move: the beginning, not the whole.
    QVERIFY(!p.memo.isComplete());
    QVERIFY(p.memo.toPlainText().startsWith(u"Line 1 of a description"_s));
    // The bound leaves room for a second piece but fails if the whole description is loaded at
    // once.
    QVERIFY(p.memo.toPlainText().size() <= 2 * TDBMemo::PieceLength);
    QCOMPARE(p.memo.verticalScrollBar()->value(), 0);
    // Reading on brings the rest, in order.
    auto readToTheEnd = [&] {
        p.memo.setFocus();
        // Each Ctrl+End goes to the end of what is loaded so far, and handling events lets the
        // next piece arrive. The limit of 1000 rounds turns a memo that never completes into a
        // failed check instead of an endless loop.
        for (int i = 0; i < 1000 && !p.memo.isComplete(); ++i) {
            QTest::keyClick(&p.memo, Qt::Key_End, Qt::ControlModifier);
            QCoreApplication::processEvents();
        }
    };
    readToTheEnd();
    QVERIFY(p.memo.isComplete());
    QCOMPARE(p.memo.toPlainText(), whole);

    // Another record, and back: from the top again.
    p.files.Next();
    QVERIFY(p.memo.isComplete());
    // Kept for the hidden case below, where the memo must still show exactly this text.
    const QString next = p.memo.toPlainText();
    QVERIFY(!next.startsWith(u"Line 1"_s));
    QVERIFY(p.files.Locate(u"FileName"_s, u"big.zip"_s));
    QCOMPARE(p.memo.verticalScrollBar()->value(), 0);
    QVERIFY(!p.memo.isComplete());
    // Moves off big.zip so that the Locate() below is a real change of record.
    p.files.Next();

    // Off the screen: a move leaves the memo as it was until it is shown again.
    p.memo.hide();
    QVERIFY(p.files.Locate(u"FileName"_s, u"big.zip"_s));
    QCOMPARE(p.memo.toPlainText(), next);
    // The old text was complete, so this tells that a load for the new record is pending.
    QVERIFY(!p.memo.isComplete());
    // Showing the memo loads the beginning at once: the next check runs without handling events in
    // between.
    p.memo.show();
    QVERIFY(p.memo.toPlainText().startsWith(u"Line 1 of a description"_s));
    readToTheEnd();
    QCOMPARE(p.memo.toPlainText(), whole);
}

void TestDBControls::textsShowMarkupAsPlainText()
{
    Pages p(m_dir->path());
    p.open();
    QVERIFY(p.files.Locate(u"FileName"_s, u"markup.zip"_s));
    const QString name = u"<b>Bold</b> & <a href=\"x\">Co</a>"_s;
    QCOMPARE(p.author.text(), name);
    // Under Qt's automatic text format this name would be taken for rich text and its tags would
    // disappear from view.
    QCOMPARE(p.author.textFormat(), Qt::PlainText);
    // Shown as it is: as wide as its characters, tags and all.
    p.author.adjustSize();
    // Rendered as markup the label would need only the width of "Bold & Co", well below that of
    // the full string.
    QVERIFY(p.author.sizeHint().width() >= p.author.fontMetrics().horizontalAdvance(name));
    QCOMPARE(p.list.model()->index(0, 0).data().toString(), u"markup.zip"_s);
}

void TestDBControls::linkTextClicksByMouseAndKeyboard()
{
    QWidget page; // before the controls, which leave it as they go
    Pages p(m_dir->path());
    p.author.setParent(&page);
    p.url.setParent(&page);
    p.author.move(0, 0);
    p.url.move(0, 30);
    page.resize(300, 80);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    p.open();
    // The label has no text before open(), so it is sized only now; the clicks at (3, 3) have to
    // land inside it.
    p.url.adjustSize();
    QCOMPARE(p.url.palette().color(QPalette::WindowText), QColor(Qt::magenta));
    QCOMPARE(p.url.cursor().shape(), Qt::PointingHandCursor);
    // A link can take the focus by Tab and by click, unlike the plain text in the next test.
    QCOMPARE(p.url.focusPolicy(), Qt::StrongFocus);

    QSignalSpy clicked(&p.url, &TDBText::clicked);
    QTest::mouseClick(&p.url, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(clicked.size(), 1);
    // A press dragged off the link is no click.
    QTest::mousePress(&p.url, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(&p.url, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(clicked.size(), 1);
    // Reached by Tab, activated by Enter and Space.
    p.url.setFocus();
    QVERIFY(p.url.hasFocus());
    QTest::keyClick(&p.url, Qt::Key_Return);
    QTest::keyClick(&p.url, Qt::Key_Enter);
    QTest::keyClick(&p.url, Qt::Key_Space);
    // One mouse click from before plus Return, Enter and Space makes four; the letter key below
    // must not add a fifth.
    QCOMPARE(clicked.size(), 4);
    QTest::keyClick(&p.url, Qt::Key_A);
    QCOMPARE(clicked.size(), 4);
    QVERIFY(!p.url.accessibleDescription().isEmpty());
}

void TestDBControls::plainTextClicksOnlyByMouse()
{
    Pages p(m_dir->path());
    p.author.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.author));
    p.open();
    QCOMPARE(p.author.focusPolicy(), Qt::NoFocus);
    QSignalSpy clicked(&p.author, &TDBText::clicked);
    QTest::mouseClick(&p.author, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(clicked.size(), 1);
    // The key event is sent straight to the label, so it arrives even though the label takes no
    // focus, and it must still have no effect.
    QTest::keyClick(&p.author, Qt::Key_Return);
    QCOMPARE(clicked.size(), 1);
}

void TestDBControls::listMakesTheClickedRecordCurrent()
{
    Pages p(m_dir->path());
    p.list.resize(139, 200);
    p.list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.list));
    p.open();
    QCOMPARE(p.listed().size(), 4);
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport and not
    // to the list widget.
    const QRect third = p.list.visualRect(p.list.model()->index(2, 0));
    QTest::mouseClick(p.list.viewport(), Qt::LeftButton, {}, third.center());
    // Rows of the list and of its table correspond one to one, so clicking index 2 makes row 2
    // current.
    QCOMPARE(p.otherFiles.currentRow(), 2);
    QCOMPARE(p.otherFiles.FieldByName(u"FileName"_s)->AsString(), p.listed().at(2));
    // The list follows moves of its table.
    p.otherFiles.First();
    QCOMPARE(p.list.currentIndex().row(), 0);
    p.otherFiles.Last();
    QCOMPARE(p.list.currentIndex().row(), 3);
    // And its master: another author, another list, from its first record.
    QVERIFY(p.files.Locate(u"FileName"_s, u"bravo.zip"_s));
    // Bob Builder has bravo.zip and the two grid.zip, three entries in place of Ann Archer's four.
    QCOMPARE(p.listed().size(), 3);
    QCOMPARE(p.list.currentIndex().row(), 0);
    // Keys move the record as well.
    p.list.setFocus();
    QTest::keyClick(&p.list, Qt::Key_Down);
    QCOMPARE(p.otherFiles.currentRow(), 1);
}

void TestDBControls::listDoubleClickAndEnter()
{
    Pages p(m_dir->path());
    p.list.resize(139, 200);
    p.list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.list));
    p.open();
    QSignalSpy doubleClicked(&p.list, &TDBLookupListBox::doubleClicked);
    QString atDoubleClick;
    // Reads the table while the signal is being delivered; a look after the click could not tell
    // whether the record moved before or after the signal.
    connect(&p.list, &TDBLookupListBox::doubleClicked, &p.list,
        [&] { atDoubleClick = p.otherFiles.FieldByName(u"FileName"_s)->AsString(); });
    const QRect last = p.list.visualRect(p.list.model()->index(3, 0));
    QTest::mouseDClick(p.list.viewport(), Qt::LeftButton, {}, last.center());
    QCOMPARE(doubleClicked.size(), 1);
    // The record clicked is current when the signal arrives.
    QCOMPARE(atDoubleClick, p.listed().at(3));
    // Below the last item there is nothing to open.
    QTest::mouseDClick(p.list.viewport(), Qt::LeftButton, {}, QPoint(5, 195));
    QCOMPARE(doubleClicked.size(), 1);
    p.list.setFocus();
    // The click on empty space left the fourth item current, so Up goes from row 3 to row 2, and
    // Return then counts as a double click on it.
    QTest::keyClick(&p.list, Qt::Key_Up);
    QTest::keyClick(&p.list, Qt::Key_Return);
    QCOMPARE(doubleClicked.size(), 2);
    QCOMPARE(atDoubleClick, p.listed().at(2));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDBControls)
#include "tst_dbcontrols.moc"
