#pragma once

#include "platform/tables/TTable.h"

#include <QList>
#include <QObject>

class CatalogHost;

// The catalog's data module: eight table objects over the five catalog tables in
// the folder DB beside the program, each with its data source, three of them
// details of the files table. Every view and dialog reaches the catalog through it.
//
//   Table1  FILES.DB    primary key (or the sort's index)          DataSource1
//   Table2  SITES.DB    by ID, detail of Table1 by AuthorID          DataSource2
//   Table3  CAT.DB      by ID, detail of Table1 by Category          DataSource3
//   Table4  DIR.DB      by ID, detail of Table1 by StoredInDir       DataSource4
//   Table5  MIRRORS.DB  primary key                                  DataSource5
//   Table6  FILES.DB    ByAuthorName, detail of Table2 by AuthorName DataSource6
//   Table7  CAT.DB      by ID (the category list)                    DataSource7
//   Table8  DIR.DB      by ID (the directory list)                   DataSource8
//
// No table is open when the module is created; DM1Create (or openFilesTable and
// openOtherTables) opens them.
class TDM1 : public QObject
{
    Q_OBJECT

public:
    explicit TDM1(CatalogHost *host, QObject *parent = nullptr);
    ~TDM1() override;

    TTable *Table1, *Table2, *Table3, *Table4, *Table5, *Table6, *Table7, *Table8;
    TDataSource *DataSource1, *DataSource2, *DataSource3, *DataSource4, *DataSource5, *DataSource6,
        *DataSource7, *DataSource8;

    // Points the tables at the catalog folder and opens them: openFilesTable(), then
    // openOtherTables().
    void DM1Create();
    // Points the tables at the catalog folder and opens the files table; a missing
    // files table hides the splash screen, says so and runs the catalog update.
    void openFilesTable();
    // Opens the tables other than the files table (all but Table6, which follows the
    // "More info" page), each on its own; with the files table open, those that fail
    // are said in one message (after hiding the splash screen). The start-up opens them
    // once the main window has painted its first rows. Opening the mirror table here
    // leaves the "Mirror" caption as it is (a stored choice keeps its address).
    void openOtherTables();
    // Closes the tables; failures are not reported.
    void DM1Destroy();

    void DataSource1DataChange();
    void DataSource5DataChange();

    // ExePath followed by "DB".
    QString catalogFolder() const;
    // Starts reading the files table of the catalog under exePath on a thread of its
    // own, for openFilesTable to find done (TTable::OpenAhead): the start-up calls it
    // before it builds the main window.
    static void openFilesTableAhead(const QString &exePath);
    // The tables a catalog update closes and opens again, in that order (all but
    // Table6, which follows the "More info" page).
    QList<TTable *> updatedTables() const;

    // --- The catalog update
    // Closes the updated tables, and Table6 too when it is open (it reads FILES.DB as
    // well, and must not go on showing a catalog that is replaced); notes the files
    // table's order and whether Table6 was open, for reopenAfterUpdate().
    void closeForUpdate();
    // Opens the updated tables again in their order, Table1 first, and Table6 when it
    // was open before closeForUpdate(). The files table takes the order it had where
    // the catalog on disk has that index, and primary-key order where it has not (a new
    // catalog does not bring the indexes a sort added to the old one). Raises the first
    // failure, leaving the tables after it closed.
    void reopenAfterUpdate();
    // The same, but a table that does not open is passed over; returns false when one
    // did not. For putting back a catalog that may not exist (a first start).
    bool reopenAfterUpdateAsFarAsPossible();
    // Called by the update once a new catalog is in place and open: emits
    // catalogReplaced() for the views that keep facts about the old one.
    void noteCatalogReplaced();

signals:
    // A new catalog replaced the one that was open (see noteCatalogReplaced()).
    void catalogReplaced();

private:
    void reopenTable(TTable *table);

    CatalogHost *m_host;
    QString m_indexNameBeforeUpdate;
    bool m_otherFilesOpenBeforeUpdate = false;
    bool m_closedForUpdate = false;
    bool m_openingOthers = false;
};

// The one data module of the program.
extern TDM1 *DM1;
