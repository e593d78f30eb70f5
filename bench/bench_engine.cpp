// bench_engine [--sqlite FILE] [--runs N] [--sqlite-locate-seconds S] CATALOG_DIR
//
// Times the table engine on a catalog (FILES.DB, SITES.DB, DIR.DB, as qbsample makes
// them) and prints each figure beside sqlite3 doing the same work on the same rows,
// loaded into tables without indexes:
//  - filters on the files table: StoredInDir = V, a two-condition OR and a partial
//    text compare (FileName = 'ab*'), each set and switched on; sqlite3 collects the
//    matching rowids of the same WHERE clause (GLOB 'ab*' for the partial compare).
//    The values are taken from records of the catalog, whatever the fields' types,
//    and both sides' row counts are printed: they must agree;
//  - an OR of 3,000 equalities on one field (AuthorID, values of the catalog), beside
//    sqlite3 running the same OR;
//  - sorts by one field and by three fields (IndexFieldNames on a freshly opened
//    table, so that no order is cached); sqlite3 collects the rowids ORDER BY the
//    same columns;
//  - the first switch of a freshly opened files table to the index ByAuthorName;
//    sqlite3 collects the rowids ORDER BY AuthorName COLLATE NOCASE;
//  - 1,000 moves of the files table with the details of the catalog's data module
//    following: SITES.DB by ID on AuthorID, CAT.DB by ID on Category, DIR.DB by ID on
//    StoredInDir, and the author's other files (FILES.DB by ByAuthorName, a detail of
//    the author's row by AuthorName), as the "More info" page shows them; sqlite3
//    reads the file row by rowid, the author's, category's and directory's rows by
//    their ID and the files of the author's name (through an index on AuthorName it
//    is given for this work only, as the catalog has its own); the opening of the
//    details before the moves is shown too (it builds what the moves search);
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

#include "platform/tables/FieldText.h"
#include "platform/tables/Filter.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/TTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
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

// A value of a field as both sides compare with it: the filter's constant (a quoted
// text in the user's formats) and the parameter bound into sqlite3's statement.
struct Pick
{
    QString field;
    qb::Value value;
    QString literal() const
    {
        return u"'"_s + qb::fieldText(value).replace(u'\'', u"''"_s) + u"'"_s;
    }
};

struct Work
{
    qint64 records = 0;
    Pick dir; // a StoredInDir value
    Pick category; // a Category value
    QString prefix; // the start of a file name
    QList<Pick> orValues; // 3,000 distinct AuthorID values
    std::vector<int> moveRows; // master rows to move to
    QStringList locateNames; // file names to locate
    QString orMany; // the OR of orValues
    int orTerms = 0;
    QString sortOne = u"AuthorName"_s;
    QString sortThree = u"AuthorName;UploadDate;FileName"_s;
};

// The first value that is not blank from record `from` on.
Pick pickValue(const qb::PxTable &files, const QString &field, qsizetype from)
{
    const int f = files.fieldIndex(field);
    if (f < 0)
        fail(u"FILES.DB lacks %1"_s.arg(field));
    const qsizetype n = files.recordCount();
    for (qsizetype i = 0; i < n; ++i) {
        auto v = files.value((from + i) % n, f);
        if (v.ok() && !v->isNull())
            return {field, *v};
    }
    fail(u"%1 is blank in every record"_s.arg(field));
}

// Numbers bare, texts quoted; as many terms as the filter's length limit takes.
QString orExpression(const QList<Pick> &values, int *terms)
{
    QString expression;
    *terms = 0;
    for (const Pick &p : values) {
        const QString term = p.field + u" = "_s
            + (p.value.kind() == qb::Value::Kind::Text ? p.literal() : qb::fieldText(p.value));
        if (expression.size() + term.size() + 4 > qb::kMaxFilterLength)
            break;
        if (!expression.isEmpty())
            expression += u" OR "_s;
        expression += term;
        ++*terms;
    }
    return expression;
}

