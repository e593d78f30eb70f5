#include "tests/support/LoopbackHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qbtest {
namespace {

constexpr qsizetype MaxRequestHead = 64 << 10;
// Keep at most this much queued in a socket: large bodies go out as the client takes
// them, so the server's memory stays flat too.
constexpr qint64 HighWater = 256 << 10;
constexpr qint64 WritePiece = 64 << 10;

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    }
    return "Unknown";
}

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status) + "\r\n";
}

// Whether a conditional request names the document as the client has it.
bool notModified(const RecordedRequest &request, const LoopbackHttpServer::Behaviour &b)
{
    const QByteArray noneMatch = request.header("If-None-Match");
    if (!noneMatch.isEmpty()) {
        if (b.etag.isEmpty())
            return false;
        for (const QByteArray &tag : noneMatch.split(',')) {
            const QByteArray t = tag.trimmed();
            if (t == "*" || t == b.etag || (t.startsWith("W/") && t.mid(2) == b.etag))
                return true;
        }
        return false;
    }
    const QByteArray since = request.header("If-Modified-Since");
    if (since.isEmpty() || !b.lastModified.isValid())
        return false;
    const QDateTime asked = LoopbackHttpServer::httpDate(since);
    // The date as sent: whole seconds.
    const QDateTime sent = b.lastModified.toUTC();
    const QDateTime modified = sent.addMSecs(-sent.time().msec());
    return asked.isValid() && modified <= asked;
}

QByteArray htmlPage(int status)
{
    return "<html><body><h1>" + QByteArray::number(status) + ' ' + reasonFor(status)
        + "</h1></body></html>\n";
}

// Where a body's bytes come from.
class Body
{
public:
    static Body bytes(QByteArray data)
    {
        Body b;
        b.m_size = data.size();
        b.m_bytes = std::move(data);
        return b;
    }
    static Body generated(qint64 size)
    {
        Body b;
        b.m_kind = Kind::Generated;
        b.m_size = size;
        return b;
    }
    static std::optional<Body> file(const QString &path)
    {
        auto f = std::make_unique<QFile>(path);
        if (!f->open(QIODevice::ReadOnly))
            return std::nullopt;
        Body b;
        b.m_kind = Kind::File;
        b.m_size = f->size();
        b.m_file = std::move(f);
        return b;
    }

    qint64 size() const { return m_size; }

    // The next bytes from `offset`; reads go forward only.
    QByteArray read(qint64 offset, qint64 length)
    {
        length = qMin(length, m_size - offset);
        if (length <= 0)
            return {};
        switch (m_kind) {
        case Kind::Bytes:
            return m_bytes.mid(offset, length);
        case Kind::Generated:
            return LoopbackHttpServer::generatedBytes(offset, length);
        case Kind::File:
            if (m_file->pos() != offset)
                m_file->seek(offset);
            return m_file->read(length);
        }
        return {};
    }

private:
    enum class Kind { Bytes, Generated, File };
    Kind m_kind = Kind::Bytes;
    qint64 m_size = 0;
    QByteArray m_bytes;
    std::unique_ptr<QFile> m_file;
};

// How an answer goes out.
struct Plan
{
    QByteArray head; // status line and headers, with the blank line
    Body body;
    qint64 start = 0; // the body's first byte to send (a 206 answer's offset)
    qint64 sendBytes = 0; // body bytes to send (may be fewer than the body has)
    bool chunked = false;
    int chunkSize = 1000;
    bool lastChunk = true; // chunked: send the terminating chunk after the body
    bool keepOpen = false; // do not close after the last byte
    int dripBytes = 0; // > 0: send this many bytes per tick
    int dripIntervalMs = 100;
};

} // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[n, v] : headers) {
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// One accepted connection: reads one request head, hands it to the server, then
// writes the answer the server chose, as fast as the client takes it (or drip by drip).
class LoopbackHttpServer::Connection : public QObject
{
public:
    Connection(LoopbackHttpServer *server, QTcpSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        server->m_connections.insert(this);
        socket->setParent(this);
        connect(socket, &QIODevice::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QIODevice::bytesWritten, this, &Connection::pump);
        connect(socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
        connect(&m_drip, &QTimer::timeout, this, &Connection::drip);
        if (socket->bytesAvailable() > 0)
            onReadyRead();
    }
    ~Connection() override { m_server->m_connections.remove(this); }

    void answer(Plan plan)
    {
        m_plan = std::move(plan);
        m_answering = true;
        m_socket->write(m_plan->head);
        if (m_plan->dripBytes > 0)
            m_drip.start(m_plan->dripIntervalMs);
        else
            pump();
    }

    void closeAfterWrite(const QByteArray &bytes)
    {
        m_answering = true;
        m_socket->write(bytes);
        m_socket->disconnectFromHost();
    }

    void keepSilent() { m_answering = true; }

private:
    void onReadyRead()
    {
        if (m_answering) {
            m_socket->readAll(); // one request per connection; the rest is ignored
            return;
        }
        m_head += m_socket->readAll();
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > MaxRequestHead) {
                closeAfterWrite(statusLine(431) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
            }
            return;
        }
        RecordedRequest request;
        const QList<QByteArray> lines = m_head.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype q = request.target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(q < 0 ? request.target : request.target.left(q));
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        m_head.clear();
        m_server->handle(this, request);
    }

