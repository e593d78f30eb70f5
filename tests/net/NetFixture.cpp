/*
 * Turns a catalog described in memory into five Paradox tables on disk, and sets up the program's
 * global state over such a folder. writeCatalog builds the records and passes each table to
 * writeTable; catalogEntries runs writeCatalog in a scratch folder and reads the bytes back, so
 * archives hold what a folder would. NetHome points program-wide variables at its own members and
 * its destructor resets them, so two homes must not be alive together. openCatalog has to come
 * before the methods that use Table1 or the data module.
 */
#include "tests/net/NetFixture.h"

#include "catalog/DM1.h"
#include "platform/tables/PxWriter.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using qb::PxField;
using qb::PxType;
using qb::Value;

namespace qbtest {
namespace {

// Appends the records in the given order; the first keyFields fields form the key. When a step is
// refused, the run ends with the writer's own message, so no test goes on with a partial table.
void writeTable(const QString &path, std::vector<PxField> fields,
    const std::vector<std::vector<Value>> &records, int keyFields)
{
    qb::PxWriteOptions options;
    options.keyFieldCount = keyFields;
    auto writer = qb::PxWriter::create(path, std::move(fields), options);
    if (!writer)
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(writer.error().message));
    for (const auto &record : records) {
        if (auto added = writer.value()->append(record); !added)
            qFatal("cannot write %s: %s", qPrintable(path), qPrintable(added.error().message));
    }
    if (auto done = writer.value()->finish(); !done)
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(done.error().message));
}

Value text(const QString &s)
{
    return Value::text(s);
}

} // namespace

// The empty braces are the fileUrl. size keeps its default of -1, so FileSize is blank in all
// three records.
FixtureCatalog FixtureCatalog::standard(const QString &tag)
{
    FixtureCatalog c;
    c.tag = tag;
    c.dirs = {{1, u"delphi30/grids"_s}, {2, u"delphi20/tools"_s}};
    c.files = {{u"GRID.ZIP"_s, 1, {}}, {u"TOOLS.ZIP"_s, 2, {}}, {u"VIEW.ZIP"_s, 1, {}}};
    return c;
}

// Records and field lists are built apart and must agree in number and order. A new column in
// FILES.DB therefore needs a change both in the loop and in filesFields.
void writeCatalog(const QString &folder, const FixtureCatalog &c)
{
    const QDir dir(folder);
    std::vector<std::vector<Value>> files;
    // Decides the shape of every FILES.DB record: nine values with uploads, eight without.
    // FileSize is written either way, but with uploads it comes from there and CatalogFile::size
    // is not used.
    const bool uploadAndSize = !c.uploads.isEmpty();
    for (qsizetype i = 0; i < c.files.size(); ++i) {
        const CatalogFile &f = c.files[i];
        // Both 1s are references: AuthorID to the one record of SITES.DB and Category to the one
        // record of CAT.DB.
        files.push_back({text(f.name), Value::integer(f.dir), text(f.fileUrl), Value::integer(1),
            Value::integer(1), text(u"Author One"_s), text(c.tag)});
        if (uploadAndSize) {
            // value() gives a default entry when uploads is shorter than files; that file gets a
            // blank date and a size of 0.
            const CatalogUpload u = c.uploads.value(i);
            files.back().push_back(
                u.uploadDate.isValid() ? Value::fromDate(u.uploadDate) : Value());
            files.back().push_back(Value::integer(u.fileSize));
        } else {
            // Only a negative size becomes a blank; 0 is written as the number 0.
            files.back().push_back(f.size < 0 ? Value() : Value::integer(f.size));
        }
    }
    std::vector<PxField> filesFields {{u"FileName"_s, PxType::Alpha, c.fileNameWidth},
        {u"StoredInDir"_s, PxType::Long, 4}, {u"FileURL"_s, PxType::Alpha, 120},
        {u"AuthorID"_s, PxType::Long, 4}, {u"Category"_s, PxType::Long, 4},
        {u"AuthorName"_s, PxType::Alpha, 80}, {u"Description"_s, PxType::Alpha, 60}};
    // Must stand before FileSize, in the order in which the loop added the two values.
    if (uploadAndSize)
        filesFields.push_back({u"UploadDate"_s, PxType::Date, 4});
    filesFields.push_back({u"FileSize"_s, PxType::Long, 4});
    // The key is FileName with StoredInDir, so the same name may occur in two directories.
    writeTable(dir.filePath(u"FILES.DB"_s), filesFields, files, 2);
    writeTable(dir.filePath(u"SITES.DB"_s),
        {{u"ID"_s, PxType::Long, 4}, {u"AuthorName"_s, PxType::Alpha, 80},
            {u"URL"_s, PxType::Alpha, 80}, {u"PageTitle"_s, PxType::Alpha, 40},
            {u"Contact"_s, PxType::Alpha, 40}, {u"Contact-EMAIL"_s, PxType::Alpha, 60}},
        {{Value::integer(1), text(u"Author One"_s), text(u"http://author.example/"_s),
            text(u"Home"_s), text(u"A. One"_s), text(u"one@author.example"_s)}},
        1);
    writeTable(dir.filePath(u"CAT.DB"_s),
        {{u"ID"_s, PxType::Long, 4}, {u"Name"_s, PxType::Alpha, 40}},
        {{Value::integer(1), text(u"Grids "_s + c.tag)}}, 1);
    std::vector<std::vector<Value>> dirs;
    for (const CatalogDir &d : c.dirs)
        dirs.push_back({Value::integer(d.id), text(d.directory), text(d.directory.toUpper())});
    writeTable(dir.filePath(u"DIR.DB"_s),
        {{u"ID"_s, PxType::Long, 4}, {u"Directory"_s, PxType::Alpha, 80},
            {u"Info"_s, PxType::Alpha, 40}},
        dirs, 1);
    std::vector<std::vector<Value>> mirrors;
    for (const QString &url : c.mirrors) {
        // The ID is taken from the count before the record is added, so the first mirror gets 0 +
        // 1 = 1.
        mirrors.push_back(
            {Value::integer(int(mirrors.size()) + 1), text(url), text(u"admin@mirror.example"_s)});
    }
    writeTable(dir.filePath(u"MIRRORS.DB"_s),
        {{u"ID"_s, PxType::Long, 4}, {u"URL"_s, PxType::Alpha, 80},
            {u"ContactEMAIL"_s, PxType::Alpha, 60}},
        mirrors, 1);
}

