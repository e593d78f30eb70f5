/*
 * Checks through the real main window that file marks outlast every change of view, and that rows
 * show which files already lie in the download folder. Each test starts the program on a fixture
 * catalog, drives the grid with synthetic mouse and key events, then compares three things: the
 * mark store, the rows selected in the grid and the label's text. A difference between store and
 * selection is how hidden marks are recognised. Menu commands open dialogs that run inside
 * trigger(), so a test installs the runner that will work the dialog before it triggers the
 * command. The program's globals and the message box and modal hooks are shared state, set up and
 * taken down around each test.
 */
#include "app/DownloadedFiles.h"
#include "app/FileMarks.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "net/DialogParts.h"
#include "net/DownloadDialog.h"
#include "net/UpdateDialog.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/RxDBLookupCombo.h"
#include "tests/net/TransferDialogRun.h"
#include "tests/support/FixtureCatalog.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/ZipFixture.h"
#include "tools/DBFilter.h"
#include "tools/DBSortit.h"
#include "tools/FormFind.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;
using Shown = qb::RecordingMessageBoxes::Shown;

namespace {

// A file of the catalog by its key: FileName and StoredInDir.
using FileKey = std::pair<QString, int>;

// The content is filler, since the tests depend on the length: it is either equal to the catalog's
// FileSize or deliberately different from it.
QByteArray bytesOfSize(qint64 size)
{
    return QByteArray(size, 'x');
}

// The catalog's table files as the entries of a catalog archive.
QByteArray catalogArchive(const FixtureCatalog &catalog)
{
    // The tables exist on disk only while this function runs; their bytes are read into memory
    // before the directory is deleted on return.
    QTemporaryDir dir;
    // QVERIFY returns without a value, so it cannot be used in a function that returns the
    // archive; a failure ends the run instead.
    if (const QString e = catalog.write(dir.path()); !e.isEmpty())
        qFatal("catalog: %s", qPrintable(e));
    QList<ZipFixtureEntry> entries;
    // Only plain files are taken and they are stored under their bare names, so the archive has no
    // folders.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        ZipFixtureEntry e;
        e.name = name.toUtf8();
        e.data = readFile(dir.filePath(name));
        entries << e;
    }
    return makeZip(entries);
}

} // namespace

// Marked files and downloaded files as the user meets them in the main window: the
// program started on a small catalog in its own home, rows marked with Ctrl+click and
// Space, the view changed by the filter and sort dialogs, the directory list, the find
// dialog and a catalog update from a loopback site.
class TestFileMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test calls the _data slot first and then runs the test once for each row, with init() and
    // cleanup() around every row, so no row sees the marks or files of another.
    void marksLastAcrossViewChanges_data();
    void marksLastAcrossViewChanges();
    void downloadFetchesMarksTheFilterHides();
    void catalogUpdateDropsMarksOfGoneFiles();
    void downloadedAndChangedRows_data();
    void downloadedAndChangedRows();
    void aFileThatArrivesShowsAsDownloaded();

private:
    void startProgram(const FixtureCatalog &catalog);
    // This and grid() need a started program, because DM1 and Form1 are set by it.
    TTable *files() const { return DM1->Table1; }
    qb::TDBGrid *grid() const { return Form1->DBGrid1; }
    int rowOf(const FileKey &file) const;
    void ctrlClick(const FileKey &file);
    void spaceOn(const FileKey &file);
    // The keys of the marks, and of the rows the grid shows selected, sorted.
    QList<FileKey> marked() const;
    QList<FileKey> selected() const;
    QString marksLabel() const { return Form1->findChild<QLabel *>(u"marksLabel"_s)->text(); }
    // Runs the filter dialog on the next Filter command: one condition, or Clear.
    void filterBy(const QString &field, const QString &op, const QString &value);
    void sortBy(const QString &field);
    // Drives the update and download dialogs: Start, wait for the end, Close.
    void runTransfers();
    // Gives only the path; init() makes the folder, and it goes away with the temporary home.
    QString downloads() const { return m_home->filePath(u"downloads"_s); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Program> m_program;
    // Lives as long as the test object while the hook holds its address, so init() empties its
    // record to keep one test's boxes out of the next.
    qb::RecordingMessageBoxes m_boxes;
};

