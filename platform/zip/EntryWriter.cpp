#include "platform/zip/EntryWriter.h"

#include "platform/base/SystemError.h"
#include "platform/zip/ProgressSteps.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace qb::zip {

namespace {

constexpr std::size_t BufferBytes = 64 * 1024;

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

EntryWriter::EntryWriter()
    : m_buffer(BufferBytes)
{ }

qb::Result<void> EntryWriter::write(const ZipDirectory &directory, const ZipEntry &entry,
    const QString &folder, const std::function<bool()> &step)
{
    const LibZip &lib = directory.lib();
    zip_t *archive = directory.archive();
    const QString &name = entry.baseName;
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const QString target = QDir(folder).filePath(name);
    auto damaged = [&](const QString &why) {
        return makeError(Error::Format, u"%1 is damaged in the archive (%2)"_s.arg(name, why));
    };
    auto writeFailed = [&](const QString &why) {
        return makeError(
            Error::Io, u"could not write %1 in '%2' (%3)"_s.arg(name, shownFolder, why));
    };

    QTemporaryFile out(QDir(folder).filePath(u".qbunzip-XXXXXX"_s));
    if (!out.open())
        return makeError(Error::Io,
            u"could not create a file in '%1' (%2)"_s.arg(shownFolder, out.errorString()));

    ZipFilePtr in(lib.zip_fopen_index(archive, entry.index, 0), ZipFileClose {&lib});
    if (!in)
        return damaged(QString::fromUtf8(lib.zip_strerror(archive)));

    const ProgressSteps steps(entry.size);
    quint64 written = 0;
    quint64 stepsReported = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const zip_int64_t got = lib.zip_fread(in.get(), m_buffer.data(), m_buffer.size());
        if (got < 0) {
            if (lib.zip_error_code_zip(lib.zip_file_get_error(in.get())) == ZIP_ER_CRC)
                return makeError(Error::Format, u"CRC error in %1"_s.arg(name));
            return damaged(QString::fromUtf8(lib.zip_file_strerror(in.get())));
        }
        if (got == 0)
            break;
        const auto chunk = static_cast<quint64>(got);
        // The directory's size is a claim: an entry that inflates past it is stopped
        // here, before its excess reaches the disk.
        if (chunk > entry.size - written)
            return damaged(u"it holds more than the %1 bytes its entry claims"_s.arg(entry.size));
        crc = crc32(
            crc, reinterpret_cast<const Bytef *>(m_buffer.data()), static_cast<uInt>(chunk));
        if (out.write(m_buffer.data(), got) != got)
            return writeFailed(out.errorString());
        written += chunk;
        // The entry's last step waits until the file is in place (the caller's).
        const quint64 last = steps.count() > 0 ? steps.count() - 1 : 0;
        const quint64 done = std::min(steps.completed(written), last);
        for (; stepsReported < done; ++stepsReported) {
            if (!step())
                return makeError(
                    Error::InvalidRequest, u"the extraction of %1 was stopped"_s.arg(name));
        }
    }
    if (written != entry.size)
        return damaged(
            u"it ends after %1 of the %2 bytes its entry claims"_s.arg(written).arg(entry.size));
    if (crc != entry.crc)
        return makeError(Error::Format, u"CRC error in %1"_s.arg(name));

    if (!out.flush())
        return writeFailed(out.errorString());
    if (::fsync(out.handle()) != 0)
        return writeFailed(qb::systemErrorText(errno));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (entry.mtime) // the file's date is a courtesy; a file system without dates is fine
        out.setFileTime(
            QDateTime::fromSecsSinceEpoch(*entry.mtime), QFileDevice::FileModificationTime);
    out.close();

    // rename(2) replaces the target, or a link in its place, in one step.
    std::error_code ec;
    std::filesystem::rename(fsPath(out.fileName()), fsPath(target), ec);
    if (ec)
        return makeError(Error::Io,
            u"could not replace '%1' (%2)"_s.arg(
                QDir::toNativeSeparators(target), QString::fromStdString(ec.message())));
    out.setAutoRemove(false);
    return {};
}

} // namespace qb::zip
