#pragma once

#include "platform/base/Result.h"
#include "platform/zip/ZipHandles.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace qb::zip {

// What an entry of the archive is, from its name and its external attributes.
enum class EntryKind {
    File, // a plain file: the only kind that is ever written
    Folder, // a name ending in '/': skipped, since folder names are dropped
    SymLink, // Unix attributes of a symbolic link: refused
    Special, // Unix attributes of a device, pipe or socket, or a folder without '/': refused
};

// One entry as the archive's central directory describes it. Everything here is
// outside input: the sizes and the CRC are claims that the extraction checks.
struct ZipEntry
{
    quint64 index = 0; // libzip's index of the entry
    QByteArray rawName; // the stored bytes (libzip hands an embedded NUL over as a space)
    QString name; // decoded: UTF-8 when flagged or valid, otherwise code page 437
    QString baseName; // the part after the last '/'
    EntryKind kind = EntryKind::File;
    quint64 size = 0; // uncompressed size, as claimed
    quint32 crc = 0; // CRC-32 of the uncompressed data, as claimed
    std::optional<qint64> mtime; // modification time, seconds since the epoch
};

// An archive opened read-only with its directory read and checked for consistency
// (libzip's ZIP_CHECKCONS compares every local header with the central directory).
// Owns the libzip handle; movable, not copyable. Used on one thread at a time.
class ZipDirectory
{
public:
    // Opens the archive at path with the loaded libzip and reads its directory. A file that does
    // not exist gives an empty optional: there is nothing to unpack, which is no error. Failures
    // carry a reason in words and a code that says what kind of damage it is:
    //   NotFound               no end-of-central-directory record: not a zip archive
    //   Format                 the directory is inconsistent or lacks an entry's size or CRC
    //   Io                     the file could not be opened or read, or is not a plain file
    //   Unsupported, Encrypted split archives, encryption, a compression method libzip lacks
    //   InvalidRequest         anything else libzip reports (memory, internal errors)
    static qb::Result<std::optional<ZipDirectory>> read(const LibZip &lib, const QString &path);

    // The library that opened the archive, for the calls on its handle.
    const LibZip &lib() const { return *m_lib; }
    zip_t *archive() const { return m_archive.get(); }
    const std::vector<ZipEntry> &entries() const { return m_entries; }
    const QString &path() const { return m_path; }

private:
    const LibZip *m_lib = nullptr;
    ZipArchivePtr m_archive;
    std::vector<ZipEntry> m_entries;
    QString m_path;
};

} // namespace qb::zip
