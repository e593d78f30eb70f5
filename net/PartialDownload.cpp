/*
 * Keeps what is needed to continue a broken-off download in a small text file and decides from it
 * where a transfer may pick up. Writing goes through partialMetaBytes into a QSaveFile; reading
 * goes through readPartialMeta into parsePartialMeta, and resumePoint then holds the result
 * against the partial file and the wanted address. The writer and the parser must agree on the
 * first line, the order of the lines and their keys, so a change to one needs the same change in
 * the other.
 */
#include "net/PartialDownload.h"

#include "net/TransferPaths.h"
#include "platform/http/HttpRules.h"
#include "platform/settings/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

constexpr QByteArrayView FirstLine = "quillbase partial download 1";
constexpr qsizetype MaxUrlChars = 4000;

bool plainText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

QByteArray partialMetaBytes(const PartialMeta &meta)
{
    QByteArray bytes = FirstLine.toByteArray() + '\n';
    bytes += "url " + meta.url.toUtf8() + '\n';
    bytes += "validator " + meta.validator + '\n';
    bytes += "size " + QByteArray::number(qMax<qint64>(0, meta.size)) + '\n';
    return bytes;
}

Result<void> writePartialMeta(const QString &path, const PartialMeta &meta)
{
    // plainText also refuses line breaks, which would split the address over two lines and make
    // the sidecar unreadable.
    if (meta.url.isEmpty() || !plainText(meta.url) || meta.url.size() > MaxUrlChars
        || !http::isUsableValidator(meta.validator))
        return makeError(Error::Format, u"nothing fit to keep for a later resume"_s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(Error::Io, file.errorString());
    file.write(partialMetaBytes(meta));
    // An error of the write above is reported here as well: QSaveFile remembers it and commit()
    // then leaves the old file alone.
    if (!file.commit())
        return makeError(Error::Io, file.errorString());
    return {};
}

std::optional<PartialMeta> readPartialMeta(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > MaxPartialMetaBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than allowed is asked for, so that a file that grew after the size check is
    // still refused by parsePartialMeta instead of being cut short unnoticed.
    return parsePartialMeta(file.read(MaxPartialMetaBytes + 1));
}

std::optional<PartialMeta> parsePartialMeta(const QByteArray &bytes)
{
    if (bytes.size() > MaxPartialMetaBytes)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.split('\n');
    // Four lines, each ended by a line feed, split into five parts of which the last is empty. A
    // missing final line feed or an additional line therefore fails here.
    if (lines.size() != 5 || lines.at(0) != FirstLine || !lines.at(4).isEmpty())
        return std::nullopt;
    auto value = [&lines](int i, QByteArrayView key) -> std::optional<QByteArray> {
        const QByteArray &line = lines.at(i);
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ' ')
            return std::nullopt;
        return line.mid(key.size() + 1);
    };
    const std::optional<QByteArray> url = value(1, "url");
    const std::optional<QByteArray> validator = value(2, "validator");
    const std::optional<QByteArray> size = value(3, "size");
    if (!url || !validator || !size)
        return std::nullopt;
    PartialMeta meta;
    meta.url = QString::fromUtf8(*url);
    // fromUtf8 puts the replacement character where bytes are not valid UTF-8, so finding one
    // means the address is damaged.
    if (meta.url.isEmpty() || meta.url.size() > MaxUrlChars || !plainText(meta.url)
        || meta.url.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    if (!http::isUsableValidator(*validator))
        return std::nullopt;
    meta.validator = *validator;
    // Written as a plain decimal, so read as nothing else ("007" is not ours).
    if (size->isEmpty() || size->size() > 18 || (size->size() > 1 && size->startsWith('0')))
        return std::nullopt;
    // At most 18 digits get this far, so toLongLong cannot overflow. The loop refuses signs and
    // spaces such as "+5", which toLongLong would take.
    for (const char c : *size) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    meta.size = size->toLongLong();
    return meta;
}

std::optional<ResumePoint> resumePoint(
    const QString &partial, const QString &meta, const QString &url)
{
    const QFileInfo info(partial);
    if (info.isSymLink() || !info.isFile() || info.size() <= 0)
        return std::nullopt;
    const std::optional<PartialMeta> kept = readPartialMeta(meta);
    if (!kept || kept->url != url)
        return std::nullopt;
    // An announced size of 0 means unknown and skips this test. With 500 bytes on disk, a document
    // of 500 has nothing left to ask for, while one of 800 continues at 500.
    if (kept->size > 0 && info.size() >= kept->size)
        return std::nullopt;
    return ResumePoint {info.size(), kept->validator};
}

QString sizeDiffersText(qint64 actual, qint64 catalogSize)
{
    // Grouped with commas, as the rest of the dialog's English texts.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return u"size differs from the catalog: %1 of %2 bytes"_s.arg(
        english.toString(actual), english.toString(catalogSize));
}

bool keepSizeMismatch(const QString &iniFile)
{
    IniFile ini;
    ini.load(iniFile);
    const std::optional<QString> value = ini.value(u"Download", u"KeepSizeMismatch");
    if (!value)
        return true;
    const QString v = value->trimmed().toLower();
    return !(v == u"0"_s || v == u"no"_s || v == u"false"_s || v == u"off"_s);
}

} // namespace qb::net
