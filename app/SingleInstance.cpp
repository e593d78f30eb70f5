#include "app/SingleInstance.h"

#include "platform/base/LockFile.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The request a later start sends, the longest answer it reads, and how long it waits
// in all for the running program to answer. The running program gives a peer as long
// to send its request and take the answer.
constexpr char kRaise[] = "raise\n";
constexpr qsizetype kRaiseSize = qsizetype(sizeof kRaise) - 1;
constexpr qsizetype kMaxAnswer = 4096;
constexpr int kWaitMs = 5000;
// Peers served at the same time; more wait in the listen queue.
constexpr size_t kMaxClients = 16;

// The socket address of a path; false when the path does not fit in one.
bool socketAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Checks the user's socket folder, and makes it first when `make` is set: a real
// folder (not a link), owned by this user, that nobody else may enter. False when it
// is not so: then no socket there is used, neither to listen nor to ask.
bool privateFolder(const QString &path, bool make)
{
    const QByteArray name = QFile::encodeName(path);
    if (make && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        const int ms = int(std::clamp<qint64>(deadline.remainingTime(), 0, kWaitMs));
        const int n = ::poll(&p, 1, ms);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// A peer of the running program: what it sent so far, then the answer still to send.
struct SingleInstance::Client
{
    int fd = -1;
    QSocketNotifier *readable = nullptr;
    QSocketNotifier *writable = nullptr;
    QTimer *limit = nullptr;
    QByteArray request;
    QByteArray answer; // what is still to be sent
    ~Client()
    {
        delete readable;
        delete writable;
        delete limit;
        closeFd(fd);
    }
};

SingleInstance::SingleInstance(const QString &home, QObject *parent)
    : QObject(parent)
    , m_home(home)
{ }

SingleInstance::~SingleInstance()
{
    m_clients.clear();
    delete m_listenNotifier;
    if (m_listenFd >= 0) {
        closeFd(m_listenFd);
        // Before the lock goes: a start that takes it next makes its own socket.
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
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

QString SingleInstance::socketFolder()
{
    return QDir::tempPath() + QStringLiteral("/quillbase-%1").arg(::geteuid());
}

QString SingleInstance::socketPath(const QString &home)
{
    return socketFolder() + u'/' + serverName(home);
}

void SingleInstance::removeStaleSocket(const QString &home)
{
    const QByteArray path = QFile::encodeName(socketPath(home));
    struct stat info;
    if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.constData());
}

SingleInstance::Claim SingleInstance::claim()
{
    m_lock = std::make_unique<qb::LockFile>(QDir(m_home).filePath(QStringLiteral("Qb.lock")));
    // The lock is held for the whole run, however long: a lock whose process is gone is
    // let go by the system, and tryLock() takes the file over.
    // A start can meet a lock whose owner has not opened its socket yet, or is busy for
    // a moment: it tries again until the deadline.
    const QDeadlineTimer deadline(kWaitMs);
    const auto readOwner = [this] {
        const std::optional<qb::LockFile::Holder> holder = m_lock->holder();
        if (holder)
            m_ownerPid = holder->pid;
        return holder;
    };
    do {
        const qb::Result<void> taken = m_lock->tryLock();
        if (taken) {
            serve();
            return Claim::First;
        }
        if (taken.error().code != qb::Error::Busy) {
            m_lock.reset();
            return Claim::Unguarded;
        }
        // qbcatalog has no window to raise: it says who it is in the lock file.
        if (const auto holder = readOwner(); holder && holder->appName == toolName()) {
            m_lock.reset();
            return Claim::Updating;
        }
        if (askToRaise(deadline))
            return Claim::Raised;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    readOwner();
    m_lock.reset();
    return Claim::NoAnswer;
}

bool SingleInstance::askToRaise(const QDeadlineTimer &deadline)
{
    sockaddr_un address;
    if (!privateFolder(socketFolder(), false) || !socketAddress(socketPath(m_home), &address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto fail = [&fd] {
        closeFd(fd);
        return false;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A full listen queue: the connection is made once the program accepts.
        if (errno != EINPROGRESS && errno != EAGAIN)
            return fail();
        int error = 0;
        socklen_t size = sizeof error;
        if (!waitFor(fd, POLLOUT, deadline)
            || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return fail();
    }
    for (qsizetype sent = 0; sent < kRaiseSize;) {
        const ssize_t n = ::send(fd, kRaise + sent, size_t(kRaiseSize - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, deadline))
            continue;
        else
            return fail();
    }
    QByteArray answer;
    char buffer[512];
    while (!answer.endsWith('\n') && answer.size() < kMaxAnswer) {
        const ssize_t n = ::recv(
            fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, kMaxAnswer - answer.size())), 0);
        if (n > 0)
            answer.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && waitFor(fd, POLLIN, deadline))
            continue;
        else
            break; // the end, an error or the deadline
    }
    closeFd(fd);
    if (!answer.endsWith('\n'))
        return false;
    answer.chop(1);
    m_raisedWindow = QString::fromUtf8(answer);
    return true;
}

void SingleInstance::serve()
{
    // Failures leave the program without a socket: later starts then find no answer
    // and say so.
    const QString path = socketPath(m_home);
    sockaddr_un address;
    if (!privateFolder(socketFolder(), true) || !socketAddress(path, &address))
        return;
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return;
    // The lock is ours, so a socket of that name was left by a program that died.
    removeStaleSocket(m_home);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        closeFd(m_listenFd);
        return;
    }
    m_socketPath = path;
    // The folder already keeps others out; the socket does too, whatever the umask.
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(m_listenFd, 8) != 0) {
        closeFd(m_listenFd);
        ::unlink(address.sun_path);
        return;
    }
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptClients);
}

void SingleInstance::acceptClients()
{
    while (m_clients.size() < kMaxClients) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // none waiting, or out of descriptors: tried again at the next one
        }
        auto client = std::make_unique<Client>();
        Client *c = client.get();
        c->fd = fd;
        c->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(c->readable, &QSocketNotifier::activated, this, [this, c] { readClient(c); });
        c->limit = new QTimer;
        c->limit->setSingleShot(true);
        connect(c->limit, &QTimer::timeout, this, [this, c] { dropClient(c); });
        c->limit->start(kWaitMs);
        m_clients.push_back(std::move(client));
    }
    // Full: the peers wait in the listen queue until one is done.
    m_listenNotifier->setEnabled(false);
}