// Prepares everything the program will need but does not start it, so that a test can first place
// files in the download folder or documents on the server.
void TestFileMarks::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(downloads()));
    m_boxes.shown.clear();
    qb::setMessageBoxes(&m_boxes);
    // The server must be listening before startProgram(), which puts its address into the start-up
    // options.
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    // By default a modal dialog is turned down at once; a dialog no test has planned for would
    // otherwise wait for a user. The tests replace this runner with one of their own.
    qb::setModalRunner([](QDialog *) { return int(QDialog::Rejected); });
}

// The program goes first, while its site, its home folder and the message box recorder still
// exist; the home is deleted only after that.
void TestFileMarks::cleanup()
{
    m_program.reset();
    m_server.reset();
    m_home.reset();
    // The installed runner may hold a pointer to this object, as the one from runTransfers() does,
    // so it is not left behind.
    qb::setModalRunner({});
    qb::setMessageBoxes(nullptr);
}

// Writes the catalog, starts the program against the loopback site and returns when the window is
// on screen and the delayed part of the start is done. The tables must be in DB before start(),
// which opens them.
void TestFileMarks::startProgram(const FixtureCatalog &catalog)
{
    QVERIFY(QDir(m_home->path()).mkpath(u"DB"_s));
    const QString written = catalog.write(m_home->filePath(u"DB"_s));
    QVERIFY2(written.isEmpty(), qPrintable(written));
    StartupOptions o;
    o.home = m_home->path();
    o.primarySite = m_server->url(u"/delphi/"_s).toString();
    m_program = std::make_unique<Program>(o);
    m_program->start();
    QVERIFY(Form1);
    // The clicks and the pixel test work on visible cells, so the window gets a definite size
    // before it is shown.
    Form1->resize(900, 600);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The other tables open once the grid has painted.
    QTRY_VERIFY(m_program->startFinished());
    // Set after the start has finished, so that the test's own folder is the one in force for
    // downloads and for the pictures in the rows.
    Form1->DownDir->setText(downloads());
}

// Searches the rows of the present view, so -1 means either that the catalog lacks the file or
// that a filter hides it; some tests use it to ask just that. The name alone would not do:
// grid.zip is in directory 1 and in directory 3.
int TestFileMarks::rowOf(const FileKey &file) const
{
    const int name = files()->FieldByName(u"FileName"_s)->Index();
    const int dir = files()->FieldByName(u"StoredInDir"_s)->Index();
    for (int r = 0; r < files()->rowCount(); ++r) {
        if (files()->rowText(r, name) == file.first
            && files()->rowText(r, dir) == QString::number(file.second))
            return r;
    }
    return -1;
}

