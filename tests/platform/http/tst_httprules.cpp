/*
 * Drives the HTTP decision functions of qb::http with plain values and compares their answers,
 * down to the exact wording shown to the user. Apart from one test of short texts, each test is a
 * pair of slots: the _data slot fills a table, and Qt Test then runs its partner once per row. The
 * rows carry strings, byte arrays and numbers, so a whole transfer can be described without
 * opening a connection. No state passes between the tests, so they can run alone or in any order.
 */
#include "platform/http/HttpRules.h"

#include <QtTest>

using namespace qb;
using namespace qb::http;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using NetErr = qb::http::NetworkError;
// Makes the optional length known to Qt's meta-type system, through which Qt Test stores and
// fetches table columns; announcedLength_data uses it for its length column. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestHttpRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a table by name: the slot x is fed by x_data. Renaming one of the two without
    // the other cuts the link, and the QFETCH calls then have no data to read.
    void fetchUrl_data();
    void fetchUrl();
    void texts();
    void plainServerText_data();
    void plainServerText();
    void announcedLength_data();
    void announcedLength();
    void judgeEnd_data();
    void judgeEnd();
    void aRedirectWhoseNextAddressFails_data();
    void aRedirectWhoseNextAddressFails();
    void mediaTypes_data();
    void mediaTypes();
    void contentRanges_data();
    void contentRanges();
    void validators_data();
    void validators();
    void passingFailures_data();
    void passingFailures();
};

void TestHttpRules::fetchUrl_data()
{
    // One column set serves both outcomes: with ok true, expected holds the encoded URL, with ok
    // false the full error message.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // the URL's encoded form, or the error message

    QTest::newRow("http") << u"http://example.org/delphi/off-line/dsp_db.zip"_s << true
                          << u"http://example.org/delphi/off-line/dsp_db.zip"_s;
    QTest::newRow("https with port")
        << u"https://127.0.0.1:8443/a.zip"_s << true << u"https://127.0.0.1:8443/a.zip"_s;
    // Scheme and host come back in lower case, while the path is left as typed because paths can
    // be case sensitive.
    QTest::newRow("scheme in capitals")
        << u"HTTP://Example.ORG/x"_s << true << u"http://example.org/x"_s;
    QTest::newRow("outer white space dropped")
        << u"  http://example.org/x.zip \t"_s << true << u"http://example.org/x.zip"_s;
    // A space inside the path is repaired to %20, unlike the outer white space above, which is
    // dropped, and a space in the host name, which makes the address malformed (see "bad host").
    QTest::newRow("inner space encoded") << u"http://example.org/ftp/my file.zip"_s << true
                                         << u"http://example.org/ftp/my%20file.zip"_s;
    // Empty text and text of spaces alone must give the same message, so trimming has to come
    // before the check for emptiness.
    QTest::newRow("empty") << u""_s << false << u"no address given"_s;
    QTest::newRow("only spaces") << u"   "_s << false << u"no address given"_s;
    QTest::newRow("ftp") << u"ftp://example.org/x.zip"_s << false
                         << u"unsupported address type \"ftp:\" (only http and https)"_s;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false
                          << u"unsupported address type \"file:\" (only http and https)"_s;
    QTest::newRow("javascript")
        << u"javascript:alert(1)"_s << false
        << u"unsupported address type \"javascript:\" (only http and https)"_s;
    // Without a scheme the text would parse as a relative path, so it gets its own message instead
    // of "unsupported address type" with an empty name.
    QTest::newRow("no scheme") << u"example.org/x.zip"_s << false
                               << u"the address does not start with http:// or https://"_s;
    QTest::newRow("no host") << u"http:///x.zip"_s << false << u"the address has no host name"_s;
    // Ports end at 65535, so 99999 makes the whole address malformed rather than being cut down to
    // a valid number.
    QTest::newRow("bad port") << u"http://example.org:99999/x"_s << false
                              << u"the address is malformed"_s;
    QTest::newRow("bad host") << u"http://exa mple.org/x"_s << false
                              << u"the address is malformed"_s;
}

