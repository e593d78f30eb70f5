#include "DM1.h"

#include "CatalogHost.h"

TDM1 *DM1 = nullptr;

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

    Table1->setTableName(QStringLiteral("FILES.DB"));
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
    Table6->setTableName(QStringLiteral("FILES.DB"));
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
    return m_host->exePath() + QStringLiteral("DB");
}

QList<TTable *> TDM1::updatedTables() const
{
    return {Table1, Table2, Table3, Table4, Table5, Table7, Table8};
}

void TDM1::DM1Create()
{
    const QString folder = catalogFolder();
    Session.setNetFileDir(folder);
    for (TTable *t : {Table1, Table2, Table3, Table4, Table5, Table6, Table7, Table8})
        t->setDatabaseName(folder);

    try {
        Table1->Open();
    } catch (const EDBEngineError &) {
        m_host->hideSplash();
        m_host->showMessage(
            QStringLiteral("You don`t have DSP files in your DB directory. Download them!"));
        m_host->runUpdateCommand();
    }

    // One guarded step: the first failure leaves the remaining tables closed.
    try {
        for (TTable *t : {Table2, Table3, Table4, Table5, Table7, Table8})
            t->Open();
    } catch (const EDBEngineError &) { }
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
    if (!m_host->mirrorChecked())
        return;
    try {
        m_host->setMirrorCaption(Table5->FieldByName(QStringLiteral("URL"))->AsString());
    } catch (const EDBEngineError &) { }
}
