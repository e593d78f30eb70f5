#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace qb::sample {

constexpr quint64 kDefaultSeed = 19970704;
constexpr int kDefaultFiles = 4000;
constexpr int kMinimumFiles = 20; // room for every special case below

struct SampleOptions
{
    int files = kDefaultFiles;
    quint64 seed = kDefaultSeed;
    // Keep, for every file the archive site serves itself (no FileURL), what the
    // site needs to make it (see SampleSummary::siteFiles). Off for the large
    // benchmark catalogs.
    bool collectSiteFiles = false;
    // When above 0, the first file's description is this many MiB long (its own text
    // said again and again): a catalog for the benchmarks of long memos.
    int longDescriptionMiB = 0;
};

// A file of the demo archive's ftp tree: ftp/<directory>/<fileName>.
struct SiteFile
{
    QString directory; // archive path, e.g. "delphi30/grids"
    QString fileName;
    QString readme; // the text the demo file carries
};

struct SampleSummary
{
    int files = 0;
    int authors = 0;
    int categories = 0;
    int directories = 0;
    int mirrors = 0;
    int filesBlockSizeKiB = 0;
    QStringList tableFiles; // the files written, by name, sorted
    std::vector<SiteFile> siteFiles;
};

// Writes the five catalog tables FILES.DB, SITES.DB, CAT.DB, DIR.DB and MIRRORS.DB
// (with their .MB and .PX files) into dbDir, which is created when missing. The
// content follows from the options alone: the same seed and count give the same
// bytes. The catalog is Windows-1252 with the DBWINUS0 sort order, every table
// keyed: FILES on FileName and StoredInDir, the others on ID. FILES also has the
// case-insensitive secondary index ByAuthorName over AuthorName (FILES.XG0/.YG0).
//
// Besides ordinary records it always holds: authors without files, files whose
// AuthorID matches no author, a file name in two archive directories, a file name
// with a single quote, and files with a FileURL (a base URL ending in "/").
Result<SampleSummary> writeSampleCatalog(const QString &dbDir, const SampleOptions &options);

// Writes the demo archive site into siteDir: delphi/off-line/dsp_db.zip with the
// catalog files of dbDir, and delphi/ftp/<Directory>/<FileName> for every file in
// catalog.siteFiles (a small zip holding a README.TXT).
Result<void> writeSampleSite(
    const QString &dbDir, const SampleSummary &catalog, const QString &siteDir);

} // namespace qb::sample