void TestHttpRules::fetchUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    const Result<QUrl> url = checkFetchUrl(text);
    QCOMPARE(url.ok(), ok);
    // A Result holds either a URL or an error, so only the side that ok announces is read. The
    // check of ok above returns on a mismatch, which keeps this branch from reading the wrong
    // side.
    if (ok)
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
    else
        QCOMPARE(url.error().message, expected);
}

void TestHttpRules::texts()
{
    // The state codes are written as plain numbers, so a renumbering in the function shows up
    // here. Code 9 covers the fallback, which keeps the number in the text.
    const QList<QPair<qint16, QString>> states {{1, u"Connecting"_s}, {2, u"Resolving host"_s},
        {3, u"Host resolved"_s}, {4, u"Connected"_s}, {5, u"Disconnecting"_s},
        {6, u"Disconnected"_s}, {9, u"Unknown state 9"_s}};
    // QCOMPARE returns from the slot at the first mismatch, so one failing state hides the
    // remaining checks of this test.
    for (const auto &[code, text] : states)
        QCOMPARE(stateText(code), text);

    // An empty detail must leave out the colon as well, not end the text in "Disconnected: ".
    QCOMPARE(disconnectedText({}), u"Disconnected"_s);
    QCOMPARE(disconnectedText(u"404 Not Found"_s), u"Disconnected: 404 Not Found"_s);

    // Whole seconds show no decimals and fractions show no trailing zeros: 1500 ms gives "1.5 s"
    // and 250 ms gives "0.25 s".
    QCOMPARE(secondsText(30s), u"30 s"_s);
    QCOMPARE(secondsText(1500ms), u"1.5 s"_s);
    QCOMPARE(secondsText(250ms), u"0.25 s"_s);

    // The server's own phrase wins over the standard one, which only fills in when the phrase is
    // empty. A code with no known phrase, such as 599, is shown as the bare number without a
    // trailing space.
    QCOMPARE(statusText(404, {}), u"404 Not Found"_s);
    QCOMPARE(statusText(404, u"Gone Fishing"_s), u"404 Gone Fishing"_s);
    QCOMPARE(statusText(599, {}), u"599"_s);
}

void TestHttpRules::plainServerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"Not Found"_s << 60 << u"Not Found"_s;
    // CR and LF together become one space, and the bell character at the end leaves nothing
    // behind, since trailing space is trimmed too.
    QTest::newRow("control characters") << u"Not\r\nFound\x07"_s << 60 << u"Not Found"_s;
    QTest::newRow("white space collapsed") << u"  Not \t  Found  "_s << 60 << u"Not Found"_s;
    // U+202E would reverse the display order of what follows, making a name read as something
    // else. It is replaced by a space rather than deleted, hence "evil piz.exe".
    QTest::newRow("bidi override dropped") << u"evil\u202Epiz.exe"_s << 60 << u"evil piz.exe"_s;
    QTest::newRow("accents kept") << u"Introuvé"_s << 60 << u"Introuvé"_s;
    // The ellipsis is not counted in the limit: with maxChars 4 the result is four letters plus
    // the ellipsis, five characters in all. Text of exactly four characters, in the next row,
    // stays untouched.
    QTest::newRow("cut with an ellipsis") << u"abcdefghij"_s << 4 << u"abcd\u2026"_s;
    QTest::newRow("exactly the limit") << u"abcd"_s << 4 << u"abcd"_s;
    QTest::newRow("no space before the cut") << u"abcd efgh"_s << 4 << u"abcd\u2026"_s;
    QTest::newRow("empty") << u""_s << 60 << u""_s;
}

void TestHttpRules::plainServerText()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, expected);
    // The qualified name is needed: inside the class, a bare plainServerText would find the test
    // slot of the same name and not the function under test. The same holds for announcedLength
    // and judgeEnd.
    QCOMPARE(qb::http::plainServerText(text, maxChars), expected);
}

