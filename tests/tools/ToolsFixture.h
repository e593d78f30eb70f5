#pragma once

#include "catalog/CatalogHost.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/Value.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

class TTable;

// Fixtures of the record tools' tests: real Paradox tables written with the project's
// writer into a temporary program home, and the data module over them.
namespace toolstest {

qb::PxField field(const QString &name, qb::PxType type, int size = 0);

// Writes a table at `path`. Returns the writer's message, or an empty text when the
// table was written.
QString writeTable(const QString &path, const std::vector<qb::PxField> &fields,
    const std::vector<std::vector<qb::Value>> &rows, int keyFields = 0);

// A record of the files table, with the fields the tools look at.
struct FileRow
{
    QString fileName;
    int dir = 1;
    QString fileType;
    std::optional<QDate> uploadDate;
    std::optional<qint64> fileSize;
    QString authorName;
    QString description;
};

// The files table's fields in the fixture, in this order: FileName A20, StoredInDir I,
// FileType A20, UploadDate D, FileSize I, AuthorName A80, Description M (40 in the
// record), AuthorID I. Keyed on FileName and StoredInDir, as the catalog is, so
// that its records come in file name order.
std::vector<qb::PxField> filesFields();
QString writeFiles(const QString &path, const std::vector<FileRow> &rows);

// The file names of the visible records of a table, in its order; the current record
// stays where it was.
QStringList fileNames(TTable &table);
// The text of the current record's FileName ("" when there is none).
QString currentFileName(TTable &table);

// The definitions in the engine's index file beside a table, one "name<TAB>fields"
// text per index; empty when there is no such file.
QStringList indexFileLines(const QString &tablePath);

// What the data module asks of the main window, answered quietly.
class QuietHost final : public CatalogHost
{
public:
    explicit QuietHost(QString exePath)
        : m_exePath(std::move(exePath))
    { }
    QString exePath() const override { return m_exePath; }
    void hideSplash() override { }
    void showMessage(const QString &text) override { messages << text; }
    void runUpdateCommand() override { }
    void syncPositionGauge(TTable *) override { }
    bool mirrorChecked() const override { return false; }
    void setMirrorCaption(const QString &) override { }

    QStringList messages;

private:
    QString m_exePath;
};

// A temporary program home with a DB folder; openCatalog() creates the data module
// DM1 over it, as the program does at start-up. The destructor removes DM1.
class CatalogHome
{
public:
    CatalogHome();
    ~CatalogHome();

    bool isValid() const { return m_dir.isValid(); }
    QString dbDir() const;
    QString filesPath() const { return dbDir() + QStringLiteral("/FILES.DB"); }

    void openCatalog();
    void closeCatalog();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QuietHost> m_host;
};

} // namespace toolstest
