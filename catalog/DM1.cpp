#include "catalog/DM1.h"

#include "catalog/CatalogHost.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

TDM1 *DM1 = nullptr;

namespace {

QString filesTableName()
{
    return QStringLiteral("FILES.DB");
}

// The catalog folder under a program home given as ExePath (which ends in a separator).
QString catalogFolderOf(const QString &exePath)
{
    return exePath + QStringLiteral("DB");
}

// Whether the folder holds the table file, in any case of its name (catalog archives
// do not agree on it).
bool tableFileExists(const QString &folder, const QString &name)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What the program cannot show without a table of the start.
QString unavailableWithout(const TDM1 &dm, const TTable *table)
{
    if (table == dm.Table2)
        return QStringLiteral("the author details and the author's other files");
    if (table == dm.Table3)
        return QStringLiteral("the category on \"More info\"");
    if (table == dm.Table4)
        return QStringLiteral("the archive directory of each file, which downloads need");
    if (table == dm.Table5)
        return QStringLiteral("the mirrors on \"Options\"");
    if (table == dm.Table7)
        return QStringLiteral("the category list");
    return QStringLiteral("the directory list");
}

} // namespace

TDM1::TDM1(CatalogHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    Table1 = new TTable(this);
    Table2 = new TTable(this);
    Table3 = new TTable(this);
    Table4 = new TTable(this);
    Table5 = new TTable(this);
    Table6 = new TTable(this);
    Table7 = new TTable(this);
    Table8 = new TTable(this);
    DataSource1 = new TDataSource(this);
    DataSource2 = new TDataSource(this);
    DataSource3 = new TDataSource(this);
    DataSource4 = new TDataSource(this);
    DataSource5 = new TDataSource(this);
    DataSource6 = new TDataSource(this);
    DataSource7 = new TDataSource(this);
    DataSource8 = new TDataSource(this);

    const QList<TTable *> tables {Table1, Table2, Table3, Table4, Table5, Table6, Table7, Table8};
    const QList<TDataSource *> sources {DataSource1, DataSource2, DataSource3, DataSource4,
        DataSource5, DataSource6, DataSource7, DataSource8};
    const QStringList names {QStringLiteral("Table1"), QStringLiteral("Table2"),
        QStringLiteral("Table3"), QStringLiteral("Table4"), QStringLiteral("Table5"),
        QStringLiteral("Table6"), QStringLiteral("Table7"), QStringLiteral("Table8")};
    for (int i = 0; i < tables.size(); ++i) {
        tables[i]->setObjectName(names[i]);
        sources[i]->setObjectName(QStringLiteral("DataSource%1").arg(i + 1));
        sources[i]->setDataSet(tables[i]);
    }

    Table1->setTableName(filesTableName());
    Table2->setTableName(QStringLiteral("SITES.DB"));
    Table2->setIndexFieldNames(QStringLiteral("ID"));
    Table2->setMasterSource(DataSource1);
    Table2->setMasterFields(QStringLiteral("AuthorID"));
    Table3->setTableName(QStringLiteral("CAT.DB"));
    Table3->setIndexFieldNames(QStringLiteral("ID"));
    Table3->setMasterSource(DataSource1);
    Table3->setMasterFields(QStringLiteral("Category"));
    Table4->setTableName(QStringLiteral("DIR.DB"));
    Table4->setIndexFieldNames(QStringLiteral("ID"));
    Table4->setMasterSource(DataSource1);
    Table4->setMasterFields(QStringLiteral("StoredInDir"));
    Table5->setTableName(QStringLiteral("MIRRORS.DB"));
    Table6->setTableName(filesTableName());
    Table6->setIndexName(QStringLiteral("ByAuthorName"));
    Table6->setMasterSource(DataSource2);
    Table6->setMasterFields(QStringLiteral("AuthorName"));
    Table6->setPersistentFields({QStringLiteral("FileName"), QStringLiteral("AuthorName")});
    Table7->setTableName(QStringLiteral("CAT.DB"));
    Table7->setIndexFieldNames(QStringLiteral("ID"));
    Table8->setTableName(QStringLiteral("DIR.DB"));
    Table8->setIndexFieldNames(QStringLiteral("ID"));

    connect(DataSource1, &TDataSource::dataChange, this, &TDM1::DataSource1DataChange);
    connect(DataSource5, &TDataSource::dataChange, this, &TDM1::DataSource5DataChange);
}

TDM1::~TDM1()
{
    DM1Destroy();
    if (DM1 == this)
        DM1 = nullptr;
}

QString TDM1::catalogFolder() const
{
    return catalogFolderOf(m_host->exePath());
}

void TDM1::openFilesTableAhead(const QString &exePath)
{
    TTable::OpenAhead(catalogFolderOf(exePath), filesTableName());
}

QList<TTable *> TDM1::updatedTables() const
{
    return {Table1, Table2, Table3, Table4, Table5, Table7, Table8};
}

void TDM1::DM1Create()
{
    openFilesTable();
    openOtherTables();
}

