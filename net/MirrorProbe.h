#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

class QTimer;

namespace qb::http {
class NetAccess;
class NetReply;
} // namespace qb::http

namespace qb::net {

// What one site said when asked for the headers of its catalog archive.
struct MirrorAnswer
{
    enum class State {
        Waiting, // not asked yet
        Asking, // a request is out
        Answered, // a 2xx answer came (its headers are below)
        Failed, // no usable answer: `failure` says why
        Stopped, // the test was stopped before this site answered
    };

    QString url; // the site's base URL as the catalog (or the settings) give it
    QString shownUrl; // the same, fit to show: no password, control characters escaped
    bool primary = false; // the primary site, whose catalog the mirrors are compared with
    State state = State::Waiting;
    int httpStatus = 0; // the final status; 0 when no answer came
    QString status; // "200 OK", "206 Partial Content"; empty when no answer came
    bool byRange = false; // HEAD was refused; the headers came with a one-byte GET
    qint64 answerMs = -1; // from the request to its answer's headers; -1 when none
    QDateTime lastModified; // the archive's Last-Modified, in UTC; invalid when none
    QString failure; // why the site failed, in plain words; empty unless Failed
};

// How much older a mirror's catalog is than the primary site's, in seconds (negative:
// newer), from the two Last-Modified dates; nothing when either is unknown.
std::optional<qint64> catalogAgeSeconds(const MirrorAnswer &primary, const MirrorAnswer &mirror);

// "the same", "40 s older", "12 min older", "5 h older", "3 days older", "2 h newer".
QString catalogAgeText(qint64 seconds);

// "38 ms", "1.2 s".
QString answerTimeText(qint64 milliseconds);

// Asks the primary site and each mirror for the headers of the catalog archive
// (<base URL>off-line/dsp_db.zip), a few sites at a time, each with a short time-out:
// a HEAD request, or, from a site that refuses HEAD (405, 501), a GET of one byte
// ("Range: bytes=0-0") whose answer is cut off as soon as its headers are in. No body
// is read: whatever a site sends after the headers is dropped with the connection.
//
// Base URLs are outside input: only http and https addresses with a host are asked;
// anything else fails at once with the reason. Redirects are followed (never to a
// less safe scheme), certificates are verified, the system's proxy settings are used.
// The requests go through the network module (platform/http/NetworkModule.h); where
// it cannot be loaded, every site fails with words that name its file and say to
// reinstall the package.
//
// start() reports started() and returns; the answers (answerChanged) and the end
// (finished) come from the event loop, except that stop() reports the sites it stops
// and finished(true) before it returns. Destroying a running probe ends its requests
// without reports.
//
// Not thread-safe: create and call it on one thread, which must run an event loop.
class MirrorProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultParallel = 4;
    static constexpr std::chrono::milliseconds DefaultTimeout {5000};

    explicit MirrorProbe(QObject *parent = nullptr);
    ~MirrorProbe() override;

    // How many sites are asked at the same time (at least 1).
    void setParallel(int sites);
    int parallel() const { return m_parallel; }
    // How long one request may take until its answer's headers are in.
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Starts a test of the primary site and the mirrors, in this order; a test that
    // is running is stopped first (without its reports). answers() holds the primary
    // first, then the mirrors in the order given.
    void start(const QString &primaryBaseUrl, const QStringList &mirrorBaseUrls);
    // Ends the requests under way; the sites not answered yet become Stopped.
    void stop();
    bool isRunning() const { return m_running; }

    const QList<MirrorAnswer> &answers() const { return m_answers; }
    // How many sites have answered or failed.
    int doneCount() const;

signals:
    // A new test began: answers() was filled anew, every site Waiting.
    void started();
    // The answer at this index of answers() changed.
    void answerChanged(int index);
    // Every site has answered or failed (stopped = false), or stop() ended the test.
    void finished(bool stopped);

private:
    struct Request
    {
        QPointer<http::NetReply> reply;
        QTimer *timer = nullptr; // a child of the reply
        qint64 startedMs = 0;
        bool range = false;
        bool headersIn = false; // the final answer's headers were taken
        qint64 headersMs = -1;
        QString ownFailure; // a failure decided here (the time-out)
        QStringList tlsErrors;
    };

    void launchMore();
    void launch(int index);
    void ask(int index, bool range);
    void onHeaders(int index, http::NetReply *reply);
    void onFinished(int index, http::NetReply *reply);
    void onTimeout(int index, http::NetReply *reply);
    void conclude(int index);
    void abandon(int index);
    void abandonAll();
    int runningCount() const;
    qint64 nowMs() const;

    http::NetAccess *m_nam;
    int m_parallel = DefaultParallel;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
    QList<MirrorAnswer> m_answers;
    std::vector<Request> m_requests; // one per answer
    int m_next = 0; // the next site to ask
    bool m_running = false;
    quint64 m_generation = 0; // tells the queued launch of an older test from this one
};

} // namespace qb::net
