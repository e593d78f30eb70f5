#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <functional>
#include <optional>

namespace qb {

// A lock file that one process holds for as long as it likes: an advisory lock
// (flock) on the file, taken without waiting, that the system lets go when the holder
// closes the file or dies. The file says who holds it, in the lines QLockFile writes
// (process id, program file name, host name, machine id, boot id), so that QLockFile
// users on the same file (an older program still running) see a live holder, and
// this class sees theirs: QLockFile flocks its file too, so either one finds the other's
// lock held.
//
// Nothing is synced to disk: the lock lives in the kernel, and the file's lines are
// only read while the lock is held, by a holder that is still running.
//
// Only flock, as QLockFile on Linux: no fcntl (POSIX) lock besides. On NFS the kernel
// carries out flock as a POSIX lock of the whole file, so holders on other machines see
// it too; and a POSIX lock would go whenever this process closes any descriptor of the
// file, as reading the holder's lines does.
//
// A file that nobody holds a lock on is free, whatever it says (left by a holder that
// died, empty, damaged): it is taken over. QLockFile makes its file before it locks it:
// a QLockFile that starts at the very same moment may find its fresh, empty file taken
// over in between (it then goes on without its flock). One thread uses an object at a
// time.
class LockFile
{
public:
    // Who holds a lock, as its file says.
    struct Holder
    {
        qint64 pid = 0;
        QString appName; // the file name of the holder's program
        QString hostName;
    };

    explicit LockFile(QString path);
    ~LockFile(); // unlocks
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    const QString &path() const { return m_path; }

    // Takes the lock without waiting. Fails with Error::Busy when another holder has it
    // (another process, or another object in this one), and with Error::Io when the
    // file cannot be made or written (a read-only folder, a missing one, a path that
    // names a folder or a link).
    Result<void> tryLock();
    bool isLocked() const { return m_fd >= 0; }
    // Removes the file, then lets the lock go. Nothing when not locked.
    void unlock();

    // Who holds the lock now, from its file; nothing when the file is missing or does
    // not name a process.
    std::optional<Holder> holder() const { return readHolder(m_path); }
    static std::optional<Holder> readHolder(const QString &path);

    // The file's contents for this process.
    static QByteArray contents();

    // Called by tryLock() after it opened the file and before it locks it: a test
    // removes or replaces the file there, as a holder that unlocks at that moment does.
    std::function<void()> onOpened;

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace qb
