#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the program asks of the network module (libqb_netengine.so), in QtCore types
// only. The module holds everything that needs Qt Network (and with it the Kerberos,
// proxy and TLS libraries), and the program loads it at the first network use
// (NetworkModule.h), so that a start that never goes online does not load any of it.
//
// The module and the program are built together: NetworkInterfaceVersion changes with
// every change of these classes, and a module of another version is not used.
namespace qb::http {

inline constexpr int NetworkInterfaceVersion = 1;

// Why a request failed, as the network layer says it. The values are those of Qt
// Network's own codes, so that the module hands them on as they are.
enum class NetworkError : int {
    NoError = 0,
    ConnectionRefusedError = 1,
    RemoteHostClosedError,
    HostNotFoundError,
    TimeoutError,
    OperationCanceledError,
    SslHandshakeFailedError,
    TemporaryNetworkFailureError,
    NetworkSessionFailedError,
    BackgroundRequestNotAllowedError,
    TooManyRedirectsError,
    InsecureRedirectError,
    UnknownNetworkError = 99,
    ProxyConnectionRefusedError = 101,
    ProxyConnectionClosedError,
    ProxyNotFoundError,
    ProxyTimeoutError,
    ProxyAuthenticationRequiredError,
    UnknownProxyError = 199,
    ContentAccessDenied = 201,
    ContentOperationNotPermittedError,
    ContentNotFoundError,
    AuthenticationRequiredError,
    ContentReSendError,
    ContentConflictError,
    ContentGoneError,
    UnknownContentError = 299,
    ProtocolUnknownError = 301,
    ProtocolInvalidOperationError,
    ProtocolFailure = 399,
    InternalServerError = 401,
    OperationNotImplementedError,
    ServiceUnavailableError,
    UnknownServerError = 499,
};

// One header of a request: name and value.
using RawHeader = QPair<QByteArray, QByteArray>;

// One request. Every request of the program follows redirects up to MaxRedirects but
// never to a less safe scheme, never comes from a cache, verifies certificates and
// uses the system's proxy settings; the module sees to that.
struct NetworkRequest
{
    QUrl url;
    QList<RawHeader> rawHeaders; // sent in this order
    // Certificate authorities trusted besides the system's ones, in PEM form.
    QByteArray extraCaCertificatesPem;
};

// What a request under way reports; called on the thread that made the request, from
// its event loop, or from inside NetworkReply::abort() (onFinished).
class NetworkReplyEvents
{
public:
    virtual void onStartedConnecting() = 0;
    virtual void onEncrypted() = 0;
    virtual void onRequestSent() = 0;
    virtual void onRedirected(const QUrl &to) = 0;
    virtual void onTlsErrors(const QStringList &errors) = 0;
    virtual void onMetaDataChanged() = 0;
    virtual void onReadyRead() = 0;
    virtual void onFinished() = 0;

protected:
    ~NetworkReplyEvents() = default;
};

// A request under way or ended. Deleting it ends the request without further events.
class NetworkReply
{
public:
    virtual ~NetworkReply() = default;
    // Ends the request; reports onFinished() before it returns, unless it had already.
    virtual void abort() = 0;
    virtual void setReadBufferSize(qint64 bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    virtual bool isHead() const = 0;
    virtual QUrl requestUrl() const = 0;
    virtual QUrl url() const = 0; // where the answer came from, after redirects
    virtual int httpStatus() const = 0; // 0 while no answer came
    virtual QString reasonPhrase() const = 0;
    virtual QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const = 0;
    virtual QByteArray rawHeader(const QByteArray &name) const = 0;
    virtual QString contentType() const = 0; // the Content-Type header as sent
    virtual QDateTime lastModified() const = 0; // invalid when none or not a date
    virtual NetworkError error() const = 0;
    virtual QString errorString() const = 0;
};

// The connection pool of one client. Deleting it ends its requests; their replies
// must be deleted first.
class NetworkEngine
{
public:
    virtual ~NetworkEngine() = default;
    // Starts a GET or a HEAD; events go to `events` until the reply is deleted.
    virtual NetworkReply *get(const NetworkRequest &request, NetworkReplyEvents *events) = 0;
    virtual NetworkReply *head(const NetworkRequest &request, NetworkReplyEvents *events) = 0;
    virtual void clearConnectionCache() = 0;
};

// What the module gives: its version and how to make an engine.
struct NetworkModuleEntry
{
    int version = 0; // NetworkInterfaceVersion of the module's build
    NetworkEngine *(*createEngine)() = nullptr;
};

} // namespace qb::http

// The one function the module exports, by this name.
#define QB_NETWORK_MODULE_ENTRY "qb_network_module_entry"
using QbNetworkModuleEntryFunction = const qb::http::NetworkModuleEntry *();