void TDM1::openFilesTable()
{
    const QString folder = catalogFolder();
    Session.setNetFileDir(folder);
    for (TTable *t : {Table1, Table2, Table3, Table4, Table5, Table6, Table7, Table8})
        t->setDatabaseName(folder);

    try {
        Table1->Open();
    } catch (const EDBEngineError &e) {
        m_host->hideSplash();
        // A files table that is there but cannot be read gets the engine's reason with
        // the offer of an update, so that the user knows it is not merely missing.
        const bool missing
            = e.code() == qb::Error::NotFound && !tableFileExists(folder, Table1->TableName());
        m_host->showMessage(missing
                ? QStringLiteral("You don`t have DSP files in your DB directory. Download them!")
                : QStringLiteral("You don`t have usable DSP files in your DB directory. "
                                 "Download them!\n\n%1: %2")
                      .arg(Table1->TableName(), e.message()));
        m_host->runUpdateCommand();
    }
}

void TDM1::openOtherTables()
{
    // Each table on its own: one that does not open leaves only what it feeds empty.
    // Without a files table there is no catalog to speak of, and nothing more to say.
    QList<TTable *> failed;
    QStringList reasons;
    {
        m_openingOthers = true;
        const auto opened = qScopeGuard([this] { m_openingOthers = false; });
        for (TTable *t : {Table2, Table3, Table4, Table5, Table7, Table8}) {
            try {
                t->Open();
            } catch (const EDBEngineError &e) {
                failed << t;
                reasons << e.message();
            }
        }
    }
    if (!Table1->Active() || failed.isEmpty())
        return;
    // One line per table file: CAT.DB and DIR.DB each feed two table objects.
    QStringList files;
    QList<QStringList> lost;
    QStringList why;
    for (int i = 0; i < failed.size(); ++i) {
        const QString file = failed[i]->TableName();
        const qsizetype at = files.indexOf(file);
        if (at >= 0) {
            lost[at] << unavailableWithout(*this, failed[i]);
            continue;
        }
        files << file;
        lost << QStringList {unavailableWithout(*this, failed[i])};
        why << reasons[i];
    }
    QStringList lines;
    for (int i = 0; i < files.size(); ++i) {
        lines << QStringLiteral("%1 cannot be opened: %2\nNot available: %3.")
                     .arg(files[i], why[i], lost[i].join(QStringLiteral(", ")));
    }
    m_host->hideSplash();
    m_host->showMessage(lines.join(QStringLiteral("\n\n"))
        + QStringLiteral("\n\nChoose Update DB in the File menu to download the catalog again."));
}

void TDM1::closeForUpdate()
{
    // Closed again after a new catalog failed to open: what was noted at the first
    // close still holds, since the old catalog is to come back as it was.
    if (!m_closedForUpdate) {
        m_closedForUpdate = true;
        m_indexNameBeforeUpdate = Table1->IndexName();
        m_otherFilesOpenBeforeUpdate = Table6->Active();
    }
    Table6->Close();
    for (TTable *t : updatedTables())
        t->Close();
}

void TDM1::reopenTable(TTable *table)
{
    if (table == Table1 && !m_indexNameBeforeUpdate.isEmpty()) {
        // The order the files table had, where the catalog now on disk has its index.
        QStringList names;
        try {
            names = Table1->GetIndexNames();
        } catch (const EDBEngineError &) { } // Open says why
        Table1->setIndexName(names.contains(m_indexNameBeforeUpdate, Qt::CaseInsensitive)
                ? m_indexNameBeforeUpdate
                : QString());
    }
    table->Open();
}

void TDM1::reopenAfterUpdate()
{
    for (TTable *t : updatedTables())
        reopenTable(t);
    if (m_otherFilesOpenBeforeUpdate)
        Table6->Open();
    m_closedForUpdate = false;
}

bool TDM1::reopenAfterUpdateAsFarAsPossible()
{
    bool all = true;
    for (TTable *t : updatedTables()) {
        try {
            reopenTable(t);
        } catch (const EDBEngineError &) {
            all = false;
        }
    }
    if (m_otherFilesOpenBeforeUpdate && Table1->Active()) {
        try {
            Table6->Open();
        } catch (const EDBEngineError &) {
            all = false;
        }
    }
    m_closedForUpdate = false;
    return all;
}

void TDM1::noteCatalogReplaced()
{
    emit catalogReplaced();
}

void TDM1::DM1Destroy()
{
    try {
        for (TTable *t : {Table1, Table2, Table3, Table4, Table5, Table6, Table7, Table8})
            t->Close();
    } catch (const EDBEngineError &) { }
}

void TDM1::DataSource1DataChange()
{
    try {
        m_host->syncPositionGauge(Table1);
    } catch (...) { }
}

void TDM1::DataSource5DataChange()
{
    if (m_openingOthers || !m_host->mirrorChecked())
        return;
    try {
        m_host->setMirrorCaption(Table5->FieldByName(QStringLiteral("URL"))->AsString());
    } catch (const EDBEngineError &) { }
}
