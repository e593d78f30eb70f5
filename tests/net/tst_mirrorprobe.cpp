// The mirror test without the window: the probe and its result table against loopback
// sites that answer, refuse HEAD, stall, keep silent, answer slowly or are not there.

#include "net/MirrorHealthModel.h"
#include "net/MirrorProbe.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificate.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;
using qb::net::MirrorAnswer;
using qb::net::MirrorHealthModel;
using qb::net::MirrorProbe;
using Fault = LoopbackHttpServer::Fault;
using Behaviour = LoopbackHttpServer::Behaviour;
using State = MirrorAnswer::State;

// Q_DECLARE_METATYPE has to stand at global scope, outside the unnamed namespace below. It lets a
// Behaviour travel as a column of the QTest data table, which stores its values by meta-type.
Q_DECLARE_METATYPE(Behaviour)

namespace {

// The dates of the other sites are offsets from this one. It has whole seconds because an HTTP
// date carries nothing finer, so the value a probe reads back can be compared for equality.
const QDateTime kPrimaryDate(QDate(2026, 12, 20), QTime(10, 0), Qt::UTC);

// An invalid `when` makes a site that gives no date. Further settings, such as a refused HEAD or a
// delay, are made on the returned copy by the caller.
Behaviour dated(const QDateTime &when, Fault fault = Fault::None)
{
    Behaviour b;
    b.fault = fault;
    b.lastModified = when;
    return b;
}

// A port on which nothing listens.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number has to be read before close(), because a
    // server that no longer listens reports port 0.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The path the probe has to ask for when it is given base(site): for "m" the base ends in /m/ and
// the request must be for /m/off-line/dsp_db.zip. Sites differ only in the first part of the path,
// so one server can play them all.
QString archivePath(const QString &site)
{
    return u"/%1/off-line/dsp_db.zip"_s.arg(site);
}

} // namespace

// Each test function, and each row of a data table, gets its own server from init() with a
// well-behaved site "primary" on it. A test adds its mirrors with addSite(), hands their base()
// addresses to a probe through run() or start(), then compares the probe's answers with what the
// server recorded. The probe and model live inside the test function, so they are gone before
// cleanup() takes the server away.
class TestMirrorProbe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachSiteSaysWhatItFound_data();
    void eachSiteSaysWhatItFound();
    void catalogAgeAgainstThePrimary();
    void primarySiteUnreachable();
    void aFewAtATime();
    void slowSiteTakesLongerAndOrdersLast();
    void nothingIsDownloaded();
    void stopEndsEveryRequest();
    void destroyingARunningProbeEndsItsRequests();
    void passwordsAreNotShown();
    void certificateOfAnHttpsMirrorIsChecked();
    void texts_data();
    void texts();

private:
    void addSite(const QString &name, const Behaviour &behaviour);
    QString base(const QString &name) const
    {
        return m_server->url(u"/%1/"_s.arg(name)).toString();
    }
    // Runs a test to its end; false when it did not end.
    bool run(MirrorProbe &probe, const QStringList &mirrors, int waitMs = 30'000);

    // Made anew by init() for every row, so its request and connection counts start from zero and
    // a test can compare them with exact numbers.
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// QTest calls this before every test function and every data row. When a check fails here, the
// test function itself is not run.
void TestMirrorProbe::init()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    // run() names this site as the reference. A test that wants a faulty primary site sets another
    // behaviour on its path afterwards.
    addSite(u"primary"_s, dated(kPrimaryDate));
}

void TestMirrorProbe::cleanup()
{
    m_server.reset();
}

// The behaviour is stored by path, so adding a name again would replace what that site did before.
void TestMirrorProbe::addSite(const QString &name, const Behaviour &behaviour)
{
    m_server->addDocument(archivePath(name), QByteArray(1000, 'z'));
    m_server->setBehaviour(archivePath(name), behaviour);
}

