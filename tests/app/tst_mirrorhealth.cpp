// The mirror test as a user meets it: the program on a catalog whose mirrors are
// loopback sites, the "Options" page, the mirror grid's pop-up menu, the results
// under the grid, ordered by a click on a column title, stopped by Escape or by the
// command again, and ended by closing the window.

#include "app/MainWindow.h"
#include "app/MirrorHealthPanel.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "net/MirrorHealthModel.h"
#include "net/MirrorProbe.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DecorativeControls.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/net/NetFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QHeaderView>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;
using qb::net::MirrorAnswer;
using qb::net::MirrorHealthModel;
using Fault = LoopbackHttpServer::Fault;
using Behaviour = LoopbackHttpServer::Behaviour;

namespace {

const QDateTime kPrimaryDate(QDate(2026, 12, 20), QTime(10, 0), Qt::UTC);

quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestMirrorHealth : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void testFromThePopupMenuAndOrderTheResults();
    void escapeOrTheCommandAgainStopsTheTest();
    void closingTheWindowEndsTheTest();
    void resultsPanelMadeWhenFirstNeeded_data();
    void resultsPanelMadeWhenFirstNeeded();

private:
    void addSite(const QString &name, Behaviour behaviour);
    QString base(const QString &name) const
    {
        return m_server->url(u"/%1/"_s.arg(name)).toString();
    }
    void startProgram(const QStringList &mirrors);
    // Opens the mirror grid's pop-up menu from the keyboard and picks the command.
    void chooseTestMirrors();
    MirrorHealthModel *model() const { return Form1->mirrorHealth()->model(); }
    QTableView *view() const { return Form1->mirrorHealth()->view(); }
    QString cell(int row, int column) const
    {
        return model()->index(row, column).data().toString();
    }
    // The row of the site whose base URL is this.
    int rowOf(const QString &url) const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Program> m_program;
    qb::RecordingMessageBoxes m_boxes;
};

void TestMirrorHealth::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qb::setMessageBoxes(&m_boxes);
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    Behaviour primary;
    primary.lastModified = kPrimaryDate;
    addSite(u"delphi"_s, primary);
}

void TestMirrorHealth::cleanup()
{
    m_program.reset();
    m_server.reset();
    m_home.reset();
    qb::setMessageBoxes(nullptr);
}

void TestMirrorHealth::addSite(const QString &name, Behaviour behaviour)
{
    const QString path = u"/%1/off-line/dsp_db.zip"_s.arg(name);
    m_server->addDocument(path, QByteArray(5000, 'z'));
    m_server->setBehaviour(path, behaviour);
}

void TestMirrorHealth::startProgram(const QStringList &mirrors)
{
    FixtureCatalog catalog = FixtureCatalog::standard(u"mirrors"_s);
    catalog.mirrors = mirrors;
    QVERIFY(QDir(m_home->path()).mkpath(u"DB"_s));
    writeCatalog(m_home->filePath(u"DB"_s), catalog);
    StartupOptions o;
    o.home = m_home->path();
    o.primarySite = base(u"delphi"_s);
    m_program = std::make_unique<Program>(o);
    m_program->start();
    QVERIFY(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The other tables open once the grid has painted.
    QTRY_VERIFY(m_program->startFinished());
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet3);
    QCOMPARE(DM1->Table5->RecordCount(), mirrors.size());
}

