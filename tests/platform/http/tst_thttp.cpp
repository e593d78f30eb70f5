/*
 * Runs THTTP against a plain and a TLS server in the same process and checks the events it emits,
 * the result it reports, the requests it sends and the bytes it leaves on disk. Both servers and
 * the output folder are fresh for each test and each data row. A test normally attaches a Recorder
 * before calling fetch(), then runs the event loop through waitForEnds() until state 6, the end of
 * a transfer, has been logged, and reads the log. Client and servers share one thread, so nothing
 * moves unless the event loop runs.
 */
#include "platform/http/THTTP.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificate.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Fault = LoopbackHttpServer::Fault;
using Behaviour = LoopbackHttpServer::Behaviour;
// faults_data() stores Behaviour values in its table, which goes through QVariant and so needs the
// metatype. It has to stay at global scope.
Q_DECLARE_METATYPE(Behaviour)

#if defined(__SANITIZE_ADDRESS__)
#define QB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_ASAN 1
#endif
#endif

#ifdef QB_ASAN
// Freed memory waits in AddressSanitizer's quarantine before it is reused (256 MB by
// default), which would make the process's peak size grow with every byte that
// passes; a small quarantine keeps the memory check meaningful under the sanitizer.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime looks this function up by name at start-up, hence the C linkage.
    // Four megabytes stay well under the 12,800 KiB of growth that bigBodyArrivesWithFlatMemory()
    // accepts; the default would not.
    return "quarantine_size_mb=4";
}
#endif

namespace {

// One event as a handler saw it, with the client's state text at that moment.
struct Event
{
    // The kind tells which of the fields below carry something: code for State, doc for Doc,
    // result for Finished. The others keep their defaults, while stateText is filled for each
    // kind.
    enum Kind { State, Doc, Finished };
    Kind kind = State;
    qint16 code = 0;
    QString stateText;
    THTTPDocOutput doc;
    HttpResult result;
};

// Records every event of one client, in order.
class Recorder
{
public:
    // Connects at once, so events are logged from construction on: a recorder made after fetch()
    // has run the event loop would miss the start. It keeps a plain pointer to the client and must
    // not be used after the client is gone.
    explicit Recorder(THTTP *client)
        : m_client(client)
    {
        QObject::connect(
            client, &THTTP::OnStateChanged, &m_context, [this](THTTP *sender, qint16 code) {
                // Comes first so that the hook called below still counts as inside this handler.
                // An event emitted from within the hook would then be seen at depth 2.
                Entered e(this);
                m_wrongSender |= sender != m_client;
                // The event is logged before the hook runs. A hook may start the next fetch, and
                // the log must then already hold the end that caused it.
                events.append({Event::State, code, m_client->stateText(), {}, {}});
                if (onState)
                    onState(code);
            });
        QObject::connect(client, &THTTP::OnDocOutput, &m_context,
            [this](THTTP *sender, const THTTPDocOutput &doc) {
                Entered e(this);
                m_wrongSender |= sender != m_client;
                // The object the handler reads is the one the event carries.
                m_docMismatch |= !(m_client->docOutput() == doc);
                events.append({Event::Doc, 0, m_client->stateText(), doc, {}});
                if (onDoc)
                    onDoc(doc);
            });
        // This signal carries no sender, so there is nothing to compare with m_client. It has no
        // hook either.
        QObject::connect(
            client, &THTTP::transferFinished, &m_context, [this](const HttpResult &result) {
                Entered e(this);
                events.append({Event::Finished, 0, m_client->stateText(), {}, result});
            });
    }

    // State 6 is reported once at the end of a transfer, whether it succeeded, failed or was
    // cancelled, so this counts finished transfers.
    int ends() const { return count(Event::State, 6); }
    // A negative code counts the kind whatever its code. Doc and Finished events are stored with
    // code 0, so a code is of use only for State events.
    int count(Event::Kind kind, int code = -1) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.kind == kind && (code < 0 || e.code == code) ? 1 : 0;
        return n;
    }
    // Results come in the order in which the transfers ended, so index 0 belongs to the first one.
    QList<HttpResult> results() const
    {
        QList<HttpResult> out;
        for (const Event &e : events) {
            if (e.kind == Event::Finished)
                out.append(e.result);
        }
        return out;
    }
    bool wrongSender() const { return m_wrongSender; }
    bool docMismatch() const { return m_docMismatch; }
    // 1 after a normal run. Anything higher means that the client emitted an event while a handler
    // of an earlier one had not yet returned.
    int maxDepth() const { return m_maxDepth; }

    QList<Event> events;
    // Optional extra work for a test, called inside the handler after the event is logged. An
    // unset hook is skipped.
    std::function<void(qint16)> onState;
    std::function<void(const THTTPDocOutput &)> onDoc;

private:
    // Raises the depth for as long as a handler is running and lowers it again on every way out,
    // by its destructor.
    struct Entered
    {
        explicit Entered(Recorder *recorder)
            : r(recorder)
        {
            // The depth is raised first and then compared, so a single handler gives 1 and one
            // nested in it gives 2. The maximum stays when the depth falls again.
            r->m_maxDepth = qMax(r->m_maxDepth, ++r->m_depth);
        }
        ~Entered() { --r->m_depth; }
        Recorder *r;
    };

    THTTP *m_client;
    // Receiver of all three connections, so they end together with the recorder. In the tests the
    // recorder is declared after the client and destroyed before it, so the client's destructor
    // can no longer reach the log.
    QObject m_context;
    bool m_wrongSender = false;
    bool m_docMismatch = false;
    int m_depth = 0;
    int m_maxDepth = 0;
};

// A file that cannot be opened reads as empty, the same as an empty file. Where the difference
// matters, the tests check the file's existence separately.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

qint64 peakRssKiB()
{
    // /proc files report no size: read to the end rather than test atEnd().
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // VmHWM is the highest resident size the process has had, in KiB. It never falls again, so
    // only growth beyond every earlier peak can be seen in it.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The six characters of the label are cut off, then the padding, and the number is what
        // stands before the unit: a line ending in "51200 kB" gives 51200. Without such a line the
        // result is -1, which the caller rejects.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

Behaviour fault(Fault f)
{
    Behaviour b;
    b.fault = f;
    return b;
}

// hops is the number of redirects sent before the client reaches location, which may be a path or
// a complete address. In the faults table it may also contain @http@, which faults() replaces.
Behaviour redirect(int hops, const QByteArray &location)
{
    Behaviour b = fault(Fault::Redirect);
    b.redirects = hops;
    b.location = location;
    return b;
}

// A failed transfer's state text is this prefix and then the reason; a successful one ends with
// the bare word, without the colon. The tests also use the prefix's length to cut the reason out
// and compare it with HttpResult::error.
const QString Disconnected = u"Disconnected: "_s;

} // namespace

