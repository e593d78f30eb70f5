#pragma once

#include "platform/base/Result.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// What is new since the last catalog update. The update keeps the keys of the catalog
// it replaced (FileName and StoredInDir, with UploadDate and FileSize of each file) in
// the catalog folder as ".previous-keys"; comparing the files table with them gives
// the files that the update added (a key the old catalog lacked) and changed (the same
// key with another UploadDate or FileSize). Removed files are only counted. After a
// first install there are no kept keys, and nothing counts as new.
//
// Plain functions over the table files, without widgets: the main window's "New
// files" command and command-line tools use them alike. Any one thread, as long as
// the tables they read are not replaced meanwhile.
namespace qb::catalog {

// The keys of one catalog's files, in the files table's record order.
struct FileKeys
{
    struct Entry
    {
        QString fileName;
        QString storedInDir; // the field's value as text
        qint64 uploadDate = NoValue; // Paradox day number
        qint64 fileSize = NoValue;
    };
    static constexpr qint64 NoValue = INT64_MIN; // a blank field (or none in the table)

    std::vector<Entry> entries;
    // The catalog's date: its newest UploadDate (the update puts the day of the
    // archive's Last-Modified here when the files have none); null when unknown.
    QDate newestUpload;
};

// DB/.previous-keys
QString previousKeysPath(const QString &catalogFolder);

// Reads the keys of every record of the files table (tableName in catalogFolder).
// Fails when the table does not open or has no FileName field; a missing StoredInDir,
// UploadDate or FileSize field reads as blank.
Result<FileKeys> readFileKeys(
    const QString &catalogFolder, const QString &tableName = QStringLiteral("FILES.DB"));

// Keeps the keys as the previous catalog's (replacing the file in one step).
Result<void> writePreviousKeys(const QString &catalogFolder, const FileKeys &keys);
// Removes the kept keys: nothing counts as new (after a first install).
void forgetPreviousKeys(const QString &catalogFolder);
// The kept keys; nothing when there are none. The file is outside input: a file that
// breaks its format (a count or a length out of bounds, a short read) is an Error.
Result<std::optional<FileKeys>> readPreviousKeys(const QString &catalogFolder);

struct NewSinceLastUpdate
{
    bool compared = false; // false: no earlier catalog's keys (a first install)
    std::vector<quint32> added; // record numbers of the files table, ascending
    std::vector<quint32> changed; // likewise
    qsizetype removed = 0; // keys of the previous catalog that are gone
    QDate since; // the previous catalog's date (its newest UploadDate); may be null

    // added and changed together, ascending: for TTable::setRecordSet.
    std::vector<quint32> records() const;
};

// Compares the files table of the catalog folder with the kept keys.
Result<NewSinceLastUpdate> compareWithPreviousKeys(
    const QString &catalogFolder, const QString &tableName = QStringLiteral("FILES.DB"));

// "412 new, 37 changed since 2026-11-30"; "... since the last update" without a date;
// "Nothing is new: there is no earlier catalog to compare with." after a first install.
QString newFilesStatusText(const NewSinceLastUpdate &news);

} // namespace qb::catalog
