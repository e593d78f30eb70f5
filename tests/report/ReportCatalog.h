#pragma once

// A small catalog for the report's tests, written with the project's Paradox writer
// into DB/ of a temporary home, and the data module opened over it.

#include "catalog/CatalogHost.h"
#include "catalog/DM1.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace qbtest {

struct FileRecord
{
    QString name;
    int dir = 1;
    int authorId = 1;
    int category = 1;
    QString description;
    QString url;
    QString type = QStringLiteral("Component");
    QString version = QStringLiteral("1.2");
    QDate uploaded = QDate(1997, 3, 14);
    int size = 48213;
    bool dsp = true, source = false, demo = true;
    bool d10 = false, d20 = true, d30 = true, c10 = false;
    QString condition = QStringLiteral("Freeware");
};

struct AuthorRecord
{
    int id = 0;
    QString name;
    QString url;
    QString contact;
    QString email;
};

struct CategoryRecord
{
    int id = 0;
    QString name;
};

struct CatalogContent
{
    QList<FileRecord> files;
    QList<AuthorRecord> authors;
    QList<CategoryRecord> categories;
};

// The catalog most tests use: ordinary files, one name in two archive directories (and
// the same name in capitals in a third), a name that is the prefix of another, names
// with a single quote and with two, a name ending in "*", a file whose author is
// missing, and a file with a long description.
CatalogContent standardCatalog();

// Writes FILES.DB (keyed on FileName and StoredInDir), SITES.DB, CAT.DB, DIR.DB and
// MIRRORS.DB into `dbDir`. Fails the calling test when a table cannot be written.
void writeCatalog(const QString &dbDir, const CatalogContent &content);
// Writes FILES.DB alone.
void writeFilesTable(const QString &dbDir, const QList<FileRecord> &files);

// What the data module asks of the main window, for a test: a program folder, and
// nothing else shown.
class TestCatalogHost : public CatalogHost
{
public:
    explicit TestCatalogHost(QString home)
        : m_home(std::move(home))
    { }
    QString exePath() const override { return m_home + u'/'; }
    void hideSplash() override { }
    void showMessage(const QString &text) override { messages << text; }
    void runUpdateCommand() override { ++updateRuns; }
    void syncPositionGauge(TTable *) override { }
    bool mirrorChecked() const override { return false; }
    void setMirrorCaption(const QString &) override { }

    QStringList messages;
    int updateRuns = 0;

private:
    QString m_home;
};

// The program's data module over the catalog in `home`/DB, opened as at start-up and
// set as DM1 for as long as it lives.
class OpenCatalog
{
public:
    explicit OpenCatalog(const QString &home);
    ~OpenCatalog();

    TDM1 &dm() { return *m_dm; }
    TTable &files() { return *m_dm->Table1; }

    // "FileName/StoredInDir" of every row the files table shows, in order.
    QStringList visibleFiles() const;
    // Moves the files table to the row showing this name in this directory; fails the
    // calling test when there is none.
    void moveTo(const QString &name, int dir);

private:
    TestCatalogHost m_host;
    std::unique_ptr<TDM1> m_dm;
};

} // namespace qbtest
