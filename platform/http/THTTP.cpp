#include "platform/http/THTTP.h"

#include "platform/http/HttpRules.h"
#include "platform/http/NetworkModule.h"

using namespace Qt::StringLiterals;

namespace qb {
namespace {

// What the network layer may hold for us before it stops reading from the socket.
// Keeps memory flat when the file system is slower than the network.
constexpr qint64 NetworkBufferSize = 1 << 20;
// What one read takes from the network layer before it is written out.
constexpr qsizetype ReadChunkSize = 256 << 10;
// More header data than this is not an answer a file server gives.
constexpr qint64 MaxHeaderBytes = 256 << 10;

QList<QByteArray> contentLengthValues(const http::NetReply &reply)
{
    QList<QByteArray> values;
    for (const auto &[name, value] : reply.rawHeaderPairs()) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

// A header value fit to keep and send back: printable ASCII, at most 256 characters.
QString validatorText(const QByteArray &value)
{
    if (value.isEmpty() || value.size() > 256)
        return {};
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e)
            return {};
    }
    return QString::fromLatin1(value);
}

bool plainHeaderText(const QByteArray &text)
{
    for (const char c : text) {
        if ((c >= 0 && c < 0x20) || c == 0x7f)
            return false;
    }
    return true;
}

QUrl withoutPassword(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePassword);
}

} // namespace

THTTP::THTTP(QObject *parent)
    : QObject(parent)
    , m_nam(new http::NetAccess(this))
    , m_stateText(http::stateText(http::Disconnected))
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (!m_active)
            return;
        failActive(HttpFailure::TimedOut,
            u"timed out (no data for %1)"_s.arg(http::secondsText(m_active->idleTimeout)));
    });
}

THTTP::~THTTP()
{
    m_idleTimer.stop();
    if (m_active && m_active->reply) {
        http::NetReply *reply = m_active->reply;
        m_active->reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
}

void THTTP::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout > std::chrono::milliseconds::zero() ? timeout : DefaultIdleTimeout;
}

void THTTP::addCaCertificates(const QByteArray &pem)
{
    if (!m_extraCaCertificates.isEmpty() && !m_extraCaCertificates.endsWith('\n'))
        m_extraCaCertificates += '\n';
    m_extraCaCertificates += pem;
}

void THTTP::fetch(const QString &url, int headers, const QString &outputFile)
{
    fetch(url, headers, outputFile, HttpHeaders());
}

void THTTP::fetch(
    const QString &url, int headers, const QString &outputFile, const HttpHeaders &requestHeaders)
{
    Q_UNUSED(headers); // the extra headers come as a list, not as a count
    HttpRequest request;
    request.url = url;
    request.outputPath = outputFile;
    enqueue(request, requestHeaders);
}

void THTTP::fetch(const HttpRequest &request)
{
    enqueue(request, HttpHeaders());
}

void THTTP::enqueue(const HttpRequest &request, const HttpHeaders &requestHeaders)
{
    for (Job &job : m_jobs)
        job.cancelled = true;
    failActive(HttpFailure::Cancelled, u"cancelled"_s);
    m_jobs.push_back(Job {m_nextJobId++, request, false, requestHeaders});
    schedulePump();
}

void THTTP::cancel()
{
    for (Job &job : m_jobs)
        job.cancelled = true;
    failActive(HttpFailure::Cancelled, u"cancelled"_s);
    if (!m_jobs.empty())
        schedulePump();
}

void THTTP::schedulePump()
{
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, &THTTP::pump, Qt::QueuedConnection);
}

// Begins the job at the front once the one before it has reported its end. Runs from
// the event loop, so that no event is ever delivered from inside fetch() or cancel(),
// and so that a handler that fetches again does not nest transfers.
void THTTP::pump()
{
    m_pumpQueued = false;
    if (m_active || m_jobs.empty())
        return;
    const Job job = m_jobs.front();
    if (job.cancelled) {
        endWithoutStart(job, HttpFailure::Cancelled, u"cancelled"_s);
        return;
    }
    const Result<QUrl> url = http::checkFetchUrl(job.request.url);
    if (!url) {
        endWithoutStart(job, HttpFailure::BadAddress, url.error().message);
        return;
    }
    if (job.request.outputPath.isEmpty()) {
        endWithoutStart(job, HttpFailure::WriteFailed, u"no output file given"_s);
        return;
    }
    start(job, *url);
}

void THTTP::endWithoutStart(const Job &job, HttpFailure failure, const QString &reason)
{
    m_jobs.pop_front();
    HttpResult result;
    result.url = withoutPassword(QUrl(job.request.url.trimmed()));
    result.outputPath = job.request.outputPath;
    result.failure = failure;
    result.error = reason;
    m_docOutput = THTTPDocOutput {THTTPDocOutput::Error, 0, 0};
    m_stateText = http::disconnectedText(reason);

    const QPointer<THTTP> self(this);
    emit transferFinished(result);
    if (!self)
        return;
    emit OnStateChanged(this, http::Disconnected);
    if (self && !m_jobs.empty())
        schedulePump();
}

