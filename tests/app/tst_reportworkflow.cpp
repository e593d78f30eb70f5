#include "app/MainWindow.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "platform/reports/ReportEngine.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/MessageBoxes.h"
#include "report/CatalogReport.h"
#include "tests/support/FixtureCatalog.h"
#include "tests/support/PdfTools.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tools/DBFilter.h"
#include "tools/FormFind.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;

// Filter, then find, then the report, as a user meets them in the first hour: the
// program started on a catalog with names that mean something to URLs and file
// systems, the filter dialog worked with the keyboard, a find over the filtered view,
// a hit chosen with the arrow keys and Enter, and the report of that file saved as PDF
// from the File menu.
class TestReportWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filterThenFindThenReport();

private:
    QStringList gridNames() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<Program> m_program;
    qb::RecordingMessageBoxes m_boxes;
};

namespace {

// Picks an item of a drop-down list as a user does: opens its list, moves to the item
// and presses Enter.
void choose(QComboBox *box, const QString &text)
{
    QVERIFY2(box->isEnabled(), qPrintable(box->objectName() + u" is disabled"_s));
    box->showPopup();
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(box->objectName() + u" does not offer "_s + text));
    box->view()->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QCOMPARE(box->currentText(), text);
}

struct PdfDialogs : qb::ReportDialogs
{
    QString choice;
    bool runPrintDialog(QPrintDialog &) override { return false; }
    void runPreview(QPrintPreviewDialog &) override { }
    QString choosePdfFile(QWidget *, const QString &) override { return choice; }
};

const QString kHostile = u"c#lib 100%?.zip"_s;

} // namespace

void TestReportWorkflow::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_boxes.shown.clear();
    qb::setMessageBoxes(&m_boxes);
}

void TestReportWorkflow::cleanup()
{
    m_program.reset();
    m_home.reset();
    qb::setModalRunner({});
    qb::setMessageBoxes(nullptr);
    setReportDialogs(nullptr);
}

QStringList TestReportWorkflow::gridNames() const
{
    TTable *table = DM1->Table1;
    const int nameField = table->FieldByName(u"FileName"_s)->Index();
    QStringList names;
    for (int r = 0; r < table->rowCount(); ++r)
        names << table->rowText(r, nameField);
    return names;
}