// Qt Test runs the slots in the order they are declared and calls init() and cleanup() around each
// data row, not just around each function. Request counts can therefore be compared as absolute
// numbers.
class TestTHTTP : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First, so that the process's peak size is still that of its start.
    void bigBodyArrivesWithFlatMemory();
    void faults_data();
    void faults();
    void chunkedCutBetweenChunks();
    void sendsAPlainRequest();
    void passwordStaysOutOfTheResult();
    void extraHeadersAndValidators();
    void cancelMidBody();
    void cancelBeforeStart();
    void cancelWhenIdleReportsNothing();
    void newFetchReplacesTheOneUnderWay();
    void nextFetchFromTheEndHandler();
    void badAddresses_data();
    void badAddresses();
    void refusedPort();
    void outputFolderMissing();
    void destroyedMidTransfer();
    void resumedFetches_data();
    void resumedFetches();

private:
    // Waits until `recorder` has seen `ends` state-6 reports, then a little longer so
    // that any stray late event is caught too.
    bool waitForEnds(const Recorder &recorder, int ends, int timeoutMs = 20'000);
    QString out(const QString &name) const { return m_dir->filePath(name); }

    // Made once in initTestCase(), as all tests can share it. init() dereferences it without a
    // check, which holds because Qt Test runs no test when initTestCase() has failed.
    std::optional<TestCertificate> m_cert;
    // Long enough that a transfer arrives in several pieces and can be cut, stalled or cancelled
    // halfway. Expected file contents are taken from it with left().
    const QByteArray m_body = LoopbackHttpServer::generatedBytes(0, 200'000);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackHttpServer> m_http;
    std::unique_ptr<LoopbackHttpServer> m_https;
};

// Runs the event loop until enough ends are logged or the time is up, and waits another 100 ms in
// either case. It returns true for more ends than asked for too, so a test that cares about a
// surplus compares ends() itself.
bool TestTHTTP::waitForEnds(const Recorder &recorder, int ends, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (recorder.ends() < ends && !deadline.hasExpired())
        QTest::qWait(5);
    QTest::qWait(100);
    return recorder.ends() >= ends;
}

void TestTHTTP::initTestCase()
{
    // The folder is deleted when this function returns. What the tests use afterwards is the
    // certificate and key held in m_cert, not the files.
    QTemporaryDir certDir;
    QVERIFY(certDir.isValid());
    QString error;
    m_cert = makeTestCertificate(certDir.path(), &error);
    QVERIFY2(m_cert, qPrintable(error));
}

// Both servers are started even for tests that use one, because faults() also counts the requests
// that reached the other.
void TestTHTTP::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_http = std::make_unique<LoopbackHttpServer>();
    m_https = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_http->listen(), qPrintable(m_http->errorString()));
    QVERIFY2(m_https->listen(LoopbackHttpServer::Transport::Tls, m_cert->certificate, m_cert->key),
        qPrintable(m_https->errorString()));
    // Both servers offer the same documents, so a row can switch between http and https without
    // other changes. The names are given decoded, with a real space in "/my file.zip".
    for (LoopbackHttpServer *s : {m_http.get(), m_https.get()}) {
        s->addDocument(u"/doc"_s, m_body);
        s->addDocument(u"/small"_s, m_body.left(150));
        s->addDocument(u"/my file.zip"_s, m_body.left(1000));
        s->addDocument(u"/empty"_s, QByteArray());
    }
}

// Also runs after a failed test, so a stalled connection or a leftover file does not reach the
// next one.
void TestTHTTP::cleanup()
{
    m_http.reset();
    m_https.reset();
    m_dir.reset();
}