// Toggles the mark of one row: Ctrl keeps the other selected rows, so a second click on the same
// file unmarks it. The file must be in the present view.
void TestFileMarks::ctrlClick(const FileKey &file)
{
    const int row = rowOf(file);
    QVERIFY2(row >= 0, qPrintable(file.first));
    // Scrolling comes before visualRect(), whose result depends on the scroll position; a click at
    // a point outside the viewport would miss the row.
    grid()->scrollTo(grid()->model()->index(row, 0));
    const QRect cell = grid()->visualRect(grid()->model()->index(row, 0));
    QVERIFY(grid()->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
}

void TestFileMarks::spaceOn(const FileKey &file)
{
    const int row = rowOf(file);
    QVERIFY2(row >= 0, qPrintable(file.first));
    // Ctrl with the arrows moves without marking; then Space marks.
    grid()->setFocus();
    // At most one of the two loops runs. From row 2 to row 5 it takes three Down keys, and the
    // second loop is then not entered.
    while (files()->currentRow() < row)
        QTest::keyClick(grid(), Qt::Key_Down, Qt::ControlModifier);
    while (files()->currentRow() > row)
        QTest::keyClick(grid(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(grid(), Qt::Key_Space);
}

// Reads the mark store, which includes marks on rows the view hides. Pairs sort by name and then
// directory, so the result does not depend on the order of marking and expected lists must be
// written in that order.
QList<FileKey> TestFileMarks::marked() const
{
    QList<FileKey> keys;
    for (const FileMarks::Mark &m : Form1->fileMarks()->marks())
        keys << FileKey {m.fileName, m.storedInDir.toInt()};
    std::sort(keys.begin(), keys.end());
    return keys;
}

QList<FileKey> TestFileMarks::selected() const
{
    const int name = files()->FieldByName(u"FileName"_s)->Index();
    const int dir = files()->FieldByName(u"StoredInDir"_s)->Index();
    QList<FileKey> keys;
    // selectedRows() returns a row only if all its columns are selected, so a single selected cell
    // would not count as a shown mark.
    for (const QModelIndex &index : grid()->selectionModel()->selectedRows())
        keys << FileKey {
            files()->rowText(index.row(), name), files()->rowText(index.row(), dir).toInt()};
    std::sort(keys.begin(), keys.end());
    return keys;
}

namespace {

void choose(QComboBox *box, const QString &text)
{
    box->showPopup(); // an operator list is filled when it drops down
    // The whole text must match, so that asking for ">" cannot pick an entry such as ">=".
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(box->objectName() + u" does not offer "_s + text));
    // Choosing in the drop-down list and pressing Return takes the user's path through the box;
    // setCurrentIndex() on the box itself would not emit activated().
    box->view()->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QCOMPARE(box->currentText(), text);
}

} // namespace

// Only installs the runner; the dialog is worked later, inside Filter1->trigger(). The arguments
// are captured by value because they may be gone by then. An empty field name stands for Clear.
void TestFileMarks::filterBy(const QString &field, const QString &op, const QString &value)
{
    qb::setModalRunner([field, op, value](QDialog *d) {
        auto *form = qobject_cast<TDBFilterdialog *>(d);
        if (!form)
            return int(QDialog::Rejected);
        d->show();
        if (field.isEmpty()) {
            QTest::mouseClick(form->BtnClear, Qt::LeftButton);
        } else {
            choose(form->CBField, field);
            choose(form->CBOperator, op);
            QLineEdit *edit = form->Value->lineEdit();
            // Select all and Backspace empty the box first, or the typed value would be added to
            // what it already holds.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, value);
            QTest::mouseClick(form->BtnApply, Qt::LeftButton);
        }
        // Apply or Clear may already have closed the dialog; Close is clicked only if it is still
        // open.
        if (form->isVisible())
            QTest::mouseClick(form->BtnClose, Qt::LeftButton);
        return d->result();
    });
}

// Like filterBy(), this acts on the next Sort command. Button2 works on the list's current item,
// so the item is set first, and Button3 then sorts by what was taken over.
void TestFileMarks::sortBy(const QString &field)
{
    qb::setModalRunner([field](QDialog *d) {
        auto *form = qobject_cast<TDBSortform *>(d);
        if (!form)
            return int(QDialog::Rejected);
        d->show();
        const auto items = form->FieldList->findItems(field, Qt::MatchExactly);
        // For an unknown field the dialog is rejected without sorting, and the caller notices it
        // by the unchanged IndexName().
        if (items.isEmpty())
            return int(QDialog::Rejected);
        form->FieldList->setCurrentItem(items.first());
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        if (form->isVisible())
            QTest::mouseClick(form->Button4, Qt::LeftButton);
        return d->result();
    });
}

// One runner serves both the update and the download dialog and stays installed, so a test that
// runs an update and then a download needs a single call.
void TestFileMarks::runTransfers()
{
    qb::setModalRunner([this](QDialog *d) {
        if (!runTransferDialog(d, m_boxes))
            return int(QDialog::Rejected);
        return d->result();
    });
}

void TestFileMarks::marksLastAcrossViewChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<FileKey>>("shownMarks"); // the marks the new view shows
    QTest::addColumn<QString>("label");

    const FileKey alpha {u"alpha.zip"_s, 1}, bravo {u"bravo.zip"_s, 2}, grid3 {u"grid.zip"_s, 3};
    // The condition is FileSize > 1500: alpha.zip with 10240 and bravo.zip with 2048 pass,
    // grid.zip with 1001 does not, hence one mark not shown. The label's count and total still
    // cover all three.
    QTest::newRow("filter") << u"filter"_s << QList<FileKey> {alpha, bravo}
                            << u"3 files marked, 13,289 bytes; 1 not shown, downloaded too"_s;
    QTest::newRow("sort") << u"sort"_s << QList<FileKey> {alpha, bravo, grid3}
                          << u"3 files marked, 13,289 bytes"_s;
    // Directory 1 holds only alpha.zip of the three; the marks in directories 2 and 3 are hidden.
    QTest::newRow("directory list")
        << u"restriction"_s << QList<FileKey> {alpha}
        << u"3 files marked, 13,289 bytes; 2 not shown, downloaded too"_s;
    // Finding moves the current row and hides nothing, so moving to another file must not cost any
    // mark.
    QTest::newRow("find") << u"find"_s << QList<FileKey> {alpha, bravo, grid3}
                          << u"3 files marked, 13,289 bytes"_s;
}

void TestFileMarks::marksLastAcrossViewChanges()
{
    QFETCH(QString, change);
    QFETCH(QList<FileKey>, shownMarks);
    QFETCH(QString, label);
    startProgram(FixtureCatalog::standard());
    const FileKey alpha {u"alpha.zip"_s, 1}, bravo {u"bravo.zip"_s, 2}, grid1 {u"grid.zip"_s, 1},
        grid3 {u"grid.zip"_s, 3};
    const QList<FileKey> all {alpha, bravo, grid3};

    ctrlClick(alpha);
    ctrlClick(grid3);
    // The keyboard walk starts at the row clicked last and passes over others; both earlier marks
    // must survive it.
    spaceOn(bravo);
    QCOMPARE(marked(), all);
    QCOMPARE(selected(), all);
    QCOMPARE(marksLabel(), u"3 files marked, 13,289 bytes"_s); // 10240 + 1001 + 2048

    if (change == u"filter") {
        filterBy(u"FileSize"_s, u">"_s, u"1500"_s);
        Form1->Filter1->trigger();
        QVERIFY(files()->Filtered());
    } else if (change == u"sort") {
        // The old row is remembered so that a sort that leaves the order unchanged cannot pass.
        const int alphaRow = rowOf(alpha);
        sortBy(u"FileSize"_s);
        Form1->Sort1->trigger();
        QCOMPARE(files()->IndexName(), u"FileSize"_s);
        QVERIFY(rowOf(alpha) != alphaRow); // the rows moved
    } else if (change == u"restriction") {
        Form1->RxDBLookupCombo2->setCurrentIndex(0); // "Delphi 1.0: grids"
        QVERIFY(files()->Filtered());
    } else {
        Form1->Find1->trigger();
        FormFind->Findwhat->setText(u"zulu"_s);
        FormFind->OKBtnClick();
        // The hits may arrive after OKBtnClick() has returned, so the count is polled.
        QTRY_COMPARE(FormFind->ListView1->model()->rowCount(), 1);
        FormFind->ListView1->selectionModel()->select(FormFind->ListView1->model()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FormFind->ListView1Click();
        QTRY_COMPARE(files()->FieldByName(u"FileName"_s)->AsString(), u"zulu.zip"_s);
        FormFind->hide();
    }
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
    // Every mark is kept; the view shows those of its rows, selected.
    QCOMPARE(marked(), all);
    QCOMPARE(selected(), shownMarks);
    QCOMPARE(marksLabel(), label);
    // The grid's own list of selected rows must agree with Qt's selection model, which selected()
    // reads.
    QCOMPARE(grid()->SelectedRows().size(), shownMarks.size());

    // Marking and unmarking in the new view leaves the hidden marks alone.
    ctrlClick(alpha); // unmarked
    // The size filter hides grid.zip of directory 1, which has 1000 bytes, so nothing is clicked
    // there; in the other three views it is shown and gets a mark.
    if (rowOf(grid1) >= 0)
        ctrlClick(grid1); // marked
    QList<FileKey> now = marked();
    QVERIFY(!now.contains(alpha));
    QCOMPARE(now.contains(grid1), rowOf(grid1) >= 0);
    QVERIFY(now.contains(bravo) && now.contains(grid3));

    // Back to every file: the hidden marks show again.
    if (change == u"filter") {
        // Empty arguments make the runner press Clear.
        filterBy(QString(), QString(), QString());
        Form1->Filter1->trigger();
    } else if (change == u"restriction") {
        QTest::keyClick(Form1->RxDBLookupCombo2, Qt::Key_Escape);
    }
    QVERIFY(!files()->Filtered());
    // With no row hidden any more, the selection and the mark store must be equal.
    QCOMPARE(selected(), now);
    QCOMPARE(marked(), now);
}

void TestFileMarks::downloadFetchesMarksTheFilterHides()
{
    FixtureCatalog catalog = FixtureCatalog::standard();
    startProgram(catalog);
    // The address is built from the record's directory, so this path belongs to grid.zip of
    // directory 3 and not to its namesake in directory 1. The bodies have the catalog's sizes:
    // 1001 + 2048 + 99999 = 103048, the total in the label.
    m_server->addDocument(u"/delphi/ftp/cbuilder/db/grid.zip"_s, bytesOfSize(1001));
    m_server->addDocument(u"/delphi/ftp/delphi30/tools/bravo.zip"_s, bytesOfSize(2048));
    m_server->addDocument(u"/delphi/ftp/delphi10/grids/zulu.zip"_s, bytesOfSize(99999));
    ctrlClick({u"grid.zip"_s, 3});
    ctrlClick({u"bravo.zip"_s, 2});
    ctrlClick({u"zulu.zip"_s, 1});
    // The directory list shows the grids: two of the marks are hidden.
    Form1->RxDBLookupCombo2->setCurrentIndex(0);
    // Kept to show that a download which has to reach hidden records puts the same restriction
    // back.
    const QString filter = files()->Filter();
    QCOMPARE(selected(), (QList<FileKey> {{u"zulu.zip"_s, 1}}));
    QCOMPARE(marksLabel(), u"3 files marked, 103,048 bytes; 2 not shown, downloaded too"_s);
    // Makes a known file current, so that the position can be checked after the download.
    files()->Locate(u"FileName"_s, u"zulu.zip"_s);

    runTransfers();
    Form1->Download1->trigger();
    const QStringList texts = m_boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith(u"Finished!"_s), qPrintable(texts.first()));
    QCOMPARE(SelectedFiles.size(), 3);
    // A count of one shows both that a hidden mark was fetched and that no file was fetched twice.
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/cbuilder/db/grid.zip"_s), 1);
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/delphi30/tools/bravo.zip"_s), 1);
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/delphi10/grids/zulu.zip"_s), 1);
    QCOMPARE(readFile(QDir(downloads()).filePath(u"grid.zip"_s)), bytesOfSize(1001));

    // The view is as it was, with the file that was current, and the marks stay.
    QVERIFY(files()->Filtered());
    QCOMPARE(files()->Filter(), filter);
    QCOMPARE(files()->FieldByName(u"FileName"_s)->AsString(), u"zulu.zip"_s);
    QCOMPARE(Form1->fileMarks()->count(), 3);
    QCOMPARE(selected(), (QList<FileKey> {{u"zulu.zip"_s, 1}}));
    // What arrived shows as downloaded at once.
    const QModelIndex zulu = grid()->model()->index(rowOf({u"zulu.zip"_s, 1}), 0);
    QVERIFY(!zulu.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(zulu.data(Qt::ToolTipRole).toString().startsWith(u"Downloaded"_s));
}

void TestFileMarks::catalogUpdateDropsMarksOfGoneFiles()
{
    const FixtureCatalog before = FixtureCatalog::standard();
    FixtureCatalog after = before;
    // The new catalog: grid.zip of directory 3 and hotel.zip are gone, alpha.zip grew,
    // and a file comes first, so that every record number moves.
    std::erase_if(after.files, [](const CatalogFile &f) {
        // Only one of the two grid.zip records goes, so a mark matched by name alone would wrongly
        // survive.
        return (f.fileName == u"grid.zip" && f.storedInDir == 3) || f.fileName == u"hotel.zip";
    });
    CatalogFile first = after.files.front();
    // A copy of the first record under a new name keeps that record's directory, which is why it
    // is later looked up in directory 1.
    first.fileName = u"aardvark.zip"_s;
    after.files.insert(after.files.begin(), first);
    for (CatalogFile &f : after.files) {
        if (f.fileName == u"alpha.zip")
            f.fileSize = 20480;
    }
    // The archive has to be on the server before the update is triggered, while the program itself
    // starts on the old catalog.
    m_server->addDocument(u"/delphi/off-line/dsp_db.zip"_s, catalogArchive(after));
    startProgram(before);

    ctrlClick({u"alpha.zip"_s, 1});
    ctrlClick({u"grid.zip"_s, 1});
    ctrlClick({u"grid.zip"_s, 3});
    ctrlClick({u"hotel.zip"_s, 2});
    QCOMPARE(marksLabel(), u"4 files marked, 12,541 bytes"_s); // 10240 + 1000 + 1001 + 300

    runTransfers();
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    // Ten files, less the two removed, plus the new one.
    QCOMPARE(files()->rowCount(), 9);
    QCOMPARE(rowOf({u"aardvark.zip"_s, 1}), 0);

    const QList<FileKey> kept {{u"alpha.zip"_s, 1}, {u"grid.zip"_s, 1}};
    QCOMPARE(marked(), kept);
    QCOMPARE(selected(), kept);
    // The sizes come from the new catalog: 20480 for the grown alpha.zip + 1000 for grid.zip =
    // 21480.
    QCOMPARE(marksLabel(), u"2 files marked, 21,480 bytes"_s);
    QCOMPARE(Form1->statusBar()->currentMessage(),
        u"2 marks dropped: their files are gone from the catalog"_s);

    // The download takes the kept marks from their records in the new catalog.
    m_server->addDocument(u"/delphi/ftp/delphi10/grids/alpha.zip"_s, "alpha");
    // These bodies are much shorter than the catalog's sizes, so the closing box may say more than
    // that it finished; only its beginning is checked.
    m_server->addDocument(u"/delphi/ftp/delphi10/grids/grid.zip"_s, "grid");
    // Without this the box from the update would be the first message and would satisfy the last
    // check.
    m_boxes.shown.clear();
    Form1->Download1->trigger();
    QCOMPARE(SelectedFiles, (QStringList {u"alpha.zip"_s, u"grid.zip"_s}));
    // value(0) gives an empty string if there was no message, so the check fails instead of
    // reading past the list.
    QVERIFY(m_boxes.texts(Shown::Message).value(0).startsWith(u"Finished!"_s));
}

void TestFileMarks::downloadedAndChangedRows_data()
{
    QTest::addColumn<QString>("folder"); // "" is the test's download folder
    QTest::addColumn<qint64>("localSize"); // of alpha.zip (catalog: 10240); -1: none
    QTest::addColumn<QString>("tip"); // the tool tip begins so; "" no picture

    QTest::newRow("same size") << QString() << qint64(10240) << u"Downloaded"_s;
    QTest::newRow("other size") << QString() << qint64(10000) << u"Changed in the archive"_s;
    // An empty file is still a file that is there, so it counts as changed and not as missing.
    QTest::newRow("empty file") << QString() << qint64(0) << u"Changed in the archive"_s;
    QTest::newRow("not there") << QString() << qint64(-1) << QString();
    // A file of the right size lies in the test's folder, yet a folder given as a relative path
    // must show no picture.
    QTest::newRow("relative folder") << u"downloads"_s << qint64(10240) << QString();
    QTest::newRow("missing folder")
        << u"/nonexistent/quillbase/downloads"_s << qint64(10240) << QString();
}

void TestFileMarks::downloadedAndChangedRows()
{
    QFETCH(QString, folder);
    QFETCH(qint64, localSize);
    QFETCH(QString, tip);
    // Written before the start, so the program finds the file already there; -1 writes none.
    if (localSize >= 0)
        writeFile(QDir(downloads()).filePath(u"alpha.zip"_s), bytesOfSize(localSize));
    writeFile(QDir(downloads()).filePath(u"zulu.zip"_s), bytesOfSize(99999));
    startProgram(FixtureCatalog::standard());
    // Must follow startProgram(), which sets the folder box itself.
    if (!folder.isEmpty())
        Form1->DownDir->setText(folder);

    const QModelIndex alpha = grid()->model()->index(rowOf({u"alpha.zip"_s, 1}), 0);
    const QModelIndex bravo = grid()->model()->index(rowOf({u"bravo.zip"_s, 2}), 0);
    const QString shownTip = alpha.data(Qt::ToolTipRole).toString();
    const QIcon picture = alpha.data(Qt::DecorationRole).value<QIcon>();
    // The picture and the tool tip go together: a row has both or neither.
    QCOMPARE(picture.isNull(), tip.isEmpty());
    QVERIFY2(tip.isEmpty() ? shownTip.isEmpty() : shownTip.startsWith(tip), qPrintable(shownTip));
    if (!tip.isEmpty())
        QVERIFY2(shownTip.contains(u"Green check: downloaded"_s), qPrintable(shownTip));
    // Only the file name's column shows it; a file the folder lacks shows none.
    QVERIFY(grid()->model()->index(alpha.row(), 1).data(Qt::DecorationRole).isNull());
    QVERIFY(bravo.data(Qt::DecorationRole).isNull());
    // The name stays in the column's blue.
    QCOMPARE(alpha.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));

    // What the user sees: a green check or an orange mark before the name.
    grid()->clearSelection();
    // The selection was cleared first, so its highlight colour cannot change the pixels counted
    // below.
    const QImage shot = grid()->viewport()->grab().toImage();
    const QRect cell = grid()->visualRect(alpha);
    int green = 0, orange = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        // Looks only at a square as wide as the row is high, at the left edge of the cell, where
        // the picture stands.
        for (int x = cell.left(); x < cell.left() + cell.height(); ++x) {
            // Cell positions are in logical pixels and the image is in device pixels: at a ratio
            // of 2 the point (10, 20) is read at (20, 40).
            const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
            // Each comparison adds 0 or 1. The name's blue (0, 0, 255) meets neither condition, so
            // the text is not counted as a picture.
            green += c.green() > 100 && c.red() < 90 && c.blue() < 90;
            orange += c.red() > 190 && c.green() > 80 && c.green() < 170 && c.blue() < 70;
        }
    }
    // Checked in both directions: each colour must appear with its own tip and be absent
    // otherwise, so a row without a tip has neither.
    QCOMPARE(green > 0, tip == u"Downloaded");
    QCOMPARE(orange > 0, tip == u"Changed in the archive");
}

