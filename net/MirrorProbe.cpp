#include "net/MirrorProbe.h"

#include "net/TransferPaths.h"
#include "platform/http/HttpRules.h"
#include "platform/http/NetworkModule.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

// What a reply may hold in its buffer: the answer is cut off at its headers, so this
// only bounds what arrives in the same packets.
constexpr qint64 ReadCap = 4096;

QElapsedTimer &monotonicClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

// The network layer's own words may quote the address asked for, password and all.
QString withoutSecrets(QString text, const QUrl &url)
{
    const QString password = url.password(QUrl::FullyDecoded);
    const QString shown = url.toDisplayString(QUrl::RemovePassword);
    text.replace(url.toString(QUrl::FullyEncoded), shown);
    text.replace(url.toString(), shown);
    if (!password.isEmpty())
        text.replace(password, u"\u2026"_s);
    return text;
}

} // namespace

std::optional<qint64> catalogAgeSeconds(const MirrorAnswer &primary, const MirrorAnswer &mirror)
{
    if (!primary.lastModified.isValid() || !mirror.lastModified.isValid())
        return std::nullopt;
    return mirror.lastModified.secsTo(primary.lastModified);
}

QString catalogAgeText(qint64 seconds)
{
    if (seconds == 0)
        return u"the same"_s;
    const QString side = seconds > 0 ? u"older"_s : u"newer"_s;
    const qint64 s = seconds > 0 ? seconds : -seconds;
    if (s < 60)
        return u"%1 s %2"_s.arg(s).arg(side);
    if (s < 3600)
        return u"%1 min %2"_s.arg(s / 60).arg(side);
    if (s < 2 * 86400)
        return u"%1 h %2"_s.arg(s / 3600).arg(side);
    return u"%1 days %2"_s.arg(s / 86400).arg(side);
}

QString answerTimeText(qint64 milliseconds)
{
    if (milliseconds < 1000)
        return u"%1 ms"_s.arg(milliseconds);
    return http::secondsText(std::chrono::milliseconds(milliseconds));
}

MirrorProbe::MirrorProbe(QObject *parent)
    : QObject(parent)
    , m_nam(new http::NetAccess(this))
{ }

MirrorProbe::~MirrorProbe()
{
    abandonAll();
}

void MirrorProbe::setParallel(int sites)
{
    m_parallel = qMax(1, sites);
}

void MirrorProbe::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout.count() > 0 ? timeout : DefaultTimeout;
}

int MirrorProbe::doneCount() const
{
    int n = 0;
    for (const MirrorAnswer &a : m_answers) {
        n += a.state == MirrorAnswer::State::Answered || a.state == MirrorAnswer::State::Failed ? 1
                                                                                                : 0;
    }
    return n;
}

qint64 MirrorProbe::nowMs() const
{
    return monotonicClock().elapsed();
}

int MirrorProbe::runningCount() const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.reply ? 1 : 0;
    return n;
}

void MirrorProbe::start(const QString &primaryBaseUrl, const QStringList &mirrorBaseUrls)
{
    abandonAll();
    m_answers.clear();
    auto add = [this](const QString &url, bool primary) {
        MirrorAnswer a;
        a.url = url;
        a.shownUrl = displayUrl(url);
        a.primary = primary;
        m_answers.append(a);
    };
    add(primaryBaseUrl, true);
    for (const QString &url : mirrorBaseUrls)
        add(url, false);
    m_requests.assign(size_t(m_answers.size()), Request {});
    m_next = 0;
    m_running = true;
    const quint64 generation = ++m_generation;
    emit started();
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (m_running && generation == m_generation)
                launchMore();
        },
        Qt::QueuedConnection);
}

void MirrorProbe::stop()
{
    if (!m_running)
        return;
    m_running = false;
    for (int i = 0; i < m_answers.size(); ++i) {
        abandon(i);
        MirrorAnswer &a = m_answers[i];
        if (a.state == MirrorAnswer::State::Waiting || a.state == MirrorAnswer::State::Asking) {
            a.state = MirrorAnswer::State::Stopped;
            emit answerChanged(i);
        }
    }
    m_nam->clearConnectionCache();
    emit finished(true);
}

