// The find dialog over a real files table written with the project's writer, driven
// through its handlers and with key and mouse events under the offscreen platform.

#include "catalog/DM1.h"
#include "platform/tables/FieldText.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/TestPaths.h"
#include "tests/tools/SortFixture.h"
#include "tests/tools/ToolsFixture.h"
#include "tools/FindResults.h"
#include "tools/FindText.h"
#include "tools/FormFind.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace toolstest;

namespace {

// Six files in file name order. The second field after FileName is StoredInDir, so
// "(All columns)" reads ABCGRID.ZIP's record as "ABCGRID.ZIP1Component3/1/1998...".
std::vector<FileRow> sixFiles()
{
    return {
        {u"ABCGRID.ZIP"_s, 1, u"Component"_s, QDate(1998, 3, 1), 12000, u"Anna Berg"_s,
            u"A grid"_s},
        {u"DBNAV.ZIP"_s, 2, u"Component"_s, QDate(1997, 11, 15), 900, u"Carl Berg"_s,
            u"Navigator with \u00e4"_s},
        {u"MEMOX.ZIP"_s, 1, u"Tool"_s, QDate(1999, 1, 5), 450000, u"Bert Moe"_s,
            u"See xabcx inside"_s},
        {u"QUERY.ZIP"_s, 1, u"Library"_s, std::nullopt, std::nullopt, u"Dora Lee"_s,
            u"Query builder for Paradox"_s},
        {u"QUERY.ZIP"_s, 3, u"Library"_s, QDate(1998, 6, 30), 3100, u"Eve Stone"_s,
            u"Another copy"_s},
        {u"ZIPTOOL.ZIP"_s, 2, u"Tool"_s, QDate(1996, 12, 24), 77, u"\u00d6laf \u00c4rn"_s,
            u"Zip tool"_s},
    };
}

// What the result list shows: the number of hits, a cell's text, a column's texts.
int rows(const QTreeView *list)
{
    return list->model()->rowCount();
}

QString cell(const QTreeView *list, int row, int col)
{
    return list->model()->index(row, col).data().toString();
}

QStringList column(const QTreeView *list, int col)
{
    QStringList out;
    for (int i = 0; i < rows(list); ++i)
        out << cell(list, i, col);
    return out;
}

// The four texts a record's hit shows, joined by "|".
QString hitTexts(const FileRow &r)
{
    return QStringList {r.fileName, r.uploadDate ? qb::dateText(*r.uploadDate) : QString(),
        r.fileSize ? QString::number(*r.fileSize) : QString(), r.authorName}
        .join(u'|');
}

// The four texts of every row of the list, joined by "|".
QStringList listedTexts(const QTreeView *list)
{
    QStringList out;
    for (int r = 0; r < rows(list); ++r) {
        out << QStringList {cell(list, r, 0), cell(list, r, 1), cell(list, r, 2), cell(list, r, 3)}
                   .join(u'|');
    }
    return out;
}

// Six other files, as many as sixFiles(): a list that read the new table at its old
// record numbers would show these.
std::vector<FileRow> sixOtherFiles()
{
    std::vector<FileRow> out;
    for (int i = 0; i < 6; ++i) {
        out.push_back({u"NEW%1.ZIP"_s.arg(i), 1, u"Tool"_s, QDate(2005, 1, 1 + i), 5 + i,
            u"New Author %1"_s.arg(i), u"Newer"_s});
    }
    return out;
}

void selectRow(QTreeView *list, int row)
{
    list->selectionModel()->select(list->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

class TestFormFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAsDesigned_data();
    void layoutAsDesigned();
    void longTablesFindAsRecordByRecord_data();
    void longTablesFindAsRecordByRecord();
    void needleFinderAgreesWithContains_data();
    void needleFinderAgreesWithContains();
    void needleFinderAtEveryPlace();
    void lowerCaseOfLongTexts();
    void tabOrderAndAccelerators();
    void search_data();
    void search();
    void resultRowsCarryTheFourTexts();
    void emptySearchStringDoesNothing();
    void enterRunsTheSearchButNotASecondOne();
    void scanIsFrozenAndPutsTheRecordBack();
    void inputsAreReadForEveryRecord();
    void cancelInTheMiddleKeepsTheHitsSoFar();
    void closingDuringASearchLetsItFinish();
    void closingTheMainWindowStopsTheSearch();
    void missingFieldEndsTheSearchWithTheEnginesMessage_data();
    void missingFieldEndsTheSearchWithTheEnginesMessage();
    void closedTableIsReported();
    void emptyTableFindsNothing();
    void fieldListLeavesOutPictures();
    void clickOnAHitMakesItCurrent();
    void clickFailuresAreIgnored();
    void sortByColumn_data();
    void sortByColumn();
    void sortDirectionsOutliveASearch();
    void headerClickSorts();
    void sortKeepsTheSelectedHit();
    void viewChangedDuringASearchListsNoRecordTwice_data();
    void viewChangedDuringASearchListsNoRecordTwice();
    void escapeCancelsASearchAndClosesWhenIdle();
    void cancelAcceleratorWorksDuringASearch();
    void keysOnAHitMoveTheGrid();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void resultModelHoldsUnderAModelTester();
    void hitTextsFollowTheirRecords_data();
    void hitTextsFollowTheirRecords();
    void hitsKeepTheirTextsOverACatalogUpdate();
    void fileReplacedUnderAnOpenTableListsTheTablesTexts();
    void thousandsOfHitsShowTheTextsOfTheirRecords();
    void textsFromRecordsMatchTheTablesTexts();

private:
    void openFiles(const std::vector<FileRow> &rows);
    // Runs a search for `text` in `where` and returns the hits' file names.
    QStringList find(
        const QString &text, const QString &where = TFormFind::AllColumns, bool matchCase = false);
    // Calls `step` each time the scan has moved past a record, with the number of
    // records done so far.
    void onEachRecord(const std::function<void(int)> &step);
    // A files table long enough that a search lasts many repaints of the list.
    void openLongFiles(int count);

    std::unique_ptr<CatalogHome> m_home;
    std::unique_ptr<TFormFind> m_find;
    qb::RecordingMessageBoxes m_boxes;
};

void TestFormFind::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFormFind::init()
{
    m_boxes = {};
    qb::setMessageBoxes(&m_boxes);
    m_home = std::make_unique<CatalogHome>();
    QVERIFY(m_home->isValid());
}

void TestFormFind::cleanup()
{
    m_find.reset();
    m_home.reset();
    qb::setMessageBoxes(nullptr);
}

void TestFormFind::openFiles(const std::vector<FileRow> &rows)
{
    QCOMPARE(writeFiles(m_home->filesPath(), rows), QString());
    m_home->openCatalog();
    QVERIFY(DM1->Table1->Active());
    m_find = std::make_unique<TFormFind>();
    FormFind = m_find.get();
    m_find->show();
}

QStringList TestFormFind::find(const QString &text, const QString &where, bool matchCase)
{
    m_find->Findwhat->setText(text);
    m_find->CBwhere->setEditText(where);
    m_find->CBmatchcase->setChecked(matchCase);
    m_find->OKBtnClick();
    return column(m_find->ListView1, 0);
}

void TestFormFind::onEachRecord(const std::function<void(int)> &step)
{
    connect(m_find->Gauge1, &qb::TGauge::progressChanged, m_find.get(), [step](int done) {
        if (done > 0)
            step(done);
    });
}

void TestFormFind::openLongFiles(int count)
{
    std::vector<FileRow> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back({u"F%1.ZIP"_s.arg(i, 5, 10, QChar(u'0')), 1 + i % 3, u"Tool"_s,
            QDate(1990, 1, 1).addDays(i % 4000), qint64(i) * 7, u"Author %1"_s.arg(i % 50),
            u"Item %1"_s.arg(i)});
    }
    openFiles(rows);
}

void TestFormFind::layoutAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Bevel1") << u"Bevel1"_s << QRect(6, 6, 323, 91);
    QTest::newRow("Findwhat") << u"Findwhat"_s << QRect(72, 14, 147, 21);
    QTest::newRow("Label1") << u"Label1"_s << QRect(20, 18, 46, 13);
    QTest::newRow("Label2") << u"Label2"_s << QRect(14, 48, 52, 13);
    QTest::newRow("Label4") << u"Label4"_s << QRect(10, 74, 56, 13);
    QTest::newRow("CBwhere") << u"CBwhere"_s << QRect(72, 44, 147, 21);
    QTest::newRow("CBmatchcase") << u"CBmatchcase"_s << QRect(72, 72, 12, 17);
    QTest::newRow("OKBtn") << u"OKBtn"_s << QRect(246, 12, 75, 23);
    QTest::newRow("CancelBtn") << u"CancelBtn"_s << QRect(246, 41, 75, 23);
    QTest::newRow("Button1") << u"Button1"_s << QRect(246, 69, 75, 23);
    QTest::newRow("ListView1") << u"ListView1"_s << QRect(0, 102, 335, 112);
    QTest::newRow("Panel1") << u"Panel1"_s << QRect(0, 214, 335, 12);
}