// One row for each way a single transfer can end. Most rows use the client's default trust in the
// test certificate, which plain http ignores, and each states the outcome in full: end text,
// result, progress, file and number of requests.
void TestTHTTP::faults_data()
{
    QTest::addColumn<bool>("tls"); // fetch from the https server
    QTest::addColumn<bool>("trust"); // the client trusts the test certificate
    QTest::addColumn<QString>("path"); // as written in the URL text
    QTest::addColumn<Behaviour>("behaviour"); // for `path` on that server
    QTest::addColumn<int>("idleMs"); // the client's idle time-out
    QTest::addColumn<QString>("endText"); // the state text at the end
    QTest::addColumn<bool>("complete");
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total"); // BytesTotal: the announced size, 0 for none
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("fileHolds");
    QTest::addColumn<bool>("progress"); // OnDocOutput reported data
    QTest::addColumn<int>("requests"); // requests both servers got
    QTest::addColumn<QString>("finalPath"); // the result's final URL path; empty: not checked

    const QByteArray body = m_body;
    const qint64 size = body.size();
    // 100,000 of the 200,000 bytes: where the server cuts the body when a row sets no cutAfter.
    const qint64 half = size / 2;
    // The long idle time-out exceeds the 20 s that waitForEnds() allows, so in those rows a
    // transfer that fails to notice its end fails the test instead of ending as timed out. The
    // short one is the "1 s" in the expected texts.
    const int slow = 30'000;
    const int quick = 1'000;
    using F = HttpFailure;

    QTest::newRow("whole document")
        << false << true << u"/doc"_s << fault(Fault::None) << slow << u"Disconnected"_s << true
        << F::None << 200 << size << size << true << body << true << 1 << u"/doc"_s;
    // The address is given with a plain space, so the client has to encode it for the request. The
    // final path is compared in decoded form.
    QTest::newRow("space in the name")
        << false << true << u"/my file.zip"_s << fault(Fault::None) << slow << u"Disconnected"_s
        << true << F::None << 200 << 1000LL << 1000LL << true << body.left(1000) << true << 1
        << u"/my file.zip"_s;
    // An empty document is a success: the file is created with no bytes in it, though no data was
    // ever reported.
    QTest::newRow("empty document")
        << false << true << u"/empty"_s << fault(Fault::None) << slow << u"Disconnected"_s << true
        << F::None << 200 << 0LL << 0LL << true << QByteArray() << false << 1 << u"/empty"_s;
    // An error status creates no file, and the body of the error page is not counted as received.
    QTest::newRow("404") << false << true << u"/doc"_s << fault(Fault::NotFound) << slow
                         << Disconnected + u"404 Not Found"_s << false << F::HttpStatus << 404
                         << 0LL << 0LL << false << QByteArray() << false << 1 << u"/doc"_s;
    QTest::newRow("404 for a missing document")
        << false << true << u"/nothing"_s << fault(Fault::None) << slow
        << Disconnected + u"404 Not Found"_s << false << F::HttpStatus << 404 << 0LL << 0LL << false
        << QByteArray() << false << 1 << u"/nothing"_s;
    QTest::newRow("500") << false << true << u"/doc"_s << fault(Fault::ServerError) << slow
                         << Disconnected + u"500 Internal Server Error"_s << false << F::HttpStatus
                         << 500 << 0LL << 0LL << false << QByteArray() << false << 1 << u"/doc"_s;
    // Three redirects and the document itself make four requests.
    QTest::newRow("redirect chain of 3")
        << false << true << u"/chain"_s << redirect(3, "/doc") << slow << u"Disconnected"_s << true
        << F::None << 200 << size << size << true << body << true << 4 << u"/doc"_s;
    // Ten redirects are still followed, which makes 10 + 1 = 11 requests.
    QTest::newRow("redirect chain of 10")
        << false << true << u"/chain"_s << redirect(10, "/doc") << slow << u"Disconnected"_s << true
        << F::None << 200 << size << size << true << body << true << 11 << u"/doc"_s;
    // The eleventh redirect is one too many. The client has read 11 answers with status 302 by
    // then and stops without asking for the target, so the count is again 11 but no document came.
    QTest::newRow("redirect chain of 11")
        << false << true << u"/chain"_s << redirect(11, "/doc") << slow
        << Disconnected + u"too many redirects (more than 10)"_s << false << F::Redirect << 302
        << 0LL << 0LL << false << QByteArray() << false << 11 << QString();
    QTest::newRow("redirect loop")
        << false << true << u"/loop"_s << fault(Fault::RedirectLoop) << slow
        << Disconnected + u"too many redirects (more than 10)"_s << false << F::Redirect << 302
        << 0LL << 0LL << false << QByteArray() << false << 11 << QString();
    // The target is refused before anything is sent to it, so the status stays that of the
    // redirect answer.
    QTest::newRow("redirect to ftp")
        << false << true << u"/toftp"_s << redirect(1, "ftp://127.0.0.1/doc") << slow
        << Disconnected + u"redirect to an unsupported address refused"_s << false << F::Redirect
        << 302 << 0LL << 0LL << false << QByteArray() << false << 1 << QString();
    // The bytes that came stay in the file. The result gives both numbers, so the user can see how
    // much is missing: 100,000 of 200,000.
    QTest::newRow("closed mid-body")
        << false << true << u"/doc"_s << fault(Fault::CloseMidBody) << slow
        << Disconnected + u"incomplete (received %1 of %2 bytes)"_s.arg(half).arg(size) << false
        << F::Incomplete << 200 << half << size << true << body.left(half) << true << 1
        << u"/doc"_s;
    // The file holds the entire document, but 200,100 bytes were announced, and the client judges
    // by the announcement. A complete file is thus still reported as incomplete.
    QTest::newRow("Content-Length longer than the body")
        << false << true << u"/doc"_s << fault(Fault::LongContentLength) << slow
        << Disconnected + u"incomplete (received %1 of %2 bytes)"_s.arg(size).arg(size + 100)
        << false << F::Incomplete << 200 << size << size + 100 << true << body << true << 1
        << u"/doc"_s;
    // With 200,000 and 200,100 announced there is no telling which is right, so the answer is
    // rejected on its headers and no file is created.
    QTest::newRow("two different Content-Lengths")
        << false << true << u"/doc"_s << fault(Fault::TwoContentLengths) << slow
        << Disconnected
            + u"the server announced two different sizes (Content-Length %1 and %2)"_s.arg(size)
                  .arg(size + 100)
        << false << F::BadResponse << 200 << 0LL << 0LL << false << QByteArray() << false << 1
        << u"/doc"_s;
    {
        // A chunked answer announces no size, so the total is 0 from start to end. The final chunk
        // is what makes the transfer complete.
        Behaviour chunked = fault(Fault::Chunked);
        chunked.chunkSize = 4096;
        QTest::newRow("chunked") << false << true << u"/doc"_s << chunked << slow
                                 << u"Disconnected"_s << true << F::None << 200 << size << 0LL
                                 << true << body << true << 1 << u"/doc"_s;
        // The cut at 100,000 bytes comes after 24 whole chunks, which are 98,304 bytes, and 1,696
        // bytes into the next. As no total is known, the end text gives only what was received.
        Behaviour cut = fault(Fault::CutChunked);
        cut.chunkSize = 4096; // half the body falls inside a chunk
        QTest::newRow("chunked, cut inside a chunk")
            << false << true << u"/doc"_s << cut << slow
            << Disconnected + u"incomplete (the connection closed after %1 bytes)"_s.arg(half)
            << false << F::Incomplete << 200 << half << 0LL << true << body.left(half) << true << 1
            << u"/doc"_s;
    }
    // Without a length or chunks the closing of the connection is the normal end of the body. The
    // client has to accept it as complete, unlike a close in the rows above.
    QTest::newRow("no Content-Length")
        << false << true << u"/doc"_s << fault(Fault::NoContentLength) << slow << u"Disconnected"_s
        << true << F::None << 200 << size << 0LL << true << body << true << 1 << u"/doc"_s;
    // The file is created when the headers are accepted, before any data, so an empty file is left
    // behind. The announced size is known although nothing came.
    QTest::newRow("stall after the headers")
        << false << true << u"/doc"_s << fault(Fault::Stall) << quick
        << Disconnected + u"timed out (no data for 1 s)"_s << false << F::TimedOut << 200 << 0LL
        << size << true << QByteArray() << false << 1 << u"/doc"_s;
    {
        Behaviour stall = fault(Fault::Stall);
        stall.cutAfter = 50'000;
        QTest::newRow("stall mid-body")
            << false << true << u"/doc"_s << stall << quick
            << Disconnected + u"timed out (no data for 1 s)"_s << false << F::TimedOut << 200
            << 50'000LL << size << true << body.left(50'000) << true << 1 << u"/doc"_s;
    }
    // The request arrived and was recorded, but no answer followed. There is no status, no size
    // and no file.
    QTest::newRow("silent server")
        << false << true << u"/doc"_s << fault(Fault::Silent) << quick
        << Disconnected + u"timed out (no data for 1 s)"_s << false << F::TimedOut << 0 << 0LL
        << 0LL << false << QByteArray() << false << 1 << QString();
    {
        // 150 bytes, 5 every 150 ms: 4.5 s in all, longer than the 3 s time-out, which
        // each piece restarts. (The gap between pieces stays far below the time-out, so
        // a busy machine does not turn the drip into a stall.)
        Behaviour drip = fault(Fault::SlowDrip);
        drip.dripBytes = 5;
        drip.dripIntervalMs = 150;
        QTest::newRow("slow drip")
            << false << true << u"/small"_s << drip << 3'000 << u"Disconnected"_s << true << F::None
            << 200 << 150LL << 150LL << true << body.left(150) << true << 1 << u"/small"_s;
    }
    // Headers beyond the limit fail the transfer even though the status line said 200, and no file
    // is created for it.
    QTest::newRow("huge headers") << false << true << u"/doc"_s << fault(Fault::HugeHeaders) << slow
                                  << Disconnected
            + u"the server's headers are too large or missing"_s
                                  << false << F::BadResponse << 200 << 0LL << 0LL << false
                                  << QByteArray() << false << 1 << QString();
    {
        // Fewer fields than the network layer's limit, but far more data than a file
        // server sends.
        Behaviour large = fault(Fault::HugeHeaders);
        // 360,000 bytes in lines of about 4,000 make some 90 fields, so this row is decided by the
        // amount of data and not by the number of fields.
        large.hugeHeaderBytes = 360'000;
        large.hugeHeaderLineBytes = 4000;
        QTest::newRow("large headers")
            << false << true << u"/doc"_s << large << slow
            << Disconnected + u"the server's headers are too large or missing"_s << false
            << F::BadResponse << 200 << 0LL << 0LL << false << QByteArray() << false << 1
            << QString();
    }
    QTest::newRow("https") << true << true << u"/doc"_s << fault(Fault::None) << slow
                           << u"Disconnected"_s << true << F::None << 200 << size << size << true
                           << body << true << 1 << u"/doc"_s;
    // The handshake fails before any HTTP is spoken. The server therefore records no request and
    // there is no status to report.
    QTest::newRow("https, certificate not trusted")
        << true << false << u"/doc"_s << fault(Fault::None) << slow
        << Disconnected
            + u"secure connection failed (The certificate is self-signed, and untrusted)"_s
        << false << F::SecureConnection << 0 << 0LL << 0LL << false << QByteArray() << false << 0
        << QString();
    // The plain server gets a new port for each row, after this table has been built, so the
    // address is left as a placeholder for faults() to fill in. A single request in all shows that
    // the http server was never asked.
    QTest::newRow("https redirect to http")
        << true << true << u"/tohttp"_s << redirect(1, "@http@/doc") << slow
        << Disconnected + u"redirect to a less safe address refused"_s << false << F::Redirect
        << 302 << 0LL << 0LL << false << QByteArray() << false << 1 << QString();
}