    void pump()
    {
        if (!m_plan || m_plan->dripBytes > 0 || m_done)
            return;
        while (m_socket->bytesToWrite() < HighWater && m_sent < m_plan->sendBytes) {
            if (!writeSome(WritePiece))
                break;
        }
        if (m_sent >= m_plan->sendBytes)
            finish();
    }

    void drip()
    {
        if (!m_plan || m_done)
            return;
        if (m_sent < m_plan->sendBytes)
            writeSome(m_plan->dripBytes);
        if (m_sent >= m_plan->sendBytes) {
            m_drip.stop();
            finish();
        }
    }

    // Sends up to `max` body bytes; false when the body gave none.
    bool writeSome(qint64 max)
    {
        Plan &p = *m_plan;
        if (!p.chunked) {
            const QByteArray piece = p.body.read(p.start + m_sent, qMin(max, p.sendBytes - m_sent));
            if (piece.isEmpty())
                return false;
            m_socket->write(piece);
            m_sent += piece.size();
            m_server->m_bodyBytesSent += piece.size();
            return true;
        }
        // One chunk, announced at its full size even when the cut falls inside it.
        const qint64 chunk = qMin<qint64>(p.chunkSize, p.body.size() - m_sent);
        const QByteArray piece = p.body.read(m_sent, qMin(chunk, p.sendBytes - m_sent));
        if (piece.isEmpty())
            return false;
        m_socket->write(QByteArray::number(chunk, 16) + "\r\n");
        m_socket->write(piece);
        if (piece.size() == chunk)
            m_socket->write("\r\n");
        m_sent += piece.size();
        m_server->m_bodyBytesSent += piece.size();
        return true;
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_plan->chunked && m_plan->lastChunk)
            m_socket->write("0\r\n\r\n");
        if (!m_plan->keepOpen)
            m_socket->disconnectFromHost(); // after what is queued has gone out
    }

    LoopbackHttpServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_head;
    bool m_answering = false;
    std::optional<Plan> m_plan;
    qint64 m_sent = 0;
    bool m_done = false;
    QTimer m_drip;
};

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<RecordedRequest>();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Connections go first (they are children); the listening socket last.
    const QSet<Connection *> open = m_connections;
    for (Connection *c : open)
        delete c;
}

bool LoopbackHttpServer::listen(
    Transport transport, const QSslCertificate &certificate, const QSslKey &key)
{
    m_transport = transport;
    if (transport == Transport::Tls) {
        if (certificate.isNull() || key.isNull()) {
            m_error = u"an https server needs a certificate and a key"_s;
            return false;
        }
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
        &LoopbackHttpServer::acceptPending);
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 LoopbackHttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    QUrl u;
    u.setScheme(m_transport == Transport::Tls ? u"https"_s : u"http"_s);
    u.setHost(u"127.0.0.1"_s);
    u.setPort(port());
    const qsizetype q = path.indexOf(u'?');
    u.setPath(q < 0 ? path : path.left(q));
    if (q >= 0)
        u.setQuery(path.mid(q + 1));
    return u;
}

void LoopbackHttpServer::addDocument(const QString &path, const QByteArray &body)
{
    m_documents.insert(path, body);
}

void LoopbackHttpServer::addGenerated(const QString &path, qint64 size)
{
    m_generated.insert(path, size);
}

void LoopbackHttpServer::serveFolder(const QString &folder)
{
    m_folder = QFileInfo(folder).canonicalFilePath();
}

void LoopbackHttpServer::setBehaviour(const QString &path, const Behaviour &behaviour)
{
    m_behaviours.insert(path, behaviour);
    m_answers.remove(path);
}

void LoopbackHttpServer::setDefaultBehaviour(const Behaviour &behaviour)
{
    m_defaultBehaviour = behaviour;
}

int LoopbackHttpServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const RecordedRequest &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

int LoopbackHttpServer::openConnections() const
{
    return int(m_connections.size());
}

