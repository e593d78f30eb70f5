#pragma once

#include "platform/http/HttpResult.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace qb {

namespace http {
class NetAccess;
class NetReply;
} // namespace http

class THTTP;

// The client's document-output object: how far the document under way has come.
// Read by member name, as the dialogs do.
class THTTPDocOutput
{
    Q_GADGET
    Q_PROPERTY(int State MEMBER State)
    Q_PROPERTY(qint64 BytesTransferred MEMBER BytesTransferred)
    Q_PROPERTY(qint64 BytesTotal MEMBER BytesTotal)

public:
    enum DocState { None = 0, Begin = 1, Headers = 2, Data = 3, Error = 4, End = 5 };
    Q_ENUM(DocState)

    int State = None; // Data while the document's body is being delivered
    qint64 BytesTransferred = 0; // body bytes received (and written) so far
    qint64 BytesTotal = 0; // the size the server announced; 0 when it announced none

    friend bool operator==(const THTTPDocOutput &, const THTTPDocOutput &) = default;
};

// The HTTP client of the network dialogs: fetches one URL into a local file.
//
// fetch() returns at once; the transfer runs while the event loop runs, and every
// event (OnStateChanged, OnDocOutput, transferFinished) is delivered on the thread
// that owns the object, from the event loop, never from inside fetch() or cancel().
// A transfer reports OnStateChanged with 1 (connecting; again after each redirect),
// 4 (connected: the request went out) and, when it got that far, 5 (disconnecting);
// it always ends with exactly one 6 (disconnected), whether it completed, failed or
// was cancelled, and right before that 6 comes transferFinished with the outcome.
// OnDocOutput reports the document's headers (State 2), each piece of its body as it
// is written (3) and its end (5 whole, 4 not). Handlers may call fetch() or cancel() again, but
// must not delete the object (use deleteLater()).
//
// The body is written to the output file as it arrives, never held whole in memory.
// The file is created (or truncated) only when a 2xx answer begins, so a failed
// request leaves no file; whatever arrived before a later failure or a cancel stays in
// it. A fetch of a document's rest (HttpRequest::resumeFrom) sends Range and
// If-Range; a 206 answer is appended to the file's first bytes only when its
// Content-Range is exactly the rest asked for (else the fetch fails with
// RangeMismatch and the file is left as it was), a 200 answer replaces the file's
// content, and the document output then counts the whole document, the bytes already
// there included. Only http and https are fetched; redirects are followed up to 10 times, never to
// a less safe scheme; https certificates are verified; a transfer that receives
// nothing for the idle time-out (30 s) fails; the system's proxy settings are used.
//
// The requests go through the network module (platform/http/NetworkModule.h), loaded
// at the first fetch. Where it cannot be loaded, every fetch fails (HttpFailure::Network)
// with words that name the module's file and say to reinstall the package.
//
// Not thread-safe: create and call it on one thread, which must run an event loop.
class THTTP : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString StateText READ stateText)
    Q_PROPERTY(qb::THTTPDocOutput DocOutput READ docOutput)

public:
    static constexpr std::chrono::milliseconds DefaultIdleTimeout {30'000};

    explicit THTTP(QObject *parent = nullptr);
    ~THTTP() override;

    // Starts fetching `url` into `outputFile` (a full path) and returns at once.
    // `headers` stands for extra request headers; the program always passes 0, none.
    // A transfer still under way is cancelled first: its end is reported before any
    // event of the new one.
    void fetch(const QString &url, int headers, const QString &outputFile);
    // The same with a request value; see HttpRequest for fetching a document's rest.
    void fetch(const HttpRequest &request);
    // The same with extra request headers (If-None-Match, If-Modified-Since ...). A
    // header whose name or value holds a line break or another control character is
    // not sent. The client's own headers (Accept-Encoding, User-Agent) are not replaced.
    void fetch(const QString &url, int headers, const QString &outputFile,
        const HttpHeaders &requestHeaders);

    // Ends the transfer under way (and any fetch not yet begun). The end is then
    // reported from the event loop like any other end. Does nothing when idle.
    void cancel();

    // Short plain words for the current state: "Connecting", "Connected",
    // "Disconnected", or after a failure "Disconnected: <what happened>".
    QString stateText() const { return m_stateText; }

    // The document under way (or the last one, after the end).
    THTTPDocOutput docOutput() const { return m_docOutput; }

    // The validator of the document under way (or the last one), known from its
    // headers on (the document output's State 2): an ETag or a Last-Modified date fit
    // to be sent back as If-Range; empty when it came without a usable one.
    QByteArray documentValidator() const { return m_validator; }

    // True from fetch() until its state-6 report.
    bool busy() const { return !m_jobs.empty(); }

    // A transfer that receives nothing for this long fails ("timed out"). Applies to
    // transfers started afterwards.
    void setIdleTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }

    // Certificate authorities trusted for https besides the system's own ones (for a
    // private archive site, and for tests), in PEM form. Applies to transfers started
    // afterwards.
    void addCaCertificates(const QByteArray &pem);

signals:
    void OnStateChanged(qb::THTTP *Sender, qint16 State);
    void OnDocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput);
    void transferFinished(const qb::HttpResult &result);

private:
    struct Job
    {
        quint64 id = 0;
        HttpRequest request;
        bool cancelled = false;
        HttpHeaders requestHeaders;
    };

    // Queues a fetch, cancelling any transfer under way or not yet begun.
    void enqueue(const HttpRequest &request, const HttpHeaders &requestHeaders);

    // The transfer of the job at the front of m_jobs, from start to its end report.
    struct Active
    {
        quint64 jobId = 0;
        std::chrono::milliseconds idleTimeout {};
        QUrl url;
        QString outputPath;
        qint64 resumeFrom = 0; // the rest from this offset was asked for
        qint64 offset = 0; // the answer's body is written after this many bytes
        QByteArray validator;
        http::NetReply *reply = nullptr; // null once the network part has ended
        QFile file;
        bool connected = false; // the request went out on the current hop
        bool everConnected = false;
        bool documentBegun = false; // a 2xx answer arrived and the file is open
        qint64 received = 0;
        std::optional<qint64> announced;
        QString contentType;
        HttpFailure ownFailure = HttpFailure::None;
        QString ownReason;
        QStringList tlsErrors;
        // Facts taken from the reply when it ended.
        int networkError = 0;
        QString networkErrorText;
        int httpStatus = 0;
        QString reason;
        QUrl finalUrl;
        QString etag;
        QString lastModified;
    };

    void schedulePump();
    void pump();
    void start(const Job &job, const QUrl &url);
    void endWithoutStart(const Job &job, HttpFailure failure, const QString &reason);
    void failActive(HttpFailure failure, const QString &reason);
    void failActiveSoon(HttpFailure failure, const QString &reason);
    void onMetaData();
    void readBody();
    void onReplyFinished();
    void finishActive();
    void setState(qint16 code, const QString &text);
    void emitDocOutput();
    void restartIdleTimer();

    http::NetAccess *m_nam = nullptr;
    QTimer m_idleTimer;
    std::chrono::milliseconds m_idleTimeout = DefaultIdleTimeout;
    QByteArray m_extraCaCertificates; // PEM

    std::deque<Job> m_jobs; // the front is the one under way or about to be
    std::unique_ptr<Active> m_active;
    quint64 m_nextJobId = 1;
    bool m_pumpQueued = false;
    QByteArray m_readBuffer;

    QString m_stateText;
    THTTPDocOutput m_docOutput;
    QByteArray m_validator;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::THTTPDocOutput)