// Fetches one address and checks every side of the outcome against the row: the order of events,
// the progress, the result, the file and the servers' records.
void TestTHTTP::faults()
{
    QFETCH(bool, tls);
    QFETCH(bool, trust);
    QFETCH(QString, path);
    QFETCH(Behaviour, behaviour);
    QFETCH(int, idleMs);
    QFETCH(QString, endText);
    QFETCH(bool, complete);
    QFETCH(HttpFailure, failure);
    QFETCH(int, status);
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, fileHolds);
    QFETCH(bool, progress);
    QFETCH(int, requests);
    QFETCH(QString, finalPath);

    LoopbackHttpServer &server = tls ? *m_https : *m_http;
    // The trailing slash is dropped because the path that follows the base brings its own.
    const QString httpBase = m_http->url(u"/"_s).toString().chopped(1);
    behaviour.location.replace("@http@", httpBase.toUtf8());
    server.setBehaviour(QUrl(server.url(u"/"_s).resolved(QUrl(path))).path(), behaviour);
    server.setBehaviour(path, behaviour);

    THTTP client;
    client.setIdleTimeout(std::chrono::milliseconds(idleMs));
    if (trust)
        client.addCaCertificates(m_cert->certificate.toPem());
    Recorder rec(&client);
    const QString output = out(u"out.bin"_s);
    const QString urlText = server.url(u"/"_s).toString().chopped(1) + path;
    client.fetch(urlText, 0, output);
    // fetch() only schedules the work. A caller can therefore rely on no handler running before it
    // returns, while busy() already says that a transfer is pending.
    QVERIFY2(rec.events.isEmpty(), "nothing is reported from inside fetch()");
    QVERIFY(client.busy());

    QVERIFY2(waitForEnds(rec, 1), "the transfer never ended");

    // The end: one result, then one state 6, and nothing after.
    QCOMPARE(rec.ends(), 1);
    QCOMPARE(rec.count(Event::Finished), 1);
    QCOMPARE(rec.events.last().kind, Event::State);
    QCOMPARE(rec.events.last().code, qint16(6));
    QCOMPARE(rec.events.at(rec.events.size() - 2).kind, Event::Finished);
    QCOMPARE(rec.events.last().stateText, endText);
    QCOMPARE(client.stateText(), endText);
    QVERIFY(!client.busy());
    QVERIFY(!rec.wrongSender());
    QVERIFY(!rec.docMismatch());
    QCOMPARE(rec.maxDepth(), 1);

    // States: it begins by connecting and uses only the codes it can observe.
    QCOMPARE(rec.events.first().kind, Event::State);
    QCOMPARE(rec.events.first().code, qint16(1));
    for (const Event &e : rec.events) {
        if (e.kind == Event::State)
            QVERIFY2(
                QList<qint16>({1, 4, 5, 6}).contains(e.code), qPrintable(QString::number(e.code)));
    }

    // Progress: bytes only grow, the total is the announced size, the last report
    // says where it ended.
    qint64 last = 0;
    // Stays null when no document report was made, as with a 404 or a failed handshake. The checks
    // on the last report are then skipped.
    const Event *lastDoc = nullptr;
    for (const Event &e : rec.events) {
        if (e.kind != Event::Doc)
            continue;
        QVERIFY(e.doc.BytesTransferred >= last);
        QCOMPARE(e.doc.BytesTotal, total);
        last = e.doc.BytesTransferred;
        lastDoc = &e;
    }
    // A report alone is not progress: the one made for the headers carries zero bytes. After a
    // stall behind the headers there are reports, yet progress is false.
    QCOMPARE(rec.count(Event::Doc) > 0 && last > 0, progress);
    if (lastDoc) {
        QCOMPARE(lastDoc->doc.BytesTransferred, received);
        QCOMPARE(
            lastDoc->doc.State, complete ? int(THTTPDocOutput::End) : int(THTTPDocOutput::Error));
    }
    // The client's own document output keeps its last values after the end, so a dialog can still
    // read them.
    QCOMPARE(client.docOutput().BytesTransferred, received);

    // The result.
    const HttpResult r = rec.results().first();
    QCOMPARE(r.complete, complete);
    QCOMPARE(r.failure, failure);
    QCOMPARE(r.httpStatus, status);
    QCOMPARE(r.bytesReceived, received);
    QCOMPARE(r.bytesTotal, total);
    QCOMPARE(r.outputPath, output);
    // The same reason appears in two places, with the prefix in the state text and without it in
    // the result. On success the result's error is empty.
    QCOMPARE(r.error, complete ? QString() : endText.mid(Disconnected.size()));
    // This stays the address that was asked for, even after redirects; finalUrl is the one that
    // answered.
    QCOMPARE(r.url, QUrl(urlText));
    if (!finalPath.isEmpty())
        QCOMPARE(r.finalUrl.path(), finalPath);

    // The file.
    QCOMPARE(QFileInfo::exists(output), fileExists);
    if (fileExists)
        QCOMPARE(readFile(output), fileHolds);
    // Both servers are added up, so a request sent to the wrong one, or a second attempt the
    // client was not asked for, shows in the count.
    QCOMPARE(m_http->requests().size() + m_https->requests().size(), requests);
}

