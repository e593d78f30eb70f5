#include "catalog/NewFiles.h"

#include "platform/tables/TTable.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qb::catalog {
namespace {

constexpr QByteArrayView KeysMagic = "QBKEYS1\n";
// A catalog of the archive has some hundred thousand files; the bound keeps a damaged
// count from asking for memory it does not describe.
constexpr quint32 MaxKeys = 50'000'000;
constexpr quint16 MaxKeyChars = 1024;

QString keyText(const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Text:
        return v.textValue();
    case Value::Kind::Integer:
        return QString::number(v.intValue());
    case Value::Kind::Float:
        return QString::number(v.realValue(), 'g', 17);
    case Value::Kind::Null:
        return QString();
    default:
        return QString::number(v.intValue());
    }
}

qint64 dayOf(const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Date:
        return v.day();
    case Value::Kind::DateTime:
        return qint64(std::floor(double(v.stamp()) / 86'400'000.0));
    default:
        return FileKeys::NoValue;
    }
}

qint64 numberOf(const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Integer:
        return v.intValue();
    case Value::Kind::Float:
        return std::isfinite(v.realValue()) ? qint64(v.realValue()) : FileKeys::NoValue;
    default:
        return FileKeys::NoValue;
    }
}

QDate dateOfDay(qint64 day)
{
    return Value::date(qint32(day)).toDate();
}

QString keyOf(const QString &name, const QString &dir)
{
    QString key;
    key.reserve(name.size() + dir.size() + 1);
    key += name;
    key += QChar(0x1f); // neither a file name nor a directory ID holds it
    key += dir;
    return key;
}

// Reads every record's keys from an open table, calling f(record, entry).
template<class F>
Result<void> scanKeys(const QString &folder, const QString &tableName, F f)
{
    TTable table;
    table.setDatabaseName(folder);
    table.setTableName(tableName);
    try {
        table.Open();
    } catch (const EDBEngineError &e) {
        return makeError(Error::Io, e.message());
    }
    const TField *name = table.FindField(u"FileName"_s);
    if (!name)
        return makeError(Error::NotFound, u"%1 has no field FileName"_s.arg(tableName));
    const TField *dir = table.FindField(u"StoredInDir"_s);
    const TField *date = table.FindField(u"UploadDate"_s);
    const TField *size = table.FindField(u"FileSize"_s);
    const int rows = table.rowCount();
    FileKeys::Entry entry;
    for (int row = 0; row < rows; ++row) {
        entry.fileName = keyText(table.rowValue(row, name->Index()));
        entry.storedInDir = dir ? keyText(table.rowValue(row, dir->Index())) : QString();
        entry.uploadDate = date ? dayOf(table.rowValue(row, date->Index())) : FileKeys::NoValue;
        entry.fileSize = size ? numberOf(table.rowValue(row, size->Index())) : FileKeys::NoValue;
        f(quint32(table.rowKeyAt(row)), entry);
    }
    return {};
}

} // namespace

QString previousKeysPath(const QString &catalogFolder)
{
    return QDir(catalogFolder).filePath(u".previous-keys"_s);
}

Result<FileKeys> readFileKeys(const QString &catalogFolder, const QString &tableName)
{
    FileKeys keys;
    qint64 newest = FileKeys::NoValue;
    Result<void> scanned
        = scanKeys(catalogFolder, tableName, [&](quint32, const FileKeys::Entry &entry) {
              keys.entries.push_back(entry);
              newest = std::max(newest, entry.uploadDate);
          });
    if (!scanned)
        return scanned.error();
    if (newest != FileKeys::NoValue)
        keys.newestUpload = dateOfDay(newest);
    return keys;
}

