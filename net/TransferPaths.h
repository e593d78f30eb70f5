#pragma once

#include <QString>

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
QString fileUrl(const QString &fileUrlField, const QString &siteBaseUrl, const QString &directory,
    const QString &fileName);

// Where a download goes: the folder text as the user typed it, the separator and
// the name (a folder that ends in a separator gives two in a row, harmlessly).
QString downloadPath(const QString &folderText, const QString &name);

// The file a transfer writes into before it has arrived whole: ".<name>.part"
// beside the target, so that a rename (on the same file system) puts it in place.
QString partialPath(const QString &target);

// Why a name from the catalog must not become a file name in a folder of ours, or
// nothing when it is a plain file name: empty, "." or "..", a path separator
// ("/" or "\"), a drive prefix ("C:"), a NUL or another control character.
std::optional<QString> unsafeFileNameReason(const QString &name);

// Whether a name is one of the files a catalog table consists of: the table (.DB),
// its memo file (.MB), primary index (.PX), secondary indexes (.Xnn/.Ynn,
// .XGn/.YGn), validity checks (.VAL) and the engine's index list (.QBI).
bool isCatalogTableFile(const QString &name);

// The table a table file belongs to: its name up to the first dot, in capitals.
QString tableBaseName(const QString &name);

// A text from outside made fit to show: control characters become \xNN.
QString printable(const QString &text);

} // namespace qb::net