void TestHttpRules::announcedLength_data()
{
    QTest::addColumn<QList<QByteArray>>("values");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<std::optional<qint64>>("length");
    QTest::addColumn<QString>("error");

    using L = std::optional<qint64>;
    // No header at all is a success with an empty optional. That differs from the "zero" row,
    // where the server did announce a size and it is 0.
    QTest::newRow("none") << QList<QByteArray> {} << true << L {} << QString();
    QTest::newRow("one") << QList<QByteArray> {"200"} << true << L {200} << QString();
    QTest::newRow("zero") << QList<QByteArray> {"0"} << true << L {0} << QString();
    QTest::newRow("padded") << QList<QByteArray> {" 42 "} << true << L {42} << QString();
    // Repeating the same size is accepted, whether as separate headers or as one value joined by
    // commas. Only sizes that differ are an error, and the message then names both in the order
    // received.
    QTest::newRow("repeated equal") << QList<QByteArray> {"7", "7"} << true << L {7} << QString();
    QTest::newRow("joined equal") << QList<QByteArray> {"7, 7"} << true << L {7} << QString();
    QTest::newRow("two different")
        << QList<QByteArray> {"100", "110"} << false << L {}
        << u"the server announced two different sizes (Content-Length 100 and 110)"_s;
    QTest::newRow("joined different")
        << QList<QByteArray> {"100,110"} << false << L {}
        << u"the server announced two different sizes (Content-Length 100 and 110)"_s;
    QTest::newRow("negative")
        << QList<QByteArray> {"-1"} << false << L {}
        << u"the server announced an unreadable size (Content-Length \"-1\")"_s;
    QTest::newRow("not a number")
        << QList<QByteArray> {"12ab"} << false << L {}
        << u"the server announced an unreadable size (Content-Length \"12ab\")"_s;
    // A header that is present but empty is unreadable, unlike a missing header, which is fine.
    QTest::newRow("empty value") << QList<QByteArray> {
        ""} << false << L {} << u"the server announced an unreadable size (Content-Length \"\")"_s;
    // The value has 19 digits, but a qint64 ends at 9223372036854775807. It must be refused, not
    // wrapped round or clamped.
    QTest::newRow("too long")
        << QList<QByteArray> {"9999999999999999999"} << false << L {}
        << u"the server announced an unreadable size (Content-Length \"9999999999999999999\")"_s;
}

void TestHttpRules::announcedLength()
{
    QFETCH(QList<QByteArray>, values);
    QFETCH(bool, ok);
    QFETCH(std::optional<qint64>, length);
    QFETCH(QString, error);
    const auto got = qb::http::announcedLength(values);
    QCOMPARE(got.ok(), ok);
    if (ok)
        QCOMPARE(*got, length);
    else
        QCOMPARE(got.error().message, error);
}

