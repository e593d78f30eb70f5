// bench_engine [--sqlite FILE] [--runs N] [--sqlite-locate-seconds S] CATALOG_DIR
//
// Times the table engine on a catalog (FILES.DB, SITES.DB, DIR.DB, as qbsample makes
// them) and prints each figure beside sqlite3 doing the same work on the same rows,
// loaded into tables without indexes:
//  - filters on the files table: StoredInDir = 'N', a two-condition OR and a partial
//    text compare (FileName = 'ab*'), each set and switched on; sqlite3 collects the
//    matching rowids of the same WHERE clause (GLOB 'ab*' for the partial compare);
//  - sorts by one field and by three fields (IndexFieldNames on a freshly opened
//    table, so that no order is cached); sqlite3 collects the rowids ORDER BY the
//    same columns;
//  - 1,000 moves of the files table with two details following (SITES.DB by ID on
//    AuthorID, DIR.DB by ID on StoredInDir); sqlite3 reads the file row by rowid and
//    the author's and the directory's rows by their ID;
//  - 10,000 locates of a file name, ignoring case (one in ten not in the catalog);
//    sqlite3 finds the first rowid WHERE FileName = ? COLLATE NOCASE. Without an
//    index every sqlite3 locate scans the table, so it runs for at most
//    --sqlite-locate-seconds (default 20) and its total is extrapolated from the
//    locates it did.
// The engine's figures are the median of --runs runs (default 3), each on a warm
// cache; sqlite3's too, after a first run that warms its page cache. Peak resident
// memory is taken after the engine's work and before sqlite3's, and set against the
// size of the table files.
//
// The sqlite3 database is written once to --sqlite FILE (default: a file named after
// the catalog in the temporary folder) and reused while the catalog is unchanged.

#include "PxTable.h"
#include "TTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of one call.
double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(timeMs(work));
    return median(times);
}

[[noreturn]] void fail(const QString &message)
{
    QTextStream(stderr) << "bench_engine: " << message << '\n';
    std::exit(1);
}

// --- The work, chosen from the catalog's own records ------------------------------

struct Work
{
    qint64 records = 0;
    qint64 dir = 0; // a StoredInDir value
    qint64 category = 0; // a Category value
    QString prefix; // the start of a file name
    std::vector<int> moveRows; // master rows to move to
    QStringList locateNames; // file names to locate
    QString sortOne = u"AuthorName"_s;
    QString sortThree = u"AuthorName;UploadDate;FileName"_s;
};

Work chooseWork(const qb::PxTable &files)
{
    Work w;
    const qsizetype n = files.recordCount();
    w.records = n;
    if (n == 0)
        fail(u"the files table is empty"_s);
    const int dirField = files.fieldIndex(u"StoredInDir");
    const int categoryField = files.fieldIndex(u"Category");
    const int nameField = files.fieldIndex(u"FileName");
    if (dirField < 0 || categoryField < 0 || nameField < 0)
        fail(u"FILES.DB lacks StoredInDir, Category or FileName"_s);
    w.dir = files.value(n / 2, dirField)->intValue();
    w.category = files.value(n / 3, categoryField)->intValue();
    // Two letters, as a user types into the filter dialog: no GLOB characters.
    for (qsizetype r = 1; r < n && w.prefix.isEmpty(); ++r) {
        const QString name = files.value(r, nameField)->textValue();
        if (name.size() >= 2 && name[0].isLetterOrNumber() && name[1].isLetterOrNumber())
            w.prefix = name.left(2);
    }
    std::mt19937 random(20240601);
    std::uniform_int_distribution<qsizetype> row(0, n - 1);
    for (int i = 0; i < 1000; ++i)
        w.moveRows.push_back(int(row(random)));
    for (int i = 0; i < 10000; ++i) {
        if (i % 10 == 9)
            w.locateNames << u"nosuchfile%1.zip"_s.arg(i);
        else
            w.locateNames << files.value(row(random), nameField)->textValue().toUpper();
    }
    return w;
}

