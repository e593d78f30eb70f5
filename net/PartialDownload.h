#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a broken-off download leaves for the next Start: its partial file
// (partialPath) and beside it a small sidecar file (partialMetaPath) with the address
// it came from, the validator it came with and the document's size, so that the rest
// can be asked for with Range and If-Range. A partial file without a sidecar cannot
// be continued safely (nothing would notice a changed file) and starts over.
// Any thread.
namespace qb::net {

struct PartialMeta
{
    QString url; // the address the first bytes came from
    QByteArray validator; // its ETag or Last-Modified, as If-Range takes it
    qint64 size = 0; // the whole document's size as announced; 0 when unknown
};

// The most bytes a sidecar may hold; a larger one is not read.
inline constexpr qint64 MaxPartialMetaBytes = 4096;

// Writes the sidecar in one step (a half-written one is never left behind).
Result<void> writePartialMeta(const QString &path, const PartialMeta &meta);

// Reads a sidecar back. It is outside input (anything may have written the file):
// nothing when it is missing, not a plain file, larger than MaxPartialMetaBytes, not
// of our format, or when a value is out of bounds (an address with control
// characters or longer than 4000 characters, a validator http::isUsableValidator
// refuses, a size that is not a plain number).
std::optional<PartialMeta> readPartialMeta(const QString &path);

// The same rules over the bytes of a sidecar, and the bytes writePartialMeta writes.
std::optional<PartialMeta> parsePartialMeta(const QByteArray &bytes);
QByteArray partialMetaBytes(const PartialMeta &meta);

// Where a partial download may be continued from.
struct ResumePoint
{
    qint64 bytes = 0; // the partial file's size: ask for the rest from here
    QByteArray validator;
};

// Whether the partial file `partial` of a download from `url`, with its sidecar
// `meta`, may be continued: it is a plain file (not a link) with at least one byte,
// its sidecar reads back, names the same address and a validator, and the partial
// file is shorter than the document.
std::optional<ResumePoint> resumePoint(
    const QString &partial, const QString &meta, const QString &url);

// "size differs from the catalog: 12,345 of 12,400 bytes".
QString sizeDiffersText(qint64 actual, qint64 catalogSize);

// The user's choice whether a file whose size differs from the catalog's is kept
// under its name: Qb.ini's [Download] KeepSizeMismatch, "0", "no", "false" or "off"
// for no; anything else, and no value, for yes.
bool keepSizeMismatch(const QString &iniFile);

} // namespace qb::net
