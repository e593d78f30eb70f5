// The home folder's lock file: who gets it, against QLockFile and against our own lock
// in other processes, over files left by holders that died, damaged files and files
// that are replaced while a lock is being taken; what its file tells a QLockFile.
#include "platform/base/LockFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kHolderProgram = QStringLiteral(QB_LOCKHOLDER);

// qb_lockfileholder in a process of its own: it takes a lock and keeps it until told
// to let go or until its input ends.
class Holder
{
public:
    Holder(const QString &kind, const QString &path, bool asNobody = false)
    {
        QStringList args;
        if (asNobody)
            args << u"--as-nobody"_s;
        args << kind << path;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(kHolderProgram, args);
        m_pid = m_process.waitForStarted(30000) ? m_process.processId() : 0;
    }
    ~Holder() { end(); }

    qint64 pid() const { return m_pid; }

    // The next line the holder says ("locked", "held", "failed", "unlocked"), or
    // "(nothing)" when it says none.
    QByteArray line()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return "(nothing)";
        }
        return m_process.readLine().trimmed();
    }

    bool unlock()
    {
        m_process.write("unlock\n");
        return m_process.waitForBytesWritten(30000) && line() == "unlocked";
    }

    // Ends the process, and with it its lock.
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

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// The process id of a holder that took a lock and ended: no process has it now.
qint64 deadPid(const QString &folder)
{
    Holder gone(u"ours"_s, QDir(folder).filePath(u"gone.lock"_s));
    const qint64 pid = gone.line() == "locked" ? gone.pid() : 0;
    gone.end();
    return pid;
}

} // namespace

class TestLockFile : public QObject
{
    Q_OBJECT

private slots:
    void tryLock_data();
    void tryLock();
    void fileReplacedWhileTaking_data();
    void fileReplacedWhileTaking();
    void fileThatCannotBeMade_data();
    void fileThatCannotBeMade();
    void holderInfoReadsBothWays();
    void unlockAndDestructorRemoveTheFile();
};

void TestLockFile::tryLock_data()
{
    QTest::addColumn<QString>("before"); // what is at the path before the lock is taken
    QTest::addColumn<bool>("taken");
    QTest::newRow("free") << u"nothing"_s << true;
    QTest::newRow("held by a QLockFile in another process") << u"qlockfile"_s << false;
    QTest::newRow("held by our lock in another process") << u"ours"_s << false;
    QTest::newRow("file of a holder that died") << u"dead"_s << true;
    QTest::newRow("file of a holder that died, flocked by a live process")
        << u"dead flocked"_s << false;
    QTest::newRow("empty file") << u"empty"_s << true;
    QTest::newRow("garbage file") << u"garbage"_s << true;
}

void TestLockFile::tryLock()
{
    QFETCH(QString, before);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Qb.lock"_s);

    std::unique_ptr<Holder> holder;
    if (before == u"qlockfile"_s || before == u"ours"_s) {
        holder = std::make_unique<Holder>(before, path);
        QCOMPARE(holder->line(), QByteArray("locked"));
    } else if (before.startsWith(u"dead"_s)) {
        const qint64 pid = deadPid(dir.path());
        QVERIFY(pid > 0);
        QVERIFY(writeFile(path,
            QByteArray::number(pid) + "\nqb_lockfileholder\n" + QSysInfo::machineHostName().toUtf8()
                + '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n'));
        if (before == u"dead flocked"_s) {
            holder = std::make_unique<Holder>(u"flock"_s, path);
            QCOMPARE(holder->line(), QByteArray("locked"));
        }
    } else if (before == u"empty"_s) {
        QVERIFY(writeFile(path, {}));
    } else if (before == u"garbage"_s) {
        // Longer than a lock's own lines: what is left after them would be read back.
        QByteArray garbage(600, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 37) % 251);
        QVERIFY(writeFile(path, "-1\n\n\x01\x02" + garbage));
    }
    const QByteArray bytesBefore = fileBytes(path);

    qb::LockFile lock(path);
    const qb::Result<void> result = lock.tryLock();
    QCOMPARE(bool(result), taken);
    QCOMPARE(lock.isLocked(), taken);
    if (taken) {
        QCOMPARE(fileBytes(path), qb::LockFile::contents());
        const std::optional<qb::LockFile::Holder> info = lock.holder();
        QVERIFY(info);
        QCOMPARE(info->pid, QCoreApplication::applicationPid());
        QCOMPARE(info->appName, u"tst_lockfile"_s);
        QCOMPARE(info->hostName, QSysInfo::machineHostName());
        // Nobody else gets it now: neither a QLockFile nor our lock in another process.
        Holder qlockfile(u"qlockfile"_s, path);
        QCOMPARE(qlockfile.line(), QByteArray("held"));
        Holder ours(u"ours"_s, path);
        QCOMPARE(ours.line(), QByteArray("held"));
        QCOMPARE(fileBytes(path), qb::LockFile::contents());
        return;
    }
    QCOMPARE(result.error().code, qb::Error::Busy);
    QVERIFY2(result.error().message.contains(QDir::toNativeSeparators(path)),
        qPrintable(result.error().message));
    QCOMPARE(fileBytes(path), bytesBefore); // the holder's file is left as it is
    if (before != u"dead flocked"_s) {
        const std::optional<qb::LockFile::Holder> info = lock.holder();
        QVERIFY(info);
        QCOMPARE(info->pid, holder->pid());
        QCOMPARE(info->appName, u"qb_lockfileholder"_s);
    }
    // Once the holder is gone, the lock is free.
    holder->end();
    QVERIFY(lock.tryLock());
    QCOMPARE(fileBytes(path), qb::LockFile::contents());
}