void THTTP::start(const Job &job, const QUrl &url)
{
    m_active = std::make_unique<Active>();
    Active &a = *m_active;
    a.jobId = job.id;
    a.idleTimeout = m_idleTimeout;
    a.url = url;
    a.outputPath = job.request.outputPath;
    // Only the rest of a document whose validator can be sent back is asked for:
    // without If-Range a changed document's rest would be joined to the old start.
    if (job.request.resumeFrom > 0 && http::isUsableValidator(job.request.ifRange))
        a.resumeFrom = job.request.resumeFrom;
    m_docOutput = THTTPDocOutput {THTTPDocOutput::Begin, 0, 0};
    m_validator.clear();
    if (m_readBuffer.size() != ReadChunkSize)
        m_readBuffer.resize(ReadChunkSize);

    // The file is stored byte for byte as the server holds it, and the announced
    // length can be checked against what arrives: no transparent decompression.
    http::NetworkRequest request = http::plainRequest(url);
    for (const auto &[name, value] : job.requestHeaders) {
        if (name.isEmpty() || !plainHeaderText(name) || !plainHeaderText(value)
            || name.compare("accept-encoding", Qt::CaseInsensitive) == 0
            || name.compare("user-agent", Qt::CaseInsensitive) == 0
            || name.compare("range", Qt::CaseInsensitive) == 0
            || name.compare("if-range", Qt::CaseInsensitive) == 0)
            continue;
        request.rawHeaders.append(http::RawHeader(name, value));
    }
    if (a.resumeFrom > 0) {
        request.rawHeaders.append(
            http::RawHeader("Range", "bytes=" + QByteArray::number(a.resumeFrom) + '-'));
        request.rawHeaders.append(http::RawHeader("If-Range", job.request.ifRange));
    }
    request.extraCaCertificatesPem = m_extraCaCertificates;

    const Result<http::NetReply *> started = m_nam->get(request);
    if (!started) {
        // The network module is missing or broken: nothing can be fetched.
        m_active.reset();
        endWithoutStart(job, HttpFailure::Network, started.error().message);
        return;
    }
    http::NetReply *reply = *started;
    a.reply = reply;
    reply->setReadBufferSize(NetworkBufferSize);
    connect(reply, &http::NetReply::socketStartedConnecting, this, &THTTP::restartIdleTimer);
    connect(reply, &http::NetReply::encrypted, this, &THTTP::restartIdleTimer);
    connect(reply, &http::NetReply::requestSent, this, [this] {
        restartIdleTimer();
        if (!m_active || m_active->connected)
            return;
        m_active->connected = true;
        m_active->everConnected = true;
        setState(http::Connected, http::stateText(http::Connected));
    });
    connect(reply, &http::NetReply::redirected, this, [this](const QUrl &) {
        restartIdleTimer();
        if (!m_active)
            return;
        m_active->connected = false;
        setState(http::Connecting, http::stateText(http::Connecting));
    });
    connect(reply, &http::NetReply::sslErrors, this, [this](const QStringList &errors) {
        if (!m_active)
            return;
        m_active->tlsErrors.append(errors);
    });
    connect(reply, &http::NetReply::metaDataChanged, this, &THTTP::onMetaData);
    connect(reply, &http::NetReply::readyRead, this, &THTTP::readBody);
    connect(reply, &http::NetReply::finished, this, &THTTP::onReplyFinished);
    restartIdleTimer();
    setState(http::Connecting, http::stateText(http::Connecting));
}

// Ends the network part of the active transfer with a failure of our own; the end is
// reported later from the event loop. The first failure named is the one reported.
void THTTP::failActive(HttpFailure failure, const QString &reason)
{
    if (!m_active || !m_active->reply)
        return;
    Active &a = *m_active;
    if (a.ownFailure == HttpFailure::None) {
        a.ownFailure = failure;
        a.ownReason = reason;
    }
    http::NetReply *reply = a.reply;
    reply->abort(); // normally reports finished at once
    if (m_active && m_active->reply == reply)
        onReplyFinished();
}

void THTTP::failActiveSoon(HttpFailure failure, const QString &reason)
{
    if (!m_active || !m_active->reply)
        return;
    if (m_active->ownFailure == HttpFailure::None) {
        m_active->ownFailure = failure;
        m_active->ownReason = reason;
    }
    QMetaObject::invokeMethod(
        this,
        [this, reply = m_active->reply] {
            if (m_active && m_active->reply == reply)
                failActive(m_active->ownFailure, m_active->ownReason);
        },
        Qt::QueuedConnection);
}

