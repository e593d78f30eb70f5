// The loopback server's own answers, read byte for byte from a raw socket: the HTTP
// client's tests (and the dialogs' tests) rely on each fault mode sending what it says.

#include "tests/support/LoopbackHttpServer.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qbtest;
using namespace Qt::StringLiterals;

using Fault = LoopbackHttpServer::Fault;
using Behaviour = LoopbackHttpServer::Behaviour;
// The data table stores Behaviour values in QVariant, which needs the type declared as a metatype.
// The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Behaviour)

namespace {

// Sends `request` and collects everything until the server closes (or `timeoutMs`).
// Event driven: the server runs on this thread too.
QByteArray exchange(quint16 port, const QByteArray &request, int timeoutMs = 5'000)
{
    QTcpSocket socket;
    QByteArray got;
    bool closed = false;
    // Declared after the socket and the variables the handlers write to, so it is destroyed first.
    // That cuts the connections before the socket's own destructor closes it and could still emit
    // disconnected.
    QObject context;
    QObject::connect(&socket, &QIODevice::readyRead, &context, [&] { got += socket.readAll(); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &context, [&] { closed = true; });
    // The request goes out only once the connection stands. All three handlers are in place before
    // connectToHost(), so no signal can be missed.
    QObject::connect(
        &socket, &QAbstractSocket::connected, &context, [&] { socket.write(request); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // One deadline covers the whole exchange and is not restarted by arriving data. Each qWait()
    // runs the event loop, which both ends of the connection need to move on.
    QDeadlineTimer deadline(timeoutMs);
    while (!closed && !deadline.hasExpired())
        QTest::qWait(5);
    // Takes what is still buffered when the loop ends. After a time-out the bytes so far are
    // returned as they are, with no error: the stall test depends on that, and other callers
    // notice a short answer by their own checks.
    got += socket.readAll();
    return got;
}

// Builds a Behaviour that differs from the defaults in its fault alone. Rows that need more, such
// as a chunk size or a cut, set those fields on the returned copy.
Behaviour fault(Fault f)
{
    Behaviour b;
    b.fault = f;
    return b;
}

// The target is put into the request line as given, so spaces must already be percent-encoded and
// a query already attached. recordsRequests() reads the X-Test header back from the server's
// record.
QByteArray get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Test: yes\r\n\r\n";
}

} // namespace

// Each test, and each row of answers(), builds its own server on its own port, so recorded
// requests, behaviours and byte counts never carry over from one to the next.
class TestLoopbackServer : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void recordsRequests();
    void stallKeepsTheConnectionOpen();
    void dripSendsPieceByPiece();
    void slowAnswerWaitsAndCountsItsBody();
};

// The rows lean on what answers() sets up: the document /ten with the ten bytes 0123456789, and a
// served folder with a few files. The request column holds raw bytes with an encoded target, while
// the path column holds the decoded path without a query, since that is how behaviours are looked
// up.
void TestLoopbackServer::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("path"); // gets `behaviour`
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArrayList>("headerLines"); // each must be in the head
    QTest::addColumn<QByteArray>("body"); // exactly what follows the head; "*" skips it

    // An empty list means that no header line is checked in that row.
    const QByteArrayList none;
    QTest::newRow("document") << get("/ten") << u"/ten"_s << fault(Fault::None)
                              << QByteArray("HTTP/1.1 200 OK")
                              << QByteArrayList {"Content-Length: 10", "Connection: close"}
                              << QByteArray("0123456789");
    QTest::newRow("missing") << get("/nothing") << u"/nothing"_s << fault(Fault::None)
                             << QByteArray("HTTP/1.1 404 Not Found") << none << QByteArray("*");
    QTest::newRow("500") << get("/ten") << u"/ten"_s << fault(Fault::ServerError)
                         << QByteArray("HTTP/1.1 500 Internal Server Error") << none
                         << QByteArray("*");
    // A HEAD answer announces the ten bytes a GET would bring but sends none of them, so the
    // expected body is empty and compared as such, not skipped.
    QTest::newRow("HEAD") << QByteArray("HEAD /ten HTTP/1.1\r\nHost: x\r\n\r\n") << u"/ten"_s
                          << fault(Fault::None) << QByteArray("HTTP/1.1 200 OK")
                          << QByteArrayList {"Content-Length: 10"} << QByteArray();
    QTest::newRow("POST refused") << QByteArray("POST /ten HTTP/1.1\r\nHost: x\r\n\r\n")
                                  << u"/ten"_s << fault(Fault::None)
                                  << QByteArray("HTTP/1.1 405 Method Not Allowed") << none
                                  << QByteArray();
    // The head is never finished: 70,000 filler bytes and no blank line. The server must therefore
    // answer on the size alone; if it waited for the end of the head, the exchange would run into
    // its time-out.
    QTest::newRow("request head too large")
        << QByteArray("GET /ten HTTP/1.1\r\nX-Big: " + QByteArray(70'000, 'a')) << u"/ten"_s
        << fault(Fault::None) << QByteArray("HTTP/1.1 431 Request Header Fields Too Large") << none
        << QByteArray();
    {
        // The number in hop= is the count of redirects still to come. With three in all, /chain
        // points to hop=2, and the request for hop=1 is the last one redirected and points to the
        // final location.
        Behaviour b = fault(Fault::Redirect);
        b.redirects = 3;
        b.location = "/ten";
        QTest::newRow("redirect chain, first hop")
            << get("/chain") << u"/chain"_s << b << QByteArray("HTTP/1.1 302 Found")
            << QByteArrayList {"Location: /chain?hop=2"} << QByteArray("Moved\n");
        QTest::newRow("redirect chain, last hop")
            << get("/chain?hop=1") << u"/chain"_s << b << QByteArray("HTTP/1.1 302 Found")
            << QByteArrayList {"Location: /ten"} << QByteArray("Moved\n");
    }
    // The Location repeats the target with its query, although the behaviour is registered for the
    // bare path /loop. A client that follows it gets the same answer again without end.
    QTest::newRow("redirect loop")
        << get("/loop?x=1") << u"/loop"_s << fault(Fault::RedirectLoop)
        << QByteArray("HTTP/1.1 302 Found") << QByteArrayList {"Location: /loop?x=1"}
        << QByteArray("Moved\n");
    // Ten bytes are announced and five sent: without a cutAfter the cut falls at half the body.
    QTest::newRow("closed mid-body")
        << get("/ten") << u"/ten"_s << fault(Fault::CloseMidBody) << QByteArray("HTTP/1.1 200 OK")
        << QByteArrayList {"Content-Length: 10"} << QByteArray("01234");
    // The announced length is the real ten bytes plus 100, so the connection closes with the whole
    // body sent and the announcement still unmet.
    QTest::newRow("long Content-Length")
        << get("/ten") << u"/ten"_s << fault(Fault::LongContentLength)
        << QByteArray("HTTP/1.1 200 OK") << QByteArrayList {"Content-Length: 110"}
        << QByteArray("0123456789");
    // Both lines have to be in the head at once. The header check looks for each line separately,
    // so finding the first does not satisfy the second.
    QTest::newRow("two Content-Lengths")
        << get("/ten") << u"/ten"_s << fault(Fault::TwoContentLengths)
        << QByteArray("HTTP/1.1 200 OK")
        << QByteArrayList {"Content-Length: 10", "Content-Length: 110"} << QByteArray("0123456789");
    {
        // Ten bytes in chunks of four give 4 + 4 + 2, each with its size line, and then the
        // zero-sized chunk that ends a chunked body.
        Behaviour b = fault(Fault::Chunked);
        b.chunkSize = 4;
        QTest::newRow("chunked") << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
                                 << QByteArrayList {"Transfer-Encoding: chunked"}
                                 << QByteArray("4\r\n0123\r\n4\r\n4567\r\n2\r\n89\r\n0\r\n\r\n");
        // cutAfter counts bytes of the document, not of the chunk framing. Six bytes are the first
        // chunk of four and two of the second, whose size line still promises four.
        b.fault = Fault::CutChunked;
        b.cutAfter = 6;
        QTest::newRow("chunked, cut inside a chunk")
            << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"Transfer-Encoding: chunked"} << QByteArray("4\r\n0123\r\n4\r\n45");
        // Eight bytes end exactly with the second chunk and its line break. Every chunk sent is
        // whole here, so just the absence of the zero-sized chunk tells a reader that the body was
        // cut.
        b.cutAfter = 8;
        QTest::newRow("chunked, cut between chunks")
            << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"Transfer-Encoding: chunked"}
            << QByteArray("4\r\n0123\r\n4\r\n4567\r\n");
    }
    QTest::newRow("no Content-Length")
        << get("/ten") << u"/ten"_s << fault(Fault::NoContentLength)
        << QByteArray("HTTP/1.1 200 OK") << QByteArrayList {"Connection: close"}
        << QByteArray("0123456789");
    {
        // The filler value alone is 100 bytes long; the name and separator come on top. Looking
        // for number 8 as well as number 0 shows that the filler is spread over many lines, and
        // the normal body still follows it.
        Behaviour b = fault(Fault::HugeHeaders);
        b.hugeHeaderBytes = 1000;
        b.hugeHeaderLineBytes = 100;
        QTest::newRow("huge headers")
            << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"X-Filler-0: " + QByteArray(100, 'x'),
                   "X-Filler-8: " + QByteArray(100, 'x')}
            << QByteArray("0123456789");
    }
    {
        // The single-digit hour, minute and second check that the date is written with leading
        // zeros, as 08:05:09. A row keeps its own copy of b, so the changes further down leave the
        // earlier rows alone.
        Behaviour b = fault(Fault::None);
        b.lastModified = QDateTime(QDate(2026, 11, 30), QTime(8, 5, 9), Qt::UTC);
        QTest::newRow("HEAD with Last-Modified")
            << QByteArray("HEAD /ten HTTP/1.1\r\nHost: x\r\n\r\n") << u"/ten"_s << b
            << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"Content-Length: 10", "Last-Modified: Mon, 30 Nov 2026 08:05:09 GMT"}
            << QByteArray();
        // From here on b refuses HEAD and keeps its date. The 405 must name the method that is
        // allowed, and the GET row after it shows that the refusal touches HEAD only.
        b.refuseHead = true;
        QTest::newRow("HEAD refused")
            << QByteArray("HEAD /ten HTTP/1.1\r\nHost: x\r\n\r\n") << u"/ten"_s << b
            << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArrayList {"Allow: GET"}
            << QByteArray();
        QTest::newRow("HEAD refused, GET answered")
            << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"Last-Modified: Mon, 30 Nov 2026 08:05:09 GMT"}
            << QByteArray("0123456789");
        // The wait is far below the five seconds of exchange(). This row checks only that the
        // answer is unchanged by it; slowAnswerWaitsAndCountsItsBody() measures the time.
        b.answerDelayMs = 200;
        QTest::newRow("slow answer")
            << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"Content-Length: 10"} << QByteArray("0123456789");
    }
    // This body comes from a file on disk below the served folder, not from addDocument(), and its
    // Content-Length is the file's size of 12 bytes.
    QTest::newRow("folder file") << get("/pub.txt") << u"/pub.txt"_s << fault(Fault::None)
                                 << QByteArray("HTTP/1.1 200 OK")
                                 << QByteArrayList {"Content-Length: 12"}
                                 << QByteArray("hello folder");
    // The target arrives with %20 for each space, while the file on disk and the behaviour path
    // have real spaces. The server has to decode the target before it looks up either.
    QTest::newRow("folder file in a sub-folder, encoded name")
        << get("/ftp/Dir%201/a%20b.zip") << u"/ftp/Dir 1/a b.zip"_s << fault(Fault::None)
        << QByteArray("HTTP/1.1 200 OK") << QByteArrayList {"Content-Length: 3"}
        << QByteArray("zip");
    // The file exists, one level above the served folder, so a plain join of folder and path would
    // find it. The body is skipped here, but answers() still checks that the word secret appears
    // nowhere in the answer.
    QTest::newRow("folder escape")
        << get("/../secret.txt") << u"/../secret.txt"_s << fault(Fault::None)
        << QByteArray("HTTP/1.1 404 Not Found") << none << QByteArray("*");
    // The dots become a parent folder only after decoding, so the limit to the served folder has
    // to be judged on the decoded path.
    QTest::newRow("folder escape, encoded")
        << get("/%2e%2e/secret.txt") << u"/../secret.txt"_s << fault(Fault::None)
        << QByteArray("HTTP/1.1 404 Not Found") << none << QByteArray("*");
    // The name lies inside the served folder but is a link to the file outside it. The limit must
    // hold for where the link leads, not just for how the path reads.
    QTest::newRow("folder escape through a link")
        << get("/link.txt") << u"/link.txt"_s << fault(Fault::None)
        << QByteArray("HTTP/1.1 404 Not Found") << none << QByteArray("*");
    // The folder exists, since answers() creates it, yet it has no bytes to send and so counts as
    // not found.
    QTest::newRow("a folder is not a file")
        << get("/ftp") << u"/ftp"_s << fault(Fault::None) << QByteArray("HTTP/1.1 404 Not Found")
        << none << QByteArray("*");

    // Ranges and validators.
    auto ranged = [](const QByteArray &range, const QByteArray &ifRange) {
        // Each header ends with its own line break and the final one makes the blank line that
        // closes the head. An empty ifRange leaves the If-Range header out altogether.
        QByteArray request = "GET /ten HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\n";
        if (!ifRange.isEmpty())
            request += "If-Range: " + ifRange + "\r\n";
        return request + "\r\n";
    };
    // The quotes are part of the ETag value, and If-Range has to repeat them to match. Behaviours
    // in the blocks below that start as a copy of this one keep both validators.
    Behaviour tagged;
    tagged.etag = "\"t1\"";
    tagged.lastModified = QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    const QByteArrayList validators {
        "ETag: \"t1\"", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"};
    QTest::newRow("validators") << get("/ten") << u"/ten"_s << tagged
                                << QByteArray("HTTP/1.1 200 OK") << validators
                                << QByteArray("0123456789");
    // Offsets count from zero and the end is inclusive: from byte 4 of 10 the answer covers 4 to
    // 9, which is 10 - 4 = 6 bytes.
    QTest::newRow("range")
        << ranged("bytes=4-", {}) << u"/ten"_s << tagged
        << QByteArray("HTTP/1.1 206 Partial Content")
        << (validators + QByteArrayList {"Content-Range: bytes 4-9/10", "Content-Length: 6"})
        << QByteArray("456789");
    QTest::newRow("range, If-Range matches the ETag")
        << ranged("bytes=4-", "\"t1\"") << u"/ten"_s << tagged
        << QByteArray("HTTP/1.1 206 Partial Content")
        << QByteArrayList {"Content-Range: bytes 4-9/10"} << QByteArray("456789");
    // The date serves as the validator in place of the ETag. The range starts at the last byte, so
    // first and last offset are the same and one byte is sent.
    QTest::newRow("range, If-Range matches the date")
        << ranged("bytes=9-", "Sun, 06 Nov 1994 08:49:37 GMT") << u"/ten"_s << tagged
        << QByteArray("HTTP/1.1 206 Partial Content")
        << QByteArrayList {"Content-Range: bytes 9-9/10"} << QByteArray("9");
    // The client's validator is of another version than the server's "t1", so the range is dropped
    // and the whole document sent. A 206 here would let a client join parts of two different
    // documents.
    QTest::newRow("range, the document changed")
        << ranged("bytes=4-", "\"t0\"") << u"/ten"_s << tagged << QByteArray("HTTP/1.1 200 OK")
        << QByteArrayList {"Content-Length: 10"} << QByteArray("0123456789");
    // Offset 10 equals the size and is thus the first one without a byte; 9 would still be
    // answered. The star stands in for the range that cannot be given, and the size follows it.
    QTest::newRow("range past the end")
        << ranged("bytes=10-", {}) << u"/ten"_s << tagged
        << QByteArray("HTTP/1.1 416 Range Not Satisfiable")
        << QByteArrayList {"Content-Range: bytes */10"} << QByteArray();
    {
        // These three rows send a range the document could satisfy and make the server treat it
        // differently: answered with the whole document, refused, or answered as partial content
        // with other offsets than those asked for.
        Behaviour b = tagged;
        b.ranges = LoopbackHttpServer::Ranges::Ignore;
        QTest::newRow("ranges ignored")
            << ranged("bytes=4-", {}) << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << validators << QByteArray("0123456789");
        b.ranges = LoopbackHttpServer::Ranges::Unsatisfiable;
        QTest::newRow("ranges refused")
            << ranged("bytes=4-", {}) << u"/ten"_s << b
            << QByteArray("HTTP/1.1 416 Range Not Satisfiable") << none << QByteArray();
        b.ranges = LoopbackHttpServer::Ranges::WrongRange;
        QTest::newRow("another range")
            << ranged("bytes=4-", {}) << u"/ten"_s << b
            << QByteArray("HTTP/1.1 206 Partial Content")
            << QByteArrayList {"Content-Range: bytes 0-9/10"} << QByteArray("0123456789");
    }
    {
        // A cut ends the connection at that offset while the Content-Length still announces all
        // ten bytes.
        Behaviour b;
        b.cuts = {3};
        QTest::newRow("cut at an offset")
            << get("/ten") << u"/ten"_s << b << QByteArray("HTTP/1.1 200 OK")
            << QByteArrayList {"Content-Length: 10"} << QByteArray("012");
        // The offset is one of the document and not of this answer: the range starts at 4, so a
        // cut at 7 lets 7 - 4 = 3 bytes through.
        b.cuts = {7};
        QTest::newRow("cut at an offset of the document, in a range")
            << ranged("bytes=4-", {}) << u"/ten"_s << b
            << QByteArray("HTTP/1.1 206 Partial Content")
            << QByteArrayList {"Content-Range: bytes 4-9/10"} << QByteArray("456");
        Behaviour once = fault(Fault::ServerError);
        once.faultAnswers = 0; // the fault for no answer at all
        QTest::newRow("fault for the first 0 answers")
            << get("/ten") << u"/ten"_s << once << QByteArray("HTTP/1.1 200 OK") << none
            << QByteArray("0123456789");
    }
}