void TestFormFind::layoutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    TFormFind dialog;
    QCOMPARE(dialog.size(), QSize(335, 226));
    QCOMPARE(dialog.windowTitle(), u"Find"_s);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!dialog.isModal());
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // Right-aligned labels keep their right edge and grow to the left when the
        // font in use needs more room than the layout's.
        QCOMPARE(label->geometry().right(), place.right());
        QCOMPARE(label->geometry().top(), place.top());
        QCOMPARE(label->height(), place.height());
        QVERIFY(label->width() >= std::max(place.width(), label->sizeHint().width()));
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    } else {
        QCOMPARE(widget->geometry(), place);
    }
    QCOMPARE(dialog.CBwhere->currentText(), TFormFind::AllColumns);
    QCOMPARE(dialog.Label3->text(), u"Found : 0"_s);
    // The counter is anchored at its right edge and grows to the left with its text.
    QCOMPARE(dialog.Label3->geometry().right(), 173 + 45 - 1);
    QVERIFY(dialog.Label3->width() >= 45);
    QVERIFY(dialog.Label3->width()
        >= dialog.Label3->fontMetrics().horizontalAdvance(dialog.Label3->text()));
    QVERIFY(dialog.OKBtn->isEnabled());
    QVERIFY(!dialog.CancelBtn->isEnabled());
    QCOMPARE(column(dialog.ListView1, 0), QStringList());
    QCOMPARE(dialog.ListView1->model()->headerData(2, Qt::Horizontal).toString(), u"Size"_s);
}

void TestFormFind::tabOrderAndAccelerators()
{
    openFiles(sixFiles());
    QVERIFY(QTest::qWaitForWindowActive(m_find.get()));
    QCOMPARE(QApplication::focusWidget(), m_find->Findwhat);
    const QList<QWidget *> order {m_find->CBwhere, m_find->CBmatchcase, m_find->ListView1};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // The labels' accelerators reach their boxes; the buttons' press them.
    QTest::keyClick(m_find.get(), Qt::Key_H, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), m_find->CBwhere);
    QTest::keyClick(m_find.get(), Qt::Key_W, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), m_find->Findwhat);
    QTest::keyClicks(m_find->Findwhat, u"anna"_s);
    // A button's accelerator presses it as a click does, after a short delay.
    QTest::keyClick(m_find.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(m_find->Label3->text(), u"Found : 1"_s);
    QTest::keyClick(m_find.get(), Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(!m_find->isVisible());
}

void TestFormFind::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QStringList>("hits");

    const QString all = TFormFind::AllColumns;
    QTest::newRow("lower finds capitals and small letters")
        << u"abc"_s << all << false << QStringList {u"ABCGRID.ZIP"_s, u"MEMOX.ZIP"_s};
    QTest::newRow("capitals find small letters")
        << u"ABC"_s << all << false << QStringList {u"ABCGRID.ZIP"_s, u"MEMOX.ZIP"_s};
    QTest::newRow("match case") << u"ABC"_s << all << true << QStringList {u"ABCGRID.ZIP"_s};
    QTest::newRow("capital umlaut finds only itself")
        << u"\u00c4"_s << all << false << QStringList {u"ZIPTOOL.ZIP"_s};
    QTest::newRow("small umlaut finds only itself")
        << u"\u00e4"_s << all << false << QStringList {u"DBNAV.ZIP"_s};
    QTest::newRow("small o umlaut does not find the capital")
        << u"\u00f6laf"_s << all << false << QStringList();
    QTest::newRow("across two fields")
        << u"zip1comp"_s << all << false << QStringList {u"ABCGRID.ZIP"_s};
    QTest::newRow("across date and size")
        << u"1998120"_s << all << false << QStringList {u"ABCGRID.ZIP"_s};
    QTest::newRow("not across fields in one field")
        << u"zip1comp"_s << u"FileName"_s << false << QStringList();
    QTest::newRow("field name in another case")
        << u"query"_s << u"fILEnAME"_s << false << QStringList {u"QUERY.ZIP"_s, u"QUERY.ZIP"_s};
    QTest::newRow("one field only")
        << u"berg"_s << u"AuthorName"_s << false << QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s};
    QTest::newRow("date texts") << u"1998"_s << u"UploadDate"_s << false
                                << QStringList {u"ABCGRID.ZIP"_s, u"QUERY.ZIP"_s};
    QTest::newRow("memo texts") << u"PARADOX"_s << u"Description"_s << false
                                << QStringList {u"QUERY.ZIP"_s};
    QTest::newRow("memo texts, match case")
        << u"PARADOX"_s << u"Description"_s << true << QStringList();
    QTest::newRow("every record") << u".zip"_s << all << false
                                  << QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s, u"MEMOX.ZIP"_s,
                                         u"QUERY.ZIP"_s, u"QUERY.ZIP"_s, u"ZIPTOOL.ZIP"_s};
    QTest::newRow("nothing") << u"zzz"_s << all << false << QStringList();
}

void TestFormFind::search()
{
    QFETCH(QString, text);
    QFETCH(QString, where);
    QFETCH(bool, matchCase);
    QFETCH(QStringList, hits);
    openFiles(sixFiles());
    QCOMPARE(find(text, where, matchCase), hits);
    QCOMPARE(m_find->Label3->text(), u"Found : %1"_s.arg(hits.size()));
    QCOMPARE(m_find->hitCount(), hits.size());
    QCOMPARE(m_boxes.shown.size(), 0);
    QVERIFY(m_find->OKBtn->isEnabled());
    QVERIFY(!m_find->CancelBtn->isEnabled());
    QCOMPARE(m_find->Gauge1->Progress(), 0);
    QCOMPARE(m_find->Gauge1->MaxValue(), 5);
}

