/*
 * Opens a zip archive through the loaded libzip and turns its directory into a list of entries,
 * without unpacking anything. A path passes the file checks first, then libzip's opening, then one
 * pass over the entries that stops at the first one it cannot accept. A failure of the opening is
 * sorted by libzip's code into the program's own error kinds, while the pass builds its errors
 * itself. The open handle moves into the result only after the whole pass has succeeded.
 */
#include "platform/zip/ZipDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qb::zip {

namespace {

// Unix file types in the upper half of the external attributes (st_mode layout).
constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixRegular = 0100000;
constexpr quint32 UnixFolder = 0040000;
constexpr quint32 UnixSymLink = 0120000;

// The error object owns the text that libzip returns, so it is copied into a QString before
// zip_error_fini releases it.
QString libzipText(const LibZip &lib, int code)
{
    zip_error_t error;
    lib.zip_error_init_with_code(&error, code);
    QString text = QString::fromUtf8(lib.zip_error_strerror(&error));
    lib.zip_error_fini(&error);
    return text;
}

qb::Error openError(const LibZip &lib, int code, const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    const QString why = libzipText(lib, code);
    switch (code) {
    case ZIP_ER_NOZIP:
        return makeError(Error::NotFound,
            u"'%1' is not a zip archive (%2); the download may have been cut short"_s.arg(
                name, why));
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return makeError(Error::Format, u"the directory of '%1' is damaged (%2)"_s.arg(name, why));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPNOTSUPP:
        return makeError(Error::Io, u"'%1' could not be read (%2)"_s.arg(name, why));
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
        return makeError(Error::Unsupported,
            u"'%1' uses a zip feature that cannot be unpacked here (%2)"_s.arg(name, why));
    default:
        return makeError(Error::InvalidRequest, u"'%1' could not be opened (%2)"_s.arg(name, why));
    }
}

// Unix attributes decide first, and the name decides when they give no type or come from another
// system. The file mode sits in the upper 16 bits: 0xA1FF0000 shifted right by 16 gives 0xA1FF,
// and the mask leaves 0xA000, which is octal 0120000, a symbolic link.
EntryKind kindOf(const LibZip &lib, zip_t *archive, quint64 index, const QByteArray &rawName)
{
    const bool folderName = rawName.endsWith('/');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (lib.zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0
        && (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X)) {
        const quint32 type = (attributes >> 16) & UnixTypeMask;
        if (type == UnixSymLink)
            return EntryKind::SymLink;
        if (type == UnixFolder)
            return folderName ? EntryKind::Folder : EntryKind::Special;
        // A type of 0 means that no file type was stored, so such an entry is judged by its name
        // below.
        if (type != 0 && type != UnixRegular)
            return EntryKind::Special;
    }
    return folderName ? EntryKind::Folder : EntryKind::File;
}

} // namespace

qb::Result<std::optional<ZipDirectory>> ZipDirectory::read(const LibZip &lib, const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::optional<ZipDirectory>();
    const QString name = QDir::toNativeSeparators(path);
    // Opening a pipe or a device would block or read forever; only plain files qualify.
    if (!info.isFile())
        return makeError(Error::Io, u"'%1' is not a file"_s.arg(name));

    int code = ZIP_ER_OK;
    // The owner holds the handle from here on, so each early return below discards the archive.
    ZipArchivePtr archive(
        lib.zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code),
        ZipArchiveDiscard {&lib});
    if (!archive) {
        if (code == ZIP_ER_NOENT) // removed between the check and the opening
            return std::optional<ZipDirectory>();
        return openError(lib, code, path);
    }

    ZipDirectory directory;
    // Only the pointer is kept, here and in the handle's deleter, so the library object must
    // outlive the directory.
    directory.m_lib = &lib;
    directory.m_path = path;
    const zip_int64_t count = lib.zip_get_num_entries(archive.get(), 0);
    // A negative count is raised to 0 first, since the cast to an unsigned size would turn it into
    // a huge reservation.
    directory.m_entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC
        | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        lib.zip_stat_init(&st);
        if (lib.zip_stat_index(archive.get(), index, 0, &st) != 0)
            return makeError(Error::Format,
                u"the directory of '%1' is damaged (entry %2 has no complete description)"_s.arg(
                    name, QString::number(i + 1)));
        // Checked first: an encrypted entry may lack a CRC (AES keeps its own check).
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return makeError(Error::Encrypted,
                u"'%1' holds the encrypted entry '%2', which cannot be unpacked here"_s.arg(
                    name, QString::fromUtf8(st.name ? st.name : "")));
        // All the needed bits must be set, not just one of them. Past this check the name, size,
        // CRC and method in st can be read without further tests.
        if ((st.valid & needed) != needed)
            return makeError(Error::Format,
                u"the directory of '%1' is damaged (entry %2 has no complete description)"_s.arg(
                    name, QString::number(i + 1)));

        ZipEntry entry;
        entry.index = index;
        const char *raw = lib.zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        entry.rawName = QByteArray(raw ? raw : "");
        entry.name = QString::fromUtf8(st.name);
        // Without a '/' lastIndexOf gives -1, so mid(0) keeps the whole name. "a/b.txt" gives
        // "b.txt", and "a/" gives an empty base name.
        entry.baseName = entry.name.mid(entry.name.lastIndexOf(u'/') + 1);
        entry.kind = kindOf(lib, archive.get(), index, entry.rawName);
        entry.size = st.size;
        entry.crc = st.crc;
        if (st.valid & ZIP_STAT_MTIME)
            entry.mtime = static_cast<qint64>(st.mtime);

        // Only plain files are tested, as no other kind is ever unpacked. The 0 asks about
        // decompression rather than compression.
        if (entry.kind == EntryKind::File
            && !lib.zip_compression_method_supported(st.comp_method, 0))
            return makeError(Error::Unsupported,
                u"'%1' holds the entry '%2' compressed with method %3, which cannot be unpacked "
                u"here"_s.arg(name, entry.name, QString::number(st.comp_method)));
        directory.m_entries.push_back(std::move(entry));
    }
    directory.m_archive = std::move(archive);
    return std::optional<ZipDirectory>(std::move(directory));
}

} // namespace qb::zip