// A chunked body whose connection closes right after a whole chunk is never taken for
// the whole document. Qt's network layer (6.4) now and then misses a close that falls
// exactly on a chunk boundary; the idle time-out then ends the transfer, so the test
// accepts that end too, with a short idle time-out, but never a complete one.
void TestTHTTP::chunkedCutBetweenChunks()
{
    LoopbackHttpServer::Behaviour cut;
    cut.fault = LoopbackHttpServer::Fault::CutChunked;
    cut.chunkSize = 4096;
    // 24 whole chunks, or 98,304 bytes, so the close falls exactly on a chunk boundary.
    cut.cutAfter = 24 * 4096;
    m_http->setBehaviour(u"/doc"_s, cut);

    THTTP client;
    // Long enough for the close to be noticed in the normal case, and far below the 20 s of
    // waitForEnds(), so the time-out can end the transfer while the test still waits.
    client.setIdleTimeout(std::chrono::milliseconds(3'000));
    Recorder rec(&client);
    const QString output = out(u"between.bin"_s);
    client.fetch(m_http->url(u"/doc"_s).toString(), 0, output);
    QVERIFY2(waitForEnds(rec, 1), "the transfer never ended");

    QCOMPARE(rec.count(Event::Finished), 1);
    const HttpResult r = rec.results().first();
    // What the transfer reported, for a run where it was judged whole after all.
    QVERIFY2(!r.complete,
        qPrintable(u"reported complete after %1 of %2 bytes, %3 request(s)"_s.arg(r.bytesReceived)
                       .arg(cut.cutAfter)
                       .arg(m_http->requests().size())));
    QVERIFY2(r.failure == HttpFailure::Incomplete || r.failure == HttpFailure::TimedOut,
        qPrintable(r.error));
    if (r.failure == HttpFailure::TimedOut)
        qInfo("the network layer missed the close; the idle time-out ended the transfer");
    else
        QCOMPARE(r.error, u"incomplete (the connection closed after %1 bytes)"_s.arg(cut.cutAfter));
    // Both accepted ends must keep every byte of the 24 chunks, in the count as in the file.
    QCOMPARE(r.bytesReceived, cut.cutAfter);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_body.left(cut.cutAfter));
    QCOMPARE(m_http->requests().size(), 1);
}

// Reads the request back from the server's record. Exactly one arrives, so the client does not
// probe the address with a HEAD before it fetches.
void TestTHTTP::sendsAPlainRequest()
{
    THTTP client;
    Recorder rec(&client);
    client.fetch(m_http->url(u"/doc"_s).toString(), 0, out(u"doc"_s));
    QVERIFY(waitForEnds(rec, 1));
    QCOMPARE(m_http->requests().size(), 1);
    const RecordedRequest req = m_http->requests().first();
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.path, u"/doc"_s);
    // Stored byte for byte: no compressed transfer that would change the length.
    QCOMPARE(req.header("Accept-Encoding"), QByteArray("identity"));
    QVERIFY2(
        req.header("User-Agent").startsWith("Quillbase/"), req.header("User-Agent").constData());
    QVERIFY(rec.results().first().complete);
}

// Extra request headers are sent (but none with a line break, and the client's own
// are not replaced); the answer's ETag and Last-Modified are reported, also with a 304,
// which writes no file.
void TestTHTTP::extraHeadersAndValidators()
{
    m_http->addDocument(u"/cat"_s, "catalog");
    Behaviour b;
    b.etag = "\"v7\"";
    b.lastModified = LoopbackHttpServer::httpDate("Mon, 30 Nov 2026 08:00:00 GMT");
    // Makes the server compare If-None-Match with its ETag and answer 304 when they agree. The
    // first fetch sends no such header and gets the document.
    b.honourConditional = true;
    m_http->setBehaviour(u"/cat"_s, b);
    THTTP client;
    Recorder rec(&client);
    // The header with a line break in its value is dropped as a whole: neither its own name nor
    // the line hidden in it arrives. Asking for gzip loses to the client's own Accept-Encoding.
    client.fetch(m_http->url(u"/cat"_s).toString(), 0, out(u"cat"_s),
        {{"X-Plain", "yes"}, {"X-Injected", "a\r\nX-Evil: 1"}, {"Accept-Encoding", "gzip"}});
    QVERIFY(waitForEnds(rec, 1));
    const RecordedRequest first = m_http->requests().constLast();
    QCOMPARE(first.header("X-Plain"), QByteArray("yes"));
    QVERIFY(first.header("X-Injected").isEmpty());
    QVERIFY(first.header("X-Evil").isEmpty());
    QCOMPARE(first.header("Accept-Encoding"), QByteArray("identity"));
    HttpResult r = rec.results().constLast();
    QVERIFY2(r.complete, qPrintable(r.error));
    QCOMPARE(r.etag, u"\"v7\""_s);
    QCOMPARE(r.lastModified, u"Mon, 30 Nov 2026 08:00:00 GMT"_s);

    // Without this the file of the first fetch would still be there, and its presence at the end
    // would say nothing about the second.
    QFile::remove(out(u"cat"_s));
    client.fetch(
        m_http->url(u"/cat"_s).toString(), 0, out(u"cat"_s), {{"If-None-Match", "\"v7\""}});
    // The recorder still holds the first transfer, so the second end is awaited, not the first.
    QVERIFY(waitForEnds(rec, 2));
    r = rec.results().constLast();
    QCOMPARE(r.httpStatus, 304);
    // A 304 brings no document and so counts as a failure by status, not as complete. The caller
    // has to look at httpStatus to tell "unchanged" from an error.
    QVERIFY(!r.complete);
    QCOMPARE(r.failure, HttpFailure::HttpStatus);
    QCOMPARE(r.etag, u"\"v7\""_s);
    QVERIFY(!QFile::exists(out(u"cat"_s)));
}

// Only the password is removed; the user name stays in the reported address. The final address and
// all state texts seen on the way are checked too, since those may be shown or logged.
void TestTHTTP::passwordStaysOutOfTheResult()
{
    THTTP client;
    Recorder rec(&client);
    QUrl url = m_http->url(u"/doc"_s);
    url.setUserName(u"reader"_s);
    url.setPassword(u"s3cret"_s);
    client.fetch(url.toString(), 0, out(u"doc"_s));
    QVERIFY(waitForEnds(rec, 1));
    const HttpResult r = rec.results().first();
    QVERIFY2(r.complete, qPrintable(r.error));
    QCOMPARE(r.url.userName(), u"reader"_s);
    QVERIFY(r.url.password().isEmpty());
    QVERIFY(r.finalUrl.password().isEmpty());
    for (const Event &e : rec.events)
        QVERIFY(!e.stateText.contains(u"s3cret"_s));
}