void TestFormFind::resultRowsCarryTheFourTexts()
{
    openFiles(sixFiles());
    find(u"query"_s, u"FileName"_s);
    QCOMPARE(rows(m_find->ListView1), 2);
    auto texts = [&](int row) {
        QStringList out;
        for (int c = 0; c < 4; ++c)
            out << cell(m_find->ListView1, row, c);
        return out;
    };
    QCOMPARE(texts(0), (QStringList {u"QUERY.ZIP"_s, QString(), QString(), u"Dora Lee"_s}));
    QCOMPARE(texts(1), (QStringList {u"QUERY.ZIP"_s, u"6/30/1998"_s, u"3100"_s, u"Eve Stone"_s}));
    // Only the file name may be edited in place.
    QVERIFY(m_find->ListView1->model()->index(0, 0).flags().testFlag(Qt::ItemIsEditable));
    QVERIFY(!m_find->ListView1->model()->index(0, 2).flags().testFlag(Qt::ItemIsEditable));
    QStyleOptionViewItem option;
    auto *delegate = m_find->ListView1->itemDelegate();
    const QModelIndex sizeCell = m_find->ListView1->model()->index(0, 2);
    const QModelIndex nameCell = m_find->ListView1->model()->index(0, 0);
    std::unique_ptr<QWidget> none(delegate->createEditor(m_find->ListView1, option, sizeCell));
    std::unique_ptr<QWidget> editor(delegate->createEditor(m_find->ListView1, option, nameCell));
    QVERIFY(!none);
    QVERIFY(editor);
}

void TestFormFind::emptySearchStringDoesNothing()
{
    openFiles(sixFiles());
    QCOMPARE(find(u"abc"_s).size(), 2);
    DM1->Table1->Locate(u"FileName"_s, u"DBNAV.ZIP"_s);
    QSignalSpy moves(DM1->DataSource1, &TDataSource::dataChange);
    QCOMPARE(find(QString()), (QStringList {u"ABCGRID.ZIP"_s, u"MEMOX.ZIP"_s}));
    QCOMPARE(m_find->Label3->text(), u"Found : 2"_s);
    QCOMPARE(moves.count(), 0);
    QCOMPARE(currentFileName(*DM1->Table1), u"DBNAV.ZIP"_s);
}

void TestFormFind::enterRunsTheSearchButNotASecondOne()
{
    openFiles(sixFiles());
    int enters = 0;
    onEachRecord([&](int done) {
        if (done == 2) {
            ++enters;
            QTest::keyClick(m_find->Findwhat, Qt::Key_Return);
        }
    });
    m_find->Findwhat->setText(u"berg"_s);
    QTest::keyClick(m_find->Findwhat, Qt::Key_Enter);
    QCOMPARE(enters, 1);
    QCOMPARE(column(m_find->ListView1, 0), (QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s}));
    QCOMPARE(m_find->Label3->text(), u"Found : 2"_s);
    // Other keys only type.
    QTest::keyClick(m_find->Findwhat, Qt::Key_X);
    QCOMPARE(m_find->Findwhat->text(), u"bergx"_s);
    QCOMPARE(m_find->Label3->text(), u"Found : 2"_s);
}

void TestFormFind::scanIsFrozenAndPutsTheRecordBack()
{
    openFiles(sixFiles());
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"MEMOX.ZIP"_s));
    QSignalSpy moves(DM1->DataSource1, &TDataSource::dataChange);
    QList<bool> frozen, cancelEnabled, findEnabled;
    onEachRecord([&](int) {
        frozen << DM1->Table1->ControlsDisabled();
        cancelEnabled << m_find->CancelBtn->isEnabled();
        findEnabled << m_find->OKBtn->isEnabled();
        QCOMPARE(moves.count(), 0);
    });
    QCOMPARE(find(u"zip"_s).size(), 6);
    QCOMPARE(frozen, QList<bool>(5, true));
    QCOMPARE(cancelEnabled, QList<bool>(5, true));
    QCOMPARE(findEnabled, QList<bool>(5, false));
    QVERIFY(!DM1->Table1->ControlsDisabled());
    // The views hear of the scan once, when they thaw on the record of before.
    QCOMPARE(moves.count(), 1);
    QCOMPARE(currentFileName(*DM1->Table1), u"MEMOX.ZIP"_s);
}

void TestFormFind::inputsAreReadForEveryRecord()
{
    openFiles(sixFiles());
    onEachRecord([&](int done) {
        if (done == 3) {
            m_find->Findwhat->setText(u"STONE"_s);
            m_find->CBwhere->setEditText(u"authorname"_s);
        }
    });
    QCOMPARE(find(u"a grid"_s), (QStringList {u"ABCGRID.ZIP"_s, u"QUERY.ZIP"_s}));
    QCOMPARE(cell(m_find->ListView1, 1, 3), u"Eve Stone"_s);
}

void TestFormFind::cancelInTheMiddleKeepsTheHitsSoFar()
{
    openFiles(sixFiles());
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"ZIPTOOL.ZIP"_s));
    onEachRecord([&](int done) {
        if (done == 3)
            m_find->CancelBtnClick();
    });
    QCOMPARE(find(u"zip"_s), (QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s, u"MEMOX.ZIP"_s}));
    QCOMPARE(m_find->Label3->text(), u"Found : 3"_s);
    QCOMPARE(currentFileName(*DM1->Table1), u"ZIPTOOL.ZIP"_s);
    QVERIFY(!DM1->Table1->ControlsDisabled());
    QVERIFY(m_find->OKBtn->isEnabled());
    QVERIFY(!m_find->CancelBtn->isEnabled());
    QCOMPARE(m_find->Gauge1->Progress(), 0);
    QVERIFY(!m_find->searching());

    // A cancel clicked before the scan reaches its first record stops it there; the
    // flag is cleared by the next search.
    QTimer::singleShot(0, m_find.get(), [this] { m_find->CancelBtnClick(); });
    m_find->Findwhat->setText(u"query"_s);
    m_find->OKBtnClick();
    QCOMPARE(rows(m_find->ListView1), 0);
    QCOMPARE(m_find->Label3->text(), u"Found : 0"_s);
}

void TestFormFind::closingDuringASearchLetsItFinish()
{
    openFiles(sixFiles());
    m_find->CBwhere->setEditText(u"fileNAME"_s);
    onEachRecord([&](int done) {
        if (done == 2)
            m_find->Button1Click();
    });
    QCOMPARE(find(u"zip"_s, u"fileNAME"_s).size(), 6);
    QVERIFY(!m_find->isVisible());
    QCOMPARE(m_find->Label3->text(), u"Found : 6"_s);

    // Shown again: the full list, and the field list refilled around the typed text.
    m_find->CBwhere->clear();
    m_find->CBwhere->setEditText(u"fileNAME"_s);
    m_find->show();
    QCOMPARE(rows(m_find->ListView1), 6);
    QCOMPARE(m_find->CBwhere->currentText(), u"fileNAME"_s);
    QCOMPARE(m_find->CBwhere->count(), 9);
    QCOMPARE(m_find->CBwhere->itemText(0), TFormFind::AllColumns);
    QCOMPARE(m_find->CBwhere->itemText(1), u"FileName"_s);
    QCOMPARE(m_find->CBwhere->itemText(8), u"AuthorID"_s);
}

void TestFormFind::closingTheMainWindowStopsTheSearch()
{
    openFiles(sixFiles());
    m_find.reset();
    QWidget mainWindow;
    mainWindow.show();
    TFormFind dialog(&mainWindow);
    FormFind = &dialog;
    dialog.show();
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"DBNAV.ZIP"_s));
    connect(dialog.Gauge1, &qb::TGauge::progressChanged, &dialog, [&](int done) {
        if (done == 2)
            mainWindow.close();
    });
    dialog.Findwhat->setText(u"zip"_s);
    dialog.OKBtnClick();
    QCOMPARE(column(dialog.ListView1, 0), (QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s}));
    QCOMPARE(currentFileName(*DM1->Table1), u"DBNAV.ZIP"_s);
    QVERIFY(!DM1->Table1->ControlsDisabled());
    FormFind = nullptr;
}

