// The network module: the program's requests over Qt Network. Built as a loadable
// module (libqb_netengine.so) that exports one function, the entry; the program loads
// it at its first network use (NetworkModule.cpp).
#include "platform/http/HttpRules.h"
#include "platform/http/NetworkEngine.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

namespace qb::http {
namespace {

// Our codes are Qt Network's, value for value.
#define QB_SAME_CODE(name)                                                                         \
    static_assert(int(NetworkError::name) == int(QNetworkReply::name), "NetworkError::" #name)
// The build stops if a number differs, because Reply::error() converts Qt's code to ours by its
// number alone. A code added to NetworkError is checked only once it has a line here.
QB_SAME_CODE(NoError);
QB_SAME_CODE(ConnectionRefusedError);
QB_SAME_CODE(RemoteHostClosedError);
QB_SAME_CODE(HostNotFoundError);
QB_SAME_CODE(TimeoutError);
QB_SAME_CODE(OperationCanceledError);
QB_SAME_CODE(SslHandshakeFailedError);
QB_SAME_CODE(TemporaryNetworkFailureError);
QB_SAME_CODE(NetworkSessionFailedError);
QB_SAME_CODE(BackgroundRequestNotAllowedError);
QB_SAME_CODE(TooManyRedirectsError);
QB_SAME_CODE(InsecureRedirectError);
QB_SAME_CODE(UnknownNetworkError);
QB_SAME_CODE(ProxyConnectionRefusedError);
QB_SAME_CODE(ProxyConnectionClosedError);
QB_SAME_CODE(ProxyNotFoundError);
QB_SAME_CODE(ProxyTimeoutError);
QB_SAME_CODE(ProxyAuthenticationRequiredError);
QB_SAME_CODE(UnknownProxyError);
QB_SAME_CODE(ContentAccessDenied);
QB_SAME_CODE(ContentOperationNotPermittedError);
QB_SAME_CODE(ContentNotFoundError);
QB_SAME_CODE(AuthenticationRequiredError);
QB_SAME_CODE(ContentReSendError);
QB_SAME_CODE(ContentConflictError);
QB_SAME_CODE(ContentGoneError);
QB_SAME_CODE(UnknownContentError);
QB_SAME_CODE(ProtocolUnknownError);
QB_SAME_CODE(ProtocolInvalidOperationError);
QB_SAME_CODE(ProtocolFailure);
QB_SAME_CODE(InternalServerError);
QB_SAME_CODE(OperationNotImplementedError);
QB_SAME_CODE(ServiceUnavailableError);
QB_SAME_CODE(UnknownServerError);
#undef QB_SAME_CODE

// Adapts one QNetworkReply to the interface the program sees: signals become calls on the events
// object, getters read through to Qt. When the Qt reply is gone the getters still answer, with
// fallback values.
class Reply final : public NetworkReply
{
public:
    // The reply must not be null, and events must stay valid until this object is destroyed, since
    // the pointer is kept without ownership. The operation and the address are copied now so that
    // isHead() and requestUrl() answer even after the Qt reply is gone.
    Reply(QNetworkReply *reply, NetworkReplyEvents *events)
        : m_reply(reply)
        , m_head(reply->operation() == QNetworkAccessManager::HeadOperation)
        , m_requestUrl(reply->request().url())
    {
        // The reply is sender and context of each connection, so they end with it and the
        // destructor can cut them in one call. The lambdas hold events, not this.
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply,
            [events] { events->onStartedConnecting(); });
        QObject::connect(
            reply, &QNetworkReply::encrypted, reply, [events] { events->onEncrypted(); });
        QObject::connect(
            reply, &QNetworkReply::requestSent, reply, [events] { events->onRequestSent(); });
        QObject::connect(reply, &QNetworkReply::redirected, reply,
            [events](const QUrl &to) { events->onRedirected(to); });
        // This only reports: the errors are not ignored, so the handshake still fails. They cross
        // the interface as plain text.
        QObject::connect(
            reply, &QNetworkReply::sslErrors, reply, [events](const QList<QSslError> &errors) {
                QStringList texts;
                for (const QSslError &error : errors)
                    texts.append(error.errorString());
                events->onTlsErrors(texts);
            });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
            [events] { events->onMetaDataChanged(); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [events] { events->onReadyRead(); });
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [events] { events->onFinished(); });
    }

    ~Reply() override
    {
        if (QNetworkReply *reply = m_reply) {
            // This comes before abort(), which emits finished at once: NetReply, the events
            // object, may be halfway through its own destruction by then.
            QObject::disconnect(reply, nullptr, reply, nullptr);
            if (reply->isRunning())
                reply->abort();
            // Not deleted here: this may run in one of the reply's own signals.
            reply->deleteLater();
        }
    }

