// The socket over which a later start asks the running program to raise its window:
// who may reach it, what it answers, and the socket a killed program left behind.
// Peers are plain Unix domain socket clients on a thread of their own, so that the
// program's side answers from this thread's event loop. And what a start makes of the
// lock file it finds: held by another process (an older program's QLockFile or our
// lock), left by one that died, damaged, or not to be made.
#include "app/SingleInstance.h"
#include "platform/base/LockFile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What a peer gets for `request`: the bytes until the program closes the connection;
// nullopt when it cannot connect.
std::optional<QByteArray> askRaw(const QString &path, const QByteArray &request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    timeval limit {30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray answer;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

// Runs askRaw on a thread of its own while this thread's event loop serves it.
class Peer
{
public:
    Peer(const QString &path, const QByteArray &request)
        : m_thread([this, path, request] {
            m_answer = askRaw(path, request);
            m_done = true;
        })
    { }
    ~Peer() { m_thread.join(); }
    bool done() const { return m_done; }
    const std::optional<QByteArray> &answer() const { return m_answer; }

private:
    std::optional<QByteArray> m_answer;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// The temporary folder of the test, in place of the system's, for the length of a
// scope: the socket folder made there is the test's own.
class OwnTempFolder
{
public:
    OwnTempFolder()
        : m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    ~OwnTempFolder() { qputenv("TMPDIR", m_saved); }
    bool isValid() const { return m_dir.isValid() && QDir::tempPath() == m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

mode_t modeOf(
    const QString &path, bool *isSocket = nullptr, bool *isFolder = nullptr, uid_t *owner = nullptr)
{
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    if (isSocket)
        *isSocket = S_ISSOCK(info.st_mode);
    if (isFolder)
        *isFolder = S_ISDIR(info.st_mode);
    if (owner)
        *owner = info.st_uid;
    return info.st_mode & 07777;
}

// qb_lockfileholder in a process of its own, holding `path` with `kind` ("ours",
// "qlockfile") until it ends.
class LockHolder
{
public:
    LockHolder(const QString &kind, const QString &path)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QB_LOCKHOLDER), {kind, path});
        m_pid = m_process.waitForStarted(30000) ? m_process.processId() : 0;
    }
    ~LockHolder() { end(); }
    qint64 pid() const { return m_pid; }
    // Whether it says it holds the lock.
    bool locked()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return false;
        }
        return m_process.readLine() == "locked\n";
    }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    qint64 m_pid = 0;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void lockFileFound_data();
    void lockFileFound();
    void socketIsTheUsersAlone();
    void requestsOtherThanRaiseGetNothing_data();
    void requestsOtherThanRaiseGetNothing();
    void socketFolderThatOthersMayEnterIsNotUsed_data();
    void socketFolderThatOthersMayEnterIsNotUsed();
    void socketInAFolderThatOthersMayEnterIsNotAsked();
    void socketOfAKilledProgramIsTakenOver();
};

void TestSingleInstance::lockFileFound_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<SingleInstance::Claim>("claim");
    QTest::newRow("none") << u"none"_s << SingleInstance::Claim::First;
    QTest::newRow("an empty file that nobody holds") << u"empty"_s << SingleInstance::Claim::First;
    QTest::newRow("a damaged file that nobody holds")
        << u"damaged"_s << SingleInstance::Claim::First;
    QTest::newRow("the file of a program that died") << u"dead"_s << SingleInstance::Claim::First;
    // Nobody answers on the socket in these: the holder is not a program.
    QTest::newRow("an older program's lock (QLockFile)")
        << u"qlockfile"_s << SingleInstance::Claim::NoAnswer;
    QTest::newRow("a lock of another process") << u"ours"_s << SingleInstance::Claim::NoAnswer;
    QTest::newRow("a home folder that is not there")
        << u"no home"_s << SingleInstance::Claim::Unguarded;
    QTest::newRow("a folder in the lock file's place")
        << u"folder"_s << SingleInstance::Claim::Unguarded;
}

