#pragma once

#include "platform/base/Result.h"
#include "platform/http/NetworkEngine.h"

#include <QObject>

#include <memory>

// The program's side of the network module: loading it at the first network use, and
// QObject wrappers of its engine and replies for the HTTP client and the mirror test.
namespace qb::http {

// The module's file name, and the package that installs it.
inline constexpr char NetworkModuleFileName[] = "libqb_netengine.so";
inline constexpr char NetworkModulePackage[] = "quillbase";

// The places the module is looked for, in order: where the package installs it, from
// the program's folder, and next to the program (the build folder). Only the
// program's own folder decides: nothing from the environment or the catalog.
QStringList networkModuleCandidates();

// The module's entry, loading the module at the first call. The module stays loaded
// for the rest of the process. Safe to call from any thread. A failure names the file
// that could not be loaded and why, and says to reinstall the package; it is not kept,
// so that the next call tries again.
Result<const NetworkModuleEntry *> loadNetworkModule();

// Makes the loader open `path` in place of the module's places, so that a test can see
// the network fail as it does where the module is missing or broken; an empty path
// goes back to the module's places. Only possible while the module is not loaded yet:
// returns false, and changes nothing, once it is.
bool setNetworkModuleFileForTesting(const QString &path);

// A request under way, with the signals Qt Network's replies have. Owned by the
// NetAccess that made it (its QObject parent) unless deleted before.
class NetReply : public QObject, private NetworkReplyEvents
{
    Q_OBJECT

public:
    ~NetReply() override;

    void abort() { m_reply->abort(); }
    void setReadBufferSize(qint64 bytes) { m_reply->setReadBufferSize(bytes); }
    qint64 bytesAvailable() const { return m_reply->bytesAvailable(); }
    qint64 read(char *data, qint64 maxSize) { return m_reply->read(data, maxSize); }
    bool isHead() const { return m_reply->isHead(); }
    QUrl requestUrl() const { return m_reply->requestUrl(); }
    QUrl url() const { return m_reply->url(); }
    int httpStatus() const { return m_reply->httpStatus(); }
    QString reasonPhrase() const { return m_reply->reasonPhrase(); }
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const
    {
        return m_reply->rawHeaderPairs();
    }
    QByteArray rawHeader(const QByteArray &name) const { return m_reply->rawHeader(name); }
    QString contentType() const { return m_reply->contentType(); }
    QDateTime lastModified() const { return m_reply->lastModified(); }
    NetworkError error() const { return m_reply->error(); }
    QString errorString() const { return m_reply->errorString(); }

signals:
    void socketStartedConnecting();
    void encrypted();
    void requestSent();
    void redirected(const QUrl &to);
    void sslErrors(const QStringList &errors);
    void metaDataChanged();
    void readyRead();
    void finished();

private:
    friend class NetAccess;
    explicit NetReply(QObject *parent);

    void onStartedConnecting() override { emit socketStartedConnecting(); }
    void onEncrypted() override { emit encrypted(); }
    void onRequestSent() override { emit requestSent(); }
    void onRedirected(const QUrl &to) override { emit redirected(to); }
    void onTlsErrors(const QStringList &errors) override { emit sslErrors(errors); }
    void onMetaDataChanged() override { emit metaDataChanged(); }
    void onReadyRead() override { emit readyRead(); }
    void onFinished() override { emit finished(); }

    std::unique_ptr<NetworkReply> m_reply;
};

// The connection pool of one client, over the module's engine, which it makes at the
// first request. Not thread-safe: one thread, which runs an event loop.
class NetAccess : public QObject
{
    Q_OBJECT

public:
    explicit NetAccess(QObject *parent = nullptr);
    ~NetAccess() override;

    // Starts a request. Fails, without a reply, only when the module cannot be loaded.
    Result<NetReply *> get(const NetworkRequest &request);
    Result<NetReply *> head(const NetworkRequest &request);
    void clearConnectionCache();

private:
    Result<NetReply *> start(const NetworkRequest &request, bool head);

    std::unique_ptr<NetworkEngine> m_engine;
};

} // namespace qb::http