bool TestMirrorProbe::run(MirrorProbe &probe, const QStringList &mirrors, int waitMs)
{
    // The spy is connected before start(), but wait() only accepts a signal that arrives while it
    // is waiting. This therefore relies on finished coming from the event loop and not from inside
    // start(); the request to the primary site sees to that even when every mirror address is
    // rejected at once.
    QSignalSpy finished(&probe, &MirrorProbe::finished);
    probe.start(base(u"primary"_s), mirrors);
    if (!finished.wait(waitMs))
        return false;
    // The signal's argument is true after stop(), so a test that ran to its natural end carries
    // false. One signal exactly, and the probe must already count as idle.
    return finished.size() == 1 && !finished.first().first().toBool() && !probe.isRunning();
}

// QTest calls this before init(), when there is no server yet and its port is unknown. That is why
// the rows write "@" and the test function puts in the real address.
void TestMirrorProbe::eachSiteSaysWhatItFound_data()
{
    QTest::addColumn<QString>("url"); // "@" stands for the server's base URL of the site
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("words"); // the status when answered, the failure otherwise
    QTest::addColumn<bool>("byRange");
    QTest::addColumn<QDateTime>("date"); // the catalog's date found; invalid: none
    QTest::addColumn<QByteArrayList>("methods"); // the requests the site got; "*": any

    const QDateTime older = kPrimaryDate.addDays(-3);
    const int answered = int(State::Answered);
    const int failed = int(State::Failed);
    const QByteArrayList head {"HEAD"};
    const QByteArrayList none;
    // An invalid date, equal to what an answer must hold when no date was found.
    const QDateTime undated;

    QTest::newRow("HEAD answered with a date")
        << u"@"_s << dated(older) << answered << u"200 OK"_s << false << older << head;
    QTest::newRow("HEAD answered without a date")
        << u"@"_s << dated(QDateTime()) << answered << u"200 OK"_s << false << undated << head;
    {
        // The row keeps a copy of `b`, so the changes made to it further down do not reach rows
        // already added.
        Behaviour b = dated(older);
        b.refuseHead = true;
        // The status is 200 and not 206 because the server ignores the range and begins the whole
        // file. `byRange` records that the probe fell back to a GET, not that the range was
        // honoured.
        QTest::newRow("HEAD refused: one byte instead")
            << u"@"_s << b << answered << u"200 OK"_s << true << older
            << QByteArrayList {"HEAD", "GET"};
        // Still refuses HEAD, and now the body stalls as well. The headers alone must be enough
        // for an answer, otherwise this row would end in a time-out.
        b.fault = Fault::Stall;
        QTest::newRow("HEAD refused, the GET stalls after its headers")
            << u"@"_s << b << answered << u"200 OK"_s << true << older
            << QByteArrayList {"HEAD", "GET"};
    }
    QTest::newRow("404") << u"@"_s << dated(older, Fault::NotFound) << failed << u"404 Not Found"_s
                         << false << undated << head;
    QTest::newRow("500") << u"@"_s << dated(older, Fault::ServerError) << failed
                         << u"500 Internal Server Error"_s << false << undated << head;
    QTest::newRow("silent") << u"@"_s << dated(older, Fault::Silent) << failed
                            << u"timed out after 0.5 s"_s << false << undated << head;
    {
        Behaviour b = dated(older);
        // Ten times the 500 ms limit the test sets, so the time-out comes first even on a busy
        // machine.
        b.answerDelayMs = 5000;
        QTest::newRow("slower than the time-out")
            << u"@"_s << b << failed << u"timed out after 0.5 s"_s << false << undated << head;
    }
    {
        Behaviour b = dated(older, Fault::Redirect);
        // The target carries kPrimaryDate while the redirecting site carries the older date, so
        // the expected date proves that the redirect was followed. Only one HEAD is expected
        // because the follow-up request goes to the primary site's path, which is not counted for
        // "m".
        b.location = archivePath(u"primary"_s).toLatin1();
        QTest::newRow("redirected to another copy")
            << u"@"_s << b << answered << u"200 OK"_s << false << kPrimaryDate << head;
        b.fault = Fault::RedirectLoop;
        // How often the site is asked depends on the redirect limit, so the methods are left open
        // with "*".
        QTest::newRow("redirect loop") << u"@"_s << b << failed << u"too many redirects"_s << false
                                       << undated << QByteArrayList {"*"};
    }
    // From here on the rows bring their own address. The site "m" is still added, and the empty
    // list of methods checks that it is never asked.
    QTest::newRow("connection refused")
        << u"http://127.0.0.1:%1/m/"_s.arg(closedPort()) << Behaviour() << failed
        << u"connection refused"_s << false << undated << none;
    QTest::newRow("ftp") << u"ftp://127.0.0.1/pub/"_s << Behaviour() << failed
                         << u"unsupported address type \"ftp:\" (only http and https)"_s << false
                         << undated << none;
    QTest::newRow("no scheme") << u"mirror.example/dsp/"_s << Behaviour() << failed
                               << u"the address does not start with http:// or https://"_s << false
                               << undated << none;
    QTest::newRow("no host") << u"http:///dsp/"_s << Behaviour() << failed
                             << u"the address has no host name"_s << false << undated << none;
    // Blanks only: they count as no address, yet the answer must keep the text as it was given,
    // since the test compares `url` unchanged.
    QTest::newRow("empty") << u"   "_s << Behaviour() << failed << u"no address given"_s << false
                           << undated << none;
}

