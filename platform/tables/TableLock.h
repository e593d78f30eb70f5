#pragma once

#include "platform/base/Result.h"

#include <QString>

namespace qb {

// A lock on one table file, shared or exclusive, held for as long as the object
// lives. It is an operating-system lock (flock on the .DB file), so it is seen by
// every other table object in this process and in other processes, and it vanishes
// with the process: a crashed program never leaves a table locked.
class TableLock
{
public:
    enum class Mode { Shared, Exclusive };

    // Takes the lock without waiting; a conflicting lock gives Error::Busy.
    static Result<TableLock> acquire(const QString &path, Mode mode);

    TableLock(TableLock &&other) noexcept;
    TableLock &operator=(TableLock &&other) noexcept;
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;
    ~TableLock();

    Mode mode() const { return m_mode; }

private:
    TableLock(int fd, Mode mode)
        : m_fd(fd)
        , m_mode(mode)
    { }
    int m_fd = -1;
    Mode m_mode = Mode::Shared;
};

} // namespace qb