void TestFormFind::missingFieldEndsTheSearchWithTheEnginesMessage_data()
{
    QTest::addColumn<int>("switchAfter");
    QTest::addColumn<QStringList>("hits");
    QTest::newRow("typed before the search") << 0 << QStringList();
    QTest::newRow("typed during the search")
        << 3 << QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s, u"MEMOX.ZIP"_s};
}

void TestFormFind::missingFieldEndsTheSearchWithTheEnginesMessage()
{
    QFETCH(int, switchAfter);
    QFETCH(QStringList, hits);
    openFiles(sixFiles());
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"DBNAV.ZIP"_s));
    QString where = switchAfter == 0 ? u"Mirror"_s : u"FileName"_s;
    onEachRecord([&](int done) {
        if (done == switchAfter)
            m_find->CBwhere->setEditText(u"Mirror"_s);
    });
    // What the user saw when the message came: the scan already ended.
    bool idleAtMessage = false;
    m_boxes.onShown = [&](const qb::RecordingMessageBoxes::Shown &) {
        idleAtMessage = m_find->OKBtn->isEnabled() && !DM1->Table1->ControlsDisabled();
    };
    QCOMPARE(find(u"zip"_s, where), hits);
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error),
        QStringList {u"Field 'Mirror' not found"_s});
    QVERIFY(idleAtMessage);
    QCOMPARE(m_find->Label3->text(), u"Found : %1"_s.arg(hits.size()));
    QCOMPARE(currentFileName(*DM1->Table1), u"DBNAV.ZIP"_s);
    QVERIFY(!m_find->CancelBtn->isEnabled());
    QCOMPARE(m_find->Gauge1->Progress(), 0);
}

void TestFormFind::closedTableIsReported()
{
    openFiles(sixFiles());
    find(u"abc"_s);
    DM1->Table1->Close();
    QString engineMessage;
    try {
        DM1->Table1->First();
    } catch (const EDBEngineError &e) {
        engineMessage = e.message();
    }
    QVERIFY(!engineMessage.isEmpty());
    find(u"zip"_s);
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error), QStringList {engineMessage});
    QVERIFY(m_find->OKBtn->isEnabled());
    QVERIFY(!m_find->CancelBtn->isEnabled());
    QVERIFY(!DM1->Table1->ControlsDisabled());
}

void TestFormFind::emptyTableFindsNothing()
{
    openFiles({});
    QCOMPARE(find(u"zip"_s), QStringList());
    QCOMPARE(m_find->Label3->text(), u"Found : 0"_s);
    QCOMPARE(m_boxes.shown.size(), 0);
    QVERIFY(m_find->OKBtn->isEnabled());
}

void TestFormFind::fieldListLeavesOutPictures()
{
    // A real table with a picture field, in place of the files table.
    for (const QString &ext : {u"db"_s, u"mb"_s, u"px"_s}) {
        QFile::remove(m_home->dbDir() + u"/FILES."_s + ext.toUpper());
        QVERIFY(QFile::copy(qbtest::samplesDir() + u"/fields/graphic."_s + ext,
            m_home->dbDir() + u"/FILES."_s + ext.toUpper()));
    }
    m_home->openCatalog();
    QCOMPARE(DM1->Table1->FieldByName(u"Graphic"_s)->DataType(), ftGraphic);
    TFormFind dialog;
    dialog.show();
    QStringList items;
    for (int i = 0; i < dialog.CBwhere->count(); ++i)
        items << dialog.CBwhere->itemText(i);
    QCOMPARE(items, (QStringList {TFormFind::AllColumns, u"Id"_s, u"Type"_s}));
    QCOMPARE(dialog.CBwhere->currentText(), TFormFind::AllColumns);
}

void TestFormFind::clickOnAHitMakesItCurrent()
{
    openFiles(sixFiles());
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"ABCGRID.ZIP"_s));
    QCOMPARE(find(u"query"_s).size(), 2);
    QCOMPARE(currentFileName(*DM1->Table1), u"ABCGRID.ZIP"_s);

    // A click on the second QUERY.ZIP makes current the one the locate finds first.
    QTreeView *list = m_find->ListView1;
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(currentFileName(*DM1->Table1), u"QUERY.ZIP"_s);
    QCOMPARE(DM1->Table1->FieldByName(u"AuthorName"_s)->AsString(), u"Dora Lee"_s);

    // The locate ignores case: a caption edited to small letters still finds its file.
    find(u"memox"_s);
    QVERIFY(list->model()->setData(list->model()->index(0, 0), u"memox.zip"_s));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(currentFileName(*DM1->Table1), u"MEMOX.ZIP"_s);
}

void TestFormFind::clickFailuresAreIgnored()
{
    openFiles(sixFiles());
    find(u"zip"_s);
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"DBNAV.ZIP"_s));
    // No row selected.
    m_find->ListView1->clearSelection();
    m_find->ListView1Click();
    QCOMPARE(currentFileName(*DM1->Table1), u"DBNAV.ZIP"_s);
    // A hit filtered away since.
    DM1->Table1->setFilter(u"FileName <> 'ZIPTOOL.ZIP'"_s);
    DM1->Table1->setFiltered(true);
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"DBNAV.ZIP"_s));
    selectRow(m_find->ListView1, 5);
    m_find->ListView1Click();
    QCOMPARE(currentFileName(*DM1->Table1), u"DBNAV.ZIP"_s);
    // A closed table.
    DM1->Table1->Close();
    m_find->ListView1Click();
    QCOMPARE(m_boxes.shown.size(), 0);
    // A click while a search runs waits for its end: the scan is not moved.
    DM1->Table1->setFiltered(false);
    DM1->Table1->Open();
    int listedDuringTheSearch = -1;
    onEachRecord([&](int done) {
        // Hits join the list when the views are next repainted, at most 40 ms later.
        if (done == 1)
            QThread::msleep(50);
        if (done == 2) {
            listedDuringTheSearch = rows(m_find->ListView1);
            if (listedDuringTheSearch > 0) {
                selectRow(m_find->ListView1, 0);
                m_find->ListView1Click();
            }
        }
    });
    // Had the click moved the table, the scan would have visited a record twice.
    QCOMPARE(find(u"zip"_s).size(), 6);
    QCOMPARE(listedDuringTheSearch, 1);
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestFormFind::sortByColumn_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("read");
    QTest::addColumn<QStringList>("texts");
    const QStringList sizesDown {u"450000"_s, u"12000"_s, u"3100"_s, u"900"_s, u"77"_s, QString()};
    const QStringList datesDown {
        u"1/5/1999"_s, u"6/30/1998"_s, u"3/1/1998"_s, u"11/15/1997"_s, u"12/24/1996"_s, QString()};
    QStringList sizesUp = sizesDown, datesUp = datesDown;
    std::reverse(sizesUp.begin(), sizesUp.end());
    std::reverse(datesUp.begin(), datesUp.end());

    QTest::newRow("size, first click: largest first") << QList<int> {2} << 2 << sizesDown;
    QTest::newRow("size, second click: smallest first") << QList<int> {2, 2} << 2 << sizesUp;
    QTest::newRow("size, third click") << QList<int> {2, 2, 2} << 2 << sizesDown;
    QTest::newRow("date in between keeps the size direction")
        << QList<int> {2, 1, 2} << 2 << sizesUp;
    QTest::newRow("date, first click: latest first") << QList<int> {2, 1} << 1 << datesDown;
    QTest::newRow("date, second click") << QList<int> {1, 1} << 1 << datesUp;
    QTest::newRow("author, by collation")
        << QList<int> {3} << 3
        << QStringList {u"\u00d6laf \u00c4rn"_s, u"Eve Stone"_s, u"Dora Lee"_s, u"Carl Berg"_s,
               u"Bert Moe"_s, u"Anna Berg"_s};
    QTest::newRow("file name") << QList<int> {0, 0} << 0
                               << QStringList {u"ABCGRID.ZIP"_s, u"DBNAV.ZIP"_s, u"MEMOX.ZIP"_s,
                                      u"QUERY.ZIP"_s, u"QUERY.ZIP"_s, u"ZIPTOOL.ZIP"_s};
    QTest::newRow("no such column") << QList<int> {4, -1} << 3
                                    << QStringList {u"Anna Berg"_s, u"Carl Berg"_s, u"Bert Moe"_s,
                                           u"Dora Lee"_s, u"Eve Stone"_s, u"\u00d6laf \u00c4rn"_s};
}