void TestMirrorProbe::eachSiteSaysWhatItFound()
{
    QFETCH(QString, url);
    QFETCH(Behaviour, behaviour);
    QFETCH(int, state);
    QFETCH(QString, words);
    QFETCH(bool, byRange);
    QFETCH(QDateTime, date);
    QFETCH(QByteArrayList, methods);

    addSite(u"m"_s, behaviour);
    if (url == u"@")
        url = base(u"m"_s);
    MirrorProbe probe;
    // Has to be set before the start. The failure texts in the table, "timed out after 0.5 s",
    // follow from this value.
    probe.setTimeout(std::chrono::milliseconds(500));
    QVERIFY(run(probe, {url}));

    // The primary site always takes the first place, and the mirrors follow in the order they were
    // passed.
    QCOMPARE(probe.answers().size(), 2);
    const MirrorAnswer &primary = probe.answers().at(0);
    QVERIFY(primary.primary);
    QCOMPARE(primary.state, State::Answered);
    QCOMPARE(primary.lastModified, kPrimaryDate);

    const MirrorAnswer &a = probe.answers().at(1);
    QVERIFY(!a.primary);
    QCOMPARE(a.url, url);
    QCOMPARE(int(a.state), state);
    if (a.state == State::Answered) {
        QCOMPARE(a.status, words);
        QVERIFY(a.failure.isEmpty());
        QVERIFY(a.answerMs >= 0);
    } else {
        // Only the beginning is compared, so a failure may go on with details after the expected
        // words. A status has to match in full.
        QVERIFY2(a.failure.startsWith(words), qPrintable(a.failure));
        // -1 marks a site without an answer time; 0 is a valid time for a fast one.
        QCOMPARE(a.answerMs, -1);
    }
    QCOMPARE(a.byRange, byRange);
    QCOMPARE(a.lastModified, date);

    // Two lists in step, one entry for each request to this site. Requests to the primary site,
    // including redirected ones, are left out by the path.
    QByteArrayList asked;
    QByteArrayList ranges;
    for (const RecordedRequest &r : m_server->requests()) {
        if (r.path == archivePath(u"m"_s)) {
            asked << r.method;
            ranges << r.header("Range");
        }
    }
    if (methods != QByteArrayList {"*"})
        QCOMPARE(asked, methods);
    // The one-byte GET asks for one byte; HEAD asks for no range.
    for (qsizetype i = 0; i < asked.size(); ++i)
        QCOMPARE(ranges.at(i), asked.at(i) == "GET" ? QByteArray("bytes=0-0") : QByteArray());
    // The server notices a closed connection only when its events are handled, so the count is
    // polled and not read once.
    QTRY_COMPARE(m_server->openConnections(), 0);
}