// --- The engine -----------------------------------------------------------------

struct Figures
{
    double filterDir = 0, filterOr = 0, filterPrefix = 0;
    qint64 countDir = 0, countOr = 0, countPrefix = 0;
    double sortOne = 0, sortThree = 0;
    double moveUs = 0;
    double locateTotalMs = 0, firstLocateMs = 0;
    qint64 located = 0;
    long rssKiB = 0;
};

std::unique_ptr<TTable> openTable(const QString &folder, const QString &name)
{
    auto t = std::make_unique<TTable>();
    t->setDatabaseName(folder);
    t->setTableName(name);
    return t;
}

Figures runEngine(const QString &folder, const Work &w, int runs)
{
    Figures f;
    try {
        auto files = openTable(folder, u"FILES.DB"_s);
        files->Open();

        const auto filter = [&](const QString &expression, qint64 *count) {
            return medianMs(runs, [&] {
                files->setFilter(expression);
                files->setFiltered(true);
                *count = files->RecordCount();
                files->setFiltered(false);
            });
        };
        f.filterDir = filter(u"StoredInDir ='%1'"_s.arg(w.dir), &f.countDir);
        f.filterOr = filter(
            u"StoredInDir = '%1' OR Category = '%2'"_s.arg(w.dir).arg(w.category), &f.countOr);
        f.filterPrefix = filter(u"FileName = '%1*'"_s.arg(w.prefix), &f.countPrefix);

        // Sorts: every run on a table opened afresh, so that the order is built.
        files->Close();
        const auto sort = [&](const QString &fields) {
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                auto t = openTable(folder, u"FILES.DB"_s);
                t->Open();
                times.push_back(timeMs([&] { t->setIndexFieldNames(fields); }));
            }
            return median(times);
        };
        f.sortOne = sort(w.sortOne);
        f.sortThree = sort(w.sortThree);

        // Master moves with two details following.
        files->Open();
        TDataSource filesSource;
        filesSource.setDataSet(files.get());
        auto sites = openTable(folder, u"SITES.DB"_s);
        sites->setIndexFieldNames(u"ID"_s);
        sites->setMasterSource(&filesSource);
        sites->setMasterFields(u"AuthorID"_s);
        auto dirs = openTable(folder, u"DIR.DB"_s);
        dirs->setIndexFieldNames(u"ID"_s);
        dirs->setMasterSource(&filesSource);
        dirs->setMasterFields(u"StoredInDir"_s);
        sites->Open();
        dirs->Open();
        qint64 followed = 0;
        f.moveUs = medianMs(runs,
                       [&] {
                           for (int row : w.moveRows) {
                               files->moveToRow(row);
                               followed += sites->RecordCount() + dirs->RecordCount();
                           }
                       })
            * 1000.0 / double(w.moveRows.size());
        if (followed == 0)
            fail(u"the details never followed the master"_s);
        sites->Close();
        dirs->Close();

        // Locates on a table opened afresh: the first builds the order it searches.
        files->Close();
        files->Open();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < w.locateNames.size(); ++i) {
            if (files->Locate(u"FileName"_s, w.locateNames[i], loCaseInsensitive))
                ++f.located;
            if (i == 0)
                f.firstLocateMs = double(timer.nsecsElapsed()) / 1e6;
        }
        f.locateTotalMs = double(timer.nsecsElapsed()) / 1e6;
        files->Close();
    } catch (const EDBEngineError &e) {
        fail(e.message());
    }
    f.rssKiB = peakRssKiB();
    return f;
}

// --- sqlite3 --------------------------------------------------------------------

struct Db
{
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close(db); }
    void exec(const char *sql) const
    {
        char *error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error ? error : "?");
            sqlite3_free(error);
            fail(u"sqlite3: %1 in %2"_s.arg(message, QString::fromUtf8(sql)));
        }
    }
};