void TestHttpRules::judgeEnd_data()
{
    // The enums travel through the table as int and are cast back in judgeEnd(), so they need no
    // registration as meta-types.
    QTest::addColumn<int>("ownFailure");
    QTest::addColumn<QString>("ownReason");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QString>("networkErrorText");
    QTest::addColumn<QStringList>("tlsErrors");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("announced"); // -1: none
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("verdict");

    // Qt Test checks the type of each value against its column and does not convert numbers. The
    // byte counts below therefore carry LL to be qint64; a plain 0 would be an int and stop the
    // test.
    const int none = int(HttpFailure::None);
    const QStringList noTls;
    QTest::newRow("whole with length")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 200 << u"OK"_s
        << 500LL << 500LL << true << none << QString();
    // With no announced length there is nothing to compare with, so an end without a network error
    // counts as whole. The row "closed without a length" has the same lack of a length but a
    // network error, and is incomplete.
    QTest::newRow("whole without length")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 200 << u"OK"_s
        << 500LL << -1LL << true << none << QString();
    QTest::newRow("empty document")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 204 << QString()
        << 0LL << -1LL << true << none << QString();
    QTest::newRow("short without error")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 200 << u"OK"_s
        << 100LL << 200LL << false << int(HttpFailure::Incomplete)
        << u"incomplete (received 100 of 200 bytes)"_s;
    // Too many bytes is as wrong as too few: 300 against an announced 200 gives the same failure
    // kind, so the comparison is for equality and not for "at least".
    QTest::newRow("long without error")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 200 << u"OK"_s
        << 300LL << 200LL << false << int(HttpFailure::Incomplete)
        << u"incomplete (received 300 of 200 bytes)"_s;
    // The early close is reported by its effect, the missing bytes, and the network layer's own
    // text is not shown.
    QTest::newRow("closed before the length")
        << none << QString() << int(NetErr::RemoteHostClosedError) << u"Connection closed"_s
        << noTls << 200 << u"OK"_s << 100LL << 200LL << false << int(HttpFailure::Incomplete)
        << u"incomplete (received 100 of 200 bytes)"_s;
    QTest::newRow("closed without a length")
        << none << QString() << int(NetErr::RemoteHostClosedError) << u"Connection closed"_s
        << noTls << 200 << u"OK"_s << 100LL << -1LL << false << int(HttpFailure::Incomplete)
        << u"incomplete (the connection closed after 100 bytes)"_s;
    // Status 0 means that no answer had begun. The close is then ConnectionClosed and not
    // Incomplete, although the network error is the same as in the two rows above.
    QTest::newRow("closed before any answer")
        << none << QString() << int(NetErr::RemoteHostClosedError) << u"Connection closed"_s
        << noTls << 0 << QString() << 0LL << -1LL << false << int(HttpFailure::ConnectionClosed)
        << u"the server closed the connection"_s;
    // The network layer also reports an error for a 404, but the HTTP status says more, so it
    // decides both the failure kind and the text.
    QTest::newRow("404") << none << QString() << int(NetErr::ContentNotFoundError)
                         << u"Error transferring"_s << noTls << 404 << u"Not Found"_s << 0LL << -1LL
                         << false << int(HttpFailure::HttpStatus) << u"404 Not Found"_s;
    QTest::newRow("status without reason")
        << none << QString() << int(NetErr::InternalServerError) << QString() << noTls << 503
        << QString() << 0LL << -1LL << false << int(HttpFailure::HttpStatus)
        << u"503 Service Unavailable"_s;
    // There is no network error here, so the status alone must turn this into a failure: a 304
    // brings no body to save.
    QTest::newRow("304 is not the document")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 304
        << u"Not Modified"_s << 0LL << -1LL << false << int(HttpFailure::HttpStatus)
        << u"304 Not Modified"_s;
    QTest::newRow("refused") << none << QString() << int(NetErr::ConnectionRefusedError)
                             << u"Connection refused"_s << noTls << 0 << QString() << 0LL << -1LL
                             << false << int(HttpFailure::ConnectionRefused)
                             << u"connection refused"_s;
    QTest::newRow("host not found")
        << none << QString() << int(NetErr::HostNotFoundError) << u"Host x not found"_s << noTls
        << 0 << QString() << 0LL << -1LL << false << int(HttpFailure::HostNotFound)
        << u"host not found"_s;
    // For refused redirects the order is reversed: the network error is judged before the status,
    // otherwise the user would read "302 Found". The three redirect rows each have their own
    // words.
    QTest::newRow("too many redirects keeps the 302 out")
        << none << QString() << int(NetErr::TooManyRedirectsError) << QString() << noTls << 302
        << u"Found"_s << 0LL << -1LL << false << int(HttpFailure::Redirect)
        << u"too many redirects (more than 10)"_s;
    QTest::newRow("insecure redirect")
        << none << QString() << int(NetErr::InsecureRedirectError) << QString() << noTls << 302
        << u"Found"_s << 0LL << -1LL << false << int(HttpFailure::Redirect)
        << u"redirect to a less safe address refused"_s;
    QTest::newRow("redirect to another scheme")
        << none << QString() << int(NetErr::ProtocolUnknownError)
        << u"Protocol \"ftp\" is unknown"_s << noTls << 302 << u"Found"_s << 0LL << -1LL << false
        << int(HttpFailure::Redirect) << u"redirect to an unsupported address refused"_s;
    // Of several TLS errors only the first is quoted. It contains a comma to show that it is taken
    // as one whole list entry.
    QTest::newRow("tls with reason")
        << none << QString() << int(NetErr::SslHandshakeFailedError) << u"SSL handshake failed"_s
        << QStringList {u"The certificate is self-signed, and untrusted"_s, u"second"_s} << 0
        << QString() << 0LL << -1LL << false << int(HttpFailure::SecureConnection)
        << u"secure connection failed (The certificate is self-signed, and untrusted)"_s;
    QTest::newRow("tls without reason")
        << none << QString() << int(NetErr::SslHandshakeFailedError) << u"SSL handshake failed"_s
        << noTls << 0 << QString() << 0LL << -1LL << false << int(HttpFailure::SecureConnection)
        << u"secure connection failed"_s;
    // Stopping a transfer on purpose makes the network layer report OperationCanceledError. The
    // recorded failure has to be judged first, or a time-out would be shown as a cancelled
    // operation.
    QTest::newRow("own failure wins over the abort")
        << int(HttpFailure::TimedOut) << u"timed out (no data for 1 s)"_s
        << int(NetErr::OperationCanceledError) << u"Operation canceled"_s << noTls << 200 << u"OK"_s
        << 10LL << 200LL << false << int(HttpFailure::TimedOut) << u"timed out (no data for 1 s)"_s;
    // Even 200 of 200 bytes with no network error is not complete once an own failure is recorded.
    QTest::newRow("own failure wins over a whole body")
        << int(HttpFailure::Cancelled) << u"cancelled"_s << int(NetErr::NoError) << QString()
        << noTls << 200 << u"OK"_s << 200LL << 200LL << false << int(HttpFailure::Cancelled)
        << u"cancelled"_s;
    QTest::newRow("protocol failure")
        << none << QString() << int(NetErr::ProtocolFailure) << u"Protocol error"_s << noTls << 0
        << QString() << 0LL << -1LL << false << int(HttpFailure::BadResponse)
        << u"the server's answer could not be read"_s;
    // An error with no rule of its own falls through to the network layer's text, which is
    // cleaned: the line break becomes a space.
    QTest::newRow("other error: the network layer's words, cleaned")
        << none << QString() << int(NetErr::UnknownNetworkError) << u"Strange\nthing"_s << noTls
        << 0 << QString() << 0LL << -1LL << false << int(HttpFailure::Network)
        << u"Strange thing"_s;
    QTest::newRow("no answer and no error")
        << none << QString() << int(NetErr::NoError) << QString() << noTls << 0 << QString() << 0LL
        << -1LL << false << int(HttpFailure::BadResponse) << u"no answer from the server"_s;
}