// Covers the sign of the age, the two ways of having none, and how the table words and sorts them.
void TestMirrorProbe::catalogAgeAgainstThePrimary()
{
    addSite(u"old"_s, dated(kPrimaryDate.addDays(-3)));
    addSite(u"same"_s, dated(kPrimaryDate));
    addSite(u"newer"_s, dated(kPrimaryDate.addSecs(2 * 3600)));
    addSite(u"undated"_s, dated(QDateTime()));
    addSite(u"gone"_s, dated(kPrimaryDate, Fault::NotFound));

    MirrorProbe probe;
    MirrorHealthModel model;
    // Checks the model's consistency at each change it signals and reports a breach as a test
    // failure, so it has to be attached before the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setProbe(&probe);
    QVERIFY(run(probe,
        {base(u"old"_s), base(u"same"_s), base(u"newer"_s), base(u"undated"_s), base(u"gone"_s)}));

    const QList<MirrorAnswer> &answers = probe.answers();
    // The age is the primary's date minus the mirror's: three days older gives +259200, two hours
    // newer gives -7200.
    QCOMPARE(qb::net::catalogAgeSeconds(answers[0], answers[1]), 3 * 86400);
    QCOMPARE(qb::net::catalogAgeSeconds(answers[0], answers[2]), 0);
    QCOMPARE(qb::net::catalogAgeSeconds(answers[0], answers[3]), -2 * 3600);
    QCOMPARE(qb::net::catalogAgeSeconds(answers[0], answers[4]), std::nullopt);

    // The table as the window shows it, in the probe's order until sorted.
    QCOMPARE(model.rowCount(), 6);
    auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(cell(0, MirrorHealthModel::SiteColumn), u"Primary site: "_s + base(u"primary"_s));
    QCOMPARE(cell(0, MirrorHealthModel::AgeColumn), u"the reference"_s);
    QCOMPARE(cell(1, MirrorHealthModel::AgeColumn), u"3 days older"_s);
    QCOMPARE(cell(2, MirrorHealthModel::AgeColumn), u"the same"_s);
    QCOMPARE(cell(3, MirrorHealthModel::AgeColumn), u"2 h newer"_s);
    QCOMPARE(cell(4, MirrorHealthModel::AgeColumn), u"no date given"_s);
    // A failed site leaves the age empty, while "no date given" is for a site that did answer.
    QCOMPARE(cell(5, MirrorHealthModel::AgeColumn), QString());
    QCOMPARE(cell(5, MirrorHealthModel::ResultColumn), u"404 Not Found"_s);
    QCOMPARE(cell(1, MirrorHealthModel::ResultColumn), u"200 OK"_s);
    QVERIFY(cell(1, MirrorHealthModel::AnswerColumn).endsWith(u" ms"_s));

    // Ordered by age: newest first, the sites without an age below, either way.
    auto sites = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << probe.answers().at(model.answerOfRow(r)).url.section(u'/', 3, 3);
        return out;
    };
    model.sort(MirrorHealthModel::AgeColumn, Qt::AscendingOrder);
    const QStringList byAge = sites();
    // The ages in order are -7200, 0, 0 and 259200. The primary site and "same" tie and keep the
    // probe's order.
    QCOMPARE(byAge.mid(0, 4), (QStringList {u"newer"_s, u"primary"_s, u"same"_s, u"old"_s}));
    // A set, because the order among sites without an age is not part of the check.
    QCOMPARE(
        QSet<QString>(byAge.begin() + 4, byAge.end()), (QSet<QString> {u"undated"_s, u"gone"_s}));
    model.sort(MirrorHealthModel::AgeColumn, Qt::DescendingOrder);
    // The tie still reads primary, same: a descending sort reverses the values but not equal rows.
    QCOMPARE(sites().mid(0, 4), (QStringList {u"old"_s, u"primary"_s, u"same"_s, u"newer"_s}));
    // By result: the answered sites, then the failed one.
    model.sort(MirrorHealthModel::ResultColumn, Qt::AscendingOrder);
    QCOMPARE(sites().last(), u"gone"_s);
    // Unlike a missing age, a failed result has a rank of its own, so it moves to the top when the
    // order is reversed.
    model.sort(MirrorHealthModel::ResultColumn, Qt::DescendingOrder);
    QCOMPARE(sites().first(), u"gone"_s);
}

// The mirror gives a date here but the reference has none, so no age can be worked out. The cell
// has to blame the primary site and not the mirror.
void TestMirrorProbe::primarySiteUnreachable()
{
    addSite(u"m"_s, dated(kPrimaryDate));
    m_server->setBehaviour(archivePath(u"primary"_s), dated(kPrimaryDate, Fault::NotFound));
    MirrorProbe probe;
    MirrorHealthModel model;
    model.setProbe(&probe);
    QVERIFY(run(probe, {base(u"m"_s)}));
    QCOMPARE(probe.answers().at(0).state, State::Failed);
    QCOMPARE(probe.answers().at(1).state, State::Answered);
    QCOMPARE(
        qb::net::catalogAgeSeconds(probe.answers().at(0), probe.answers().at(1)), std::nullopt);
    QCOMPARE(model.index(1, MirrorHealthModel::AgeColumn).data().toString(),
        u"primary site not reached"_s);
}

