#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/Program.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/ZipFixture.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TDM1;

// Fixtures of the network dialogs' tests: small real catalogs written with the
// project's Paradox writer, their archives, and a temporary program home with a
// data module, the main window's services and the message box seam.
namespace qbtest {

struct CatalogFile
{
    QString name;
    int dir = 1; // StoredInDir
    QString fileUrl; // empty: fetched from the site's ftp tree
    qint64 size = -1; // FileSize; -1 leaves it blank
};

struct CatalogUpload
{
    QDate uploadDate; // null: blank
    qint64 fileSize = 0;
};

struct CatalogDir
{
    int id = 0;
    QString directory;
};

// A catalog of the five tables. The tag goes into every file's Description and
// every category's Name, so that two catalogs of the same files still differ.
struct FixtureCatalog
{
    QList<CatalogFile> files;
    QList<CatalogDir> dirs;
    QString tag;
    QStringList mirrors {QStringLiteral("http://mirror.example/dsp/")}; // MIRRORS.DB's URLs
    int fileNameWidth = 20; // the width of FileName in FILES.DB (at most 255)
    // When not empty, FILES.DB also has UploadDate and FileSize, one entry per file.
    QList<CatalogUpload> uploads;

    // Three files in two directories, none with a FileURL.
    static FixtureCatalog standard(const QString &tag);
};

// Writes FILES.DB, SITES.DB, CAT.DB, DIR.DB and MIRRORS.DB (with their .PX files)
// into the folder, which must exist. Stops the run when the writer refuses.
void writeCatalog(const QString &folder, const FixtureCatalog &catalog);

// The table files of the catalog as zip entries, each under `prefix` + its name.
QList<ZipFixtureEntry> catalogEntries(const FixtureCatalog &catalog, const QByteArray &prefix = {});

// name -> bytes of the plain files of a folder (not below it).
QMap<QString, QByteArray> folderFiles(const QString &folder);
// The names of everything in a folder, hidden ones included, sorted.
QStringList folderNames(const QString &folder);

// The main window's services as the dialogs see them.
class FakeServices : public MainWindowServices
{
public:
    void odrediti() override
    {
        ++odreditiCalls;
        SiteBaseURL = siteBase;
    }
    QString downloadFolderText() const override { return downloadFolder; }

    QString siteBase;
    QString downloadFolder;
    int odreditiCalls = 0;
};

class FakeHost : public CatalogHost
{
public:
    QString exePath() const override { return ExePath; }
    void hideSplash() override { }
    void showMessage(const QString &text) override { messages << text; }
    void runUpdateCommand() override { ++updateCommands; }
    void syncPositionGauge(TTable *) override { }
    bool mirrorChecked() const override { return false; }
    void setMirrorCaption(const QString &) override { }

    QStringList messages;
    int updateCommands = 0;
};

// A fresh program home: ExePath, DB (optionally with a catalog), the data module
// DM1 over it, FakeServices as MainServices, RecordingMessageBoxes in the seam.
// Puts every program-wide value back when it goes.
class NetHome
{
public:
    explicit NetHome(const FixtureCatalog *catalog, bool makeDbFolder = true);
    ~NetHome();

    QString path(const QString &relative) const;
    QString db() const { return path(QStringLiteral("DB")); }
    // Creates DM1 and opens the catalog (DM1Create).
    void openCatalog();
    // The FileName of every record of Table1, in its order.
    QStringList fileNames() const;
    // The tag of the catalog Table1 shows (the first file's Description).
    QString shownTag() const;
    // Whether the seven tables the update handles are all open.
    bool tablesOpen() const;
    // Waits, answering events, until `count` message boxes were shown.
    bool waitForBoxes(int count, int timeoutMs = 15000) const;
    // Marks files as the Download command does: SelectedFiles and SelectedRowKeys,
    // each file given by its FileName and StoredInDir.
    void selectFiles(const QList<std::pair<QString, int>> &files);

    QTemporaryDir dir;
    FakeHost host;
    FakeServices services;
    qb::RecordingMessageBoxes boxes;
    std::unique_ptr<TDM1> dm;
};

} // namespace qbtest