void THTTP::onMetaData()
{
    if (!m_active || !m_active->reply)
        return;
    Active &a = *m_active;
    if (a.documentBegun || a.ownFailure != HttpFailure::None)
        return;
    restartIdleTimer();
    http::NetReply &reply = *a.reply;
    const int status = reply.httpStatus();
    if (status == 0)
        return; // no answer yet
    // A redirect is not the document: the network layer follows it, or ends with the
    // reason it did not. After a hop that failed (the next address refused the
    // connection) the reply still shows the 3xx, without its Location; the end then
    // reports the failure of that hop, not the status.
    if (status >= 300 && status < 400)
        return;
    if (status < 200 || status >= 300) {
        // The server's error page is not the document: it is not written, and the
        // rest of it is not waited for. The network layer is about to report the
        // status as an error of its own; the abort waits until it has.
        const QString reason = http::plainServerText(reply.reasonPhrase());
        failActiveSoon(HttpFailure::HttpStatus, http::statusText(status, reason));
        return;
    }
    // The network layer reads the whole header block before it reports it, so these
    // checks cannot bound what it holds meanwhile; they keep such an answer from being
    // taken for a document. Past its own limits (about a hundred fields, or one very
    // long field) it drops every header and carries on, which would hide the length
    // the server announced: an answer without a single header field is refused.
    const QList<QPair<QByteArray, QByteArray>> headerFields = reply.rawHeaderPairs();
    qint64 headerBytes = 0;
    for (const auto &[name, value] : headerFields)
        headerBytes += name.size() + value.size() + 4;
    if (headerFields.isEmpty() || headerBytes > MaxHeaderBytes) {
        failActive(HttpFailure::BadResponse, u"the server's headers are too large or missing"_s);
        return;
    }
    const Result<std::optional<qint64>> length = http::announcedLength(contentLengthValues(reply));
    if (!length) {
        failActive(HttpFailure::BadResponse, length.error().message);
        return;
    }
    a.announced = *length;
    a.contentType = http::mediaType(reply.contentType());
    a.validator
        = http::validatorFromHeaders(reply.rawHeader("ETag"), reply.rawHeader("Last-Modified"));
    a.file.setFileName(a.outputPath);
    qint64 documentSize = a.announced.value_or(0);
    if (status == 206) {
        // The rest asked for, and nothing else, may be joined to the bytes there.
        const Result<http::ContentRange> range
            = http::contentRange(reply.rawHeader("Content-Range"));
        QString mismatch;
        if (a.resumeFrom <= 0)
            mismatch = u"the server sent a part of the file that was not asked for"_s;
        else if (!range)
            mismatch = range.error().message;
        else if (range->first != a.resumeFrom || range->last != range->complete - 1
            || (a.announced && *a.announced != range->last - range->first + 1))
            mismatch = u"the server sent another part of the file than the one asked for "
                       "(bytes %1-%2 of %3, not from %4)"_s.arg(range->first)
                           .arg(range->last)
                           .arg(range->complete)
                           .arg(a.resumeFrom);
        if (mismatch.isEmpty()) {
            if (!a.file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
                failActive(HttpFailure::WriteFailed,
                    u"cannot open the output file (%1)"_s.arg(a.file.errorString()));
                return;
            }
            if (a.file.size() < a.resumeFrom)
                mismatch = u"the partly downloaded file is shorter than before"_s;
            else if (!a.file.resize(a.resumeFrom) || !a.file.seek(a.resumeFrom)) {
                failActive(HttpFailure::WriteFailed,
                    u"cannot write the output file (%1)"_s.arg(a.file.errorString()));
                return;
            }
        }
        if (!mismatch.isEmpty()) {
            if (a.file.isOpen())
                a.file.close();
            failActive(HttpFailure::RangeMismatch, mismatch);
            return;
        }
        a.offset = a.resumeFrom;
        documentSize = range->complete;
    } else if (!a.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failActive(HttpFailure::WriteFailed,
            u"cannot create the output file (%1)"_s.arg(a.file.errorString()));
        return;
    }
    a.documentBegun = true;
    m_validator = a.validator;
    m_docOutput = THTTPDocOutput {THTTPDocOutput::Headers, a.offset, documentSize};
    emitDocOutput();
}