void TestMirrorProbe::aFewAtATime()
{
    QStringList mirrors;
    for (int i = 0; i < 10; ++i) {
        const QString name = u"m%1"_s.arg(i);
        Behaviour b = dated(kPrimaryDate);
        // Keeps requests open long enough to overlap; instant answers might never fill all four
        // places.
        b.answerDelayMs = 100;
        addSite(name, b);
        mirrors << base(name);
    }
    MirrorProbe probe;
    QCOMPARE(probe.parallel(), 4);
    int asking = 0;
    int most = 0;
    // Recounts the sites being asked at every change and keeps the highest number seen.
    connect(&probe, &MirrorProbe::answerChanged, this, [&] {
        asking = 0;
        for (const MirrorAnswer &a : probe.answers())
            asking += a.state == State::Asking ? 1 : 0;
        most = qMax(most, asking);
    });
    QVERIFY(run(probe, mirrors));
    // Equality checks both sides: the limit is never exceeded at a signalled change, and it is
    // really used.
    QCOMPARE(most, 4);
    // Ten mirrors and the primary site. The server also saw 11 requests, one for each site, since
    // none refused HEAD.
    QCOMPARE(probe.doneCount(), 11);
    QCOMPARE(m_server->requests().size(), 11);
    for (const MirrorAnswer &a : probe.answers())
        QCOMPARE(a.state, State::Answered);
}

void TestMirrorProbe::slowSiteTakesLongerAndOrdersLast()
{
    Behaviour slow = dated(kPrimaryDate);
    slow.answerDelayMs = 800;
    addSite(u"slow"_s, slow);
    addSite(u"fast"_s, dated(kPrimaryDate));
    addSite(u"refused"_s, dated(kPrimaryDate, Fault::ServerError));
    MirrorProbe probe;
    MirrorHealthModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setProbe(&probe);
    // Sorted before the run, so rows have to find their places as each answer comes in.
    model.sort(MirrorHealthModel::AnswerColumn, Qt::AscendingOrder);
    QVERIFY(run(probe, {base(u"slow"_s), base(u"refused"_s), base(u"fast"_s)}));

    const MirrorAnswer &a = probe.answers().at(1);
    QCOMPARE(a.state, State::Answered);
    // It cannot have answered before it was ready to.
    QVERIFY2(a.answerMs >= 800, qPrintable(QString::number(a.answerMs)));

    // The order chosen before the test held while the answers came in: answer times
    // rising, the failed site last.
    QCOMPARE(model.rowCount(), 4);
    // Starts below every valid time, so the first row always passes the comparison.
    qint64 last = -1;
    for (int r = 0; r < 3; ++r) {
        // sortValue() takes a row of the sorted table, not an index into answers().
        const std::optional<qint64> ms = model.sortValue(r, MirrorHealthModel::AnswerColumn);
        QVERIFY(ms);
        QVERIFY(*ms >= last);
        last = *ms;
    }
    QCOMPARE(model.sortValue(3, MirrorHealthModel::AnswerColumn), std::nullopt);
    // Row 3 shows answer 2, the refused site. The answers are numbered 0 primary, 1 slow, 2
    // refused, 3 fast, whatever the sort order.
    QCOMPARE(model.answerOfRow(3), 2);
    QCOMPARE(model.index(3, MirrorHealthModel::ResultColumn).data().toString(),
        u"500 Internal Server Error"_s);
    model.sort(MirrorHealthModel::AnswerColumn, Qt::DescendingOrder);
    QCOMPARE(model.answerOfRow(0), 1); // the slow one
    QCOMPARE(model.answerOfRow(3), 2); // still last
}

