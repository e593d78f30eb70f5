#pragma once

#include "platform/base/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where the network dialogs fetch from and write to, and the checks that outside
// names pass before they become paths. Pure functions over texts; any thread.
namespace qb::net {

// The catalog archive on a site: the site's base URL followed directly by
// "off-line/dsp_db.zip" (nothing is inserted, so a base without "/" gives none).
QString catalogUrl(const QString &siteBaseUrl);

// The catalog folder: the program's folder (with its trailing separator) and "DB".
QString catalogFolder(const QString &exePath);
// The downloaded catalog archive: the catalog folder, the separator, "dsp_db.zip".
QString catalogArchivePath(const QString &exePath);

// A file's URL: its record's FileURL followed by its FileName when FileURL is not
// empty; else the site's base URL, "ftp/", the archive directory, "/" and FileName.
// The bases are used as they stand; every piece that comes from the catalog's names
// (each segment of the directory, the file name) is percent-encoded as one path
// segment, so that "#", "?" or "%" in a name stay part of it. A directory that would
// climb or leave the site's tree ("." or ".." segments, also written "%2e%2e", a
// leading "/") or that holds a control character is refused with the reason.
Result<QString> fileUrl(const QString &fileUrlField, const QString &siteBaseUrl,
    const QString &directory, const QString &fileName);

// Why a folder text cannot take downloads, or nothing when it can: empty, not a full
// path, missing, or not a folder. The reason names the folder.
std::optional<QString> downloadFolderProblem(const QString &folderText);

// Where a download goes: the folder text as the user typed it, the separator and
// the name (a folder that ends in a separator gives two in a row, harmlessly).
QString downloadPath(const QString &folderText, const QString &name);

// The file a transfer writes into before it has arrived whole: ".<name>.part"
// beside the target, so that a rename (on the same file system) puts it in place.
// When that name would pass the file systems' limit of MaxNameBytes bytes, the name
// is shortened (at a character's edge) and a hash of the whole name keeps it apart
// from the partial files of other long names.
QString partialPath(const QString &target);

// The small file kept beside a partial file for a later resume (see PartialDownload.h):
// ".<name>.part.meta", shortened the same way when it would pass MaxNameBytes.
QString partialMetaPath(const QString &target);

// The longest file name (in bytes of the local encoding) that file systems take.
inline constexpr int MaxNameBytes = 255;

// The name under which a file of an archive directory is saved when its own name is
// already taken in this run: "<stem> (<directory>)<extension>", the directory's
// separators and unsafe characters made "_", shortened to fit MaxNameBytes; a
// number follows the directory when that name is taken as well. `taken` holds
// the names already used, compared as the file system does (exactly).
QString distinctName(const QString &name, const QString &directory, const QStringList &taken);

// A URL fit to show: without its password. An address that does not parse is shown
// with the part before "@" of its authority left out.
QString displayUrl(const QString &url);

// Why a name from the catalog must not become a file name in a folder of ours, or
// nothing when it is a plain file name: empty, "." or "..", a path separator
// ("/" or "\"), a drive prefix ("C:"), a NUL or another control character.
std::optional<QString> unsafeFileNameReason(const QString &name);

// Why a catalog's file name must not be downloaded into the user's folder, or
// nothing: the reasons of unsafeFileNameReason, and a name that begins with "."
// (a hidden file, such as a shell's start-up file in the home folder).
std::optional<QString> unsafeDownloadNameReason(const QString &name);

// Whether a name is one of the files a catalog table consists of: the table (.DB),
// its memo file (.MB), primary index (.PX), secondary indexes (.Xnn/.Ynn,
// .XGn/.YGn), validity checks (.VAL) and the engine's index list (.QBI).
bool isCatalogTableFile(const QString &name);

// The table a table file belongs to: its name up to the first dot, in capitals.
QString tableBaseName(const QString &name);

// A text from outside made fit to show: control characters become \xNN.
QString printable(const QString &text);

} // namespace qb::net
