#include "tests/support/ZipFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <zip.h>

namespace qbtest {

namespace {

quint16 get16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        qFatal("zip fixture: offset %lld out of range", static_cast<long long>(at));
    // Byte by byte: GCC's bounds check at -O2 does not see the range test above.
    return quint16(uchar(b.at(at)) | uchar(b.at(at + 1)) << 8);
}

quint32 get32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        qFatal("zip fixture: offset %lld out of range", static_cast<long long>(at));
    return quint32(get16(b, at)) | quint32(get16(b, at + 2)) << 16;
}

void put16(QByteArray &b, qsizetype at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}

// An archive being written: discarded unless zip_close has written it, which
// releases it.
struct Discard
{
    void operator()(zip_t *za) const noexcept { zip_discard(za); }
};
using ZipWriter = std::unique_ptr<zip_t, Discard>;

const ZipLayout::Entry &entryAt(const ZipLayout &layout, int entry)
{
    if (entry < 0 || entry >= layout.entries.size())
        qFatal("zip fixture: no entry %d", entry);
    return layout.entries[entry];
}

} // namespace

void writeZip(const QString &path, const QList<ZipFixtureEntry> &entries)
{
    int code = 0;
    ZipWriter archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    zip_t *za = archive.get();
    if (!za)
        qFatal("zip fixture: cannot create %s (libzip error %d)", qPrintable(path), code);
    for (const ZipFixtureEntry &e : entries) {
        const zip_flags_t enc = e.cp437 ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_GUESS;
        zip_int64_t index = -1;
        if (e.name.endsWith('/') && e.data.isEmpty()) {
            index = zip_dir_add(za, e.name.constData(), enc);
        } else {
            // libzip copies nothing: the buffer must outlive zip_close, so it gets its own copy.
            // An empty entry gets no buffer at all: libzip never frees one of length zero.
            void *copy = nullptr;
            if (!e.data.isEmpty()) {
                copy = std::malloc(static_cast<std::size_t>(e.data.size()));
                std::memcpy(copy, e.data.constData(), static_cast<std::size_t>(e.data.size()));
            }
            zip_source_t *src = zip_source_buffer(
                za, copy, static_cast<zip_uint64_t>(e.data.size()), copy ? 1 : 0);
            if (!src)
                qFatal("zip fixture: %s", zip_strerror(za));
            index = zip_file_add(za, e.name.constData(), src, enc);
            if (index < 0)
                zip_source_free(src);
        }
        if (index < 0)
            qFatal("zip fixture: cannot add '%s': %s", e.name.constData(), zip_strerror(za));
        const auto i = static_cast<zip_uint64_t>(index);
        if (e.store && zip_set_file_compression(za, i, ZIP_CM_STORE, 0) != 0)
            qFatal("zip fixture: %s", zip_strerror(za));
        if (e.unixMode
            && zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, *e.unixMode << 16) != 0)
            qFatal("zip fixture: %s", zip_strerror(za));
        if (e.password
            && zip_file_set_encryption(za, i, ZIP_EM_AES_256, e.password->constData()) != 0)
            qFatal("zip fixture: %s", zip_strerror(za));
        if (e.mtime
            && zip_file_set_mtime(za, i, static_cast<time_t>(e.mtime->toSecsSinceEpoch()), 0) != 0)
            qFatal("zip fixture: %s", zip_strerror(za));
    }
    if (entries.isEmpty()) {
        // libzip writes no file for an archive without entries: write the bare
        // end-of-central-directory record that such an archive consists of.
        archive.reset();
        QByteArray eocd(22, '\0');
        put32(eocd, 0, 0x06054b50);
        writeFile(path, eocd);
        return;
    }
    if (zip_close(za) != 0)
        qFatal("zip fixture: cannot write %s: %s", qPrintable(path), zip_strerror(za));
    (void)archive.release(); // zip_close wrote and freed it
}

QByteArray makeZip(const QList<ZipFixtureEntry> &entries)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("zip fixture: no temporary folder");
    const QString path = dir.filePath(QStringLiteral("fixture.zip"));
    writeZip(path, entries);
    return readFile(path);
}

QByteArray fixtureBytes(qsizetype size, quint32 seed)
{
    static const char words[][10] = {"Delphi ", "Builder", " comp. ", "RxLib ", "grid ", "Paradox",
        " table ", "zip ", "\r\n", "1998 ", "freeware", " source "};
    QByteArray out;
    out.reserve(size);
    quint32 x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        const char *w = words[(x >> 16) % (sizeof words / sizeof words[0])];
        out.append(w, std::min<qsizetype>(qsizetype(std::strlen(w)), size - out.size()));
        if ((x & 0xff) < 20 && out.size() < size)
            out.append(char(x >> 24));
    }
    return out;
}

ZipLayout zipLayout(const QByteArray &zip)
{
    ZipLayout layout;
    layout.endRecord = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (layout.endRecord < 0)
        qFatal("zip fixture: no end record");
    const quint16 count = get16(zip, layout.endRecord + 10);
    layout.centralStart = get32(zip, layout.endRecord + 16);
    qsizetype at = layout.centralStart;
    for (int i = 0; i < count; ++i) {
        if (get32(zip, at) != 0x02014b50)
            qFatal("zip fixture: central header %d not found", i);
        ZipLayout::Entry e;
        e.central = at;
        e.compressedSize = get32(zip, at + 20);
        e.local = get32(zip, at + 42);
        if (get32(zip, e.local) != 0x04034b50)
            qFatal("zip fixture: local header %d not found", i);
        e.data = e.local + 30 + get16(zip, e.local + 26) + get16(zip, e.local + 28);
        layout.entries << e;
        at += 46 + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
    }
    return layout;
}

void setClaimedSize(QByteArray &zip, int entry, quint32 size)
{
    const ZipLayout::Entry e = entryAt(zipLayout(zip), entry);
    put32(zip, e.central + 24, size);
    put32(zip, e.local + 22, size);
}

void setMethod(QByteArray &zip, int entry, quint16 method)
{
    const ZipLayout::Entry e = entryAt(zipLayout(zip), entry);
    put16(zip, e.central + 10, method);
    put16(zip, e.local + 8, method);
}

void setNameByte(QByteArray &zip, int entry, int at, char byte)
{
    const ZipLayout::Entry e = entryAt(zipLayout(zip), entry);
    if (at < 0 || at >= get16(zip, e.central + 28))
        qFatal("zip fixture: name byte %d out of range", at);
    zip[e.central + 46 + at] = byte;
    zip[e.local + 30 + at] = byte;
}

void damageData(QByteArray &zip, int entry, qsizetype at)
{
    const ZipLayout::Entry e = entryAt(zipLayout(zip), entry);
    if (at < 0 || at >= e.compressedSize)
        qFatal("zip fixture: data byte %lld out of range", static_cast<long long>(at));
    zip[e.data + at] = char(zip[e.data + at] ^ 0x5a);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace qbtest
