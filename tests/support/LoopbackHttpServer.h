#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace qbtest {

// One request as the server read it.
struct RecordedRequest
{
    QByteArray method; // "GET", "HEAD", ...
    QByteArray target; // the request target as sent: path and query, still encoded
    QString path; // the decoded path, without the query
    QByteArray query; // the query, without "?"; empty when none
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent

    // The first value of a header, by case-insensitive name; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: serves documents and misbehaves in
// chosen ways, so that the HTTP client and the dialogs above it can be tested against
// a real socket.
//
// Threading: event driven on the thread that creates it (the test's thread); it does
// its work only while that thread runs an event loop (QSignalSpy::wait, QTRY_VERIFY,
// QTest::qWait). Nothing runs on other threads, so runs are deterministic.
//
// Documents. A path is answered from the first of: a document added with addDocument()
// (bytes in memory), one added with addGenerated() (a body of any size made on the fly
// from generatedBytes(), never held whole), or a file below the folder given to
// serveFolder(). Paths that climb out of the folder ("..") are refused with 404.
//
// Faults. Each path may get a Behaviour with setBehaviour(); every other path uses the
// server's default behaviour (setDefaultBehaviour(), normally Fault::None). Faults that
// deliver a body need a document for the path; without one the answer is 404.
//
// Ranges. A GET with "Range: bytes=N-" for a delivered document is answered with 206
// and the rest from N (Content-Range "bytes N-last/size"), unless its If-Range names
// another validator than the document's `etag` or `lastModified` (then 200 and the whole
// document), or the behaviour's `ranges` says to misbehave.
//
// Every answer says "Connection: close" and the connection is closed after it, so each
// request is a connection of its own. Every request read is recorded (requests()).
// Requests must be GET or HEAD; a request head larger than 64 KiB is refused with 431.
//
// https: listen(Tls) makes it an https server (QSslServer) with the certificate and key
// given; makeTestCertificate() in TestCertificate.h makes a pair for 127.0.0.1.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        None, // 200, Content-Length, the whole body
        NotFound, // 404 with a small HTML page
        ServerError, // 500 with a small HTML page
        Redirect, // a chain of `redirects` 302 answers, the last to `location`
        RedirectLoop, // 302 to the same path, for ever
        CloseMidBody, // Content-Length of the whole body; `cutAfter` bytes; close
        LongContentLength, // Content-Length `extraLength` more than the body; body; close
        TwoContentLengths, // "Content-Length: n" and "Content-Length: n + extraLength"
        Chunked, // chunked transfer coding, chunks of `chunkSize`, then the last chunk
        CutChunked, // chunked, closed after `cutAfter` body bytes (inside a chunk)
        NoContentLength, // no length at all: the body ends when the connection closes
        Stall, // headers with Content-Length and `cutAfter` body bytes (default none), then nothing
        Silent, // reads the request and never answers
        SlowDrip, // Content-Length, then `dripBytes` every `dripIntervalMs` ms
        HugeHeaders, // 200 with `hugeHeaderBytes` of extra header lines, then the body
    };

    enum class Ranges {
        Honour, // 206 with the rest asked for; 416 when it starts at or past the end
        Ignore, // 200 and the whole document, as a server without range support
        Unsatisfiable, // 416 for every range
        WrongRange, // 206 with "Content-Range: bytes 0-last/size" and the whole document
    };

    struct Behaviour
    {
        Fault fault = Fault::None;
        // The fault applies to the first `faultAnswers` answers for the path only
        // (counted from setBehaviour()); later ones are answered without a fault.
        // -1: every answer.
        int faultAnswers = -1;
        // Answer k (counted from setBehaviour()) to a GET of the path is cut, the
        // connection closed, once the document's first cuts[k] bytes are out (counted
        // from the document's start, also in a 206 answer); answers past the list, whole.
        QList<qint64> cuts;
        // Sent as ETag with a delivered document (none when empty), and matched
        // against If-Range.
        QByteArray etag;
        // Sent as Last-Modified with a delivered document; none when invalid. Matched
        // against If-Range as the date text sent.
        QDateTime lastModified;
        Ranges ranges = Ranges::Honour;
        int redirects = 1; // Redirect: how many 302 answers before `location`
        QByteArray location; // Redirect: a path on this server or an absolute URL
        qint64 cutAfter = -1; // CloseMidBody, CutChunked: -1 means half the body; Stall: -1 means 0
        qint64 extraLength = 100; // LongContentLength, TwoContentLengths
        int chunkSize = 1000; // Chunked, CutChunked
        int dripBytes = 16; // SlowDrip
        int dripIntervalMs = 100; // SlowDrip
        qint64 hugeHeaderBytes = 1 << 20; // HugeHeaders: header bytes in all
        int hugeHeaderLineBytes = 100; // HugeHeaders: the filler of one header line
        // The Content-Type of a delivered document ("text/html" for a mirror that
        // answers every path with its own page).
        QByteArray contentType = "application/octet-stream";
        // Stall, SlowDrip: false leaves Content-Length out (the length is unknown).
        bool announceLength = true;
        // HEAD is answered with 405 Method Not Allowed, as by a server that takes GET only.
        bool refuseHead = false;
        // The answer waits this long after the request has been read (a slow site).
        int answerDelayMs = 0;
        // With the validators `etag` and `lastModified`: a GET whose If-None-Match names
        // `etag` (or "*"), or, without If-None-Match, whose If-Modified-Since is not older
        // than `lastModified`, is answered 304 Not Modified with the validators and no body.
        bool honourConditional = false;
    };

    enum class Transport { Plain, Tls };

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1 on a free port. For Tls, certificate and key are required.
    // False (with the reason in errorString()) when it cannot.
    bool listen(Transport transport = Transport::Plain,
        const QSslCertificate &certificate = QSslCertificate(), const QSslKey &key = QSslKey());
    QString errorString() const { return m_error; }
    quint16 port() const;
    // http(s)://127.0.0.1:<port><path>; `path` starts with "/" and is encoded as needed.
    QUrl url(const QString &path) const;

    void addDocument(const QString &path, const QByteArray &body);
    void addGenerated(const QString &path, qint64 size);
    void serveFolder(const QString &folder);

    void setBehaviour(const QString &path, const Behaviour &behaviour);
    void setDefaultBehaviour(const Behaviour &behaviour);

    QList<RecordedRequest> requests() const { return m_requests; }
    // How many requests asked for `path` (the decoded path, without query).
    int requestCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections open now (answers still being written, stalls, drips).
    int openConnections() const;
    // Body bytes handed to the sockets since the server began, over all answers.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }

    // The bytes of a generated body from `offset` on. Deterministic and without a short
    // period, so that a misplaced or repeated piece is noticed.
    static QByteArray generatedBytes(qint64 offset, qint64 length);
    // A date in the HTTP form ("Mon, 30 Nov 2026 08:00:00 GMT"); invalid when the text
    // is not one (an empty text among them).
    static QDateTime httpDate(const QByteArray &text);
    // True when the file at `path` holds exactly the first `size` generated bytes; on
    // false, `why` says where it differs. Reads the file piece by piece.
    static bool fileMatchesGenerated(const QString &path, qint64 size, QString *why = nullptr);

signals:
    void requestReceived(const qbtest::RecordedRequest &request);

private:
    class Connection;

    void acceptPending();
    void handle(Connection *connection, const RecordedRequest &request);
    void respond(Connection *connection, const RecordedRequest &request);

    std::unique_ptr<QTcpServer> m_server;
    Transport m_transport = Transport::Plain;
    QString m_error;
    QHash<QString, QByteArray> m_documents;
    QHash<QString, qint64> m_generated;
    QString m_folder;
    QHash<QString, Behaviour> m_behaviours;
    QHash<QString, int> m_answers; // answers per path since its setBehaviour()
    Behaviour m_defaultBehaviour;
    QList<RecordedRequest> m_requests;
    QSet<Connection *> m_connections;
    qint64 m_bodyBytesSent = 0;
};

} // namespace qbtest

Q_DECLARE_METATYPE(qbtest::RecordedRequest)
