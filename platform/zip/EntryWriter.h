#pragma once

#include "platform/base/Result.h"
#include "platform/zip/ZipDirectory.h"

#include <QString>

#include <functional>
#include <vector>

namespace qb::zip {

// Streams one file entry of an archive into a folder. The data goes through a buffer
// of fixed size into a temporary file beside the target (".qbunzip-XXXXXX"); only when
// the entry came out whole, no longer than it claimed and with the CRC it claimed, is
// the file flushed to disk and renamed over the target. An existing target, or a
// symbolic link in its place, is then replaced in one step and never followed; on any
// failure it is left as it was and the temporary file is removed.
//
// step is called each time one more progress step (see ProgressSteps) is complete,
// except the entry's last, which the caller reports once the file is in place; it
// returns false to stop the entry at once (the caller is going away).
// The new file gets the permissions rw-r--r-- (never the archive's) and the entry's
// modification time.
class EntryWriter
{
public:
    EntryWriter();

    // entry is one of directory's entries.
    qb::Result<void> write(const ZipDirectory &directory, const ZipEntry &entry,
        const QString &folder, const std::function<bool()> &step);

private:
    std::vector<char> m_buffer;
};

} // namespace qb::zip