QDateTime LoopbackHttpServer::httpDate(const QByteArray &text)
{
    QDateTime t
        = QLocale::c().toDateTime(QString::fromLatin1(text), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    t.setTimeSpec(Qt::UTC);
    return t;
}

QByteArray LoopbackHttpServer::generatedBytes(qint64 offset, qint64 length)
{
    QByteArray out(length, Qt::Uninitialized);
    char *p = out.data();
    for (qint64 i = 0; i < length; ++i) {
        quint64 x = quint64(offset + i) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        p[i] = char(x >> 56);
    }
    return out;
}

bool LoopbackHttpServer::fileMatchesGenerated(const QString &path, qint64 size, QString *why)
{
    QFile f(path);
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!f.open(QIODevice::ReadOnly))
        return fail(u"cannot open %1: %2"_s.arg(path, f.errorString()));
    if (f.size() != size)
        return fail(u"%1 holds %2 bytes, not %3"_s.arg(path).arg(f.size()).arg(size));
    qint64 offset = 0;
    while (offset < size) {
        const QByteArray got = f.read(1 << 20);
        if (got.isEmpty())
            return fail(u"%1 ended early at %2"_s.arg(path).arg(offset));
        const QByteArray want = generatedBytes(offset, got.size());
        if (got != want) {
            qsizetype i = 0;
            while (got.at(i) == want.at(i))
                ++i;
            return fail(u"%1 differs at byte %2"_s.arg(path).arg(offset + i));
        }
        offset += got.size();
    }
    return true;
}

void LoopbackHttpServer::acceptPending()
{
    while (m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (socket)
            new Connection(this, socket);
    }
}

void LoopbackHttpServer::handle(Connection *connection, const RecordedRequest &request)
{
    m_requests.append(request);
    emit requestReceived(request);

    const Behaviour b = m_behaviours.value(request.path, m_defaultBehaviour);
    if (b.answerDelayMs > 0) {
        // The connection is the context: a client that gives up ends the wait too.
        connection->keepSilent();
        QTimer::singleShot(b.answerDelayMs, connection,
            [this, connection, request] { respond(connection, request); });
        return;
    }
    respond(connection, request);
}