// Builds the same small site for every row, lets the row choose the behaviour and the request, and
// then takes the raw answer apart into status line, header lines and body. The served folder is a
// sub-folder of the temporary one, so that secret.txt can lie next to it and outside.
void TestLoopbackServer::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, path);
    QFETCH(Behaviour, behaviour);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArrayList, headerLines);
    QFETCH(QByteArray, body);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(u"site"_s);
    QVERIFY(QDir().mkpath(root + u"/ftp/Dir 1"_s));
    // A short write counts as a failure too. The file is closed when the lambda returns, so its
    // bytes are on disk before the server reads them.
    auto write = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(root + u"/pub.txt"_s, "hello folder"));
    QVERIFY(write(root + u"/ftp/Dir 1/a b.zip"_s, "zip"));
    QVERIFY(write(dir.filePath(u"secret.txt"_s), "secret"));
    QVERIFY(QFile::link(dir.filePath(u"secret.txt"_s), root + u"/link.txt"_s));

    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDocument(u"/ten"_s, "0123456789");
    server.serveFolder(root);
    // The path need not have a document: /chain, /loop and /nothing have none, and for the first
    // two the behaviour alone decides the answer.
    server.setBehaviour(path, behaviour);

    const QByteArray got = exchange(server.port(), request);
    // The first blank line ends the head. If none came, the check fails and shows the first 200
    // bytes of whatever did arrive.
    const qsizetype end = got.indexOf("\r\n\r\n");
    QVERIFY2(end > 0, got.left(200).constData());
    // Splitting at the line feed leaves a carriage return at the end of each line, which is why
    // lines are trimmed before they are compared.
    const QByteArrayList head = got.left(end).split('\n');
    QCOMPARE(head.first().trimmed(), statusLine);
    // Whole lines are compared, so "Content-Length: 10" is not satisfied by "Content-Length: 110".
    // Further headers and their order do not matter.
    for (const QByteArray &line : headerLines) {
        bool found = false;
        for (const QByteArray &h : head)
            found |= h.trimmed() == line;
        QVERIFY2(found, line.constData());
    }
    // The 4 skips the blank line's own bytes. Everything up to the end of the exchange counts as
    // body, so bytes too many fail just as bytes missing do.
    if (body != "*")
        QCOMPARE(got.mid(end + 4), body);
    // Holds for the complete answer and for each row: an error page that repeated the requested
    // name would fail here as well as one that leaked the file.
    QVERIFY(!got.contains("secret"));
}

