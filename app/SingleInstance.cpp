#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>

namespace {

// The request a later start sends, the longest answer it reads, and how long it waits
// in all for the running program to answer.
constexpr char kRaise[] = "raise\n";
constexpr qint64 kMaxAnswer = 4096;
constexpr int kWaitMs = 5000;

} // namespace

SingleInstance::SingleInstance(const QString &home, QObject *parent)
    : QObject(parent)
    , m_home(home)
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::serverName(const QString &home)
{
    const QFileInfo info(home);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash
        = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("quillbase-") + QString::fromLatin1(hash);
}

SingleInstance::Claim SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(QDir(m_home).filePath(QStringLiteral("Qb.lock")));
    // The lock is held for the whole run, however long: never stale by age. A lock
    // whose process is gone is stale all the same, and tryLock() takes it over.
    m_lock->setStaleLockTime(0);
    // A start can meet a lock whose owner has not opened its socket yet, or is busy for
    // a moment: it tries again until the deadline.
    const QDeadlineTimer deadline(kWaitMs);
    do {
        if (m_lock->tryLock(0)) {
            serve();
            return Claim::First;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_lock.reset();
            return Claim::Unguarded;
        }
        // qbcatalog has no window to raise: it says who it is in the lock file.
        QString host, app;
        if (m_lock->getLockInfo(&m_ownerPid, &host, &app) && app == toolName()) {
            m_lock.reset();
            return Claim::Updating;
        }
        if (askToRaise(deadline))
            return Claim::Raised;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    QString host, app;
    m_lock->getLockInfo(&m_ownerPid, &host, &app);
    m_lock.reset();
    return Claim::NoAnswer;
}

bool SingleInstance::askToRaise(const QDeadlineTimer &deadline)
{
    const auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(serverName(m_home));
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(left()))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < kMaxAnswer) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(left()))
            break;
        answer += socket.read(kMaxAnswer - answer.size());
    }
    if (!answer.endsWith('\n'))
        return false;
    answer.chop(1);
    m_raisedWindow = QString::fromUtf8(answer);
    return true;
}

void SingleInstance::serve()
{
    const QString name = serverName(m_home);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket of that name was left by a program that died.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return; // later starts then find no answer and say so
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > qint64(sizeof kRaise))
                        client->disconnectFromServer();
                    return;
                }
                const QByteArray request = client->readLine(sizeof kRaise);
                if (request != kRaise) {
                    client->disconnectFromServer();
                    return;
                }
                const QString title = onRaise ? onRaise() : QString();
                // The title is one line of the answer.
                QString line = title;
                line.replace(u'\n', u' ');
                client->write(line.toUtf8() + '\n');
                client->disconnectFromServer();
            });
        }
    });
}
