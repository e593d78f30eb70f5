#include "net/CatalogState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

// A state file is a few short lines; anything larger is not ours.
constexpr qint64 MaxStateBytes = 8 << 10;
constexpr qsizetype MaxValidatorChars = 256;
constexpr qsizetype MaxUrlChars = 2048;

bool plainText(const QString &text, qsizetype maxChars)
{
    if (text.size() > maxChars)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

QString catalogStatePath(const QString &catalogFolder)
{
    return QDir(catalogFolder).filePath(u".catalog-state"_s);
}

std::optional<CatalogValidators> readCatalogValidators(const QString &catalogFolder)
{
    QFile file(catalogStatePath(catalogFolder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(MaxStateBytes + 1);
    if (bytes.size() > MaxStateBytes)
        return std::nullopt;
    CatalogValidators v;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromLatin1(line.mid(eq + 1));
        if (key == "url" && plainText(value, MaxUrlChars))
            v.url = value;
        else if (key == "etag" && plainText(value, MaxValidatorChars))
            v.etag = value;
        else if (key == "last-modified" && plainText(value, MaxValidatorChars))
            v.lastModified = value;
    }
    if (v.url.isEmpty() || v.empty())
        return std::nullopt;
    return v;
}

Result<void> writeCatalogValidators(const QString &catalogFolder, const CatalogValidators &v)
{
    const QString path = catalogStatePath(catalogFolder);
    if (v.empty() || !plainText(v.url, MaxUrlChars) || !plainText(v.etag, MaxValidatorChars)
        || !plainText(v.lastModified, MaxValidatorChars)) {
        if (QFile::exists(path) && !QFile::remove(path))
            return makeError(Error::Io, u"cannot remove %1"_s.arg(QDir::toNativeSeparators(path)));
        return {};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(Error::Io,
            u"cannot write %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    QByteArray bytes = "url=" + v.url.toLatin1() + '\n';
    if (!v.etag.isEmpty())
        bytes += "etag=" + v.etag.toLatin1() + '\n';
    if (!v.lastModified.isEmpty())
        bytes += "last-modified=" + v.lastModified.toLatin1() + '\n';
    file.write(bytes);
    if (!file.commit())
        return makeError(Error::Io,
            u"cannot write %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    return {};
}

QDate httpDateDay(const QString &text)
{
    const QDateTime t
        = QLocale::c().toDateTime(text.trimmed(), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    return t.isValid() ? t.date() : QDate();
}

HttpHeaders conditionalHeaders(const CatalogValidators &v, const QString &url)
{
    HttpHeaders headers;
    if (v.url != url)
        return headers;
    if (!v.etag.isEmpty())
        headers.append({QByteArray("If-None-Match"), v.etag.toLatin1()});
    if (!v.lastModified.isEmpty())
        headers.append({QByteArray("If-Modified-Since"), v.lastModified.toLatin1()});
    return headers;
}

} // namespace qb::net
