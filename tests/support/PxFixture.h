#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qbtest {

// The bytes of a sample file, by its path below the samples folder ("db/ORDERS.DB").
// Fails the calling test when the file cannot be read.
QByteArray sampleBytes(const QString &relativePath);

// Little-endian stores into a copy of file bytes, for damaging a sample in a test.
void putLe16(QByteArray &bytes, qsizetype offset, quint16 value);
void putLe32(QByteArray &bytes, qsizetype offset, quint32 value);
quint16 le16At(const QByteArray &bytes, qsizetype offset);
quint32 le32At(const QByteArray &bytes, qsizetype offset);

// Writes `bytes` to `name` inside `dir` and returns the file's path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

} // namespace qbtest
