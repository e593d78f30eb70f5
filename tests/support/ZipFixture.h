#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace qbtest {

// One entry of a zip archive made for a test.
struct ZipFixtureEntry
{
    QByteArray name; // stored bytes of the name; a trailing '/' makes a folder entry
    QByteArray data;
    bool store = false; // stored rather than deflated
    bool cp437 = false; // name stored as code page 437 (no UTF-8 flag)
    std::optional<quint32> unixMode; // st_mode for Unix external attributes (e.g. a link)
    std::optional<QDateTime> mtime;
    std::optional<QByteArray> password; // encrypted with AES-256 under this password
};

// Writes a real zip archive with libzip. Stops the test run (qFatal) when libzip
// refuses, so that a fixture never silently comes out different from what was asked.
void writeZip(const QString &path, const QList<ZipFixtureEntry> &entries);
QByteArray makeZip(const QList<ZipFixtureEntry> &entries);

// Data for an entry: deterministic for a seed, text-like so that deflate has work to do.
QByteArray fixtureBytes(qsizetype size, quint32 seed = 1);

// Where the pieces of an archive lie, found by walking its central directory, so that
// a test can damage one field and know what it damaged.
struct ZipLayout
{
    struct Entry
    {
        qsizetype central = 0; // offset of the central directory header
        qsizetype local = 0; // offset of the local header
        qsizetype data = 0; // offset of the entry's (compressed) data
        qsizetype compressedSize = 0;
    };
    QList<Entry> entries;
    qsizetype endRecord = 0; // offset of the end-of-central-directory record
    qsizetype centralStart = 0;
};
ZipLayout zipLayout(const QByteArray &zip);

// Field patches applied to the central and the local header alike, so that libzip's
// consistency check still passes and only the claim itself is false.
void setClaimedSize(QByteArray &zip, int entry, quint32 size);
void setMethod(QByteArray &zip, int entry, quint16 method);
void setNameByte(QByteArray &zip, int entry, int at, char byte);
// Flips one byte of an entry's stored data.
void damageData(QByteArray &zip, int entry, qsizetype at);

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace qbtest

Q_DECLARE_METATYPE(qbtest::ZipFixtureEntry)
