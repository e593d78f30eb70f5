#pragma once

// The bytes of one file, mapped or read into memory (internal to qb_tables).

#include "platform/base/Result.h"
#include "platform/tables/PxBytes.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qb::px {

// Owns an open file and a read-only view of its bytes. The file is mapped where
// the system allows it and read into memory otherwise (a file of size 0 has an
// empty view). Mapping keeps opening and reading fast and the memory shared with
// the page cache; it also means that the file must be replaced (written under
// another name and renamed), never rewritten in place, while it is open.
//
// It holds no Qt object, so a file opened on one thread can be read and closed on
// another (a table opened ahead at start-up).
class FileBytes
{
public:
    FileBytes() = default;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();

    // `limit` caps the bytes looked at (an index file's header); -1 for all.
    Result<void> open(const QString &path, qint64 limit = -1);
    ByteSpan span() const { return m_span; }
    // Asks the system to enter every page of the mapping when it is made: for files
    // that are read through.
    void setPopulate(bool populate) { m_populate = populate; }
    // Lets the process's hold on the mapped pages go: they stay in the system's page
    // cache and come back on the next read. For a file read through once (every
    // description during a search), so that what was read does not stay counted in
    // the program's memory. Safe while other threads read the bytes.
    void releasePages() const;

private:
    // Lets the mapping or the copy go: an empty view.
    void clear();

    uchar *m_mapped = nullptr; // the mapping, when the file is mapped
    size_t m_mappedSize = 0;
    QByteArray m_copy;
    ByteSpan m_span;
    bool m_populate = false;
};

// Runs `work` (a walk that reads through `bytes`, a file's mapping) while a few other
// threads touch one byte of every 64 KiB of it, each in its own part of the file, so
// that the system enters its pages on several processors at once and the walk finds
// most of them there. Only for a mapping larger than kParallelPagesFrom (else `work`
// runs alone), with up to three threads, as many as the process has processors.
// Returns once `work` and every thread have ended.
inline constexpr qint64 kParallelPagesFrom = qint64(4) << 20;
void enterPagesInParallel(ByteSpan bytes, const std::function<void()> &work);

} // namespace qb::px
