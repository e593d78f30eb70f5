#include "tests/support/PxFixture.h"

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace qbtest {

QByteArray sampleBytes(const QString &relativePath)
{
    QFile file(QDir(samplesDir()).filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The sample %s cannot be read: %s", qPrintable(relativePath),
            qPrintable(file.errorString()));
    return file.readAll();
}

void putLe16(QByteArray &bytes, qsizetype offset, quint16 value)
{
    Q_ASSERT(offset >= 0 && offset + 2 <= bytes.size());
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

void putLe32(QByteArray &bytes, qsizetype offset, quint32 value)
{
    putLe16(bytes, offset, quint16(value & 0xFFFF));
    putLe16(bytes, offset + 2, quint16(value >> 16));
}

quint16 le16At(const QByteArray &bytes, qsizetype offset)
{
    Q_ASSERT(offset >= 0 && offset + 2 <= bytes.size());
    return quint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8));
}

quint32 le32At(const QByteArray &bytes, qsizetype offset)
{
    return le16At(bytes, offset) | (quint32(le16At(bytes, offset + 2)) << 16);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("Cannot write the test file %s", qPrintable(path));
    return path;
}

} // namespace qbtest