// Moves what the network layer holds into the output file, then reports progress.
void THTTP::readBody()
{
    if (!m_active || !m_active->reply)
        return;
    Active &a = *m_active;
    restartIdleTimer();
    if (!a.documentBegun && a.ownFailure == HttpFailure::None) {
        onMetaData();
        if (!m_active || !m_active->reply)
            return;
    }
    http::NetReply *reply = a.reply;
    if (!a.documentBegun) {
        // A redirect's or an error's body: not the document.
        while (reply->bytesAvailable() > 0 && reply->read(m_readBuffer.data(), ReadChunkSize) > 0) {
        }
        return;
    }
    bool any = false;
    while (reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(m_readBuffer.data(), ReadChunkSize);
        if (n <= 0)
            break;
        if (a.file.write(m_readBuffer.constData(), n) != n) {
            failActive(HttpFailure::WriteFailed,
                u"cannot write the output file (%1)"_s.arg(a.file.errorString()));
            return;
        }
        a.received += n;
        any = true;
    }
    if (any) {
        m_docOutput = THTTPDocOutput {
            THTTPDocOutput::Data, a.offset + a.received, a.announced ? a.offset + *a.announced : 0};
        emitDocOutput();
    }
}

void THTTP::onReplyFinished()
{
    if (!m_active || !m_active->reply)
        return;
    Active &a = *m_active;
    if (a.ownFailure == HttpFailure::None) {
        const QPointer<THTTP> self(this);
        readBody(); // the last bytes
        if (!self || !m_active || !m_active->reply)
            return;
    }
    http::NetReply *reply = a.reply;
    m_idleTimer.stop();
    a.networkError = int(reply->error());
    a.networkErrorText = reply->errorString();
    a.httpStatus = reply->httpStatus();
    a.reason = http::plainServerText(reply->reasonPhrase());
    a.finalUrl = reply->url();
    a.etag = validatorText(reply->rawHeader("ETag"));
    a.lastModified = validatorText(reply->rawHeader("Last-Modified"));
    a.reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    if (a.file.isOpen())
        a.file.close();
    QMetaObject::invokeMethod(this, &THTTP::finishActive, Qt::QueuedConnection);
}

// Reports the end of the active transfer: the last document output, 5, the result
// and 6, in that order.
void THTTP::finishActive()
{
    if (!m_active || m_active->reply)
        return;
    Active &a = *m_active;
    Q_ASSERT(!m_jobs.empty() && m_jobs.front().id == a.jobId);
    m_jobs.pop_front();

    http::EndFacts facts;
    facts.ownFailure = a.ownFailure;
    facts.ownReason = a.ownReason;
    facts.networkError = http::NetworkError(a.networkError);
    facts.networkErrorText = a.networkErrorText;
    facts.tlsErrors = a.tlsErrors;
    facts.httpStatus = a.httpStatus;
    facts.reason = a.reason;
    facts.bytesReceived = a.received;
    facts.announced = a.announced;
    if (a.finalUrl.isValid() && a.finalUrl != a.url)
        facts.redirectedTo = http::plainServerText(withoutPassword(a.finalUrl).toString(), 200);
    const http::EndVerdict verdict = http::judgeEnd(facts);

    HttpResult result;
    result.url = withoutPassword(a.url);
    result.finalUrl = withoutPassword(a.finalUrl.isValid() ? a.finalUrl : a.url);
    result.outputPath = a.outputPath;
    result.httpStatus = a.httpStatus;
    result.reason
        = a.reason.isEmpty() && a.httpStatus != 0 ? http::standardReason(a.httpStatus) : a.reason;
    result.resumedFrom = a.offset;
    result.bytesReceived = a.received;
    result.bytesTotal = a.announced ? a.offset + *a.announced : 0;
    result.validator = a.validator;
    result.contentType = a.contentType;
    result.complete = verdict.complete;
    result.failure = verdict.failure;
    result.error = verdict.reason;
    result.etag = a.etag;
    result.lastModified = a.lastModified;
    const bool documentBegun = a.documentBegun;
    const bool everConnected = a.everConnected;
    m_active.reset();

    const QPointer<THTTP> self(this);
    m_docOutput.State = verdict.complete ? THTTPDocOutput::End : THTTPDocOutput::Error;
    if (documentBegun) {
        emitDocOutput();
        if (!self)
            return;
    }
    if (everConnected) {
        setState(http::Disconnecting, http::stateText(http::Disconnecting));
        if (!self)
            return;
    }
    m_stateText = http::disconnectedText(verdict.reason);
    emit transferFinished(result);
    if (!self)
        return;
    emit OnStateChanged(this, http::Disconnected);
    if (self && !m_jobs.empty())
        schedulePump();
}

void THTTP::setState(qint16 code, const QString &text)
{
    m_stateText = text;
    emit OnStateChanged(this, code);
}

void THTTP::emitDocOutput()
{
    emit OnDocOutput(this, m_docOutput);
}

void THTTP::restartIdleTimer()
{
    if (m_active)
        m_idleTimer.start(m_active->idleTimeout);
}

} // namespace qb