void LoopbackHttpServer::respond(Connection *connection, const RecordedRequest &request)
{
    const bool head = request.method == "HEAD";
    Behaviour b = m_behaviours.value(request.path, m_defaultBehaviour);
    const int answer = m_answers[request.path]++;
    if (b.faultAnswers >= 0 && answer >= b.faultAnswers)
        b.fault = Fault::None;
    if ((request.method != "GET" && !head) || (head && b.refuseHead)) {
        connection->closeAfterWrite(
            statusLine(405) + "Allow: GET\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const QByteArray common = "Connection: close\r\n";

    auto page = [&](int status, const QByteArray &extra = {}) {
        const QByteArray body = status == 302 ? QByteArray("Moved\n") : htmlPage(status);
        QByteArray bytes = statusLine(status) + common + extra + "Content-Type: text/html\r\n"
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        if (!head)
            bytes += body;
        connection->closeAfterWrite(bytes);
    };

    switch (b.fault) {
    case Fault::NotFound:
        page(404);
        return;
    case Fault::ServerError:
        page(500);
        return;
    case Fault::Redirect: {
        // Hops left: the query "hop=k" carries it along the chain.
        int left = b.redirects;
        if (request.query.startsWith("hop="))
            left = request.query.mid(4).toInt();
        QByteArray location = b.location;
        if (left > 1) {
            location = QUrl::toPercentEncoding(request.path, "/")
                + "?hop=" + QByteArray::number(left - 1);
        }
        page(302, "Location: " + location + "\r\n");
        return;
    }
    case Fault::RedirectLoop:
        page(302, "Location: " + request.target + "\r\n");
        return;
    case Fault::Silent:
        connection->keepSilent();
        return;
    default:
        break;
    }

    // The faults below deliver a document.
    std::optional<Body> body;
    if (m_documents.contains(request.path)) {
        body = Body::bytes(m_documents.value(request.path));
    } else if (m_generated.contains(request.path)) {
        body = Body::generated(m_generated.value(request.path));
    } else if (!m_folder.isEmpty() && !request.path.split(u'/').contains(u".."_s)) {
        const QFileInfo info(m_folder + request.path);
        const QString real = info.canonicalFilePath();
        if (info.isFile() && real.startsWith(m_folder + u'/'))
            body = Body::file(real);
    }
    if (!body) {
        page(404);
        return;
    }

    QByteArray validators;
    if (!b.etag.isEmpty())
        validators += "ETag: " + b.etag + "\r\n";
    QByteArray lastModified;
    if (b.lastModified.isValid()) {
        lastModified = QLocale::c()
                           .toString(b.lastModified.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s)
                           .toLatin1();
        validators += "Last-Modified: " + lastModified + "\r\n";
    }
    if (b.honourConditional && notModified(request, b)) {
        connection->closeAfterWrite(statusLine(304) + common + validators + "\r\n");
        return;
    }

    const qint64 size = body->size();
    const qint64 half = size / 2;
    Plan plan;
    plan.sendBytes = size;
    // A range of a plainly delivered document: "bytes=N-" only, as the client asks.
    const QByteArray range = request.header("Range");
    const QByteArray ifRange = request.header("If-Range");
    const bool plainDelivery = b.fault == Fault::None || b.fault == Fault::CloseMidBody;
    if (!head && plainDelivery && range.startsWith("bytes=") && range.endsWith('-')
        && b.ranges != Ranges::Ignore
        && (ifRange.isEmpty() || ifRange == b.etag || ifRange == lastModified)) {
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        if (b.ranges == Ranges::Unsatisfiable || from >= size) {
            connection->closeAfterWrite(statusLine(416) + common + "Content-Range: bytes */"
                + QByteArray::number(size) + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        plan.start = b.ranges == Ranges::WrongRange ? 0 : from;
        plan.sendBytes = size - plan.start;
        if (answer < b.cuts.size())
            plan.sendBytes = qBound<qint64>(0, b.cuts.at(answer) - plan.start, plan.sendBytes);
        plan.head = statusLine(206) + common + "Content-Type: " + b.contentType + "\r\n"
            + validators + "Content-Range: bytes " + QByteArray::number(plan.start) + '-'
            + QByteArray::number(size - 1) + '/' + QByteArray::number(size) + "\r\n"
            + "Content-Length: " + QByteArray::number(size - plan.start) + "\r\n\r\n";
        plan.body = std::move(*body);
        connection->answer(std::move(plan));
        return;
    }

    QByteArray headers
        = statusLine(200) + common + "Content-Type: " + b.contentType + "\r\n" + validators;
    const QByteArray length = "Content-Length: " + QByteArray::number(size) + "\r\n";
    switch (b.fault) {
    case Fault::CloseMidBody:
        headers += length;
        plan.sendBytes = b.cutAfter < 0 ? half : qMin(b.cutAfter, size);
        break;
    case Fault::LongContentLength:
        headers += "Content-Length: " + QByteArray::number(size + b.extraLength) + "\r\n";
        break;
    case Fault::TwoContentLengths:
        headers += length + "Content-Length: " + QByteArray::number(size + b.extraLength) + "\r\n";
        break;
    case Fault::Chunked:
        headers += "Transfer-Encoding: chunked\r\n";
        plan.chunked = true;
        plan.chunkSize = qMax(1, b.chunkSize);
        break;
    case Fault::CutChunked:
        headers += "Transfer-Encoding: chunked\r\n";
        plan.chunked = true;
        plan.chunkSize = qMax(1, b.chunkSize);
        plan.lastChunk = false;
        plan.sendBytes = b.cutAfter < 0 ? half : qMin(b.cutAfter, size);
        break;
    case Fault::NoContentLength:
        break;
    case Fault::Stall:
        if (b.announceLength)
            headers += length;
        plan.sendBytes = b.cutAfter < 0 ? 0 : qMin(b.cutAfter, size);
        plan.keepOpen = true;
        break;
    case Fault::SlowDrip:
        if (b.announceLength)
            headers += length;
        plan.dripBytes = qMax(1, b.dripBytes);
        plan.dripIntervalMs = qMax(1, b.dripIntervalMs);
        break;
    case Fault::HugeHeaders: {
        headers += length;
        const QByteArray filler(qMax(1, b.hugeHeaderLineBytes), 'x');
        for (qint64 i = 0, bytes = 0; bytes < b.hugeHeaderBytes; ++i) {
            const QByteArray line = "X-Filler-" + QByteArray::number(i) + ": " + filler + "\r\n";
            headers += line;
            bytes += line.size();
        }
        break;
    }
    default:
        headers += length;
        if (answer < b.cuts.size())
            plan.sendBytes = qBound<qint64>(0, b.cuts.at(answer), size);
        break;
    }
    plan.head = headers + "\r\n";
    if (head) {
        plan.sendBytes = 0;
        plan.lastChunk = false;
        plan.dripBytes = 0;
    }
    plan.body = std::move(*body);
    connection->answer(std::move(plan));
}

} // namespace qbtest