void TestHttpRules::judgeEnd()
{
    QFETCH(int, ownFailure);
    QFETCH(QString, ownReason);
    QFETCH(int, networkError);
    QFETCH(QString, networkErrorText);
    QFETCH(QStringList, tlsErrors);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(qint64, received);
    QFETCH(qint64, announced);
    QFETCH(bool, complete);
    QFETCH(int, failure);
    QFETCH(QString, verdict);

    EndFacts facts;
    facts.ownFailure = HttpFailure(ownFailure);
    facts.ownReason = ownReason;
    facts.networkError = NetErr(networkError);
    facts.networkErrorText = networkErrorText;
    facts.tlsErrors = tlsErrors;
    facts.httpStatus = status;
    facts.reason = reason;
    facts.bytesReceived = received;
    // The -1 of the table leaves the optional unset. Storing it would announce a length of -1,
    // which no byte count could match.
    if (announced >= 0)
        facts.announced = announced;
    const EndVerdict v = qb::http::judgeEnd(facts);
    QCOMPARE(v.complete, complete);
    QCOMPARE(int(v.failure), failure);
    QCOMPARE(v.reason, verdict);
}

void TestHttpRules::aRedirectWhoseNextAddressFails_data()
{
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QString>("redirectedTo");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("https refuses")
        << int(NetErr::ConnectionRefusedError) << u"https://mirror.example/x.zip"_s
        << u"connection refused (after a redirect to "
           "https://mirror.example/x.zip)"_s;
    QTest::newRow("host not found")
        << int(NetErr::HostNotFoundError) << u"http://gone.example/"_s
        << u"host not found (after a redirect to http://gone.example/)"_s;
    // Without a known target address the bracketed addition is left out altogether.
    QTest::newRow("no address known")
        << int(NetErr::ConnectionRefusedError) << QString() << u"connection refused"_s;
}

