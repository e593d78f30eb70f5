#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace qbtest {

// One record of each catalog table, with the fields the program uses. Blank numbers
// are 0 and blank texts empty; both are written as blank values.
struct CatalogFile
{
    QString fileName;
    int storedInDir = 0;
    int authorId = 0;
    int category = 0;
    QString authorName;
    QString description;
    QString fileType;
    QString fileVersion;
    QDate uploadDate;
    qint64 fileSize = 0;
    QString condition;
    QString fileUrl;
    bool d10 = false, d20 = false, d30 = false, c10 = false;
    bool dspSupport = false, withSource = false, withDemo = false;
    QString d10a, d20a, d30a, c10a;
};

struct CatalogSite
{
    int id = 0;
    QString authorName, url, pageTitle, contact, email;
};

struct CatalogCategory
{
    int id = 0;
    QString name;
};

struct CatalogDirectory
{
    int id = 0;
    QString info;
    QString directory;
};

struct CatalogMirror
{
    int id = 0;
    QString name, country, url, contactEmail;
};

// A catalog of the five tables, written as real Paradox tables with the project's
// writer, in the layout of the published catalog: FILES.DB keyed on FileName and
// StoredInDir with the case-insensitive secondary index ByAuthorName over
// AuthorName, and SITES.DB, CAT.DB, DIR.DB and MIRRORS.DB keyed on ID. Texts are
// Windows-1252 with the DBWINUS0 sort order.
//
// Build one with the rows a test needs, or start from standard().
struct FixtureCatalog
{
    std::vector<CatalogFile> files;
    std::vector<CatalogSite> sites;
    std::vector<CatalogCategory> categories;
    std::vector<CatalogDirectory> directories;
    std::vector<CatalogMirror> mirrors;

    // Writes the five tables into dbDir (which must exist). Returns an empty text on
    // success, else what failed.
    QString write(const QString &dbDir) const;

    // A small catalog with known relations:
    //  - directories 1 "Delphi 1.0: grids", 2 "Delphi 3.0: tools", 3 "C++ Builder:
    //    database", 4 "Empty directory" (no files);
    //  - categories 1 "Grids & Tables", 2 "Tools", 3 "Database";
    //  - authors 1 Ann Archer (4 files), 2 Bob Builder (3), 3 Zoë Müller (2),
    //    4 Nobody Yet (none); one more file names author 9, who does not exist;
    //  - 10 files, listed in key order (FileName, then StoredInDir), one name
    //    ("grid.zip") in two directories, one with a quote ("o'brien.zip").
    static FixtureCatalog standard();

    // The fields of the main grid's 19 columns, in order.
    static QStringList gridFields();
};

// Writes FILES.DB alone with `count` generated files (names file0000001.zip ...,
// in key order, spread over 8 directories, 12 categories and 500 authors, with
// descriptions). For large tables: records are streamed to disk. Returns an empty
// text on success, else what failed.
QString writeGeneratedFiles(const QString &dbDir, int count);

} // namespace qbtest
