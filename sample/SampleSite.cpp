#include "platform/tables/CodePage.h"
#include "sample/SampleCatalog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <zip.h>

namespace qb::sample {
namespace {

using namespace Qt::StringLiterals;

struct ZipDiscard
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// Every entry carries the same time, so that the archives are the same bytes each
// run: noon of the catalog's last day, in local time as zip files keep it.
time_t entryTime()
{
    return time_t(QDateTime(QDate(2001, 12, 31), QTime(12, 0)).toSecsSinceEpoch());
}

Error zipError(const QString &path, const QString &what)
{
    return makeError(Error::Io,
        QStringLiteral("Cannot write the archive '%1': %2.")
            .arg(QDir::toNativeSeparators(path), what));
}

struct ZipEntry
{
    QString name;
    QByteArray data;
};

// Writes a zip archive of the entries (which must outlive the call), deflated or
// stored as they are.
Result<void> writeZip(const QString &path, const std::vector<ZipEntry> &entries, bool deflate)
{
    QFile::remove(path);
    int code = 0;
    ZipHandle zip(zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return zipError(path, why);
    }
    for (const ZipEntry &entry : entries) {
        zip_source_t *src = zip_source_buffer(
            zip.get(), entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        if (!src)
            return zipError(path, QString::fromLocal8Bit(zip_strerror(zip.get())));
        const zip_int64_t index
            = zip_file_add(zip.get(), entry.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            return zipError(path, QString::fromLocal8Bit(zip_strerror(zip.get())));
        }
        if (zip_set_file_compression(
                zip.get(), zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0)
                < 0
            || zip_file_set_mtime(zip.get(), zip_uint64_t(index), entryTime(), 0) < 0)
            return zipError(path, QString::fromLocal8Bit(zip_strerror(zip.get())));
    }
    if (zip_close(zip.get()) < 0)
        return zipError(path, QString::fromLocal8Bit(zip_strerror(zip.get())));
    zip.release(); // zip_close freed it
    return {};
}

// A path inside the site made of plain names: no empty, "." or ".." parts, no
// absolute path, no backslashes. The catalog names its own paths, but a path is
// checked before a file is put there all the same.
bool isPlainRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':'))
        return false;
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

} // namespace

Result<void> writeSampleSite(
    const QString &dbDir, const SampleSummary &catalog, const QString &siteDir)
{
    const QDir site(siteDir);
    const QString offline = site.filePath(u"delphi/off-line"_s);
    if (!QDir().mkpath(offline))
        return makeError(Error::Io,
            QStringLiteral("Cannot create the site folder '%1'.")
                .arg(QDir::toNativeSeparators(offline)));

    std::vector<ZipEntry> tables;
    for (const QString &name : catalog.tableFiles) {
        QFile f(QDir(dbDir).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return makeError(Error::Io,
                QStringLiteral("Cannot read the catalog file '%1': %2.")
                    .arg(QDir::toNativeSeparators(f.fileName()), f.errorString()));
        tables.push_back({name, f.readAll()});
    }
    if (auto r = writeZip(QDir(offline).filePath(u"dsp_db.zip"_s), tables, true); !r)
        return r;

    for (const SiteFile &file : catalog.siteFiles) {
        const QString relative = u"delphi/ftp/"_s + file.directory + u'/' + file.fileName;
        if (!isPlainRelativePath(relative))
            return makeError(Error::InvalidRequest,
                QStringLiteral("The archive path '%1' is not a plain path inside the site.")
                    .arg(relative));
        const QString path = site.filePath(relative);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return makeError(Error::Io,
                QStringLiteral("Cannot create the site folder '%1'.")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).path())));
        const std::vector<ZipEntry> readme
            = {{u"README.TXT"_s, CodePage::windowsLatin1().encode(file.readme)}};
        if (auto r = writeZip(path, readme, false); !r)
            return r;
    }
    return {};
}

} // namespace qb::sample