void SingleInstance::readClient(Client *c)
{
    char buffer[64];
    const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        dropClient(c); // gone before it asked
        return;
    }
    c->request.append(buffer, n);
    const qsizetype end = c->request.indexOf('\n');
    if (end < 0) {
        if (c->request.size() > kRaiseSize)
            dropClient(c);
        return;
    }
    if (c->request.left(end + 1) != kRaise) {
        dropClient(c);
        return;
    }
    c->readable->setEnabled(false);
    // The title is one line of the answer. The callback may run an event loop: the
    // client is looked up again afterwards.
    QString line = onRaise ? onRaise() : QString();
    line.replace(u'\n', u' ');
    const auto still = std::find_if(m_clients.begin(), m_clients.end(),
        [c](const std::unique_ptr<Client> &each) { return each.get() == c; });
    if (still == m_clients.end())
        return;
    c->answer = line.toUtf8() + '\n';
    writeClient(c);
}

void SingleInstance::writeClient(Client *c)
{
    while (!c->answer.isEmpty()) {
        const ssize_t n
            = ::send(c->fd, c->answer.constData(), size_t(c->answer.size()), MSG_NOSIGNAL);
        if (n > 0) {
            c->answer.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!c->writable) {
                c->writable = new QSocketNotifier(c->fd, QSocketNotifier::Write);
                connect(
                    c->writable, &QSocketNotifier::activated, this, [this, c] { writeClient(c); });
            }
            return;
        }
        break; // the peer went away
    }
    dropClient(c);
}

void SingleInstance::dropClient(Client *c)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
        [c](const std::unique_ptr<Client> &each) { return each.get() == c; });
    if (it == m_clients.end())
        return;
    // Deleting a notifier from inside its own signal is not allowed: later.
    std::unique_ptr<Client> gone = std::move(*it);
    m_clients.erase(it);
    if (gone->readable)
        gone->readable->setEnabled(false);
    if (gone->writable)
        gone->writable->setEnabled(false);
    gone->limit->stop();
    ::shutdown(gone->fd, SHUT_RDWR);
    QTimer::singleShot(0, this, [done = std::shared_ptr<Client>(std::move(gone))] {});
    if (m_listenNotifier)
        m_listenNotifier->setEnabled(true);
}