// Requests are recorded whether or not a document exists for them: /other has none and is still
// counted. exchange() returns after the server has closed, so both are in the record before it is
// read.
void TestLoopbackServer::recordsRequests()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDocument(u"/a b"_s, "x");
    QSignalSpy spy(&server, &LoopbackHttpServer::requestReceived);
    exchange(server.port(), get("/a%20b?k=v"));
    exchange(server.port(), get("/other"));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(server.requests().size(), 2);
    const RecordedRequest r = server.requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    // The target is kept as sent, the path is decoded and has no query, and the query stands apart
    // without its question mark.
    QCOMPARE(r.target, QByteArray("/a%20b?k=v"));
    QCOMPARE(r.path, u"/a b"_s);
    QCOMPARE(r.query, QByteArray("k=v"));
    // The header was sent as X-Test and is found in lower case. A header that was not sent reads
    // as empty, not as an error.
    QCOMPARE(r.header("x-test"), QByteArray("yes"));
    QCOMPARE(r.header("Absent"), QByteArray());
    QCOMPARE(server.requestCount(u"/a b"_s), 1);
    QCOMPARE(server.requestCount(u"/other"_s), 1);
    // url() takes a decoded path with an optional query and encodes it, so its text can be handed
    // to a client as it is.
    QCOMPARE(server.url(u"/a b?k=v"_s).toString(QUrl::FullyEncoded),
        u"http://127.0.0.1:%1/a%20b?k=v"_s.arg(server.port()));
    server.clearRequests();
    QCOMPARE(server.requests().size(), 0);
}