void TestMirrorHealth::chooseTestMirrors()
{
    Form1->DBGrid2->setFocus();
    QTRY_VERIFY(Form1->DBGrid2->hasFocus());
    QTest::keyClick(Form1->DBGrid2, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(Form1->PopupMenu2->isVisible());
    QVERIFY(Form1->PopupMenu2->actions().contains(Form1->Testmirrors1));
    QTest::keyClick(Form1->PopupMenu2, Qt::Key_T); // its mnemonic
    QTRY_VERIFY(!Form1->PopupMenu2->isVisible());
    // The offscreen platform leaves the closed menu the active window; a desktop gives
    // the main window back.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->DBGrid2->setFocus();
}

int TestMirrorHealth::rowOf(const QString &url) const
{
    const QList<MirrorAnswer> &answers = Form1->mirrorHealth()->probe()->answers();
    for (int r = 0; r < model()->rowCount(); ++r) {
        if (answers.at(model()->answerOfRow(r)).url == url)
            return r;
    }
    return -1;
}

void TestMirrorHealth::testFromThePopupMenuAndOrderTheResults()
{
    Behaviour old;
    old.lastModified = kPrimaryDate.addDays(-3);
    addSite(u"old"_s, old);
    Behaviour slow;
    slow.lastModified = kPrimaryDate;
    slow.answerDelayMs = 1000;
    slow.refuseHead = true;
    addSite(u"slow"_s, slow);
    Behaviour gone;
    gone.fault = Fault::NotFound;
    addSite(u"gone"_s, gone);
    QUrl secret = m_server->url(u"/old/"_s);
    secret.setUserName(u"mirror"_s);
    secret.setPassword(u"pa55word"_s);
    const QString refused = u"http://127.0.0.1:%1/dsp/"_s.arg(closedPort());
    const QStringList mirrors {base(u"old"_s), base(u"slow"_s), base(u"gone"_s), refused,
        u"ftp://ftp.example/dsp/"_s, secret.toString()};
    startProgram(mirrors);
    // Room to read seven results at once, as a user would make it.
    Form1->resize(700, 640);

    // Before any test the page shows the mirror grid alone, its first row current.
    MirrorHealthPanel *panel = Form1->mirrorHealth();
    QVERIFY(!panel->isVisible());
    QCOMPARE(DM1->Table5->currentRow(), 0);
    const QString captionBefore = Form1->BWCCRadioButton2->Caption();

    chooseTestMirrors();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->isRunning());
    QCOMPARE(Form1->Testmirrors1->text(), u"S&top testing mirrors"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isRunning(), 30000);
    QCOMPARE(Form1->Testmirrors1->text(), u"&Test mirrors"_s);
    QCOMPARE(
        Form1->statusBar()->currentMessage(), u"Mirrors tested: 4 of 7 sites answered, 3 failed"_s);

    // One row per site, the primary first, each saying what it found.
    QCOMPARE(model()->rowCount(), 7);
    QCOMPARE(cell(0, MirrorHealthModel::SiteColumn), u"Primary site: "_s + base(u"delphi"_s));
    const int oldRow = rowOf(base(u"old"_s));
    QCOMPARE(cell(oldRow, MirrorHealthModel::AgeColumn), u"3 days older"_s);
    QCOMPARE(cell(oldRow, MirrorHealthModel::ResultColumn), u"200 OK"_s);
    QVERIFY(cell(oldRow, MirrorHealthModel::AnswerColumn).endsWith(u" ms"_s));
    const int slowRow = rowOf(base(u"slow"_s));
    QCOMPARE(cell(slowRow, MirrorHealthModel::AgeColumn), u"the same"_s);
    QVERIFY(*model()->sortValue(slowRow, MirrorHealthModel::AnswerColumn) >= 1000);
    QCOMPARE(cell(rowOf(base(u"gone"_s)), MirrorHealthModel::ResultColumn), u"404 Not Found"_s);
    QCOMPARE(cell(rowOf(refused), MirrorHealthModel::ResultColumn), u"connection refused"_s);
    QCOMPARE(cell(rowOf(u"ftp://ftp.example/dsp/"_s), MirrorHealthModel::ResultColumn),
        u"unsupported address type \"ftp:\" (only http and https)"_s);
    const int secretRow = rowOf(secret.toString());
    QCOMPARE(cell(secretRow, MirrorHealthModel::AgeColumn), u"3 days older"_s);
    for (int r = 0; r < model()->rowCount(); ++r) {
        for (int c = 0; c < model()->columnCount(); ++c)
            QVERIFY(!cell(r, c).contains(u"pa55word"_s));
    }
    // Only archive headers were asked for: HEAD, and one byte from the site that
    // refuses HEAD. Nothing was downloaded.
    for (const RecordedRequest &r : m_server->requests()) {
        QVERIFY(r.path.endsWith(u"/off-line/dsp_db.zip"_s));
        QVERIFY(r.method == "HEAD" || r.header("Range") == "bytes=0-0");
    }
    // The test did not move the mirror grid, nor change the site choice.
    QCOMPARE(DM1->Table5->currentRow(), 0);
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), captionBefore);

    // A click on "Answer time" orders by it: fastest first, the failed sites last.
    QHeaderView *header = view()->horizontalHeader();
    auto clickTitle = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    auto checkOrder = [&](int column, bool ascending) {
        std::optional<qint64> last;
        bool blanks = false;
        for (int r = 0; r < model()->rowCount(); ++r) {
            const std::optional<qint64> v = model()->sortValue(r, column);
            if (!v) {
                blanks = true;
                continue;
            }
            QVERIFY2(!blanks, "a site with a value below one without");
            if (last)
                QVERIFY(ascending ? *v >= *last : *v <= *last);
            last = v;
        }
    };
    clickTitle(MirrorHealthModel::AnswerColumn);
    QCOMPARE(header->sortIndicatorSection(), int(MirrorHealthModel::AnswerColumn));
    checkOrder(MirrorHealthModel::AnswerColumn, header->sortIndicatorOrder() == Qt::AscendingOrder);
    for (int r = 4; r < 7; ++r)
        QVERIFY(!model()->sortValue(r, MirrorHealthModel::AnswerColumn));
    clickTitle(MirrorHealthModel::AnswerColumn);
    checkOrder(MirrorHealthModel::AnswerColumn, header->sortIndicatorOrder() == Qt::AscendingOrder);
    // The slow site took longest of the four that answered.
    QCOMPARE(rowOf(base(u"slow"_s)), header->sortIndicatorOrder() == Qt::DescendingOrder ? 0 : 3);

    // By "Catalog age": the current catalogs (primary and "slow") first, the old ones after.
    clickTitle(MirrorHealthModel::AgeColumn);
    QCOMPARE(header->sortIndicatorSection(), int(MirrorHealthModel::AgeColumn));
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        clickTitle(MirrorHealthModel::AgeColumn);
    checkOrder(MirrorHealthModel::AgeColumn, true);
    QCOMPARE(QSet<int>({rowOf(base(u"delphi"_s)), rowOf(base(u"slow"_s))}), QSet<int>({0, 1}));
    QCOMPARE(QSet<int>({rowOf(base(u"old"_s)), rowOf(secret.toString())}), QSet<int>({2, 3}));

    // Enter on a mirror's result (or a double-click) chooses it in the grid above.
    view()->scrollTo(model()->index(rowOf(base(u"slow"_s)), 0));
    const QRect slowCell = view()->visualRect(model()->index(rowOf(base(u"slow"_s)), 0));
    QVERIFY(view()->viewport()->rect().contains(slowCell.center()));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, slowCell.center());
    QCOMPARE(view()->currentIndex().row(), rowOf(base(u"slow"_s)));
    QCOMPARE(DM1->Table5->currentRow(), 0); // a click alone chooses nothing
    QTest::keyClick(view(), Qt::Key_Return);
    QCOMPARE(DM1->Table5->FieldByName(u"URL"_s)->AsString(), base(u"slow"_s));
    QVERIFY(Form1->DBGrid2->hasFocus());
}