// Ends a site's request without reports.
void MirrorProbe::abandon(int index)
{
    Request &r = m_requests[size_t(index)];
    if (http::NetReply *reply = r.reply) {
        r.reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void MirrorProbe::abandonAll()
{
    for (int i = 0; i < int(m_requests.size()); ++i)
        abandon(i);
    m_running = false;
}

void MirrorProbe::launchMore()
{
    while (m_running && runningCount() < m_parallel && m_next < m_answers.size())
        launch(m_next++);
    if (m_running && runningCount() == 0 && m_next >= m_answers.size()) {
        m_running = false;
        // No connection to a site is kept for later: the next test asks afresh.
        m_nam->clearConnectionCache();
        emit finished(false);
    }
}

void MirrorProbe::launch(int index)
{
    MirrorAnswer &a = m_answers[index];
    const Result<QUrl> base = http::checkFetchUrl(a.url);
    if (!base) {
        a.state = MirrorAnswer::State::Failed;
        a.failure = base.error().message;
        emit answerChanged(index);
        return;
    }
    a.state = MirrorAnswer::State::Asking;
    emit answerChanged(index);
    ask(index, false);
}

void MirrorProbe::ask(int index, bool range)
{
    // The base was checked; the archive's address is the base followed directly by
    // its path, as the catalog update builds it.
    const Result<QUrl> target = http::checkFetchUrl(catalogUrl(m_answers[index].url.trimmed()));
    Request &r = m_requests[size_t(index)];
    r = Request {};
    r.range = range;
    if (!target) {
        MirrorAnswer &a = m_answers[index];
        a.state = MirrorAnswer::State::Failed;
        a.failure = target.error().message;
        emit answerChanged(index);
        return;
    }

    http::NetworkRequest request = http::plainRequest(*target);
    if (range)
        request.rawHeaders.append(http::RawHeader("Range", "bytes=0-0"));

    const Result<http::NetReply *> started = range ? m_nam->get(request) : m_nam->head(request);
    if (!started) {
        // The network module is missing or broken: no site can be asked.
        MirrorAnswer &a = m_answers[index];
        a.state = MirrorAnswer::State::Failed;
        a.failure = started.error().message;
        emit answerChanged(index);
        return;
    }
    http::NetReply *reply = *started;
    reply->setReadBufferSize(ReadCap);
    r.reply = reply;
    r.startedMs = nowMs();
    r.timer = new QTimer(reply);
    r.timer->setSingleShot(true);
    connect(r.timer, &QTimer::timeout, this, [this, index, reply] { onTimeout(index, reply); });
    connect(reply, &http::NetReply::metaDataChanged, this,
        [this, index, reply] { onHeaders(index, reply); });
    // A body began: its headers are in, and nothing of it is wanted.
    connect(
        reply, &http::NetReply::readyRead, this, [this, index, reply] { onHeaders(index, reply); });
    connect(
        reply, &http::NetReply::sslErrors, this, [this, index, reply](const QStringList &errors) {
            Request &req = m_requests[size_t(index)];
            if (req.reply != reply)
                return;
            req.tlsErrors.append(errors);
        });
    connect(
        reply, &http::NetReply::finished, this, [this, index, reply] { onFinished(index, reply); });
    r.timer->start(m_timeout);
}

void MirrorProbe::onHeaders(int index, http::NetReply *reply)
{
    Request &r = m_requests[size_t(index)];
    if (r.reply != reply || r.headersIn)
        return;
    const int status = reply->httpStatus();
    // No status yet, or a redirect that the network layer follows: not the answer.
    if (status == 0 || isRedirect(status))
        return;
    r.headersIn = true;
    r.headersMs = nowMs();
    // An answer to HEAD has no body: it finishes by itself, right after its headers.
    if (reply->isHead())
        return;
    r.timer->stop();
    // A GET is cut off here: no body is wanted. The cut waits for the network layer to
    // finish reporting these headers; until then the read buffer's cap bounds what a
    // body can bring. The abort reports finished.
    QMetaObject::invokeMethod(
        reply,
        [this, index, reply] {
            // A newer test may have replaced the requests meanwhile.
            if (size_t(index) < m_requests.size() && m_requests[size_t(index)].reply == reply)
                reply->abort();
        },
        Qt::QueuedConnection);
}

void MirrorProbe::onTimeout(int index, http::NetReply *reply)
{
    Request &r = m_requests[size_t(index)];
    if (r.reply != reply)
        return;
    r.ownFailure = u"timed out after %1"_s.arg(http::secondsText(m_timeout));
    reply->abort();
}

void MirrorProbe::onFinished(int index, http::NetReply *reply)
{
    Request &r = m_requests[size_t(index)];
    if (r.reply != reply)
        return;
    r.timer->stop();
    r.reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    MirrorAnswer &a = m_answers[index];
    const int status = reply->httpStatus();
    if (r.ownFailure.isEmpty() && !r.range && (status == 405 || status == 501)) {
        // The site does not take HEAD: one byte of the archive brings its headers.
        ask(index, true);
        if (!m_requests[size_t(index)].reply)
            launchMore();
        return;
    }

    http::EndFacts facts;
    if (!r.ownFailure.isEmpty()) {
        facts.ownFailure = HttpFailure::TimedOut;
        facts.ownReason = r.ownFailure;
    }
    facts.httpStatus = status;
    facts.reason = http::plainServerText(reply->reasonPhrase());
    // The cut after the headers is ours; the network layer calls it a cancel.
    facts.networkError = r.headersIn ? http::NetworkError::NoError : reply->error();
    facts.networkErrorText = withoutSecrets(reply->errorString(), reply->requestUrl());
    facts.tlsErrors = r.tlsErrors;
    const http::EndVerdict verdict = http::judgeEnd(facts);

    a.httpStatus = status;
    a.status = status ? http::statusText(status, facts.reason) : QString();
    a.byRange = r.range;
    if (verdict.complete) {
        a.state = MirrorAnswer::State::Answered;
        a.answerMs = (r.headersMs >= 0 ? r.headersMs : nowMs()) - r.startedMs;
        const QDateTime modified = reply->lastModified();
        a.lastModified = modified.isValid() ? modified.toUTC() : QDateTime();
        a.failure.clear();
    } else {
        a.state = MirrorAnswer::State::Failed;
        a.failure = verdict.reason;
    }
    emit answerChanged(index);
    launchMore();
}

} // namespace qb::net
