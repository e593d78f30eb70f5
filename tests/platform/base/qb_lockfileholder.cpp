// A second process for the lock file's tests. Run as
//
//   qb_lockfileholder [--as-nobody] ours|qlockfile|flock PATH
//
// it tries to take PATH's lock (with qb::LockFile, with QLockFile, or with a bare flock
// on the file as it is) and says "locked", "held" or "failed" on a line. Then it reads
// its standard input: "unlock" lets the lock go and says "unlocked"; the end of the
// input ends the process (the lock goes with it). --as-nobody first gives up root's
// rights, so that a read-only folder is read-only to it.
#include "platform/base/LockFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool dropRoot()
{
    if (::geteuid() != 0)
        return true;
    const gid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--as-nobody")) {
        args.removeFirst();
        if (!dropRoot())
            return 3;
    }
    if (args.size() != 2)
        return 2;
    const QString kind = args.at(0);
    const QString path = args.at(1);

    qb::LockFile ours(path);
    QLockFile theirs(path);
    theirs.setStaleLockTime(0);
    int fd = -1;
    std::function<void()> unlock;
    if (kind == QStringLiteral("ours")) {
        const qb::Result<void> taken = ours.tryLock();
        say(taken ? "locked" : taken.error().code == qb::Error::Busy ? "held" : "failed");
        unlock = [&ours] { ours.unlock(); };
    } else if (kind == QStringLiteral("qlockfile")) {
        const bool taken = theirs.tryLock(0);
        say(taken ? "locked" : theirs.error() == QLockFile::LockFailedError ? "held" : "failed");
        unlock = [&theirs] { theirs.unlock(); };
    } else if (kind == QStringLiteral("flock")) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        say(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "locked" : "failed");
        unlock = [&fd] {
            ::close(fd);
            fd = -1;
        };
    } else {
        return 2;
    }
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "unlock\n") == 0) {
            unlock();
            say("unlocked");
        }
    }
    if (fd >= 0)
        ::close(fd);
    return 0;
}