void TestFormFind::sortByColumn()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, read);
    QFETCH(QStringList, texts);
    openFiles(sixFiles());
    find(u"zip"_s);
    for (int c : clicks)
        m_find->ListView1ColumnClick(c);
    QCOMPARE(column(m_find->ListView1, read), texts);
    // The rows move whole.
    for (int i = 0; i < rows(m_find->ListView1); ++i) {
        if (cell(m_find->ListView1, i, 3) == u"Eve Stone"_s)
            QCOMPARE(cell(m_find->ListView1, i, 2), u"3100"_s);
    }
}

void TestFormFind::sortDirectionsOutliveASearch()
{
    openFiles(sixFiles());
    find(u"zip"_s);
    QVERIFY(!m_find->nextSortAscending(2));
    m_find->ListView1ColumnClick(2);
    QVERIFY(m_find->nextSortAscending(2));
    QCOMPARE(cell(m_find->ListView1, 0, 2), u"450000"_s);

    // A new search lists in table order; the next sort by size is ascending, also
    // after the dialog was hidden and shown.
    m_find->hide();
    m_find->show();
    find(u"zip"_s);
    QCOMPARE(column(m_find->ListView1, 0).first(), u"ABCGRID.ZIP"_s);
    m_find->ListView1ColumnClick(2);
    QCOMPARE(cell(m_find->ListView1, 0, 2), QString());
    QCOMPARE(cell(m_find->ListView1, 1, 2), u"77"_s);
}

void TestFormFind::headerClickSorts()
{
    openFiles(sixFiles());
    find(u"zip"_s);
    QHeaderView *header = m_find->ListView1->header();
    const QPoint onSize(header->sectionViewportPosition(2) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onSize);
    QCOMPARE(cell(m_find->ListView1, 0, 2), u"450000"_s);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onSize);
    QCOMPARE(cell(m_find->ListView1, 5, 2), u"450000"_s);
}

void TestFormFind::sortKeepsTheSelectedHit()
{
    openFiles(sixFiles());
    find(u"zip"_s);
    QTreeView *list = m_find->ListView1;
    list->setCurrentIndex(list->model()->index(1, 0));
    QCOMPARE(cell(list, list->currentIndex().row(), 0), u"DBNAV.ZIP"_s);
    m_find->ListView1ColumnClick(2);
    // DBNAV.ZIP (900) is the fourth largest: its row moved, and stays the chosen one.
    QCOMPARE(list->currentIndex().row(), 3);
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(cell(list, selected.first().row(), 0), u"DBNAV.ZIP"_s);
}

void TestFormFind::viewChangedDuringASearchListsNoRecordTwice_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("after"); // records done when the view changes
    QTest::newRow("filter") << u"filter"_s << 3;
    QTest::newRow("filter off") << u"filter off"_s << 2;
    QTest::newRow("sort by size") << u"sort"_s << 3;
    QTest::newRow("sort at the last record") << u"sort"_s << 5;
}

// A filter or a sort applied while a search runs (through the main window, which stays
// usable) makes the table show other records in another order: the hit list then holds
// the hits of the new view, each record once, with the counter that matches.
void TestFormFind::viewChangedDuringASearchListsNoRecordTwice()
{
    QFETCH(QString, change);
    QFETCH(int, after);
    openFiles(sixFiles());
    TTable &files = *DM1->Table1;
    if (change == u"filter off") {
        files.setFilter(u"StoredInDir = 1"_s);
        files.setFiltered(true);
    }
    // The record of before is one the filter hides.
    QVERIFY(files.Locate(u"FileName"_s, u"ABCGRID.ZIP"_s));
    ScriptedSort sort;
    sort.setTable(&files);
    sort.script = [](TDBSortform &d) {
        d.FieldList->setCurrentItem(
            d.FieldList->findItems(u"FileSize"_s, Qt::MatchExactly).first());
        d.Button2Click();
        d.Button3Click();
    };
    bool changed = false;
    onEachRecord([&](int done) {
        if (done != after || changed)
            return;
        changed = true;
        if (change == u"filter") {
            files.setFilter(u"FileName <> 'ABCGRID.ZIP'"_s);
            files.setFiltered(true);
        } else if (change == u"filter off") {
            files.setFiltered(false);
        } else {
            sort.Execute();
        }
    });
    find(u"zip"_s);
    QVERIFY(changed);
    QCOMPARE(m_boxes.shown.size(), 0);

    // Every record of the new view, in its order, once: file names with their authors,
    // since two records share a name.
    QStringList expected;
    for (int row = 0; row < files.rowCount(); ++row) {
        expected << files.rowText(row, files.FieldByName(u"FileName"_s)->Index()) + u'/'
                + files.rowText(row, files.FieldByName(u"AuthorName"_s)->Index());
    }
    QStringList listed;
    for (int row = 0; row < rows(m_find->ListView1); ++row)
        listed << cell(m_find->ListView1, row, 0) + u'/' + cell(m_find->ListView1, row, 3);
    QCOMPARE(listed, expected);
    QCOMPARE(m_find->Label3->text(), u"Found : %1"_s.arg(expected.size()));
    QCOMPARE(m_find->hitCount(), expected.size());
    QVERIFY(!files.ControlsDisabled());
    QVERIFY(m_find->OKBtn->isEnabled());
    QCOMPARE(m_find->Gauge1->Progress(), 0);
    if (change == u"sort")
        sort.DropSortIndexes();
}

void TestFormFind::escapeCancelsASearchAndClosesWhenIdle()
{
    openLongFiles(20000);
    QVERIFY(QTest::qWaitForWindowActive(m_find.get()));
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"F00042.ZIP"_s));
    bool cancelEnabledAtKey = false;
    onEachRecord([&](int done) {
        if (done == 500) {
            cancelEnabledAtKey = m_find->CancelBtn->isEnabled();
            QTest::keyClick(m_find->Findwhat, Qt::Key_Escape);
        }
    });
    // Every record holds ".zip": the search stops where Escape came.
    find(u".zip"_s);
    QVERIFY(cancelEnabledAtKey);
    QCOMPARE(m_find->hitCount(), 500);
    QCOMPARE(rows(m_find->ListView1), 500);
    QCOMPARE(m_find->Label3->text(), u"Found : 500"_s);
    QVERIFY(!m_find->searching());
    QVERIFY(m_find->isVisible());
    QCOMPARE(currentFileName(*DM1->Table1), u"F00042.ZIP"_s);

    // Idle, Escape closes the dialog; the hits stay for its next showing.
    QTest::keyClick(m_find->Findwhat, Qt::Key_Escape);
    QVERIFY(!m_find->isVisible());
    m_find->show();
    QCOMPARE(rows(m_find->ListView1), 500);
}