Work chooseWork(const qb::PxTable &files)
{
    Work w;
    const qsizetype n = files.recordCount();
    w.records = n;
    if (n == 0)
        fail(u"the files table is empty"_s);
    const int nameField = files.fieldIndex(u"FileName");
    const int authorField = files.fieldIndex(u"AuthorID");
    if (nameField < 0 || authorField < 0)
        fail(u"FILES.DB lacks FileName or AuthorID"_s);
    w.dir = pickValue(files, u"StoredInDir"_s, n / 2);
    w.category = pickValue(files, u"Category"_s, n / 3);
    // Two letters, as a user types into the filter dialog: no GLOB characters.
    for (qsizetype r = 1; r < n && w.prefix.isEmpty(); ++r) {
        const QString name = files.value(r, nameField)->textValue();
        if (name.size() >= 2 && name[0].isLetterOrNumber() && name[1].isLetterOrNumber())
            w.prefix = name.left(2);
    }
    std::mt19937 random(20240601);
    std::uniform_int_distribution<qsizetype> row(0, n - 1);
    QSet<QString> seen;
    for (int tries = 0; tries < 100000 && w.orValues.size() < 3000; ++tries) {
        Pick p = pickValue(files, u"AuthorID"_s, row(random));
        if (!seen.contains(p.literal())) {
            seen.insert(p.literal());
            w.orValues << p;
        }
    }
    w.orMany = orExpression(w.orValues, &w.orTerms);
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
    double filterDir = 0, filterOr = 0, filterPrefix = 0, filterMany = 0;
    qint64 countDir = 0, countOr = 0, countPrefix = 0, countMany = 0;
    double sortOne = 0, sortThree = 0, authorSwitch = 0;
    double moveUs = 0;
    double detailsOpenMs = 0; // opening the details before the moves
    qint64 followed = 0; // detail rows seen over one run of the moves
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
        f.filterDir = filter(u"StoredInDir = "_s + w.dir.literal(), &f.countDir);
        f.filterOr = filter(
            u"StoredInDir = %1 OR Category = %2"_s.arg(w.dir.literal(), w.category.literal()),
            &f.countOr);
        f.filterPrefix = filter(u"FileName = '%1*'"_s.arg(w.prefix), &f.countPrefix);
        f.filterMany = filter(w.orMany, &f.countMany);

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
        {
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                auto t = openTable(folder, u"FILES.DB"_s);
                t->Open();
                times.push_back(timeMs([&] { t->setIndexName(u"ByAuthorName"_s); }));
            }
            f.authorSwitch = median(times);
        }

        // Master moves with the data module's details following: the author, the
        // category, the directory, and the author's other files (a detail of the
        // author's row).
        files->Open();
        TDataSource filesSource;
        filesSource.setDataSet(files.get());
        const auto detail = [&](const QString &name, const QString &index, TDataSource *master,
                                const QString &fields) {
            auto t = openTable(folder, name);
            t->setIndexFieldNames(index);
            t->setMasterSource(master);
            t->setMasterFields(fields);
            return t;
        };
        auto sites = detail(u"SITES.DB"_s, u"ID"_s, &filesSource, u"AuthorID"_s);
        auto cats = detail(u"CAT.DB"_s, u"ID"_s, &filesSource, u"Category"_s);
        auto dirs = detail(u"DIR.DB"_s, u"ID"_s, &filesSource, u"StoredInDir"_s);
        TDataSource sitesSource;
        sitesSource.setDataSet(sites.get());
        auto others = openTable(folder, u"FILES.DB"_s);
        others->setIndexName(u"ByAuthorName"_s);
        others->setMasterSource(&sitesSource);
        others->setMasterFields(u"AuthorName"_s);
        others->setPersistentFields({u"FileName"_s, u"AuthorName"_s});
        f.detailsOpenMs = timeMs([&] {
            sites->Open();
            cats->Open();
            dirs->Open();
            others->Open();
        });
        std::vector<double> moveTimes;
        for (int i = 0; i < runs; ++i) {
            qint64 followed = 0;
            moveTimes.push_back(timeMs([&] {
                for (int row : w.moveRows) {
                    files->moveToRow(row);
                    followed += sites->RecordCount() + cats->RecordCount() + dirs->RecordCount()
                        + others->RecordCount();
                }
            }));
            f.followed = followed;
        }
        f.moveUs = median(moveTimes) * 1000.0 / double(w.moveRows.size());
        if (f.followed == 0)
            fail(u"the details never followed the master"_s);
        others->Close();
        sites->Close();
        cats->Close();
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
            fail(u"sqlite3: %1 in %2"_s.arg(
                QString::fromUtf8(sqlite3_errmsg(db.db)), sql.left(200)));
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