struct Statement
{
    sqlite3_stmt *s = nullptr;
    Statement(const Db &db, const QString &sql)
    {
        if (sqlite3_prepare_v2(db.db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            fail(u"sqlite3: %1 in %2"_s.arg(QString::fromUtf8(sqlite3_errmsg(db.db)), sql));
    }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
};

QString sqlType(qb::PxType type)
{
    switch (type) {
    case qb::PxType::Alpha:
    case qb::PxType::Memo:
        return u"TEXT"_s;
    case qb::PxType::Number:
    case qb::PxType::Currency:
    case qb::PxType::Bcd:
        return u"REAL"_s;
    case qb::PxType::Bytes:
    case qb::PxType::Blob:
    case qb::PxType::FmtMemo:
    case qb::PxType::Ole:
    case qb::PxType::Graphic:
        return u"BLOB"_s;
    default:
        return u"INTEGER"_s; // dates as day numbers, times, logicals as 0 or 1
    }
}

QString columnName(const QString &field)
{
    return u"\""_s + QString(field).replace(u'"', u"\"\""_s) + u"\""_s;
}

// Copies every record of a table into a new sqlite3 table of the same columns,
// without a key or an index.
void loadTable(const Db &db, const QString &path, const QString &name)
{
    auto opened = qb::PxTable::open(path);
    if (!opened)
        fail(opened.error().message);
    const qb::PxTable &t = **opened;
    QStringList columns, marks;
    for (const qb::PxField &f : t.fields()) {
        columns << columnName(f.name) + u' ' + sqlType(f.type);
        marks << u"?"_s;
    }
    db.exec(u"CREATE TABLE %1 (%2)"_s.arg(name, columns.join(u", ")).toUtf8().constData());
    Statement insert(db, u"INSERT INTO %1 VALUES (%2)"_s.arg(name, marks.join(u", ")));
    for (qsizetype r = 0; r < t.recordCount(); ++r) {
        for (int f = 0; f < int(t.fields().size()); ++f) {
            auto v = t.value(r, f);
            const int column = f + 1;
            if (!v || v->isNull()) {
                sqlite3_bind_null(insert.s, column);
                continue;
            }
            switch (v->kind()) {
            case qb::Value::Kind::Text: {
                const QByteArray utf8 = v->textValue().toUtf8();
                sqlite3_bind_text(
                    insert.s, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                break;
            }
            case qb::Value::Kind::Float:
                sqlite3_bind_double(insert.s, column, v->realValue());
                break;
            case qb::Value::Kind::Bytes:
                sqlite3_bind_blob(insert.s, column, v->bytesValue().constData(),
                    int(v->bytesValue().size()), SQLITE_TRANSIENT);
                break;
            default:
                sqlite3_bind_int64(insert.s, column, v->intValue());
                break;
            }
        }
        if (sqlite3_step(insert.s) != SQLITE_DONE)
            fail(u"sqlite3: %1"_s.arg(QString::fromUtf8(sqlite3_errmsg(db.db))));
        sqlite3_reset(insert.s);
    }
}

QByteArray catalogIdentity(const QString &folder)
{
    QByteArray id;
    for (const QString &name : {u"FILES.DB"_s, u"FILES.MB"_s, u"SITES.DB"_s, u"DIR.DB"_s}) {
        const QFileInfo info(QDir(folder).filePath(name));
        id += name.toUtf8() + ':' + QByteArray::number(info.size()) + ':'
            + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ';';
    }
    return id;
}

// The sqlite3 copy of the catalog, loaded when missing or when the catalog changed.
void openSqlite(Db &db, const QString &file, const QString &folder, double *loadSeconds)
{
    const QByteArray identity = catalogIdentity(folder);
    *loadSeconds = -1;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db.db) != SQLITE_OK)
        fail(u"sqlite3 cannot open %1"_s.arg(file));
    sqlite3_stmt *check = nullptr;
    if (sqlite3_prepare_v2(db.db, "SELECT value FROM bench_source", -1, &check, nullptr)
        == SQLITE_OK) {
        const bool same = sqlite3_step(check) == SQLITE_ROW
            && QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)))
                == identity;
        sqlite3_finalize(check);
        if (same)
            return;
    }
    sqlite3_close(db.db);
    db.db = nullptr;
    QFile::remove(file);
    if (sqlite3_open(QFile::encodeName(file).constData(), &db.db) != SQLITE_OK)
        fail(u"sqlite3 cannot open %1"_s.arg(file));
    QElapsedTimer timer;
    timer.start();
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    db.exec("BEGIN");
    loadTable(db, QDir(folder).filePath(u"FILES.DB"_s), u"files"_s);
    loadTable(db, QDir(folder).filePath(u"SITES.DB"_s), u"sites"_s);
    loadTable(db, QDir(folder).filePath(u"DIR.DB"_s), u"dir"_s);
    db.exec("CREATE TABLE bench_source (value TEXT)");
    Statement mark(db, u"INSERT INTO bench_source VALUES (?)"_s);
    sqlite3_bind_text(mark.s, 1, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
    sqlite3_step(mark.s);
    db.exec("COMMIT");
    *loadSeconds = double(timer.elapsed()) / 1000;
}