void TestFormFind::cancelAcceleratorWorksDuringASearch()
{
    openLongFiles(20000);
    QVERIFY(QTest::qWaitForWindowActive(m_find.get()));
    QSignalSpy cancelled(m_find->CancelBtn, &QToolButton::clicked);
    bool pressed = false;
    onEachRecord([&](int done) {
        if (done == 300) {
            // While Cancel and Close are both enabled, Alt+C is Cancel's alone, and
            // presses it after the button's short delay.
            QTest::keyClick(m_find.get(), Qt::Key_C, Qt::AltModifier);
            pressed = cancelled.wait(10000);
        }
    });
    find(u".zip"_s);
    QVERIFY(pressed);
    QCOMPARE(m_find->hitCount(), 300);
    QVERIFY(m_find->isVisible());
    QVERIFY(!m_find->searching());
    // Close has an accelerator of its own.
    QTest::keyClick(m_find.get(), Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(!m_find->isVisible());
}

void TestFormFind::keysOnAHitMoveTheGrid()
{
    openFiles(sixFiles());
    QVERIFY(QTest::qWaitForWindowActive(m_find.get()));
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"MEMOX.ZIP"_s));
    find(u"zip"_s);
    QCOMPARE(currentFileName(*DM1->Table1), u"MEMOX.ZIP"_s);
    QTreeView *list = m_find->ListView1;
    list->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(currentFileName(*DM1->Table1), u"ABCGRID.ZIP"_s);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(currentFileName(*DM1->Table1), u"DBNAV.ZIP"_s);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(currentFileName(*DM1->Table1), u"ZIPTOOL.ZIP"_s);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(DM1->Table1->FieldByName(u"AuthorName"_s)->AsString(), u"Dora Lee"_s);
    // Enter on the current hit finds its file again after the grid moved elsewhere.
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"MEMOX.ZIP"_s));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(currentFileName(*DM1->Table1), u"QUERY.ZIP"_s);
    QVERIFY(DM1->Table1->Locate(u"FileName"_s, u"MEMOX.ZIP"_s));
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(currentFileName(*DM1->Table1), u"QUERY.ZIP"_s);
    QVERIFY(m_find->isVisible());
}

void TestFormFind::columnsFitTheirTexts_data()
{
    QTest::addColumn<bool>("longTexts");
    QTest::newRow("four-digit years") << false;
    QTest::newRow("long names and sizes") << true;
}

// Each cell's text has the room the list needs to draw it whole (no "1/5/19..."), and
// no column is narrower than the layout made it.
void TestFormFind::columnsFitTheirTexts()
{
    QFETCH(bool, longTexts);
    std::vector<FileRow> files = sixFiles();
    if (longTexts) {
        files[2].authorName = u"Bartholomew Maximilian Montgomery-Wolfenstein"_s;
        files[3].fileName = u"WWWWWWWWWWWWWWWW.ZIP"_s;
        files[3].fileSize = 2147483647;
    }
    openFiles(files);
    QTreeView *list = m_find->ListView1;
    const int layoutWidths[] = {100, 55, 55, 100};
    for (const QString &needle : {u"zip"_s, u"memox"_s, u"zip"_s}) {
        find(needle);
        QVERIFY(rows(list) > 0);
        for (int c = 0; c < 4; ++c) {
            QVERIFY(list->columnWidth(c) >= layoutWidths[c]);
            for (int r = 0; r < rows(list); ++r) {
                const QModelIndex index = list->model()->index(r, c);
                QVERIFY2(list->columnWidth(c) >= list->sizeHintForIndex(index).width(),
                    qPrintable(cell(list, r, c)));
            }
        }
    }
    // A search with short texts gives the columns their layout's widths again.
    find(u"memox"_s);
    QCOMPARE(list->columnWidth(0), layoutWidths[0]);
    QCOMPARE(list->columnWidth(2), layoutWidths[2]);
}

void TestFormFind::resultModelHoldsUnderAModelTester()
{
    openLongFiles(3000);
    QAbstractItemModelTester tester(
        m_find->ListView1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    find(u"f0"_s);
    QCOMPARE(rows(m_find->ListView1), 3000);
    m_find->ListView1ColumnClick(2);
    QCOMPARE(cell(m_find->ListView1, 0, 2), u"20993"_s);
    QVERIFY(m_find->ListView1->model()->setData(
        m_find->ListView1->model()->index(0, 0), u"renamed.zip"_s));
    QCOMPARE(cell(m_find->ListView1, 0, 0), u"renamed.zip"_s);
    QCOMPARE(cell(m_find->ListView1, 0, 3), u"Author 49"_s);
    find(u"f00001"_s);
    QCOMPARE(column(m_find->ListView1, 0), QStringList {u"F00001.ZIP"_s});
}

void TestFormFind::hitTextsFollowTheirRecords_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the table sorted by size") << u"sort"_s;
    QTest::newRow("a filter that hides some hits") << u"filter"_s;
    QTest::newRow("a filter that hides every hit") << u"filter all"_s;
    QTest::newRow("the table closed and opened again") << u"reopen"_s;
}

// Each row shows the texts of the record it was found in, whatever the table shows
// after the search: its order, its filter or a close and open change which record
// stands in which row of the table, never what a hit shows; a sort of the list moves
// the rows whole, and a click still finds the hit's file where the table shows it.
void TestFormFind::hitTextsFollowTheirRecords()
{
    QFETCH(QString, change);
    const std::vector<FileRow> files = sixFiles();
    openFiles(files);
    find(u"zip"_s);
    QStringList expected;
    for (const FileRow &r : files)
        expected << hitTexts(r);
    QCOMPARE(listedTexts(m_find->ListView1), expected);

    TTable &table = *DM1->Table1;
    if (change == u"sort") {
        table.setIndexFieldNames(u"FileSize"_s);
    } else if (change == u"filter") {
        table.setFilter(u"FileType = 'Tool'"_s);
        table.setFiltered(true);
    } else if (change == u"filter all") {
        table.setFilter(u"FileName = 'NONE.ZIP'"_s);
        table.setFiltered(true);
    } else {
        table.Close();
        table.Open();
    }
    QVERIFY(table.Active());
    // The table's rows now hold other records than before (or none).
    if (change != u"reopen")
        QVERIFY(fileNames(table) != column(m_find->ListView1, 0));
    m_find->ListView1->viewport()->repaint();
    QCOMPARE(listedTexts(m_find->ListView1), expected);

    m_find->ListView1ColumnClick(3); // by author, descending
    QStringList byAuthor;
    for (const int i : {5, 4, 3, 1, 2, 0})
        byAuthor << expected.at(i);
    QCOMPARE(listedTexts(m_find->ListView1), byAuthor);

    // "MEMOX.ZIP", a Tool, stays visible under every change but the last filter.
    const int memox = int(column(m_find->ListView1, 0).indexOf(u"MEMOX.ZIP"_s));
    QVERIFY(memox >= 0);
    if (change != u"filter all")
        QVERIFY(table.Locate(u"FileName"_s, u"ZIPTOOL.ZIP"_s));
    selectRow(m_find->ListView1, memox);
    m_find->ListView1Click();
    QCOMPARE(currentFileName(table), change == u"filter all" ? QString() : u"MEMOX.ZIP"_s);
    QCOMPARE(m_boxes.shown.size(), 0);
}