void TestTHTTP::bigBodyArrivesWithFlatMemory()
{
    // 50 MiB, which is 52,428,800 bytes. The body comes from a generator, and the file is later
    // checked by fileMatchesGenerated(), so the test itself keeps no copy of either.
    const qint64 size = 50LL << 20;
    m_http->addGenerated(u"/big"_s, size);
    const QString output = out(u"big.bin"_s);

    THTTP client;
    Recorder rec(&client);
    qint64 dataReports = 0;
    // Counts the reports made for arriving data, leaving out those for the headers and the end.
    rec.onDoc = [&](const THTTPDocOutput &doc) { dataReports += doc.State == 3 ? 1 : 0; };
    // Taken after server, client and recorder are set up, so that only the transfer's own growth
    // is measured. If an earlier test had pushed the peak up, growth below that mark would go
    // unseen.
    const qint64 before = peakRssKiB();
    QVERIFY(before > 0);
    client.fetch(m_http->url(u"/big"_s).toString(), 0, output);
    QVERIFY(waitForEnds(rec, 1, 120'000));
    const qint64 after = peakRssKiB();

    const HttpResult r = rec.results().first();
    QVERIFY2(r.complete, qPrintable(r.error));
    QCOMPARE(r.bytesReceived, size);
    QCOMPARE(r.bytesTotal, size);
    QString why;
    QVERIFY2(LoopbackHttpServer::fileMatchesGenerated(output, size, &why), qPrintable(why));
    // Server and client run in this process: together they may grow by a fraction of
    // the body, never by the body.
    const qint64 growthKiB = after - before;
    qInfo("peak RSS grew by %lld KiB for a %lld KiB body", growthKiB, size >> 10);
    // The body is 51,200 KiB and a quarter of it, 12,800 KiB, is the limit. Holding the body in
    // memory once, on either side, would exceed it.
    QVERIFY2(growthKiB < (size >> 10) / 4, qPrintable(u"grew by %1 KiB"_s.arg(growthKiB)));
    QVERIFY2(dataReports > 10, "progress is reported as the body arrives");
}

void TestTHTTP::cancelMidBody()
{
    // 1,000 bytes every 20 ms take about four seconds for the whole body, which leaves ample time
    // to cancel in the middle.
    Behaviour drip = fault(Fault::SlowDrip);
    drip.dripBytes = 1000;
    drip.dripIntervalMs = 20;
    m_http->setBehaviour(u"/doc"_s, drip);
    const QString output = out(u"doc"_s);

    THTTP client;
    Recorder rec(&client);
    bool fileFollows = true;
    qint64 seen = 0;
    rec.onDoc = [&](const THTTPDocOutput &doc) {
        // Written as it arrives: the file already holds every byte reported.
        if (doc.State == 3) {
            // Compared inside the handler, at the moment of the report. Bytes still held in a
            // write buffer would make the file shorter than the reported count.
            fileFollows &= QFileInfo(output).size() == doc.BytesTransferred;
            seen = doc.BytesTransferred;
        }
    };
    client.fetch(m_http->url(u"/doc"_s).toString(), 0, output);
    // Three drips or more must have arrived, so that the cancel hits a transfer with data already
    // on disk.
    QTRY_VERIFY_WITH_TIMEOUT(seen >= 3000, 10'000);

    const qsizetype before = rec.events.size();
    client.cancel();
    QCOMPARE(rec.events.size(), before); // the end comes from the event loop
    QVERIFY(waitForEnds(rec, 1));
    QTest::qWait(200); // the drip would go on for seconds if the transfer had not stopped

    QVERIFY(fileFollows);
    QCOMPARE(rec.ends(), 1);
    QCOMPARE(rec.events.last().code, qint16(6));
    QCOMPARE(client.stateText(), Disconnected + u"cancelled"_s);
    const HttpResult r = rec.results().first();
    QVERIFY(!r.complete);
    QCOMPARE(r.failure, HttpFailure::Cancelled);
    QCOMPARE(r.error, u"cancelled"_s);
    // Some more data may arrive before the cancel, so the exact count is not fixed. It has to lie
    // between the bytes seen and the full size.
    QVERIFY(r.bytesReceived >= 3000 && r.bytesReceived < m_body.size());
    QCOMPARE(r.bytesTotal, m_body.size());
    QCOMPARE(readFile(output), m_body.left(r.bytesReceived)); // what came stays
    // The client must also let go of the connection; otherwise the server would go on dripping
    // into it.
    QTRY_COMPARE_WITH_TIMEOUT(m_http->openConnections(), 0, 5'000);
}

// fetch() and cancel() follow each other without the event loop running, so the transfer is still
// only scheduled. It is reported as ended all the same, since a caller that waits for state 6
// would otherwise wait for ever.
void TestTHTTP::cancelBeforeStart()
{
    THTTP client;
    Recorder rec(&client);
    client.fetch(m_http->url(u"/doc"_s).toString(), 0, out(u"doc"_s));
    client.cancel();
    QVERIFY(rec.events.isEmpty());
    QVERIFY(waitForEnds(rec, 1));
    // No state 1 among the events, and the request count below confirms that the server was never
    // asked.
    QCOMPARE(rec.events.size(), 2); // the result and 6: it never connected
    QCOMPARE(rec.events.first().kind, Event::Finished);
    QCOMPARE(rec.results().first().failure, HttpFailure::Cancelled);
    QCOMPARE(client.stateText(), Disconnected + u"cancelled"_s);
    QCOMPARE(m_http->requests().size(), 0);
    QVERIFY(!QFileInfo::exists(out(u"doc"_s)));
}

// There is no transfer to end, so cancel() must not invent a state 6: a handler that starts the
// next download on it would run without cause.
void TestTHTTP::cancelWhenIdleReportsNothing()
{
    THTTP client;
    Recorder rec(&client);
    client.cancel();
    QTest::qWait(100);
    QVERIFY(rec.events.isEmpty());
    QCOMPARE(client.stateText(), u"Disconnected"_s);

    // And after a finished transfer, cancel changes nothing of its outcome.
    client.fetch(m_http->url(u"/small"_s).toString(), 0, out(u"small"_s));
    QVERIFY(waitForEnds(rec, 1));
    client.cancel();
    QTest::qWait(100);
    QCOMPARE(rec.ends(), 1);
    QCOMPARE(client.stateText(), u"Disconnected"_s);
}

// Starting a second fetch cancels the first, which still gets its own result and end. Each fetch()
// therefore leads to exactly one state 6, and callers can count on it.
void TestTHTTP::newFetchReplacesTheOneUnderWay()
{
    m_http->setBehaviour(u"/stall"_s, fault(Fault::Stall));
    m_http->addDocument(u"/stall"_s, m_body);
    THTTP client;
    Recorder rec(&client);
    client.fetch(m_http->url(u"/stall"_s).toString(), 0, out(u"first"_s));
    // Without this wait the first fetch would be replaced before it had begun. It would then
    // report no state 1, and the search for the second transfer's start below would not fit.
    QTRY_VERIFY_WITH_TIMEOUT(rec.count(Event::Doc) >= 1, 10'000); // its headers came
    client.fetch(m_http->url(u"/doc"_s).toString(), 0, out(u"second"_s));
    QVERIFY(waitForEnds(rec, 2));
    QCOMPARE(rec.ends(), 2);

    const QList<HttpResult> results = rec.results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].failure, HttpFailure::Cancelled);
    QCOMPARE(results[0].outputPath, out(u"first"_s));
    QVERIFY(results[1].complete);
    QCOMPARE(readFile(out(u"second"_s)), m_body);
    // The first ends (result, 6) before the second begins (1).
    qsizetype firstEnd = -1;
    qsizetype secondBegin = -1;
    for (qsizetype i = 0; i < rec.events.size(); ++i) {
        const Event &e = rec.events[i];
        if (e.kind == Event::State && e.code == 6 && firstEnd < 0)
            firstEnd = i;
        // Event 0 is the first transfer's own state 1, so it is passed over and the next one
        // belongs to the second transfer.
        if (e.kind == Event::State && e.code == 1 && i > 0 && secondBegin < 0)
            secondBegin = i;
    }
    QVERIFY(firstEnd > 0 && secondBegin > firstEnd);
    QCOMPARE(rec.events[firstEnd - 1].kind, Event::Finished);
}

void TestTHTTP::nextFetchFromTheEndHandler()
{
    // As the download dialog does it: the end of one file starts the next.
    const QStringList names {u"a"_s, u"b"_s, u"c"_s};
    // The three documents are 1,000, 2,000 and 3,000 bytes long, so a file that received another
    // one's data shows at once.
    for (int i = 0; i < names.size(); ++i)
        m_http->addDocument(u"/"_s + names[i], m_body.left(1000 * (i + 1)));
    THTTP client;
    Recorder rec(&client);
    // The first name is fetched directly below, so the handler goes on with index 1. Once all
    // names are used up, the last state 6 starts nothing and the chain ends.
    int next = 1;
    rec.onState = [&](qint16 code) {
        if (code == 6 && next < names.size()) {
            const QString name = names[next++];
            client.fetch(m_http->url(u"/"_s + name).toString(), 0, out(name));
        }
    };
    client.fetch(m_http->url(u"/a"_s).toString(), 0, out(u"a"_s));
    QVERIFY(waitForEnds(rec, 3));
    QCOMPARE(rec.ends(), 3);
    // fetch() is called here while the handler for state 6 is still running. It stays at depth 1
    // because the new transfer reports from the event loop and not from inside the call.
    QCOMPARE(rec.maxDepth(), 1); // no transfer's events nested in another's handler
    const QList<HttpResult> results = rec.results();
    QCOMPARE(results.size(), 3);
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(results[i].complete, qPrintable(results[i].error));
        QCOMPARE(readFile(out(names[i])), m_body.left(1000 * (i + 1)));
    }
}

// Addresses the client has to refuse by their text alone, each with its own reason.
void TestTHTTP::badAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("endText");

    QTest::newRow("ftp") << u"ftp://127.0.0.1/doc"_s
                         << Disconnected
            + u"unsupported address type \"ftp:\" (only http and https)"_s;
    QTest::newRow("file") << u"file:///etc/hostname"_s
                          << Disconnected
            + u"unsupported address type \"file:\" (only http and https)"_s;
    QTest::newRow("data") << u"data:text/plain,hello"_s
                          << Disconnected
            + u"unsupported address type \"data:\" (only http and https)"_s;
    QTest::newRow("empty") << u""_s << Disconnected + u"no address given"_s;
    QTest::newRow("no scheme") << u"127.0.0.1/doc"_s
                               << Disconnected
            + u"the address does not start with http:// or https://"_s;
    QTest::newRow("no host") << u"http:///doc"_s
                             << Disconnected + u"the address has no host name"_s;
}

// A bad address takes the same route as any other failure: nothing from inside fetch(), then a
// result and state 6 from the event loop. There are only these two events, as no connection was
// tried.
void TestTHTTP::badAddresses()
{
    QFETCH(QString, url);
    QFETCH(QString, endText);
    THTTP client;
    Recorder rec(&client);
    client.fetch(url, 0, out(u"x"_s));
    QVERIFY2(rec.events.isEmpty(), "nothing is reported from inside fetch()");
    QVERIFY(waitForEnds(rec, 1));
    QCOMPARE(rec.events.size(), 2);
    QCOMPARE(rec.events[0].kind, Event::Finished);
    QCOMPARE(rec.events[1].code, qint16(6));
    QCOMPARE(rec.events[1].stateText, endText);
    const HttpResult r = rec.results().first();
    QCOMPARE(r.failure, HttpFailure::BadAddress);
    QVERIFY(!r.complete);
    QCOMPARE(r.error, endText.mid(Disconnected.size()));
    QVERIFY(!QFileInfo::exists(out(u"x"_s)));
}

void TestTHTTP::refusedPort()
{
    quint16 port = 0;
    {
        // Asks the system for a free port and gives it back at the end of the block, so that
        // nothing listens on it when the client connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    THTTP client;
    Recorder rec(&client);
    client.fetch(u"http://127.0.0.1:%1/doc"_s.arg(port), 0, out(u"x"_s));
    QVERIFY(waitForEnds(rec, 1));
    QCOMPARE(rec.ends(), 1);
    QCOMPARE(client.stateText(), Disconnected + u"connection refused"_s);
    // It tried (1) and never got connected (no 4 and no 5).
    QCOMPARE(rec.count(Event::State, 1), 1);
    QCOMPARE(rec.count(Event::State, 4), 0);
    QCOMPARE(rec.count(Event::State, 5), 0);
    const HttpResult r = rec.results().first();
    QCOMPARE(r.failure, HttpFailure::ConnectionRefused);
    QCOMPARE(r.httpStatus, 0);
    QVERIFY(!QFileInfo::exists(out(u"x"_s)));
}

void TestTHTTP::outputFolderMissing()
{
    const QString output = out(u"missing/doc"_s);
    THTTP client;
    Recorder rec(&client);
    client.fetch(m_http->url(u"/doc"_s).toString(), 0, output);
    QVERIFY(waitForEnds(rec, 1));
    QCOMPARE(client.stateText(),
        Disconnected + u"cannot create the output file (No such file or directory)"_s);
    const HttpResult r = rec.results().first();
    QCOMPARE(r.failure, HttpFailure::WriteFailed);
    // The file is opened only after the answer's headers have been accepted, so the status is
    // already known when opening it fails.
    QCOMPARE(r.httpStatus, 200);
    QCOMPARE(r.bytesReceived, 0);
    QVERIFY(!QFileInfo::exists(out(u"missing"_s))); // folders are not made
    // The client must drop the connection instead of leaving the unread body waiting on it.
    QTRY_COMPARE_WITH_TIMEOUT(m_http->openConnections(), 0, 5'000);
}

// Destroying a client is allowed at any time and reports no outcome that could be checked. What
// remains to be seen is that the server's connection closes and the file stops growing short of
// the whole body.
void TestTHTTP::destroyedMidTransfer()
{
    Behaviour drip = fault(Fault::SlowDrip);
    drip.dripBytes = 1000;
    drip.dripIntervalMs = 20;
    m_http->setBehaviour(u"/doc"_s, drip);
    auto client = std::make_unique<THTTP>();
    qint64 seen = 0;
    // A bare context replaces the Recorder here, since that would keep a pointer to a client which
    // is gone before the test ends.
    QObject context;
    connect(client.get(), &THTTP::OnDocOutput, &context,
        [&](THTTP *, const THTTPDocOutput &doc) { seen = doc.BytesTransferred; });
    client->fetch(m_http->url(u"/doc"_s).toString(), 0, out(u"doc"_s));
    QTRY_VERIFY_WITH_TIMEOUT(seen > 0, 10'000);
    client.reset(); // as when a dialog closes during a transfer
    QTRY_COMPARE_WITH_TIMEOUT(m_http->openConnections(), 0, 5'000);
    QVERIFY(readFile(out(u"doc"_s)).size() < m_body.size());
}

// Each row starts with the first 1,000 bytes on disk and asks for the rest. Whether the file is
// continued, replaced or left alone depends on how the server treats the range and on whether the
// validators agree.
void TestTHTTP::resumedFetches_data()
{
    QTest::addColumn<int>("ranges");
    QTest::addColumn<QByteArray>("etag"); // the document's, on the server
    QTest::addColumn<QByteArray>("ifRange"); // what the request gives
    QTest::addColumn<QByteArray>("rangeSent");
    QTest::addColumn<int>("failure");
    QTest::addColumn<qint64>("resumedFrom");
    // -1 stands for no report: in the failing rows the client makes no document report, and the
    // value is not read.
    QTest::addColumn<qint64>("firstReport"); // BytesTransferred of the headers' report

    using Ranges = LoopbackHttpServer::Ranges;
    const QByteArray e1 = "\"e1\"";
    const QByteArray asked = "bytes=1000-";
    const int none = int(HttpFailure::None);
    // The ETag still matches, so the server sends bytes 1,000 onward and the count starts at the
    // 1,000 already there.
    QTest::newRow("206 appended") << int(Ranges::Honour) << e1 << e1 << asked << none << 1000LL
                                  << 1000LL;
    // The document is a newer version than the one begun. The server answers with all of it, and
    // the client must start the file over, from byte 0, instead of appending.
    QTest::newRow("changed: 200 replaces")
        << int(Ranges::Honour) << QByteArray("\"e2\"") << e1 << asked << none << 0LL << 0LL;
    QTest::newRow("no range support: 200 replaces")
        << int(Ranges::Ignore) << e1 << e1 << asked << none << 0LL << 0LL;
    // The answer is partial content, but for other offsets than asked for. Appending it would
    // damage the file, so the transfer fails and leaves the file alone.
    QTest::newRow("another Content-Range") << int(Ranges::WrongRange) << e1 << e1 << asked
                                           << int(HttpFailure::RangeMismatch) << 0LL << -1LL;
    QTest::newRow("416") << int(Ranges::Unsatisfiable) << e1 << e1 << asked
                         << int(HttpFailure::HttpStatus) << 0LL << -1LL;
    // Without a validator fit for If-Range no range is asked for: a changed document
    // could not be told apart.
    QTest::newRow("weak validator: the whole document")
        << int(Ranges::Honour) << e1 << QByteArray("W/\"e1\"") << QByteArray() << none << 0LL
        << 0LL;
}

void TestTHTTP::resumedFetches()
{
    QFETCH(int, ranges);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, ifRange);
    QFETCH(QByteArray, rangeSent);
    QFETCH(int, failure);
    QFETCH(qint64, resumedFrom);
    QFETCH(qint64, firstReport);
    Behaviour b;
    b.etag = etag;
    b.ranges = LoopbackHttpServer::Ranges(ranges);
    m_http->setBehaviour(u"/doc"_s, b);
    // The first 1000 bytes, and a few more that a resume must not keep.
    const QByteArray before = m_body.left(1000) + "stray";
    const QString path = out(u"doc"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(before);
    file.close();

    THTTP client;
    Recorder rec(&client);
    HttpRequest request;
    request.url = m_http->url(u"/doc"_s).toString();
    request.outputPath = path;
    // Bytes of the file to keep. The file has five more than that, 1,005 in all, so appending at
    // its end would put the new data in the wrong place.
    request.resumeFrom = 1000;
    request.ifRange = ifRange;
    client.fetch(request);
    QVERIFY(waitForEnds(rec, 1));
    QCOMPARE(m_http->requests().first().header("Range"), rangeSent);
    // If-Range has a meaning only beside Range, so when the range is left out the validator must
    // be left out too.
    QCOMPARE(m_http->requests().first().header("If-Range"),
        rangeSent.isEmpty() ? QByteArray() : ifRange);
    const HttpResult result = rec.results().first();
    QCOMPARE(int(result.failure), failure);
    QCOMPARE(result.resumedFrom, resumedFrom);
    // The file is compared with its old contents including the stray bytes. Trimming it to 1,000
    // must therefore wait until the server's answer has been accepted.
    if (failure != int(HttpFailure::None)) {
        // Nothing is joined to the bytes there, nor are they lost.
        QCOMPARE(readFile(path), before);
        QCOMPARE(rec.count(Event::Doc), 0);
        if (failure == int(HttpFailure::HttpStatus))
            QCOMPARE(result.error, u"416 Range Not Satisfiable"_s);
        return;
    }
    QVERIFY(result.complete);
    QCOMPARE(readFile(path), m_body);
    // bytesReceived counts this transfer alone, 199,000 after a resume at 1,000, while bytesTotal
    // is the size of the whole document.
    QCOMPARE(result.bytesReceived, m_body.size() - resumedFrom);
    QCOMPARE(result.bytesTotal, m_body.size());
    // The validator is the one of the document just received, so after a change it is the new one
    // and fits the next resume.
    QCOMPARE(result.validator, etag);
    QCOMPARE(client.documentValidator(), etag);
    // The document output counts the whole document, the bytes already there first.
    QList<THTTPDocOutput> docs;
    for (const Event &e : rec.events) {
        if (e.kind == Event::Doc)
            docs << e.doc;
    }
    QVERIFY(docs.size() >= 3);
    QCOMPARE(docs.first().State, int(THTTPDocOutput::Headers));
    QCOMPARE(docs.first().BytesTransferred, firstReport);
    QCOMPARE(docs.first().BytesTotal, m_body.size());
    // The report before the last one is the final data report. It has to reach the full size by
    // itself, before the end is announced.
    QCOMPARE(docs.at(docs.size() - 2).BytesTransferred, m_body.size());
    QCOMPARE(docs.last().State, int(THTTPDocOutput::End));
}

// Runs with an event loop and without a display. The generated code follows below because the test
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestTHTTP)
#include "tst_thttp.moc"