// Steps through every row of a query, collecting the first column (rowids).
qint64 collect(const Db &db, const QString &sql)
{
    Statement s(db, sql);
    std::vector<qint64> rows;
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(s.s, 0));
    if (rc != SQLITE_DONE)
        fail(u"sqlite3: %1"_s.arg(QString::fromUtf8(sqlite3_errmsg(db.db))));
    return qint64(rows.size());
}

struct SqlFigures
{
    double loadSeconds = -1;
    double filterDir = 0, filterOr = 0, filterPrefix = 0;
    qint64 countDir = 0, countOr = 0, countPrefix = 0;
    double sortOne = 0, sortThree = 0;
    double moveUs = 0;
    double locateUs = 0;
    int locatesTimed = 0;
    qint64 located = 0;
};

SqlFigures runSqlite(
    const QString &file, const QString &folder, const Work &w, int runs, double locateSeconds)
{
    SqlFigures f;
    Db db;
    openSqlite(db, file, folder, &f.loadSeconds);
    // Its best conditions: the whole database in its page cache and mapped.
    db.exec("PRAGMA cache_size = -4000000");
    db.exec("PRAGMA mmap_size = 4000000000");
    db.exec("PRAGMA temp_store = MEMORY");

    const auto query = [&](const QString &sql, qint64 *count) {
        collect(db, sql); // warms the cache
        return medianMs(runs, [&] { *count = collect(db, sql); });
    };
    f.filterDir
        = query(u"SELECT rowid FROM files WHERE StoredInDir = %1"_s.arg(w.dir), &f.countDir);
    f.filterOr
        = query(u"SELECT rowid FROM files WHERE StoredInDir = %1 OR Category = %2"_s.arg(w.dir).arg(
                    w.category),
            &f.countOr);
    f.filterPrefix = query(
        u"SELECT rowid FROM files WHERE FileName GLOB '%1*'"_s.arg(w.prefix), &f.countPrefix);
    qint64 sorted = 0;
    f.sortOne = query(u"SELECT rowid FROM files ORDER BY %1"_s.arg(w.sortOne), &sorted);
    f.sortThree = query(
        u"SELECT rowid FROM files ORDER BY %1"_s.arg(QString(w.sortThree).replace(u';', u',')),
        &sorted);
    if (sorted != w.records)
        fail(u"sqlite3 sorted %1 of %2 rows"_s.arg(sorted).arg(w.records));

    {
        Statement file(db, u"SELECT * FROM files WHERE rowid = ?"_s);
        Statement site(db, u"SELECT * FROM sites WHERE ID = ?"_s);
        Statement dir(db, u"SELECT * FROM dir WHERE ID = ?"_s);
        int authorColumn = -1, dirColumn = -1;
        for (int c = 0; c < sqlite3_column_count(file.s); ++c) {
            const QString name = QString::fromUtf8(sqlite3_column_name(file.s, c));
            if (name == u"AuthorID")
                authorColumn = c;
            else if (name == u"StoredInDir")
                dirColumn = c;
        }
        qint64 rows = 0;
        const auto moves = [&] {
            for (int row : w.moveRows) {
                sqlite3_bind_int64(file.s, 1, row + 1);
                if (sqlite3_step(file.s) != SQLITE_ROW)
                    fail(u"sqlite3 lost file row %1"_s.arg(row + 1));
                sqlite3_bind_int64(site.s, 1, sqlite3_column_int64(file.s, authorColumn));
                sqlite3_bind_int64(dir.s, 1, sqlite3_column_int64(file.s, dirColumn));
                sqlite3_reset(file.s);
                while (sqlite3_step(site.s) == SQLITE_ROW)
                    ++rows;
                sqlite3_reset(site.s);
                while (sqlite3_step(dir.s) == SQLITE_ROW)
                    ++rows;
                sqlite3_reset(dir.s);
            }
        };
        moves();
        f.moveUs = medianMs(runs, moves) * 1000.0 / double(w.moveRows.size());
        if (rows == 0)
            fail(u"sqlite3 found no author or directory rows"_s);
    }

    {
        Statement locate(db,
            u"SELECT rowid FROM files WHERE FileName = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1"_s);
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        for (const QString &name : w.locateNames) {
            const QByteArray utf8 = name.toUtf8();
            sqlite3_bind_text(locate.s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(locate.s) == SQLITE_ROW)
                ++f.located;
            sqlite3_reset(locate.s);
            ++done;
            if (double(timer.elapsed()) / 1000 > locateSeconds)
                break;
        }
        f.locatesTimed = done;
        f.locateUs = double(timer.nsecsElapsed()) / 1e3 / done;
    }
    return f;
}

