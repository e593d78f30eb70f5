#pragma once

#include "platform/base/Result.h"
#include "platform/zip/ZipDirectory.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace qb::zip {

// The most that one extraction may write: the catalog is a few megabytes, so an
// archive that claims more is refused rather than allowed to fill the disk.
inline constexpr quint64 MaxExpandedBytes = quint64(4) << 30;

// The entries one extraction writes, in archive order, with what they claim in all.
struct ExtractPlan
{
    std::vector<const ZipEntry *> entries; // point into the directory's entries
    quint64 totalBytes = 0;
};

// Why an entry's name must not be written, or nothing when it is safe. The name is
// safe when its base name (folders are dropped) is a plain file name of this folder:
// not empty, not "." or "..", no backslash, no colon (a drive or an NTFS stream), no
// control character anywhere in the stored name, at most 255 bytes.
std::optional<QString> unsafeNameReason(const ZipEntry &entry);

// Whether a base name matches one file pattern: '*' stands for any run of
// characters, '?' for one, case is ignored. A pattern that holds a '/' is
// matched against the whole stored name instead.
bool matchesPattern(const ZipEntry &entry, const QString &pattern);

// Checks the whole archive and chooses the entries to write. Refused, with a message
// that names the entry and what is wrong with it, when any entry has an unsafe name,
// is a symbolic link or a special file, or shares its base name (case ignored) with
// another entry; or when the chosen entries claim more than MaxExpandedBytes. The
// name checks cover every entry, chosen or not: such an archive is not trusted at all.
// An empty list of patterns chooses every file entry.
qb::Result<ExtractPlan> planExtraction(
    const std::vector<ZipEntry> &entries, const QStringList &patterns);

// Refuses a plan that claims more than the free bytes of the folder; a negative
// number of free bytes means the free space is not known, and nothing is refused.
qb::Result<void> checkFreeSpace(const ExtractPlan &plan, qint64 freeBytes, const QString &folder);

// A stored name as it may be shown: control characters become \xNN.
QString printableName(const ZipEntry &entry);

// Sizes in words: "512 bytes", "3.2 MiB", "4.0 GiB" (C locale, one decimal).
QString formatSize(quint64 bytes);

} // namespace qb::zip