void TestMirrorHealth::escapeOrTheCommandAgainStopsTheTest()
{
    QStringList mirrors;
    for (int i = 0; i < 6; ++i) {
        const QString name = u"silent%1"_s.arg(i);
        Behaviour b;
        b.fault = Fault::Silent;
        addSite(name, b);
        mirrors << base(name);
    }
    startProgram(mirrors);
    MirrorHealthPanel *panel = Form1->mirrorHealth();

    // Escape on the page stops a running test.
    chooseTestMirrors();
    QVERIFY(panel->isRunning());
    // The primary site has answered; four mirrors are being asked.
    QTRY_COMPARE(m_server->requests().size(), 5);
    QTest::keyClick(Form1->DBGrid2, Qt::Key_Escape);
    QVERIFY(!panel->isRunning());
    QCOMPARE(Form1->statusBar()->currentMessage(), u"Mirror test stopped: 1 of 7 sites done"_s);
    for (int r = 1; r < model()->rowCount(); ++r)
        QCOMPARE(cell(r, MirrorHealthModel::ResultColumn), u"stopped"_s);
    QTRY_COMPARE(m_server->openConnections(), 0);

    // The command chosen again while a test runs stops it too.
    chooseTestMirrors();
    QVERIFY(panel->isRunning());
    QTRY_COMPARE(m_server->requests().size(), 10);
    chooseTestMirrors();
    QVERIFY(!panel->isRunning());
    QCOMPARE(Form1->Testmirrors1->text(), u"&Test mirrors"_s);
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestMirrorHealth::closingTheWindowEndsTheTest()
{
    Behaviour b;
    b.fault = Fault::Silent;
    addSite(u"silent"_s, b);
    startProgram({base(u"silent"_s), base(u"silent"_s)});
    chooseTestMirrors();
    QTRY_COMPARE(m_server->requests().size(), 3);
    Form1->close();
    QVERIFY(!Form1->mirrorHealth()->isRunning());
    QTRY_COMPARE(m_server->openConnections(), 0);
    m_program.reset();
}

// The results panel is made when it is first needed: the page looks as it did before
// it is made, Escape means nothing there until a test runs, and the first test from
// the command (with the panel made before, or by the command) shows the results.
void TestMirrorHealth::resultsPanelMadeWhenFirstNeeded_data()
{
    QTest::addColumn<bool>("askedFirst");
    QTest::newRow("made by the command") << false;
    QTest::newRow("asked for first") << true;
}

void TestMirrorHealth::resultsPanelMadeWhenFirstNeeded()
{
    QFETCH(bool, askedFirst);
    Behaviour mirror;
    mirror.lastModified = kPrimaryDate;
    addSite(u"mirror"_s, mirror);
    startProgram({base(u"mirror"_s)});
    Form1->resize(700, 640);
    QTRY_VERIFY(Form1->TabSheet3->isVisible());
    QVERIFY(!Form1->findChild<MirrorHealthPanel *>());
    Form1->DBGrid2->setFocus();
    QTest::keyClick(Form1->DBGrid2, Qt::Key_Escape);
    QVERIFY(!Form1->findChild<MirrorHealthPanel *>());
    const QImage before = Form1->TabSheet3->grab().toImage();
    if (askedFirst) {
        MirrorHealthPanel *panel = Form1->mirrorHealth();
        QVERIFY(panel);
        QCOMPARE(Form1->findChild<MirrorHealthPanel *>(), panel);
        QVERIFY(!panel->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(Form1->TabSheet3->grab().toImage(), before);
    }
    chooseTestMirrors();
    MirrorHealthPanel *panel = Form1->findChild<MirrorHealthPanel *>();
    QVERIFY(panel);
    QCOMPARE(Form1->mirrorHealth(), panel);
    QVERIFY(panel->isVisible());
    // The results take the larger part of the space the grid had alone.
    QTRY_VERIFY(panel->height() > Form1->DBGrid2->height());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isRunning(), 30000);
    QCOMPARE(model()->rowCount(), 2);
    QCOMPARE(Form1->Testmirrors1->text(), u"&Test mirrors"_s);
    QCOMPARE(
        Form1->statusBar()->currentMessage(), u"Mirrors tested: 2 of 2 sites answered, 0 failed"_s);
}

QTEST_MAIN(TestMirrorHealth)
#include "tst_mirrorhealth.moc"