// --- Report ---------------------------------------------------------------------

QString ms(double v)
{
    return v < 0 ? u"-"_s : QString::number(v, 'f', v < 10 ? 2 : 1) + u" ms"_s;
}

QString us(double v)
{
    return QString::number(v, 'f', v < 10 ? 2 : 1) + u" us"_s;
}

void row(const QString &what, const QString &ours, const QString &theirs, const QString &ratio,
    const QString &goal, const QString &verdict)
{
    out << what.leftJustified(36) << ours.rightJustified(12) << theirs.rightJustified(14)
        << ratio.rightJustified(8) << "   " << goal.leftJustified(16) << verdict << '\n';
}

void compared(const QString &what, double ours, double theirs)
{
    const double r = theirs > 0 ? ours / theirs : 0;
    row(what, ms(ours), ms(theirs), QString::number(r, 'f', 2), u"<= 1 x sqlite3"_s,
        r <= 1 ? u"met"_s : u"MISSED"_s);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(u"CATALOG_DIR"_s, u"Folder with FILES.DB, SITES.DB, DIR.DB."_s);
    const QCommandLineOption sqliteFile(u"sqlite"_s, u"The sqlite3 copy of the rows."_s, u"FILE"_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Runs per figure (median)."_s, u"N"_s, u"3"_s);
    const QCommandLineOption locateSeconds(
        u"sqlite-locate-seconds"_s, u"Time given to sqlite3's locates."_s, u"S"_s, u"20"_s);
    const QCommandLineOption noSqlite(u"no-sqlite"_s, u"The engine's figures only."_s);
    parser.addOptions({sqliteFile, runsOption, locateSeconds, noSqlite});
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString folder = parser.positionalArguments().first();
    const int runs = std::max(1, parser.value(runsOption).toInt());

    qint64 tableBytes = 0;
    for (const QString &name : {u"FILES.DB"_s, u"FILES.MB"_s, u"SITES.DB"_s, u"DIR.DB"_s})
        tableBytes += QFileInfo(QDir(folder).filePath(name)).size();

    Work work;
    qsizetype records = 0;
    {
        auto files = qb::PxTable::open(QDir(folder).filePath(u"FILES.DB"_s));
        if (!files)
            fail(files.error().message);
        work = chooseWork(**files);
        records = (*files)->recordCount();
    }

    const long rssBefore = peakRssKiB();
    const Figures e = runEngine(folder, work, runs);

    SqlFigures s;
    QString dbFile;
    if (!parser.isSet(noSqlite)) {
        dbFile = parser.isSet(sqliteFile)
            ? parser.value(sqliteFile)
            : QDir::temp().filePath(
                u"qb-bench-%1.sqlite"_s.arg(QString::fromLatin1(QCryptographicHash::hash(
                    QFileInfo(folder).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
                                                                    .toHex()
                                                                    .left(12))));
        s = runSqlite(dbFile, folder, work, runs, parser.value(locateSeconds).toDouble());
    }

    out << "catalog        " << QDir::toNativeSeparators(folder) << ": " << records << " files, "
        << tableBytes / 1024 << " KiB of table files (FILES.DB, FILES.MB, SITES.DB, DIR.DB)\n"
        << "runs           " << runs << " per figure (median), one thread\n";
    if (!dbFile.isEmpty())
        out << "sqlite3        " << sqlite3_libversion() << ", " << dbFile
            << (s.loadSeconds >= 0 ? u" (loaded in %1 s)"_s.arg(s.loadSeconds, 0, 'f', 1)
                                   : u" (reused)"_s)
            << ", tables without indexes\n";
    out << '\n';
    row(u"operation"_s, u"engine"_s, u"sqlite3"_s, u"ratio"_s, u"goal"_s, QString());
    compared(u"filter StoredInDir ='%1' (%2 rows)"_s.arg(work.dir).arg(e.countDir), e.filterDir,
        s.filterDir);
    compared(u"filter ... OR Category (%1 rows)"_s.arg(e.countOr), e.filterOr, s.filterOr);
    compared(u"filter FileName = '%1*' (%2 rows)"_s.arg(work.prefix).arg(e.countPrefix),
        e.filterPrefix, s.filterPrefix);
    compared(u"sort by %1"_s.arg(work.sortOne), e.sortOne, s.sortOne);
    compared(u"sort by %1"_s.arg(work.sortThree), e.sortThree, s.sortThree);
    row(u"master move, two details (per move)"_s, us(e.moveUs), us(s.moveUs), QString(),
        u"<= 10 us"_s, e.moveUs <= 10 ? u"met"_s : u"MISSED"_s);
    const double sqliteLocates = s.locateUs * double(work.locateNames.size()) / 1000;
    row(u"10,000 locates (total)"_s, ms(e.locateTotalMs), ms(sqliteLocates),
        QString::number(sqliteLocates > 0 ? e.locateTotalMs / sqliteLocates : 0, 'f', 3),
        u"(none)"_s, QString());
    out << "  engine: first locate " << ms(e.firstLocateMs) << " (builds the order), then "
        << us((e.locateTotalMs - e.firstLocateMs) * 1000 / double(work.locateNames.size() - 1))
        << " each; " << e.located << " found\n";
    if (!dbFile.isEmpty())
        out << "  sqlite3: " << s.locatesTimed << " locates timed, " << us(s.locateUs)
            << " each, total extrapolated; " << s.located << " found\n";
    const double rssRatio = double(e.rssKiB) * 1024 / double(tableBytes);
    row(u"peak RSS of the engine"_s, u"%1 MiB"_s.arg(e.rssKiB / 1024), QString(),
        QString::number(rssRatio, 'f', 2), u"<= 2 x files"_s,
        rssRatio <= 2 ? u"met"_s : u"MISSED"_s);
    out << "  (" << rssBefore / 1024 << " MiB before the engine's work)\n";
    if (!dbFile.isEmpty()
        && (e.countDir != s.countDir || e.countOr != s.countOr || e.countPrefix != s.countPrefix))
        out << "note: the row counts differ from sqlite3's (" << s.countDir << ", " << s.countOr
            << ", " << s.countPrefix << ")\n";
    return 0;
}