void TestReportWorkflow::filterThenFindThenReport()
{
    // The standard catalog with two more of Ann's files: a name with "#", "%" and "?",
    // and one whose description holds quotes.
    FixtureCatalog catalog = FixtureCatalog::standard();
    CatalogFile hostile = catalog.files.front();
    hostile.fileName = kHostile;
    hostile.storedInDir = 2;
    hostile.fileUrl.clear();
    hostile.description = u"Grid helpers for C# & \"friends\"; it's 100% managed."_s;
    catalog.files.push_back(hostile);
    CatalogFile quoted = catalog.files.front();
    quoted.fileName = u"it's \"quoted\".zip"_s;
    quoted.storedInDir = 3;
    quoted.fileUrl.clear();
    quoted.description = u"Nothing to find here"_s;
    catalog.files.push_back(quoted);
    std::sort(catalog.files.begin(), catalog.files.end(), [](const auto &a, const auto &b) {
        return std::pair(a.fileName, a.storedInDir) < std::pair(b.fileName, b.storedInDir);
    });
    QVERIFY(QDir(m_home->path()).mkpath(u"DB"_s));
    const QString written = catalog.write(m_home->filePath(u"DB"_s));
    QVERIFY2(written.isEmpty(), qPrintable(written));

    StartupOptions o;
    o.home = m_home->path();
    m_program = std::make_unique<Program>(o);
    m_program->start();
    QVERIFY(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The other tables open once the grid has painted.
    QTRY_VERIFY(m_program->startFinished());
    TTable *files = DM1->Table1;
    QCOMPARE(files->RecordCount(), 12);

    // 1. Filter: AuthorName = Ann Archer, chosen and typed, applied with Enter.
    bool applyWasEnabled = false;
    qb::setModalRunner([&applyWasEnabled](QDialog *dialog) {
        auto *d = qobject_cast<TDBFilterdialog *>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        d->show();
        d->activateWindow();
        if (!QTest::qWaitForWindowActive(d))
            return int(QDialog::Rejected);
        choose(d->CBField, u"AuthorName"_s);
        choose(d->CBOperator, u"="_s);
        QLineEdit *edit = d->Value->lineEdit();
        edit->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(edit, u"Ann Archer"_s);
        applyWasEnabled = d->BtnApply->isEnabled();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Escape);
        return int(QDialog::Accepted);
    });
    Form1->Filter1->trigger();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(applyWasEnabled);
    QVERIFY(files->Filtered());
    const QStringList annsFiles = gridNames();
    QCOMPARE(annsFiles.size(), 6);
    QVERIFY(annsFiles.contains(kHostile));
    QVERIFY(!annsFiles.contains(u"grid.zip"_s)); // Bob's, filtered out
    QVERIFY(m_boxes.shown.isEmpty());

    // 2. Find "grid" in all columns: only the filtered view's records are hits.
    Form1->Find1->trigger();
    QVERIFY(FormFind && FormFind->isVisible());
    FormFind->Findwhat->setFocus(Qt::OtherFocusReason);
    FormFind->Findwhat->selectAll();
    QTest::keyClicks(FormFind->Findwhat, u"grid"_s);
    QTest::keyClick(FormFind->Findwhat, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!FormFind->searching(), 20000);
    QAbstractItemModel *hits = FormFind->ListView1->model();
    QStringList hitNames;
    for (int r = 0; r < hits->rowCount(); ++r)
        hitNames << hits->index(r, 0).data().toString();
    hitNames.sort();
    QCOMPARE(hitNames, QStringList({u"alpha.zip"_s, kHostile, u"zulu.zip"_s}));
    QCOMPARE(FormFind->hitCount(), 3);

    // The hostile name's hit, reached with the arrow keys and taken with Enter, makes its
    // file the current record of the grid.
    FormFind->ListView1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(FormFind->ListView1, Qt::Key_Home);
    int hostileRow = -1;
    for (int r = 0; r < hits->rowCount(); ++r) {
        if (hits->index(r, 0).data().toString() == kHostile)
            hostileRow = r;
    }
    QVERIFY(hostileRow >= 0);
    for (int r = 0; r < hostileRow; ++r)
        QTest::keyClick(FormFind->ListView1, Qt::Key_Down);
    QTest::keyClick(FormFind->ListView1, Qt::Key_Return);
    QCOMPARE(files->FieldByName(u"FileName"_s)->AsString(), kHostile);
    FormFind->Button1Click();

    // 3. The report of that file, saved as PDF from the File menu: its name and whole
    // description print, and the grid keeps its filter and its record.
    QTemporaryDir out;
    QVERIFY(out.isValid());
    PdfDialogs dialogs;
    dialogs.choice = out.filePath(u"report.pdf"_s);
    setReportDialogs(&dialogs);
    Form1->SavePdf1->trigger();
    QVERIFY2(m_boxes.shown.isEmpty(),
        qPrintable(m_boxes.shown.isEmpty() ? QString() : m_boxes.shown.first().text));
    const QStringList pages = pdfPages(dialogs.choice);
    QVERIFY(!pages.isEmpty());
    const QString text = pages.join(u'\n');
    QVERIFY2(text.contains(kHostile), qPrintable(text));
    QVERIFY2(text.contains(u"Grid helpers for C# & \"friends\"; it's 100% managed."_s),
        qPrintable(text));
    QVERIFY2(!text.contains(u"Nothing to find here"_s), qPrintable(text));
    QVERIFY(files->Filtered());
    QCOMPARE(gridNames(), annsFiles);
    QCOMPARE(files->FieldByName(u"FileName"_s)->AsString(), kHostile);
}

QTEST_MAIN(TestReportWorkflow)
#include "tst_reportworkflow.moc"