// Binds a value as the copy of the tables stores it: texts as UTF-8, dates as day
// numbers, logicals as 0 or 1.
void bindValue(sqlite3_stmt *s, int column, const qb::Value &v)
{
    switch (v.kind()) {
    case qb::Value::Kind::Text: {
        const QByteArray utf8 = v.textValue().toUtf8();
        sqlite3_bind_text(s, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case qb::Value::Kind::Float:
        sqlite3_bind_double(s, column, v.realValue());
        break;
    case qb::Value::Kind::Bytes:
        sqlite3_bind_blob(
            s, column, v.bytesValue().constData(), int(v.bytesValue().size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_int64(s, column, v.intValue());
        break;
    }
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
            bindValue(insert.s, column, *v);
        }
        if (sqlite3_step(insert.s) != SQLITE_DONE)
            fail(u"sqlite3: %1"_s.arg(QString::fromUtf8(sqlite3_errmsg(db.db))));
        sqlite3_reset(insert.s);
    }
}

QByteArray catalogIdentity(const QString &folder)
{
    QByteArray id;
    for (const QString &name :
        {u"FILES.DB"_s, u"FILES.MB"_s, u"SITES.DB"_s, u"CAT.DB"_s, u"DIR.DB"_s}) {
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
    loadTable(db, QDir(folder).filePath(u"CAT.DB"_s), u"cat"_s);
    loadTable(db, QDir(folder).filePath(u"DIR.DB"_s), u"dir"_s);
    db.exec("CREATE TABLE bench_source (value TEXT)");
    Statement mark(db, u"INSERT INTO bench_source VALUES (?)"_s);
    sqlite3_bind_text(mark.s, 1, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
    sqlite3_step(mark.s);
    db.exec("COMMIT");
    *loadSeconds = double(timer.elapsed()) / 1000;
}

// Steps through every row of a query, collecting the first column (rowids); the
// values are bound to its parameters in turn.
qint64 collect(const Db &db, const QString &sql, const QList<Pick> &values = {})
{
    Statement s(db, sql);
    for (int i = 0; i < values.size(); ++i)
        bindValue(s.s, i + 1, values[i].value);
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
    double filterDir = 0, filterOr = 0, filterPrefix = 0, filterMany = 0;
    qint64 countDir = 0, countOr = 0, countPrefix = 0, countMany = 0;
    double sortOne = 0, sortThree = 0, authorSwitch = 0;
    double moveUs = 0;
    double detailsOpenMs = 0; // opening the details before the moves
    qint64 followed = 0;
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

    const auto query = [&](const QString &sql, qint64 *count, const QList<Pick> &values = {}) {
        collect(db, sql, values); // warms the cache
        return medianMs(runs, [&] { *count = collect(db, sql, values); });
    };
    f.filterDir = query(u"SELECT rowid FROM files WHERE StoredInDir = ?"_s, &f.countDir, {w.dir});
    f.filterOr = query(u"SELECT rowid FROM files WHERE StoredInDir = ? OR Category = ?"_s,
        &f.countOr, {w.dir, w.category});
    f.filterPrefix = query(
        u"SELECT rowid FROM files WHERE FileName GLOB '%1*'"_s.arg(w.prefix), &f.countPrefix);
    {
        // The same OR written as IN: sqlite3 takes no OR of thousands of terms.
        QStringList marks;
        for (int i = 0; i < w.orTerms; ++i)
            marks << u"?"_s;
        f.filterMany
            = query(u"SELECT rowid FROM files WHERE AuthorID IN (%1)"_s.arg(marks.join(u", ")),
                &f.countMany, w.orValues.mid(0, w.orTerms));
    }
    qint64 sorted = 0;
    f.sortOne = query(u"SELECT rowid FROM files ORDER BY %1"_s.arg(w.sortOne), &sorted);
    f.sortThree = query(
        u"SELECT rowid FROM files ORDER BY %1"_s.arg(QString(w.sortThree).replace(u';', u',')),
        &sorted);
    if (sorted != w.records)
        fail(u"sqlite3 sorted %1 of %2 rows"_s.arg(sorted).arg(w.records));
    f.authorSwitch
        = query(u"SELECT rowid FROM files ORDER BY AuthorName COLLATE NOCASE"_s, &sorted);

    {
        // The catalog has its keys and its index on the author's name; sqlite3 gets
        // the same for the moves, and loses them again so that the other figures of
        // the next run are taken without them.
        db.exec("CREATE INDEX IF NOT EXISTS bench_sites_id ON sites (ID)");
        db.exec("CREATE INDEX IF NOT EXISTS bench_cat_id ON cat (ID)");
        db.exec("CREATE INDEX IF NOT EXISTS bench_dir_id ON dir (ID)");
        db.exec(
            "CREATE INDEX IF NOT EXISTS bench_files_author ON files (AuthorName COLLATE NOCASE)");
        Statement fileRow(db, u"SELECT * FROM files WHERE rowid = ?"_s);
        Statement site(db, u"SELECT AuthorName FROM sites WHERE ID = ?"_s);
        Statement cat(db, u"SELECT * FROM cat WHERE ID = ?"_s);
        Statement dir(db, u"SELECT * FROM dir WHERE ID = ?"_s);
        Statement others(
            db, u"SELECT FileName, AuthorName FROM files WHERE AuthorName = ? COLLATE NOCASE"_s);
        int authorColumn = -1, categoryColumn = -1, dirColumn = -1;
        for (int c = 0; c < sqlite3_column_count(fileRow.s); ++c) {
            const QString name = QString::fromUtf8(sqlite3_column_name(fileRow.s, c));
            if (name == u"AuthorID")
                authorColumn = c;
            else if (name == u"Category")
                categoryColumn = c;
            else if (name == u"StoredInDir")
                dirColumn = c;
        }
        const auto rowsOf = [](sqlite3_stmt *s) {
            qint64 rows = 0;
            while (sqlite3_step(s) == SQLITE_ROW)
                ++rows;
            sqlite3_reset(s);
            return rows;
        };
        qint64 rows = 0;
        const auto moves = [&] {
            rows = 0;
            for (int row : w.moveRows) {
                sqlite3_bind_int64(fileRow.s, 1, row + 1);
                if (sqlite3_step(fileRow.s) != SQLITE_ROW)
                    fail(u"sqlite3 lost file row %1"_s.arg(row + 1));
                sqlite3_bind_value(site.s, 1, sqlite3_column_value(fileRow.s, authorColumn));
                sqlite3_bind_value(cat.s, 1, sqlite3_column_value(fileRow.s, categoryColumn));
                sqlite3_bind_value(dir.s, 1, sqlite3_column_value(fileRow.s, dirColumn));
                sqlite3_reset(fileRow.s);
                rows += rowsOf(cat.s) + rowsOf(dir.s);
                while (sqlite3_step(site.s) == SQLITE_ROW) {
                    ++rows;
                    sqlite3_bind_value(others.s, 1, sqlite3_column_value(site.s, 0));
                    rows += rowsOf(others.s);
                }
                sqlite3_reset(site.s);
            }
        };
        moves();
        f.moveUs = medianMs(runs, moves) * 1000.0 / double(w.moveRows.size());
        f.followed = rows;
        if (rows == 0)
            fail(u"sqlite3 found no author or directory rows"_s);
    }
    db.exec("DROP INDEX IF EXISTS bench_sites_id");
    db.exec("DROP INDEX IF EXISTS bench_cat_id");
    db.exec("DROP INDEX IF EXISTS bench_dir_id");
    db.exec("DROP INDEX IF EXISTS bench_files_author");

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

// One row of the table of figures, in the form bench/run-all.sh collects: the work,
// ours, the peer's, the ratio, the goal and whether it is met.
void row(const QString &what, const QString &ours, const QString &theirs, const QString &ratio,
    const QString &goal, const QString &verdict)
{
    out << "| " << what.leftJustified(44) << " | " << ours.rightJustified(10) << " | "
        << theirs.rightJustified(10) << " | " << ratio.rightJustified(6) << " | "
        << goal.leftJustified(18) << " | " << verdict << " |\n";
}

QString ratioText(double ours, double theirs)
{
    return theirs > 0 ? QString::number(ours / theirs, 'f', 2) : u"-"_s;
}

void compared(const QString &what, double ours, double theirs)
{
    const double r = theirs > 0 ? ours / theirs : 0;
    row(what, ms(ours), ms(theirs), ratioText(ours, theirs), u"<= 1 x sqlite3"_s,
        theirs <= 0 ? u"-"_s : (r <= 1 ? u"met"_s : u"MISSED"_s));
}

// A row whose goal is a time of its own; the peer's figure is for comparison.
void absolute(const QString &what, const QString &ours, const QString &theirs, double o, double t,
    double goal, const QString &goalText)
{
    row(what, ours, theirs, ratioText(o, t), goalText, o <= goal ? u"met"_s : u"MISSED"_s);
}

// "n rows" when both sides agree, both counts when they do not.
QString counts(qint64 ours, qint64 theirs, bool peer)
{
    if (!peer || ours == theirs)
        return u"%1 rows"_s.arg(ours);
    return u"%1 rows, sqlite3 %2: DIFFER"_s.arg(ours).arg(theirs);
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
    for (const QString &name :
        {u"FILES.DB"_s, u"FILES.MB"_s, u"SITES.DB"_s, u"CAT.DB"_s, u"DIR.DB"_s})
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
        << tableBytes / 1024
        << " KiB of table files (FILES.DB, FILES.MB, SITES.DB, CAT.DB, DIR.DB)\n"
        << "runs           " << runs << " per figure (median), one thread\n";
    if (!dbFile.isEmpty())
        out << "sqlite3        " << sqlite3_libversion() << ", " << dbFile
            << (s.loadSeconds >= 0 ? u" (loaded in %1 s)"_s.arg(s.loadSeconds, 0, 'f', 1)
                                   : u" (reused)"_s)
            << ", tables without indexes (but for the moves)\n";
    out << '\n';
    const bool peer = !dbFile.isEmpty();
    row(u"work"_s, u"engine"_s, u"sqlite3"_s, u"ratio"_s, u"goal"_s, u"verdict"_s);
    compared(u"filter StoredInDir = %1 (%2)"_s.arg(
                 work.dir.literal(), counts(e.countDir, s.countDir, peer)),
        e.filterDir, s.filterDir);
    compared(u"filter ... OR Category = %1 (%2)"_s.arg(
                 work.category.literal(), counts(e.countOr, s.countOr, peer)),
        e.filterOr, s.filterOr);
    compared(u"filter FileName = '%1*' (%2)"_s.arg(
                 work.prefix, counts(e.countPrefix, s.countPrefix, peer)),
        e.filterPrefix, s.filterPrefix);
    absolute(u"OR of %1 AuthorID = N over %2 rows (%3)"_s.arg(work.orTerms)
                 .arg(records)
                 .arg(counts(e.countMany, s.countMany, peer)),
        ms(e.filterMany), ms(s.filterMany), e.filterMany, s.filterMany,
        500.0 * double(records) / 300000, u"<= %1"_s.arg(ms(500.0 * double(records) / 300000)));
    compared(u"sort by %1"_s.arg(work.sortOne), e.sortOne, s.sortOne);
    compared(u"sort by %1"_s.arg(work.sortThree), e.sortThree, s.sortThree);
    absolute(u"first switch to ByAuthorName"_s, ms(e.authorSwitch), ms(s.authorSwitch),
        e.authorSwitch, s.authorSwitch, 50, u"<= 50 ms"_s);
    absolute(
        u"master move, \"More info\" following (%1)"_s.arg(counts(e.followed, s.followed, peer)),
        us(e.moveUs), us(s.moveUs), e.moveUs, s.moveUs, 10, u"<= 10 us"_s);
    out << "  engine: opening the details first " << ms(e.detailsOpenMs)
        << " (builds the author order and the runs of equal values the moves search)\n";
    const double sqliteLocates = s.locateUs * double(work.locateNames.size()) / 1000;
    row(u"10,000 locates (total)"_s, ms(e.locateTotalMs), ms(sqliteLocates),
        ratioText(e.locateTotalMs, sqliteLocates), u"(none)"_s, u"-"_s);
    out << "  engine: first locate " << ms(e.firstLocateMs) << " (builds the order), then "
        << us((e.locateTotalMs - e.firstLocateMs) * 1000 / double(work.locateNames.size() - 1))
        << " each; " << e.located << " found\n";
    if (peer)
        out << "  sqlite3: " << s.locatesTimed << " locates timed, " << us(s.locateUs)
            << " each, total extrapolated; " << s.located << " found\n";
    const double rssRatio = double(e.rssKiB) * 1024 / double(tableBytes);
    row(u"peak RSS of the engine"_s, u"%1 MiB"_s.arg(e.rssKiB / 1024), u"-"_s,
        QString::number(rssRatio, 'f', 2), u"<= 2 x files"_s,
        rssRatio <= 2 ? u"met"_s : u"MISSED"_s);
    out << "  (" << rssBefore / 1024 << " MiB before the engine's work)\n";
    if (peer
        && (e.countDir != s.countDir || e.countOr != s.countOr || e.countPrefix != s.countPrefix
            || e.countMany != s.countMany || e.followed != s.followed)) {
        out << "bench_engine: the row counts of the engine and of sqlite3 differ\n";
        return 1;
    }
    return 0;
}