void TestHttpRules::aRedirectWhoseNextAddressFails()
{
    QFETCH(int, networkError);
    QFETCH(QString, redirectedTo);
    QFETCH(QString, verdict);
    EndFacts facts;
    facts.networkError = NetErr(networkError);
    // The connection failure must win over this leftover status, otherwise the verdict would read
    // "302 Found". Unlike the redirect rows of judgeEnd_data, the redirect itself was followed
    // here and the next server failed.
    facts.httpStatus = 302; // left behind by the hop before
    facts.reason = u"Found"_s;
    facts.redirectedTo = redirectedTo;
    const EndVerdict v = qb::http::judgeEnd(facts);
    QVERIFY(!v.complete);
    QCOMPARE(v.reason, verdict);
}

void TestHttpRules::mediaTypes_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("type");

    QTest::newRow("plain") << u"text/html"_s << u"text/html"_s;
    // The type ends at the semicolon, then loses its outer spaces and its capitals, so " Text/HTML
    // ; charset=UTF-8" can be compared directly with "text/html".
    QTest::newRow("parameters and case") << u" Text/HTML ; charset=UTF-8"_s << u"text/html"_s;
    QTest::newRow("binary") << u"application/zip"_s << u"application/zip"_s;
    QTest::newRow("none") << QString() << QString();
}

void TestHttpRules::mediaTypes()
{
    QFETCH(QString, header);
    QFETCH(QString, type);
    QCOMPARE(qb::http::mediaType(header), type);
}

void TestHttpRules::contentRanges_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("complete");

    // Positions count from 0 and the last one is included: 1000-299999 of 300000 is 299000 bytes,
    // up to the very end. In rows with ok false, the three numbers are not read.
    QTest::newRow("the rest") << QByteArray("bytes 1000-299999/300000") << true << 1000LL
                              << 299999LL << 300000LL;
    QTest::newRow("the last byte") << QByteArray(" bytes 9-9/10 ") << true << 9LL << 9LL << 10LL;
    // HTTP allows "*" for an unknown total, but here the total is required, so the value is
    // refused.
    QTest::newRow("unknown length") << QByteArray("bytes 0-9/*") << false << 0LL << 0LL << 0LL;
    QTest::newRow("unsatisfied") << QByteArray("bytes */10") << false << 0LL << 0LL << 0LL;
    // The highest position in 10 bytes is 9, so a last position of 10 is already out of range.
    // "the last byte" above is the valid edge, with first and last both 9.
    QTest::newRow("past the end") << QByteArray("bytes 0-10/10") << false << 0LL << 0LL << 0LL;
    QTest::newRow("backwards") << QByteArray("bytes 5-4/10") << false << 0LL << 0LL << 0LL;
    QTest::newRow("other unit") << QByteArray("items 0-4/10") << false << 0LL << 0LL << 0LL;
    QTest::newRow("negative") << QByteArray("bytes -5-4/10") << false << 0LL << 0LL << 0LL;
    QTest::newRow("too many digits")
        << QByteArray("bytes 0-1/9999999999999999999") << false << 0LL << 0LL << 0LL;
    QTest::newRow("empty") << QByteArray() << false << 0LL << 0LL << 0LL;
}

void TestHttpRules::contentRanges()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    const Result<ContentRange> range = contentRange(value);
    QCOMPARE(bool(range), ok);
    if (!ok) {
        QVERIFY(range.error().message.startsWith(u"the server sent an unreadable Content-Range"_s));
        // A refused value has no range to read, so the test must leave before the comparisons
        // below. Only the start of the message is checked.
        return;
    }
    // QTEST fetches the named column and compares it in one step, so these columns need no QFETCH.
    QTEST(range->first, "first");
    QTEST(range->last, "last");
    QTEST(range->complete, "complete");
}