void TestLockFile::fileReplacedWhileTaking_data()
{
    QTest::addColumn<bool>("madeAgain");
    QTest::addColumn<bool>("taken");
    // The holder removes its file at its unlock after our open: our lock would be on a
    // file that nobody else finds.
    QTest::newRow("removed") << false << true;
    // ... and a QLockFile makes a new one and holds it.
    QTest::newRow("removed and made again") << true << false;
}

void TestLockFile::fileReplacedWhileTaking()
{
    QFETCH(bool, madeAgain);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Qb.lock"_s);
    Holder first(u"ours"_s, path);
    QCOMPARE(first.line(), QByteArray("locked"));

    qb::LockFile lock(path);
    QLockFile next(path);
    next.setStaleLockTime(0);
    int opened = 0;
    bool replaced = false;
    lock.onOpened = [&] {
        if (opened++ > 0)
            return;
        replaced = first.unlock() && !QFileInfo::exists(path) && (!madeAgain || next.tryLock(0));
    };
    const qb::Result<void> result = lock.tryLock();
    QVERIFY(replaced);
    QCOMPARE(opened, 2); // it found the file replaced and opened the new one
    QCOMPARE(bool(result), taken);
    if (taken) {
        QCOMPARE(fileBytes(path), qb::LockFile::contents());
        Holder other(u"qlockfile"_s, path);
        QCOMPARE(other.line(), QByteArray("held"));
    } else {
        QCOMPARE(result.error().code, qb::Error::Busy);
        QVERIFY(next.isLocked());
        qint64 pid = 0;
        QString host, app;
        QVERIFY(next.getLockInfo(&pid, &host, &app)); // still QLockFile's file
        QCOMPARE(pid, QCoreApplication::applicationPid());
    }
}

void TestLockFile::fileThatCannotBeMade_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only folder") << u"read-only"_s;
    QTest::newRow("missing folder") << u"missing"_s;
    QTest::newRow("a folder in its place") << u"folder"_s;
    QTest::newRow("a link in its place") << u"link"_s;
    QTest::newRow("a pipe in its place") << u"fifo"_s;
}