void TestMirrorProbe::nothingIsDownloaded()
{
    // Large archives: a site that sends the whole body would show here.
    const qint64 size = qint64(256) << 20;
    // Given by size and not by content, so the test does not have to build 256 MiB itself.
    m_server->addGenerated(archivePath(u"big"_s), size);
    m_server->setBehaviour(archivePath(u"big"_s), dated(kPrimaryDate));
    Behaviour getOnly = dated(kPrimaryDate);
    getOnly.refuseHead = true;
    m_server->addGenerated(archivePath(u"getonly"_s), size);
    m_server->setBehaviour(archivePath(u"getonly"_s), getOnly);

    MirrorProbe probe;
    QVERIFY(run(probe, {base(u"big"_s), base(u"getonly"_s)}));
    QCOMPARE(probe.answers().at(1).state, State::Answered);
    QCOMPARE(probe.answers().at(2).state, State::Answered);
    QVERIFY(probe.answers().at(2).byRange);
    // Waiting for the connections to close first makes the byte count final before it is compared.
    // The limit of an eighth, 32 MiB, leaves room for what socket buffers take in.
    QTRY_COMPARE(m_server->openConnections(), 0);
    // The server does not honour the range: it begins the whole 256 MiB, and the probe
    // cuts it off after its headers. What went out is what the sockets took at once.
    QVERIFY2(m_server->bodyBytesSent() < size / 8,
        qPrintable(QString::number(m_server->bodyBytesSent())));
}

void TestMirrorProbe::stopEndsEveryRequest()
{
    QStringList mirrors;
    for (int i = 0; i < 6; ++i) {
        const QString name = u"s%1"_s.arg(i);
        // Silent sites never finish on their own, so the first four mirrors hold all the places
        // and the last two stay waiting.
        addSite(name, dated(kPrimaryDate, Fault::Silent));
        mirrors << base(name);
    }
    MirrorProbe probe;
    QSignalSpy finished(&probe, &MirrorProbe::finished);
    probe.start(base(u"primary"_s), mirrors);
    QVERIFY(probe.isRunning());
    // The primary site has answered; four mirrors are being asked.
    QTRY_COMPARE(m_server->requests().size(), 5);
    // Works synchronously: finished is checked on the next line without returning to the event
    // loop.
    probe.stop();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!probe.isRunning());
    QCOMPARE(probe.answers().at(0).state, State::Answered);
    // Holds for the four mirrors that were being asked and also for the two whose turn never came.
    for (int i = 1; i < probe.answers().size(); ++i)
        QCOMPARE(probe.answers().at(i).state, State::Stopped);
    QTRY_COMPARE(m_server->openConnections(), 0);
    // Nothing more is asked, and nothing more is said.
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_server->requests().size(), 5); // the primary site and four mirrors

    // A new test after a stop starts afresh.
    m_server->setBehaviour(archivePath(u"s0"_s), dated(kPrimaryDate));
    // The same probe is used again, and the two answers expected afterwards show that the earlier
    // list of seven was replaced. run() makes its own spy, so the first finished signal is not
    // counted.
    QVERIFY(run(probe, {base(u"s0"_s)}));
    QCOMPARE(probe.answers().size(), 2);
    QCOMPARE(probe.answers().at(1).state, State::Answered);
}