void TestFileMarks::aFileThatArrivesShowsAsDownloaded()
{
    startProgram(FixtureCatalog::standard());
    const QModelIndex bravo = grid()->model()->index(rowOf({u"bravo.zip"_s, 2}), 0);
    QVERIFY(bravo.data(Qt::DecorationRole).isNull());
    // Asking the index for data would give the new state even if the model stayed silent; the spy
    // shows that the view was told to repaint.
    QSignalSpy repaints(grid()->model(), &QAbstractItemModel::dataChanged);

    // Written by another program: the folder's notice brings it in.
    writeFile(QDir(downloads()).filePath(u"bravo.zip"_s), bytesOfSize(2048));
    // The wait keeps the event loop running so that the folder's notice can arrive, with up to 20
    // seconds allowed for it.
    QTRY_VERIFY_WITH_TIMEOUT(
        bravo.data(Qt::ToolTipRole).toString().startsWith(u"Downloaded"_s), 20000);
    QVERIFY(!repaints.isEmpty());

    // Replaced by a copy of another size: changed.
    writeFile(QDir(downloads()).filePath(u".bravo.zip.part"_s), bytesOfSize(100));
    // The old file is removed first because QFile::rename() does not overwrite. Since the copy was
    // written under another name, bravo.zip appears at once with its full 100 bytes and never half
    // written.
    QVERIFY(QFile::remove(QDir(downloads()).filePath(u"bravo.zip"_s)));
    QVERIFY(QFile::rename(QDir(downloads()).filePath(u".bravo.zip.part"_s),
        QDir(downloads()).filePath(u"bravo.zip"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(
        bravo.data(Qt::ToolTipRole).toString().startsWith(u"Changed in the archive"_s), 20000);
    // The tip names the size of the local file, 100 bytes against the catalog's 2048.
    QVERIFY(bravo.data(Qt::ToolTipRole).toString().contains(u"100 bytes"_s));

    // Removed: nothing.
    QVERIFY(QFile::remove(QDir(downloads()).filePath(u"bravo.zip"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(bravo.data(Qt::DecorationRole).isNull(), 20000);
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFileMarks)
#include "tst_filemarks.moc"