// A catalog update closes the files table, puts new table files in place and opens
// them: the list of before goes on showing the records it found, as they were, also
// when sorted; a new search lists the new catalog's records.
void TestFormFind::hitsKeepTheirTextsOverACatalogUpdate()
{
    const std::vector<FileRow> files = sixFiles();
    openFiles(files);
    find(u"zip"_s);
    QStringList before;
    for (const FileRow &r : files)
        before << hitTexts(r);
    QCOMPARE(listedTexts(m_find->ListView1), before);

    DM1->closeForUpdate();
    const std::vector<FileRow> newer = sixOtherFiles();
    QCOMPARE(writeFiles(m_home->filesPath(), newer), QString());
    // The fixture's home holds the files table alone: the other tables stay closed.
    DM1->reopenAfterUpdateAsFarAsPossible();
    QVERIFY(DM1->Table1->Active());
    QCOMPARE(fileNames(*DM1->Table1).first(), u"NEW0.ZIP"_s);

    m_find->ListView1->viewport()->repaint();
    QCOMPARE(listedTexts(m_find->ListView1), before);
    m_find->ListView1ColumnClick(2); // by size, largest first
    QCOMPARE(column(m_find->ListView1, 2),
        (QStringList {u"450000"_s, u"12000"_s, u"3100"_s, u"900"_s, u"77"_s, QString()}));
    QCOMPARE(cell(m_find->ListView1, 0, 0), u"MEMOX.ZIP"_s);
    QCOMPARE(cell(m_find->ListView1, 0, 3), u"Bert Moe"_s);

    // An edited name stays as edited over the update too.
    QVERIFY(m_find->ListView1->model()->setData(
        m_find->ListView1->model()->index(1, 0), u"renamed.zip"_s));
    QCOMPARE(listedTexts(m_find->ListView1).at(1), u"renamed.zip|3/1/1998|12000|Anna Berg"_s);

    find(u"zip"_s);
    QStringList after;
    for (const FileRow &r : newer)
        after << hitTexts(r);
    QCOMPARE(listedTexts(m_find->ListView1), after);
    QCOMPARE(m_boxes.shown.size(), 0);
}

// A table file replaced on disk while the table keeps the one it opened: the search
// reads the table's records, and the list shows their texts, not those of the file
// now on disk.
void TestFormFind::fileReplacedUnderAnOpenTableListsTheTablesTexts()
{
    const std::vector<FileRow> files = sixFiles();
    openFiles(files);
    QCOMPARE(writeFiles(m_home->filesPath(), sixOtherFiles()), QString());
    find(u"zip"_s);
    QStringList expected;
    for (const FileRow &r : files)
        expected << hitTexts(r);
    QCOMPARE(listedTexts(m_find->ListView1), expected);
    m_find->ListView1ColumnClick(0);
    QCOMPARE(cell(m_find->ListView1, 0, 0), u"ZIPTOOL.ZIP"_s);
    QCOMPARE(cell(m_find->ListView1, 0, 3), u"\u00d6laf \u00c4rn"_s);
}

// Thousands of hits, found ahead of the scan on several threads: every row shows the
// four texts of its record, before and after sorts of the list and of the table.
void TestFormFind::thousandsOfHitsShowTheTextsOfTheirRecords()
{
    const int count = 6000;
    std::vector<FileRow> files;
    files.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        files.push_back({u"F%1.ZIP"_s.arg(i, 5, 10, QChar(u'0')), 1 + i % 3, u"Tool"_s,
            i % 11 == 0 ? std::nullopt : std::optional(QDate(1990, 1, 1).addDays(i % 4000)),
            i % 13 == 0 ? std::nullopt : std::optional(qint64(i) * 7919 % 100003),
            u"Author %1 %2"_s.arg(i % 50).arg(QString(i % 7, u'x')), u"Item %1"_s.arg(i)});
    }
    openFiles(files);
    find(u"f0"_s);
    QCOMPARE(rows(m_find->ListView1), count);
    QStringList expected;
    for (const FileRow &r : files)
        expected << hitTexts(r);
    QCOMPARE(listedTexts(m_find->ListView1), expected);

    DM1->Table1->setIndexFieldNames(u"AuthorName"_s);
    QVERIFY(fileNames(*DM1->Table1) != column(m_find->ListView1, 0));
    QCOMPARE(listedTexts(m_find->ListView1), expected);

    m_find->ListView1ColumnClick(2); // by size, largest first
    QStringList bySize = expected;
    std::stable_sort(bySize.begin(), bySize.end(), [](const QString &a, const QString &b) {
        const QString sa = a.section(u'|', 2, 2), sb = b.section(u'|', 2, 2);
        if (sa.isEmpty() || sb.isEmpty())
            return sb.isEmpty() && !sa.isEmpty();
        return sa.toLongLong() > sb.toLongLong();
    });
    QCOMPARE(listedTexts(m_find->ListView1), bySize);

    // A search over the table in another order: row and record differ for almost
    // every hit, and each row shows its record's texts, as the table gives them.
    find(u"f0"_s);
    TTable &table = *DM1->Table1;
    QStringList inTableOrder;
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList texts;
        for (const QString &name : {u"FileName"_s, u"UploadDate"_s, u"FileSize"_s, u"AuthorName"_s})
            texts << table.rowText(row, table.FieldByName(name)->Index());
        inTableOrder << texts.join(u'|');
    }
    QVERIFY(inTableOrder != expected);
    QCOMPARE(listedTexts(m_find->ListView1), inTableOrder);
}

// The texts a hit makes from its record are those the table gives for the record's
// row, for every record and column, in the table's own order and in another.
void TestFormFind::textsFromRecordsMatchTheTablesTexts()
{
    std::vector<FileRow> files = sixFiles();
    for (int i = 0; i < 500; ++i) {
        files.push_back({u"G%1.ZIP"_s.arg(i, 4, 10, QChar(u'0')), 1, u"Tool"_s,
            i % 5 == 0 ? std::nullopt : std::optional(QDate(1980, 2, 29).addDays(i * 37)),
            i % 9 == 0 ? std::nullopt : std::optional(qint64(i) * 123457 - 250000),
            i % 4 == 0 ? QString() : u"\u00c5sa \u00d8 %1"_s.arg(i), QString()});
    }
    openFiles(files);
    TTable &table = *DM1->Table1;
    const std::array<QString, 4> names {
        u"FileName"_s, u"UploadDate"_s, u"FileSize"_s, u"AuthorName"_s};
    std::array<int, 4> fields {};
    for (size_t c = 0; c < fields.size(); ++c)
        fields[c] = table.FieldByName(names[c])->Index();
    const std::shared_ptr<const qb::FindHitSource> source
        = qb::FindHitSource::of(table, fields, QLocale());
    QVERIFY(source);
    for (const QString &order : {QString(), u"FileSize"_s}) {
        table.setIndexFieldNames(order);
        qb::FindResultModel fromRecords;
        fromRecords.restart(source);
        qb::FindResultModel kept;
        for (int row = 0; row < table.rowCount(); ++row) {
            fromRecords.addHit(table.rowKeyAt(row));
            std::array<QString, 4> texts;
            for (size_t c = 0; c < texts.size(); ++c)
                texts[c] = table.rowText(row, fields[c]);
            kept.addHit({texts[0], texts[1], texts[2], texts[3]});
        }
        fromRecords.publish();
        kept.publish();
        QCOMPARE(fromRecords.rowCount(), int(files.size()));
        QCOMPARE(kept.rowCount(), int(files.size()));
        for (int row = 0; row < kept.rowCount(); ++row) {
            for (int c = 0; c < 4; ++c) {
                QCOMPARE(fromRecords.index(row, c).data().toString(),
                    kept.index(row, c).data().toString());
            }
        }
    }
    // A closed table has no source.
    table.Close();
    QVERIFY(!qb::FindHitSource::of(table, fields, QLocale()));
}