void TestLockFile::fileThatCannotBeMade()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(u"home"_s);
    QVERIFY(QDir().mkpath(home));
    QString path = QDir(home).filePath(u"Qb.lock"_s);
    const QString target = dir.filePath(u"elsewhere"_s);

    if (kind == u"read-only"_s) {
        // Root writes into any folder: the attempts run as nobody then, in a process of
        // their own, which must reach the folder.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(home).constData(), 0555) == 0);
        Holder ours(u"ours"_s, path, true);
        QCOMPARE(ours.line(), QByteArray("failed"));
        // QLockFile does not call it held either: the program runs without a guard.
        Holder qlockfile(u"qlockfile"_s, path, true);
        QCOMPARE(qlockfile.line(), QByteArray("failed"));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(::chmod(QFile::encodeName(home).constData(), 0755) == 0);
        return;
    }
    if (kind == u"missing"_s) {
        path = dir.filePath(u"not there/Qb.lock"_s);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"link"_s) {
        QVERIFY(writeFile(target, "someone's file\n"));
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"fifo"_s) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    qb::LockFile lock(path);
    const qb::Result<void> result = lock.tryLock();
    QVERIFY(!result);
    QCOMPARE(result.error().code, qb::Error::Io);
    QVERIFY2(result.error().message.contains(QDir::toNativeSeparators(path)),
        qPrintable(result.error().message));
    QVERIFY(!lock.isLocked());
    QVERIFY(!lock.holder());
    if (kind == u"link"_s)
        QCOMPARE(fileBytes(target), QByteArray("someone's file\n")); // not written through
    if (kind == u"missing"_s)
        QVERIFY(!QFileInfo::exists(dir.filePath(u"not there"_s)));
}

void TestLockFile::holderInfoReadsBothWays()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString theirsPath = dir.filePath(u"theirs.lock"_s);
    const QString oursPath = dir.filePath(u"ours.lock"_s);
    Holder theirs(u"qlockfile"_s, theirsPath);
    QCOMPARE(theirs.line(), QByteArray("locked"));
    Holder ours(u"ours"_s, oursPath);
    QCOMPARE(ours.line(), QByteArray("locked"));

    // The same lines as QLockFile's, but for the process id.
    QList<QByteArray> theirLines = fileBytes(theirsPath).split('\n');
    QList<QByteArray> ourLines = fileBytes(oursPath).split('\n');
    QCOMPARE(theirLines.value(0), QByteArray::number(theirs.pid()));
    QCOMPARE(ourLines.value(0), QByteArray::number(ours.pid()));
    theirLines.removeFirst();
    ourLines.removeFirst();
    QCOMPARE(ourLines, theirLines);

    // QLockFile reads ours.
    QLockFile reader(oursPath);
    qint64 pid = 0;
    QString host, app;
    QVERIFY(reader.getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, ours.pid());
    QCOMPARE(app, u"qb_lockfileholder"_s);
    QCOMPARE(host, QSysInfo::machineHostName());

    // We read QLockFile's.
    const std::optional<qb::LockFile::Holder> info = qb::LockFile::readHolder(theirsPath);
    QVERIFY(info);
    QCOMPARE(info->pid, theirs.pid());
    QCOMPARE(info->appName, u"qb_lockfileholder"_s);
    QCOMPARE(info->hostName, QSysInfo::machineHostName());

    // QLockFile finds our holder alive from its lines alone: a copy of our file, that no
    // one locks, is not taken while the holder runs, and is once it has ended.
    const QString copyPath = dir.filePath(u"copy.lock"_s);
    QVERIFY(QFile::copy(oursPath, copyPath));
    QLockFile copy(copyPath);
    copy.setStaleLockTime(0);
    QVERIFY(!copy.tryLock(0));
    QCOMPARE(copy.error(), QLockFile::LockFailedError);
    ours.end();
    QVERIFY(!QFileInfo::exists(oursPath));
    QVERIFY(copy.tryLock(0));
}

void TestLockFile::unlockAndDestructorRemoveTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Qb.lock"_s);
    {
        qb::LockFile lock(path);
        QVERIFY(lock.tryLock());
        QVERIFY(lock.tryLock()); // held already: still ours
        QVERIFY(QFileInfo::exists(path));
        lock.unlock();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!lock.isLocked());
        lock.unlock(); // nothing more
        // A second object of this process is another holder.
        QVERIFY(lock.tryLock());
        qb::LockFile second(path);
        const qb::Result<void> again = second.tryLock();
        QVERIFY(!again);
        QCOMPARE(again.error().code, qb::Error::Busy);
    }
    QVERIFY(!QFileInfo::exists(path));
    QLockFile after(path);
    QVERIFY(after.tryLock(0));
}

QTEST_GUILESS_MAIN(TestLockFile)
#include "tst_lockfile.moc"
