#pragma once

#include "catalog/NewFiles.h"
#include "net/CatalogState.h"
#include "platform/http/HttpResult.h"
#include "platform/zip/TZipMaster.h"

#include <QString>

#include <optional>

// What a catalog update keeps about the catalogs it fetches and replaces, shared by the
// update dialog and qbcatalog so that both ask the site and remember alike:
//
//   headers = catalogUpdateConditions(folder, url, force);   // the fetch
//   ... a 304 answer to a conditional fetch: nothing to do ...
//   ... unpack, choose ...
//   keys = beginCatalogReplacement(folder);                 // right before install()
//   ... install(), the tables open, commit() ...
//   finishCatalogReplacement(folder, keys, {url, etag, lastModified});
//
// No widgets; any one thread, with the catalog folder not changed by another meanwhile.
namespace qb::net {

class CatalogInstaller;

// Whether the catalog folder holds a files table (any case of its name).
bool catalogInstalled(const QString &catalogFolder);

// The request headers of the catalog's fetch from `url`: conditional on the validators
// of the archive installed last (when they were kept for the same URL), none when
// `force` asks for the catalog anyway or no catalog is installed.
HttpHeaders catalogUpdateConditions(const QString &catalogFolder, const QString &url, bool force);

// Right before the new tables are put in place: the keys of the catalog about to be
// replaced, for "New files" (none on a first install, or when the old table does not
// read), dated by its archive's Last-Modified when its files carry no upload date.
// The kept validators are removed: until the new catalog is in place they describe
// neither catalog for sure, and an update stopped meanwhile then fetches in full.
std::optional<qb::catalog::FileKeys> beginCatalogReplacement(const QString &catalogFolder);

// The step after unpacking the archive into the installer's staging folder: the
// catalog tables chosen among what it brought and put in place, with the keys of the
// catalog they replace taken right before (beginCatalogReplacement) into
// `previousKeys`. The text of what failed (the unpacking, the choice or the install),
// or an empty text.
QString installUnpackedCatalog(const TZipExtractOutcome &unpacked, CatalogInstaller &installer,
    const QString &catalogFolder, std::optional<qb::catalog::FileKeys> *previousKeys);

// The text of an archive that could not be read: its message, with the reason when
// that says more.
QString unpackFailureText(const EZipMasterError &e);

// After the new catalog was committed: keeps the replaced catalog's keys (or forgets
// any, after a first install), so that what is new is measured against it, and the
// validators the new archive came with, so that the next update asks only when it
// changed. Nothing is lost when either cannot be written: the next update fetches in
// full, and nothing counts as new.
void finishCatalogReplacement(const QString &catalogFolder,
    const std::optional<qb::catalog::FileKeys> &previousKeys, const CatalogValidators &installed);

} // namespace qb::net