void TestMirrorProbe::destroyingARunningProbeEndsItsRequests()
{
    addSite(u"s"_s, dated(kPrimaryDate, Fault::Silent));
    auto probe = std::make_unique<MirrorProbe>();
    MirrorHealthModel model;
    model.setProbe(probe.get());
    // The same address twice is asked twice: with the primary site that makes the three requests
    // waited for below. Repeated mirrors are not merged.
    probe->start(base(u"primary"_s), {base(u"s"_s), base(u"s"_s)});
    QTRY_COMPARE(m_server->requests().size(), 3);
    // The model still refers to the probe at this point. It has to let go when the probe is
    // destroyed and show an empty table, or the next line would read a dead object.
    probe.reset();
    QCOMPARE(model.rowCount(), 0);
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestMirrorProbe::passwordsAreNotShown()
{
    addSite(u"m"_s, dated(kPrimaryDate, Fault::NotFound));
    QUrl withPassword = m_server->url(u"/m/"_s);
    withPassword.setUserName(u"user"_s);
    withPassword.setPassword(u"s3cret"_s);
    // A second address with a password, this time failing before any HTTP exchange, so that
    // network errors are covered as well as HTTP ones.
    QUrl refused(u"http://127.0.0.1/m/"_s);
    refused.setPort(closedPort());
    refused.setUserName(u"user"_s);
    refused.setPassword(u"s3cret"_s);
    MirrorProbe probe;
    MirrorHealthModel model;
    model.setProbe(&probe);
    // QUrl::toString() keeps the password by default, so the probe really receives it and has to
    // strip it from what it shows.
    QVERIFY(run(probe, {withPassword.toString(), refused.toString()}));
    // Compared in full, so no address can trail behind the failure text.
    QCOMPARE(probe.answers().at(1).failure, u"404 Not Found"_s);
    QCOMPARE(probe.answers().at(2).failure, u"connection refused"_s);
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
            // A tool tip may carry a longer text than its cell, so both are searched.
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QString text = model.index(r, c).data(role).toString();
                QVERIFY2(!text.contains(u"s3cret"_s), qPrintable(text));
            }
        }
    }
    // Only the password is dropped; the user name stays visible.
    QVERIFY(probe.answers().at(1).shownUrl.contains(u"user@127.0.0.1"_s));
}

void TestMirrorProbe::certificateOfAnHttpsMirrorIsChecked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    const std::optional<TestCertificate> cert = makeTestCertificate(dir.path(), &error);
    QVERIFY2(cert, qPrintable(error));
    // A second server just for the mirror. The primary site stays on the plain one, so its answer
    // does not depend on the certificate.
    LoopbackHttpServer https;
    QVERIFY2(https.listen(LoopbackHttpServer::Transport::Tls, cert->certificate, cert->key),
        qPrintable(https.errorString()));
    https.addDocument(archivePath(u"m"_s), "zip");
    https.setBehaviour(archivePath(u"m"_s), dated(kPrimaryDate));

    MirrorProbe probe;
    const QString url = https.url(u"/m/"_s).toString();
    QVERIFY(url.startsWith(u"https://"_s));
    QVERIFY(run(probe, {url}));
    // A certificate nobody vouches for is not accepted, and nothing was asked.
    const MirrorAnswer &a = probe.answers().at(1);
    QCOMPARE(a.state, State::Failed);
    QVERIFY2(a.failure.startsWith(u"secure connection failed"_s), qPrintable(a.failure));
    // The TLS handshake comes before any HTTP request, so a refusal there means the server records
    // none.
    QCOMPARE(https.requestCount(archivePath(u"m"_s)), 0);
}

// Ages are in seconds and answer times in milliseconds; `age` picks the function that gets the
// value.
void TestMirrorProbe::texts_data()
{
    QTest::addColumn<bool>("age"); // catalogAgeText, else answerTimeText
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("same") << true << qint64(0) << u"the same"_s;
    QTest::newRow("seconds") << true << qint64(40) << u"40 s older"_s;
    // 725 s is 12 min and 5 s; the rest is dropped, not shown.
    QTest::newRow("minutes") << true << qint64(12 * 60 + 5) << u"12 min older"_s;
    QTest::newRow("hours") << true << qint64(5 * 3600) << u"5 h older"_s;
    // 129600 s is more than a day but still given in hours, since whole days would lose the half.
    // At three days the text has changed to days.
    QTest::newRow("one day and a half in hours") << true << qint64(36 * 3600) << u"36 h older"_s;
    QTest::newRow("days") << true << qint64(3 * 86400 + 7) << u"3 days older"_s;
    // The sign only chooses between "older" and "newer"; the number is shown without it.
    QTest::newRow("newer") << true << qint64(-2 * 3600) << u"2 h newer"_s;
    QTest::newRow("milliseconds") << false << qint64(38) << u"38 ms"_s;
    QTest::newRow("seconds of answer") << false << qint64(1500) << u"1.5 s"_s;
}

void TestMirrorProbe::texts()
{
    QFETCH(bool, age);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(age ? qb::net::catalogAgeText(value) : qb::net::answerTimeText(value), text);
}

// Runs on a QCoreApplication: the sockets and the model need an event loop but no display.
QTEST_GUILESS_MAIN(TestMirrorProbe)
#include "tst_mirrorprobe.moc"