void TestFormFind::longTablesFindAsRecordByRecord_data()
{
    QTest::addColumn<QString>("first"); // the text sought from the start
    QTest::addColumn<bool>("firstCase"); // match case from the start
    QTest::addColumn<int>("switchAfter"); // records done when the inputs change (0: never)
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("thenCase");
    QTest::newRow("case off") << u"smith"_s << false << 0 << QString() << false;
    QTest::newRow("case on") << u"SMITH"_s << true << 0 << QString() << false;
    QTest::newRow("text changed mid-search") << u"smith"_s << false << 9000 << u"needle"_s << false;
    QTest::newRow("case switched on mid-search")
        << u"smith"_s << false << 15001 << u"smith"_s << true;
    QTest::newRow("changed near the end") << u"smith"_s << false << 19990 << u"f1999"_s << false;
}

// A table long enough that the search works out stretches of rows ahead of the scan:
// the hits are those of a search that looks at one record after the other, also when
// the inputs change while it runs.
void TestFormFind::longTablesFindAsRecordByRecord()
{
    QFETCH(QString, first);
    QFETCH(bool, firstCase);
    QFETCH(int, switchAfter);
    QFETCH(QString, then);
    QFETCH(bool, thenCase);
    const int count = 20000;
    const QStringList authors {u"John Smith"_s, u"Ann SMITH"_s, u"Bo Lee"_s, u"Cy Smyth"_s};
    std::vector<FileRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.push_back({u"F%1.ZIP"_s.arg(i, 5, 10, QChar(u'0')), 1 + i % 3,
            i % 2 ? u"Tool"_s : u"Library"_s, QDate(1990, 1, 1).addDays(i % 4000), qint64(i) * 7,
            authors.at((i / 7) % authors.size()),
            u"Item %1, a description long enough to reach the blob file%2"_s.arg(i).arg(
                i % 17 == 0 ? u" with a needle"_s : QString())});
    }
    openFiles(rows);

    auto holds = [&](const FileRow &r, const QString &needle, bool matchCase) {
        const QString text = r.fileName + r.authorName + r.description;
        return matchCase ? text.contains(needle) : qb::lowerAscii(text).contains(needle);
    };
    QStringList expected;
    QStringList expectedTexts; // the four texts of each hit
    for (int i = 0; i < count; ++i) {
        const bool late = switchAfter > 0 && i >= switchAfter;
        const FileRow &r = rows[size_t(i)];
        if (!holds(r, late ? then : first, late ? thenCase : firstCase))
            continue;
        expected << r.fileName;
        expectedTexts << QStringList {r.fileName, qb::dateText(*r.uploadDate),
            QString::number(*r.fileSize), r.authorName}
                             .join(u'|');
    }
    QVERIFY(expected.size() > 100);

    if (switchAfter > 0) {
        onEachRecord([&](int done) {
            if (done == switchAfter) {
                m_find->Findwhat->setText(then);
                m_find->CBmatchcase->setChecked(thenCase);
            }
        });
    }
    const QStringList hits = find(first, TFormFind::AllColumns, firstCase);
    QCOMPARE(hits.size(), expected.size());
    QCOMPARE(hits, expected);
    QCOMPARE(m_find->Label3->text(), u"Found : %1"_s.arg(expected.size()));
    QStringList listedTexts;
    for (int r = 0; r < m_find->ListView1->model()->rowCount(); ++r) {
        listedTexts << QStringList {cell(m_find->ListView1, r, 0), cell(m_find->ListView1, r, 1),
            cell(m_find->ListView1, r, 2), cell(m_find->ListView1, r, 3)}
                           .join(u'|');
    }
    QCOMPARE(listedTexts, expectedTexts);
}

void TestFormFind::needleFinderAgreesWithContains_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("text");
    QTest::newRow("at the start") << u"smith"_s << u"smith and sons"_s;
    QTest::newRow("at the end") << u"smith"_s << u"by j. smith"_s;
    QTest::newRow("the whole text") << u"smith"_s << u"smith"_s;
    QTest::newRow("absent") << u"smith"_s << u"smit smih mith smitt"_s;
    QTest::newRow("longer than the text") << u"smithson"_s << u"smith"_s;
    QTest::newRow("empty needle") << QString() << u"anything"_s;
    QTest::newRow("empty text") << u"a"_s << QString();
    QTest::newRow("one character") << u"q"_s << u"xxxxxq"_s;
    QTest::newRow("overlapping start") << u"aab"_s << u"aaaab"_s;
    QTest::newRow("repeats inside") << u"abab"_s << u"abaabababx"_s;
    QTest::newRow("first and last fit, the middle not") << u"smith"_s << u"smxth sm_th smitH"_s;
    QTest::newRow("across eight-character blocks") << u"needle"_s << u"1234567needle!"_s;
    QTest::newRow("in the last places") << u"xy"_s << QString(u"a"_s.repeated(17) + u"xy"_s);
    QTest::newRow("case matters") << u"smith"_s << u"SMITH"_s;
    QTest::newRow("long text") << u"needle"_s << QString(u"hay "_s.repeated(500) + u"needle"_s);
}

void TestFormFind::needleFinderAgreesWithContains()
{
    QFETCH(QString, needle);
    QFETCH(QString, text);
    qb::NeedleFinder finder;
    finder.setNeedle(needle);
    QCOMPARE(finder.foundIn(text), !needle.isEmpty() && text.contains(needle));
}

void TestFormFind::needleFinderAtEveryPlace()
{
    // Every text length around the eight-character steps, the needle at every place,
    // and the same text with the needle's middle changed, which must not be found.
    for (const QString &needle : {u"q"_s, u"qr"_s, u"q\u00e4r"_s, u"q1234567890r"_s}) {
        qb::NeedleFinder finder;
        finder.setNeedle(needle);
        for (qsizetype length = needle.size(); length <= 40; ++length) {
            for (qsizetype at = 0; at + needle.size() <= length; ++at) {
                QString text(length, u'.');
                text.replace(at, needle.size(), needle);
                QVERIFY2(finder.foundIn(text), qPrintable(text));
                if (needle.size() > 2) {
                    text[at + 1] = u'#';
                    QVERIFY2(!finder.foundIn(text), qPrintable(text));
                }
            }
        }
    }
}

void TestFormFind::lowerCaseOfLongTexts()
{
    // The characters around A to Z, and ones whose distance from 'A' wraps around.
    const QString tricky = u"@AZ[`az{\u00c4\u00e4\u0000\u0141\uff21\uffff MixEd"_s;
    for (qsizetype length = 0; length <= 40; ++length) {
        for (qsizetype from : {qsizetype(0), qsizetype(3), qsizetype(9)}) {
            QString text;
            for (qsizetype i = 0; i < length; ++i)
                text += tricky.at((i * 7) % tricky.size());
            QString expected = text;
            for (qsizetype i = from; i < expected.size(); ++i) {
                const char16_t c = expected.at(i).unicode();
                if (c >= u'A' && c <= u'Z')
                    expected[i] = QChar(char16_t(c + 32));
            }
            qb::lowerAsciiFrom(text, from);
            QCOMPARE(text, expected);
        }
    }
    QCOMPARE(qb::lowerAscii(u"ABC \u00c4 xyz"_s), u"abc \u00c4 xyz"_s);
}

QTEST_MAIN(TestFormFind)
#include "tst_formfind.moc"