void TestLoopbackServer::stallKeepsTheConnectionOpen()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDocument(u"/ten"_s, "0123456789");
    Behaviour b = fault(Fault::Stall);
    b.cutAfter = 3;
    server.setBehaviour(u"/ten"_s, b);
    // The server never closes here, so the exchange always lasts the full 500 ms and returns what
    // came by then: the head and the three bytes before the stall.
    const QByteArray got = exchange(server.port(), get("/ten"), 500);
    QVERIFY(got.startsWith("HTTP/1.1 200 OK"));
    QVERIFY(got.endsWith("\r\n\r\n012")); // and then nothing, the connection still open
    // The client's socket is already gone, but the server shares this thread and has not run
    // since, so it still counts the connection. A wait between the exchange and this line would
    // break the check.
    QCOMPARE(server.openConnections(), 1);
    // The client went away: the server lets go too.
    QTRY_COMPARE(server.openConnections(), 0);
}

void TestLoopbackServer::dripSendsPieceByPiece()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDocument(u"/ten"_s, "0123456789");
    Behaviour b = fault(Fault::SlowDrip);
    b.dripBytes = 3;
    b.dripIntervalMs = 50;
    server.setBehaviour(u"/ten"_s, b);

    // exchange() joins all data into one array, which would hide the pieces. Here each readyRead
    // is kept as an entry of its own.
    QTcpSocket socket;
    QList<QByteArray> pieces;
    QObject context;
    connect(&socket, &QIODevice::readyRead, &context, [&] { pieces.append(socket.readAll()); });
    connect(&socket, &QAbstractSocket::connected, &context, [&] { socket.write(get("/ten")); });
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    // connectToHost() leaves the unconnected state at once, so reaching it again means the server
    // has closed after its last piece.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5'000);
    const QByteArray all = pieces.join();
    QVERIFY(all.endsWith("\r\n\r\n0123456789"));
    // Head, then 3 + 3 + 3 + 1 bytes, each in a piece of its own.
    QVERIFY2(pieces.size() >= 5, qPrintable(QString::number(pieces.size())));
    // The tenth byte is what three drips of three leave over. Finding it alone shows that the 50
    // ms pause really separated the last piece from the one before.
    QCOMPARE(pieces.last(), QByteArray("9"));
}

void TestLoopbackServer::slowAnswerWaitsAndCountsItsBody()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addDocument(u"/ten"_s, "0123456789");
    Behaviour b = fault(Fault::None);
    b.answerDelayMs = 300;
    server.setBehaviour(u"/ten"_s, b);
    // Started before the connection is made, so the measured time includes the server's whole wait
    // and cannot come out shorter than it.
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = exchange(server.port(), get("/ten"));
    // Nothing can have come before the wait was over.
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(got.startsWith("HTTP/1.1 200 OK"));
    QVERIFY(got.endsWith("\r\n\r\n0123456789"));
    // The count covers body bytes only; the head sent along with them is left out.
    QCOMPARE(server.bodyBytesSent(), 10);
    // A HEAD answer has no body.
    exchange(server.port(), "HEAD /ten HTTP/1.1\r\nHost: x\r\n\r\n");
    // The count runs on across requests, so an unchanged 10 means that the HEAD answer added
    // nothing.
    QCOMPARE(server.bodyBytesSent(), 10);
}

// The application has an event loop but needs no display. The generated file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLoopbackServer)
#include "tst_loopbackserver.moc"