void TestHttpRules::validators_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("validator");

    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    // A strong ETag is preferred even when a date is at hand; the date is used only if the ETag is
    // missing or, as in the next row, weak.
    QTest::newRow("strong ETag") << QByteArray("\"a1\"") << date << QByteArray("\"a1\"");
    QTest::newRow("weak ETag, date") << QByteArray("W/\"a1\"") << date << date;
    QTest::newRow("weak ETag only") << QByteArray("W/\"a1\"") << QByteArray() << QByteArray();
    QTest::newRow("date only") << QByteArray() << date << date;
    QTest::newRow("unquoted ETag") << QByteArray("a1") << QByteArray() << QByteArray();
    // CR LF ends a header line in HTTP, so an ETag holding one could not stand as a single field
    // value. It is dropped, although it begins and ends with quotes.
    QTest::newRow("ETag with a line break")
        << QByteArray("\"a\r\nX: 1\"") << QByteArray() << QByteArray();
    QTest::newRow("ETag with a byte past ASCII")
        << QByteArray("\"a\xe9\"") << QByteArray() << QByteArray();
    // Only the form "Sun, 06 Nov 1994 08:49:37 GMT" is accepted. This row and the next name the
    // same moment in other forms and still yield nothing.
    QTest::newRow("a date of another form")
        << QByteArray() << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << QByteArray();
    QTest::newRow("a date with a number zone")
        << QByteArray() << QByteArray("Sun, 06 Nov 1994 08:49:37 +0000") << QByteArray();
    // The text ends in GMT, so looking at the ending alone would not be enough to refuse it.
    QTest::newRow("not a date") << QByteArray() << QByteArray("yesterday, about noon GMT")
                                << QByteArray();
    QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray();
}

void TestHttpRules::validators()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, validator);
    QCOMPARE(validatorFromHeaders(etag, lastModified), validator);
    // Ties the two functions together: whatever validatorFromHeaders() picks must be usable, and
    // the empty result must not be.
    QCOMPARE(isUsableValidator(validator), !validator.isEmpty());
}

void TestHttpRules::passingFailures_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("passing");

    QTest::newRow("time-out") << int(HttpFailure::TimedOut) << 0 << true;
    // The failure kind decides here, not the status: a body cut short under a 200 still passes.
    QTest::newRow("cut body") << int(HttpFailure::Incomplete) << 200 << true;
    QTest::newRow("closed before an answer") << int(HttpFailure::ConnectionClosed) << 0 << true;
    // For HttpStatus the code makes the difference: the server errors 500 and 503 are passing, the
    // request errors 404 and 416 are not.
    QTest::newRow("500") << int(HttpFailure::HttpStatus) << 500 << true;
    QTest::newRow("503") << int(HttpFailure::HttpStatus) << 503 << true;
    QTest::newRow("404") << int(HttpFailure::HttpStatus) << 404 << false;
    QTest::newRow("416") << int(HttpFailure::HttpStatus) << 416 << false;
    QTest::newRow("refused") << int(HttpFailure::ConnectionRefused) << 0 << false;
    QTest::newRow("no such host") << int(HttpFailure::HostNotFound) << 0 << false;
    QTest::newRow("cancelled") << int(HttpFailure::Cancelled) << 0 << false;
    QTest::newRow("another part") << int(HttpFailure::RangeMismatch) << 206 << false;
    QTest::newRow("cannot write") << int(HttpFailure::WriteFailed) << 200 << false;
}

void TestHttpRules::passingFailures()
{
    QFETCH(int, failure);
    QFETCH(int, status);
    QTEST(isPassingFailure(HttpFailure(failure), status), "passing");
}

// Builds a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file; without it the meta-object code
// would be missing at link time.
QTEST_GUILESS_MAIN(TestHttpRules)
#include "tst_httprules.moc"