// The prefix is put before the name as it is, so a folder needs its slash: "DB/" gives
// "DB/FILES.DB". The bytes are in memory before the scratch folder is deleted on return.
QList<ZipFixtureEntry> catalogEntries(const FixtureCatalog &catalog, const QByteArray &prefix)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        qFatal("no temporary folder");
    writeCatalog(scratch.path(), catalog);
    QList<ZipFixtureEntry> entries;
    const QMap<QString, QByteArray> files = folderFiles(scratch.path());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ZipFixtureEntry e;
        e.name = prefix + it.key().toUtf8();
        e.data = it.value();
        entries << e;
    }
    return entries;
}

// A file that cannot be opened is left out, and a folder that does not exist gives an empty map.
QMap<QString, QByteArray> folderFiles(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out.insert(name, f.readAll());
    }
    return out;
}

QStringList folderNames(const QString &folder)
{
    // System adds entries that are neither plain files nor folders, such as broken links.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The catalog is written only when makeDbFolder is true, and it is not opened here; openCatalog
// does that.
NetHome::NetHome(const FixtureCatalog *catalog, bool makeDbFolder)
{
    if (!dir.isValid())
        qFatal("no temporary folder");
    // dir.path() has no slash at its end, so one is added.
    ExePath = dir.path() + u'/';
    SelectedFiles.clear();
    SelectedRowKeys.clear();
    SiteBaseURL.clear();
    services.downloadFolder = path(u"downloads"_s);
    QDir().mkpath(services.downloadFolder);
    MainServices = &services;
    qb::setMessageBoxes(&boxes);
    if (makeDbFolder) {
        QDir().mkpath(db());
        if (catalog)
            writeCatalog(db(), *catalog);
    }
}

NetHome::~NetHome()
{
    // The data module goes first, while the services, the message boxes and ExePath are still in
    // place and before dir deletes the table files.
    dm.reset();
    DM1 = nullptr;
    qb::setMessageBoxes(nullptr);
    MainServices = nullptr;
    ExePath.clear();
    SelectedFiles.clear();
    SelectedRowKeys.clear();
    SiteBaseURL.clear();
}

// The two lists run in parallel: entry i of both belongs to the same record. The search moves
// Table1's current record, which ends up on the first one.
void NetHome::selectFiles(const QList<std::pair<QString, int>> &files)
{
    SelectedFiles.clear();
    SelectedRowKeys.clear();
    TTable *t = dm->Table1;
    for (const auto &[name, directory] : files) {
        bool found = false;
        for (t->First(); !t->Eof(); t->Next()) {
            // Both key fields are compared, because the name alone may fit files in several
            // directories.
            if (t->FieldByName(u"FileName"_s)->AsString() == name
                && t->FieldByName(u"StoredInDir"_s)->AsInteger() == directory) {
                found = true;
                break;
            }
        }
        if (!found)
            qFatal("no such file in the fixture catalog");
        SelectedFiles << name;
        SelectedRowKeys << t->RowKey();
    }
    t->First();
}

QString NetHome::path(const QString &relative) const
{
    return dir.filePath(relative);
}

void NetHome::openCatalog()
{
    dm = std::make_unique<TDM1>(&host);
    // DM1 is set before DM1Create runs, so the global already points to the module while the
    // catalog is being opened.
    DM1 = dm.get();
    DM1->DM1Create();
}

// Goes by row number and does not step through the table with First and Next.
QStringList NetHome::fileNames() const
{
    QStringList names;
    TTable *t = dm->Table1;
    for (int row = 0; row < t->rowCount(); ++row)
        names << t->rowText(row, t->FieldByName(u"FileName"_s)->Index());
    return names;
}

QString NetHome::shownTag() const
{
    TTable *t = dm->Table1;
    // A closed or empty table has no row 0 to read; the answer is then an empty string.
    if (!t->Active() || t->rowCount() == 0)
        return QString();
    return t->rowText(0, t->FieldByName(u"Description"_s)->Index());
}

bool NetHome::tablesOpen() const
{
    for (TTable *t : dm->updatedTables()) {
        if (!t->Active())
            return false;
    }
    return true;
}

// qWait keeps the event loop running, without which the dialogs could not get on with their work.
// The result comes from the count and not from the deadline, so a box shown in the last interval
// still counts.
bool NetHome::waitForBoxes(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (boxes.shown.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return boxes.shown.size() >= count;
}

} // namespace qbtest