Result<void> writePreviousKeys(const QString &catalogFolder, const FileKeys &keys)
{
    const QString path = previousKeysPath(catalogFolder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(Error::Io,
            u"cannot write %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    file.write(KeysMagic.data(), KeysMagic.size());
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(keys.entries.size())
        << qint64(keys.newestUpload.isValid() ? keys.newestUpload.toJulianDay() : 0);
    auto putText = [&](const QString &text) {
        const QByteArray utf8 = text.left(MaxKeyChars).toUtf8();
        out << quint16(utf8.size());
        out.writeRawData(utf8.constData(), int(utf8.size()));
    };
    for (const FileKeys::Entry &e : keys.entries) {
        putText(e.fileName);
        putText(e.storedInDir);
        out << e.uploadDate << e.fileSize;
    }
    if (out.status() != QDataStream::Ok || !file.commit())
        return makeError(Error::Io,
            u"cannot write %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    return {};
}

void forgetPreviousKeys(const QString &catalogFolder)
{
    QFile::remove(previousKeysPath(catalogFolder));
}

Result<std::optional<FileKeys>> readPreviousKeys(const QString &catalogFolder)
{
    const QString path = previousKeysPath(catalogFolder);
    QFile file(path);
    if (!file.exists())
        return std::optional<FileKeys>();
    const auto bad = [&](const QString &why) {
        return makeError(
            Error::Format, u"%1 is damaged (%2)"_s.arg(QDir::toNativeSeparators(path), why));
    };
    if (!file.open(QIODevice::ReadOnly))
        return makeError(Error::Io,
            u"cannot read %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.read(KeysMagic.size()) != KeysMagic)
        return bad(u"not a key file"_s);
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    qint64 newest = 0;
    in >> count >> newest;
    // Each entry takes at least 20 bytes: a count beyond that is a lie.
    if (in.status() != QDataStream::Ok || count > MaxKeys
        || qint64(count) * 20 > file.size() - file.pos())
        return bad(u"the count"_s);
    FileKeys keys;
    keys.entries.resize(count);
    QByteArray buffer;
    auto getText = [&](QString &text) {
        quint16 length = 0;
        in >> length;
        if (in.status() != QDataStream::Ok || length > MaxKeyChars * 4)
            return false;
        buffer.resize(length);
        if (in.readRawData(buffer.data(), length) != length)
            return false;
        text = QString::fromUtf8(buffer);
        return true;
    };
    for (FileKeys::Entry &e : keys.entries) {
        if (!getText(e.fileName) || !getText(e.storedInDir))
            return bad(u"a short entry"_s);
        in >> e.uploadDate >> e.fileSize;
        if (in.status() != QDataStream::Ok)
            return bad(u"a short entry"_s);
    }
    if (newest > 0 && newest < 100'000'000)
        keys.newestUpload = QDate::fromJulianDay(newest);
    return std::optional<FileKeys>(std::move(keys));
}

std::vector<quint32> NewSinceLastUpdate::records() const
{
    std::vector<quint32> all;
    all.reserve(added.size() + changed.size());
    std::merge(added.begin(), added.end(), changed.begin(), changed.end(), std::back_inserter(all));
    return all;
}

Result<NewSinceLastUpdate> compareWithPreviousKeys(
    const QString &catalogFolder, const QString &tableName)
{
    Result<std::optional<FileKeys>> kept = readPreviousKeys(catalogFolder);
    if (!kept)
        return kept.error();
    NewSinceLastUpdate news;
    if (!*kept)
        return news;
    const FileKeys &previous = **kept;
    news.compared = true;
    news.since = previous.newestUpload;

    struct Seen
    {
        qint64 uploadDate;
        qint64 fileSize;
        bool matched;
    };
    QHash<QString, Seen> byKey;
    byKey.reserve(qsizetype(previous.entries.size()));
    for (const FileKeys::Entry &e : previous.entries)
        byKey.insert(keyOf(e.fileName, e.storedInDir), Seen {e.uploadDate, e.fileSize, false});

    qsizetype matched = 0;
    Result<void> scanned
        = scanKeys(catalogFolder, tableName, [&](quint32 record, const FileKeys::Entry &e) {
              const auto it = byKey.find(keyOf(e.fileName, e.storedInDir));
              if (it == byKey.end()) {
                  news.added.push_back(record);
                  return;
              }
              if (!it->matched) {
                  it->matched = true;
                  ++matched;
              }
              if (it->uploadDate != e.uploadDate || it->fileSize != e.fileSize)
                  news.changed.push_back(record);
          });
    if (!scanned)
        return scanned.error();
    std::sort(news.added.begin(), news.added.end());
    std::sort(news.changed.begin(), news.changed.end());
    news.removed = byKey.size() - matched;
    return news;
}

QString newFilesStatusText(const NewSinceLastUpdate &news)
{
    if (!news.compared)
        return u"Nothing is new: there is no earlier catalog to compare with."_s;
    const QString since
        = news.since.isValid() ? news.since.toString(u"yyyy-MM-dd"_s) : u"the last update"_s;
    return u"%1 new, %2 changed since %3"_s.arg(news.added.size())
        .arg(news.changed.size())
        .arg(since);
}

} // namespace qb::catalog