    // On a running request onFinished() is called before this returns, so callers must expect
    // their state to have changed.
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    void setReadBufferSize(qint64 bytes) override
    {
        if (m_reply)
            m_reply->setReadBufferSize(bytes);
    }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    qint64 read(char *data, qint64 maxSize) override
    {
        // -1 ends a read loop just as an error would; THTTP::readBody() stops at anything not
        // above 0.
        return m_reply ? m_reply->read(data, maxSize) : -1;
    }
    bool isHead() const override { return m_head; }
    QUrl requestUrl() const override { return m_requestUrl; }
    // After a redirect this is the address followed to, while requestUrl() stays the first one.
    QUrl url() const override { return m_reply ? m_reply->url() : m_requestUrl; }
    int httpStatus() const override
    {
        // Before the headers arrive the attribute is unset and converts to 0, which
        // THTTP::onMetaData() takes as no answer yet.
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    QString reasonPhrase() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
                       : QString();
    }
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const override
    {
        return m_reply ? m_reply->rawHeaderPairs() : QList<QPair<QByteArray, QByteArray>>();
    }
    QByteArray rawHeader(const QByteArray &name) const override
    {
        return m_reply ? m_reply->rawHeader(name) : QByteArray();
    }
    QString contentType() const override
    {
        return m_reply ? m_reply->header(QNetworkRequest::ContentTypeHeader).toString() : QString();
    }
    QDateTime lastModified() const override
    {
        if (!m_reply)
            return {};
        const QVariant modified = m_reply->header(QNetworkRequest::LastModifiedHeader);
        return modified.isValid() ? modified.toDateTime() : QDateTime();
    }
    NetworkError error() const override
    {
        // A lost reply counts as cancelled, since NoError would make it look like a finished
        // transfer.
        return m_reply ? NetworkError(int(m_reply->error())) : NetworkError::OperationCanceledError;
    }
    QString errorString() const override { return m_reply ? m_reply->errorString() : QString(); }

private:
    // Null once the manager that owned the reply is gone.
    QPointer<QNetworkReply> m_reply;
    bool m_head = false;
    QUrl m_requestUrl;
};

// Holds one connection pool. The manager is parent to its Qt replies, so destroying the engine
// deletes them and leaves any remaining Reply with a null pointer.
class Engine final : public NetworkEngine
{
public:
    Engine()
    {
        // This setting is process-wide, not limited to m_nam.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }

    // The caller owns the returned Reply; NetAccess keeps it in a unique_ptr.
    NetworkReply *get(const NetworkRequest &request, NetworkReplyEvents *events) override
    {
        return new Reply(m_nam.get(qtRequest(request)), events);
    }
    NetworkReply *head(const NetworkRequest &request, NetworkReplyEvents *events) override
    {
        return new Reply(m_nam.head(qtRequest(request)), events);
    }
    void clearConnectionCache() override { m_nam.clearConnectionCache(); }

private:
    static QNetworkRequest qtRequest(const NetworkRequest &in)
    {
        QNetworkRequest request(in.url);
        // A redirect from https to http ends in InsecureRedirectError; http to https is followed.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(MaxRedirects);
        // Also asks caches along the way to revalidate their copy.
        request.setAttribute(
            QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Setting a name again replaces its value, so of two equal names the last one wins.
        for (const auto &[name, value] : in.rawHeaders)
            request.setRawHeader(name, value);
        if (!in.extraCaCertificatesPem.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // These are added to the default authorities, for this request alone. One PEM text may
            // hold several certificates.
            tls.addCaCertificates(QSslCertificate::fromData(in.extraCaCertificatesPem));
            request.setSslConfiguration(tls);
        }
        return request;
    }

    QNetworkAccessManager m_nam;
};

NetworkEngine *createEngine()
{
    return new Engine;
}

// The loader compares the version before it calls createEngine, so a module with other class
// layouts is refused before any of its objects is used.
const NetworkModuleEntry entry {NetworkInterfaceVersion, &createEngine};

} // namespace
} // namespace qb::http

// C linkage keeps the name unmangled for dlsym(), and default visibility exports it even where the
// build hides symbols. The result points to static data of the module: it is not to be freed, and
// holds as long as the module stays loaded.
extern "C" __attribute__((visibility("default"))) const qb::http::NetworkModuleEntry *
qb_network_module_entry()
{
    return &qb::http::entry;
}