void TestSingleInstance::lockFileFound()
{
    QFETCH(QString, found);
    QFETCH(SingleInstance::Claim, claim);
    OwnTempFolder temp;
    QVERIFY(temp.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString home = dir.path();
    const QString lock = dir.filePath(u"Qb.lock"_s);
    const auto write = [&lock](const QByteArray &bytes) {
        QFile file(lock);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    std::unique_ptr<LockHolder> holder;
    if (found == u"empty"_s) {
        QVERIFY(write({}));
    } else if (found == u"damaged"_s) {
        QVERIFY(write(QByteArray("\x7f\x01not a lock\n\n") + QByteArray(300, '#')));
    } else if (found == u"dead"_s) {
        qint64 pid = 0;
        {
            LockHolder gone(u"ours"_s, dir.filePath(u"other.lock"_s));
            QVERIFY(gone.locked());
            pid = gone.pid();
        }
        QVERIFY(write(QByteArray::number(pid) + "\nquillbase\n"
            + QSysInfo::machineHostName().toUtf8() + '\n'));
    } else if (found == u"qlockfile"_s || found == u"ours"_s) {
        holder = std::make_unique<LockHolder>(found, lock);
        QVERIFY(holder->locked());
    } else if (found == u"no home"_s) {
        home = dir.filePath(u"not there"_s);
    } else if (found == u"folder"_s) {
        QVERIFY(QDir().mkpath(lock));
    }

    SingleInstance instance(home);
    QCOMPARE(instance.claim(), claim);
    switch (claim) {
    case SingleInstance::Claim::First: {
        // The file says who holds it now, in the lines QLockFile reads.
        QLockFile reader(lock);
        qint64 pid = 0;
        QString host, app;
        QVERIFY(reader.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(app, u"tst_singleinstance"_s);
        QVERIFY(!reader.tryLock(0));
        QCOMPARE(reader.error(), QLockFile::LockFailedError);
        break;
    }
    case SingleInstance::Claim::NoAnswer:
        QCOMPARE(instance.ownerPid(), holder->pid());
        QVERIFY(qb::LockFile::readHolder(lock)); // the holder's file is left to it
        QCOMPARE(qb::LockFile::readHolder(lock)->pid, holder->pid());
        break;
    default:
        QVERIFY(!QFileInfo(lock).isFile());
        break;
    }
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    OwnTempFolder temp;
    QVERIFY(temp.isValid());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Whatever the umask lets through, the socket is the user's alone.
    const mode_t oldMask = ::umask(0);
    int raises = 0;
    std::optional<SingleInstance> instance;
    instance.emplace(home.path());
    instance->onRaise = [&raises] {
        ++raises;
        return u"Quillbase 1.2\nsecond line"_s;
    };
    const SingleInstance::Claim claim = instance->claim();
    ::umask(oldMask);
    QCOMPARE(claim, SingleInstance::Claim::First);

    const QString path = SingleInstance::socketPath(home.path());
    QCOMPARE(QFileInfo(path).absolutePath(), SingleInstance::socketFolder());
    QVERIFY(SingleInstance::socketFolder().startsWith(QDir::tempPath() + u'/'));
    bool isFolder = false;
    uid_t owner = 0;
    QCOMPARE(modeOf(SingleInstance::socketFolder(), nullptr, &isFolder, &owner), mode_t(0700));
    QVERIFY(isFolder);
    QCOMPARE(owner, ::geteuid());
    bool isSocket = false;
    QCOMPARE(modeOf(path, &isSocket, nullptr, &owner) & 077, mode_t(0));
    QVERIFY(isSocket);
    QCOMPARE(owner, ::geteuid());
    // Every spelling of the home folder gives the same socket.
    QCOMPARE(SingleInstance::socketPath(home.path() + u"/./"_s), path);

    {
        Peer peer(path, "raise\n");
        QTRY_VERIFY_WITH_TIMEOUT(peer.done(), 30000);
        QVERIFY(peer.answer());
        // The title is one line, its line break made a space.
        QCOMPARE(*peer.answer(), QByteArray("Quillbase 1.2 second line\n"));
    }
    QCOMPARE(raises, 1);

    // The socket goes with the program, and the lock too.
    instance.reset();
    QVERIFY(!QFileInfo::exists(path));
    QLockFile lock(home.filePath(u"Qb.lock"_s));
    QVERIFY(lock.tryLock(0));
}

void TestSingleInstance::requestsOtherThanRaiseGetNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("another word") << QByteArray("hello\n");
    QTest::newRow("raise with more on its line") << QByteArray("raise the window\n");
    QTest::newRow("a long line without its end") << QByteArray(64, 'r');
    QTest::newRow("a line end alone") << QByteArray("\n");
    QTest::newRow("nothing") << QByteArray();
}

void TestSingleInstance::requestsOtherThanRaiseGetNothing()
{
    QFETCH(QByteArray, request);
    OwnTempFolder temp;
    QVERIFY(temp.isValid());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    SingleInstance instance(home.path());
    int raises = 0;
    instance.onRaise = [&raises] {
        ++raises;
        return u"Quillbase"_s;
    };
    QCOMPARE(instance.claim(), SingleInstance::Claim::First);
    const QString path = SingleInstance::socketPath(home.path());
    {
        // "nothing" ends by the program's own time limit for a silent peer.
        Peer peer(path, request);
        QTRY_VERIFY_WITH_TIMEOUT(peer.done(), 30000);
        QVERIFY(peer.answer());
        QCOMPARE(*peer.answer(), QByteArray());
    }
    QCOMPARE(raises, 0);
    // The program still serves the next peer.
    Peer peer(path, "raise\n");
    QTRY_VERIFY_WITH_TIMEOUT(peer.done(), 30000);
    QCOMPARE(peer.answer().value_or("(none)"), QByteArray("Quillbase\n"));
}

void TestSingleInstance::socketFolderThatOthersMayEnterIsNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("open to everyone") << u"0777"_s;
    QTest::newRow("readable by others") << u"0755"_s;
    QTest::newRow("a link to another folder") << u"link"_s;
    QTest::newRow("a file") << u"file"_s;
}

void TestSingleInstance::socketFolderThatOthersMayEnterIsNotUsed()
{
    QFETCH(QString, kind);
    OwnTempFolder temp;
    QVERIFY(temp.isValid());
    QTemporaryDir home, elsewhere;
    QVERIFY(home.isValid() && elsewhere.isValid());
    const QString folder = SingleInstance::socketFolder();
    const QByteArray name = QFile::encodeName(folder);
    if (kind == u"link"_s) {
        QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700) == 0);
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else if (kind == u"file"_s) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        QVERIFY(::chmod(name.constData(), mode_t(kind.toUInt(nullptr, 8))) == 0);
    }

    // The home folder is still held by this program: a later start finds the lock.
    SingleInstance instance(home.path());
    QCOMPARE(instance.claim(), SingleInstance::Claim::First);
    QLockFile lock(home.filePath(u"Qb.lock"_s));
    QVERIFY(!lock.tryLock(0));
    // But nothing listens where others could reach it.
    QVERIFY(!QFileInfo::exists(SingleInstance::socketPath(home.path())));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void TestSingleInstance::socketInAFolderThatOthersMayEnterIsNotAsked()
{
    OwnTempFolder temp;
    QVERIFY(temp.isValid());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Someone listens where the socket would be, in a folder others may enter.
    const QByteArray folder = QFile::encodeName(SingleInstance::socketFolder());
    QVERIFY(::mkdir(folder.constData(), 0700) == 0 && ::chmod(folder.constData(), 0755) == 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(SingleInstance::socketPath(home.path()));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 4) == 0);

    // A live program holds the home folder (here: this test): a start asks nobody.
    QLockFile held(home.filePath(u"Qb.lock"_s));
    QVERIFY(held.tryLock(0));
    SingleInstance instance(home.path());
    QCOMPARE(instance.claim(), SingleInstance::Claim::NoAnswer);
    QVERIFY(::accept(listener, nullptr, nullptr) < 0); // nobody connected
    ::close(listener);
}

void TestSingleInstance::socketOfAKilledProgramIsTakenOver()
{
    OwnTempFolder temp;
    QVERIFY(temp.isValid());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = SingleInstance::socketPath(home.path());
    {
        // What a killed program leaves: a bound socket that nobody listens on any more.
        SingleInstance first(home.path());
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        QVERIFY(QFileInfo::exists(path));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!askRaw(path, "raise\n")); // refused: nobody listens

    SingleInstance instance(home.path());
    instance.onRaise = [] { return u"taken over"_s; };
    QCOMPARE(instance.claim(), SingleInstance::Claim::First);
    Peer peer(path, "raise\n");
    QTRY_VERIFY_WITH_TIMEOUT(peer.done(), 30000);
    QCOMPARE(peer.answer().value_or("(none)"), QByteArray("taken over\n"));

    // A caller that knows the program gone removes what it left; nothing else.
    SingleInstance::removeStaleSocket(home.path() + u"/nothing-here"_s);
    QVERIFY(QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
