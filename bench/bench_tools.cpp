// bench_tools [--needle TEXT] [--half-needle TEXT] [--rounds N] [--only find|used|sort]
//             [--catalog DIR] [FILES...]
//
// --catalog runs on a catalog folder made before (by qbsample), in place of making one;
// the sort part adds and drops its indexes there.
// The record tools on demo catalogs of the given numbers of files (default 100000 and
// 1000000), made with the demo catalog generator in a temporary program home and
// opened through the data module, as the program opens them:
//  - find: the find dialog's search over "(All columns)" with match case off, beside
//    `grep -c -i` over a text dump of the same records (one line per record, the
//    field texts the search reads, joined by tabs), for two needles: one that few
//    records hold (default "smith", some 2 %) and one that about half of them hold
//    (default "source"). Goal: find <= 3 x grep for both. The cost of a hit is worked
//    out from the two (the difference of the times over the difference of the hits),
//    and should not grow with the catalog. The memory is the peak resident size of a
//    process of its own that opens the catalog and runs the half needle's search once,
//    beside the size of the catalog's files (goal: <= 1.3 x), with what the search
//    itself added.
//  - used values: the filter dialog's list of used values of AuthorName, beside
//    `sort -u -f` over a dump of that column. Goal: used values <= 1 x sort -u -f.
//  - sort: the sort dialog's Sort by one field and by three fields (the exclusive
//    reopen, the new index and the switch to it, the return to shared use), and the
//    clean-up of the indexes at the end.
// The find's figures end in goal rows ("| work | ours | peer | ratio | goal | verdict |",
// as bench/run-all.sh gathers them): each needle's time beside grep's, the cost of a hit
// beside the first catalog's, and the peak memory beside the catalog's files.
// Every time is the median of N rounds (default 5) on a warm cache, ours and the
// peer's alike; --only runs one of the three. The dialogs run under the offscreen
// platform unless QT_QPA_PLATFORM names another.

#include "catalog/CatalogHost.h"
#include "catalog/DM1.h"
#include "platform/widgets/MessageBoxes.h"
#include "sample/SampleCatalog.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tools/DBFilter.h"
#include "tools/DBSortit.h"
#include "tools/FormFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

class BenchHost final : public CatalogHost
{
public:
    explicit BenchHost(QString exePath)
        : m_exePath(std::move(exePath))
    { }
    QString exePath() const override { return m_exePath; }
    void hideSplash() override { }
    void showMessage(const QString &text) override
    {
        std::fprintf(stderr, "bench_tools: %s\n", qUtf8Printable(text));
    }
    void runUpdateCommand() override { }
    void syncPositionGauge(TTable *) override { }
    bool mirrorChecked() const override { return false; }
    void setMirrorCaption(const QString &) override { }

private:
    QString m_exePath;
};

// Runs a task in place of a dialog's modal loop, through the program's modal runner.
template<typename Dialog>
void runWith(const std::function<void(Dialog &)> &task, const std::function<void()> &execute)
{
    qb::setModalRunner([&](QDialog *d) {
        auto *dialog = qobject_cast<Dialog *>(d);
        if (!dialog)
            qFatal("bench_tools: an unexpected dialog");
        dialog->show();
        task(*dialog);
        return 0;
    });
    execute();
    qb::setModalRunner({});
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

template<typename F>
double medianOf(int rounds, F &&run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(seconds(t));
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The resident and the peak resident size of this process, in bytes.
struct Memory
{
    qint64 resident = 0;
    qint64 peak = 0;
    qint64 files = 0; // of the resident size, pages of mapped files (the catalog's among them)
};

Memory memoryNow()
{
    Memory m;
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kib
            = [&] { return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024; };
        if (line.startsWith("VmRSS:"))
            m.resident = kib();
        else if (line.startsWith("VmHWM:"))
            m.peak = kib();
        else if (line.startsWith("RssFile:"))
            m.files = line.mid(8).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return m;
}

qint64 filesSize(const QString &dbDir)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(dbDir).entryInfoList(QDir::Files))
        total += f.size();
    return total;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Runs a program and returns its standard output; fails the benchmark when it fails.
QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1)) {
        std::fprintf(stderr, "bench_tools: %s did not run\n", qUtf8Printable(program));
        std::exit(1);
    }
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// One line per record with the texts the find reads (pictures left out), and the
// AuthorName column alone.
void writeDumps(TTable &t, const QString &records, const QString &authors)
{
    QFile all(records), column(authors);
    if (!all.open(QIODevice::WriteOnly) || !column.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench_tools: cannot write the dumps\n");
        std::exit(1);
    }
    const int author = t.FieldByName(u"AuthorName"_s)->Index();
    QList<int> fields;
    for (const TField *f : t.Fields()) {
        if (f->DataType() != ftGraphic)
            fields << f->Index();
    }
    QString line;
    for (int row = 0; row < t.rowCount(); ++row) {
        line.clear();
        for (int f : std::as_const(fields)) {
            if (!line.isEmpty())
                line += u'\t';
            line += t.rowText(row, f);
        }
        line.replace(u'\r', u' ');
        line.replace(u'\n', u' ');
        line += u'\n';
        all.write(line.toUtf8());
        const QString a = t.rowText(row, author);
        if (!a.isEmpty())
            column.write((a + u'\n').toUtf8());
    }
}

QString loadAverage()
{
    QFile f(u"/proc/loadavg"_s);
    if (!f.open(QIODevice::ReadOnly))
        return u"?"_s;
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// The child of the memory figure: opens the catalog of `home`, runs one search for
// `needle` and prints its peak resident size, what the search added to the resident
// size, the hits, the resident size before the search and the pages of mapped files in
// it before and after the search, in bytes and numbers.
int findMemoryChild(const QString &home, const QString &needle)
{
    BenchHost host(home + u'/');
    DM1 = new TDM1(&host);
    DM1->DM1Create();
    TFormFind find;
    FormFind = &find;
    find.show();
    QCoreApplication::processEvents();
    const Memory before = memoryNow();
    find.Findwhat->setText(needle);
    find.OKBtnClick();
    QCoreApplication::processEvents();
    const Memory after = memoryNow();
    std::printf("%lld %lld %d %lld %lld %lld\n", static_cast<long long>(after.peak),
        static_cast<long long>(after.resident - before.resident), find.hitCount(),
        static_cast<long long>(before.resident), static_cast<long long>(before.files),
        static_cast<long long>(after.files));
    FormFind = nullptr;
    delete DM1;
    DM1 = nullptr;
    return 0;
}

// One goal row, in the form bench/run-all.sh gathers into its table: the work, ours,
// the peer's, the ratio, the goal and whether it is met ("-" where no goal holds).
void goalRow(const QString &work, const QString &ours, const QString &peer, const QString &ratio,
    const QString &goal, const QString &verdict)
{
    std::printf("| %-52s | %10s | %22s | %6s | %-26s | %s |\n", qUtf8Printable(work),
        qUtf8Printable(ours), qUtf8Printable(peer), qUtf8Printable(ratio), qUtf8Printable(goal),
        qUtf8Printable(verdict));
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString verdict(bool met)
{
    return met ? u"met"_s : u"MISSED"_s;
}

void select(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(box->findText(text));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qb::RecordingMessageBoxes boxes;
    qb::setMessageBoxes(&boxes);

    QString needle = u"smith"_s;
    QString halfNeedle = u"source"_s;
    QString only;
    int rounds = 5;
    QList<int> counts;
    QStringList catalogDirs;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == u"--find-memory" && i + 2 < args.size()) {
            return findMemoryChild(args[i + 1], args[i + 2]);
        } else if (args[i] == u"--needle" && i + 1 < args.size()) {
            needle = args[++i];
        } else if (args[i] == u"--catalog" && i + 1 < args.size()) {
            catalogDirs << args[++i];
        } else if (args[i] == u"--half-needle" && i + 1 < args.size()) {
            halfNeedle = args[++i];
        } else if (args[i] == u"--only" && i + 1 < args.size()) {
            only = args[++i];
            ok = only == u"find" || only == u"used" || only == u"sort";
        } else if (args[i] == u"--rounds" && i + 1 < args.size()) {
            rounds = args[++i].toInt(&ok);
            ok = ok && rounds > 0;
        } else {
            const int n = args[i].toInt(&ok);
            ok = ok && n >= qb::sample::kMinimumFiles;
            counts << n;
        }
        if (!ok) {
            std::fprintf(stderr,
                "usage: bench_tools [--needle TEXT] [--half-needle TEXT] [--rounds N] "
                "[--only find|used|sort] [--catalog DIR] [FILES...]\n");
            return 2;
        }
    }
    std::printf("needles \"%s\" and \"%s\", medians of %d rounds, load average %s, locale of "
                "grep and sort: %s\n",
        qUtf8Printable(needle), qUtf8Printable(halfNeedle), rounds, qPrintable(loadAverage()),
        qEnvironmentVariableIsSet("LC_ALL") ? qPrintable(qEnvironmentVariable("LC_ALL"))
                                            : qPrintable(qEnvironmentVariable("LANG", u"C"_s)));

    // A number of files (a catalog made for the run) or a catalog folder given.
    QList<std::pair<int, QString>> catalogs;
    for (int n : std::as_const(counts))
        catalogs.append({n, QString()});
    for (const QString &dir : std::as_const(catalogDirs))
        catalogs.append({0, QDir(dir).absolutePath()});
    if (catalogs.isEmpty())
        catalogs = {{100000, QString()}, {1000000, QString()}};
    // The cost of a hit on the first catalog, which those of the others should match.
    std::optional<double> firstHitCost;
    QString firstCatalog;
    for (const auto &[n, catalogDir] : std::as_const(catalogs)) {
        QTemporaryDir home;
        if (!home.isValid()) {
            std::fprintf(stderr, "bench_tools: no temporary folder\n");
            return 1;
        }
        if (!catalogDir.isEmpty()) {
            if (!QFile::link(catalogDir, home.filePath(u"DB"_s))) {
                std::fprintf(stderr, "bench_tools: cannot link %s\n", qUtf8Printable(catalogDir));
                return 1;
            }
        } else {
            if (!QDir(home.path()).mkpath(u"DB"_s)) {
                std::fprintf(stderr, "bench_tools: no temporary folder\n");
                return 1;
            }
            qb::sample::SampleOptions options;
            options.files = n;
            const auto made = qb::sample::writeSampleCatalog(home.filePath(u"DB"_s), options);
            if (!made) {
                std::fprintf(stderr, "bench_tools: %s\n", qUtf8Printable(made.error().message));
                return 1;
            }
        }
        BenchHost host(home.path() + u'/');
        DM1 = new TDM1(&host);
        DM1->DM1Create();
        TTable &files = *DM1->Table1;

        const QString recordsDump = home.filePath(u"records.txt"_s);
        const QString authorsDump = home.filePath(u"authors.txt"_s);
        writeDumps(files, recordsDump, authorsDump);
        const QString catalogName = catalogDir.isEmpty() ? u"%1 files"_s.arg(n) : catalogDir;
        std::printf(
            "\n%s (%d records visible)\n", qUtf8Printable(catalogName), files.RecordCount());
        auto wanted = [&](const QString &part) { return only.isEmpty() || only == part; };

        if (wanted(u"find"_s)) {
            TFormFind find;
            FormFind = &find;
            find.show();
            find.CBwhere->setEditText(TFormFind::AllColumns);
            find.CBmatchcase->setChecked(false);
            struct Figures
            {
                double ours = 0;
                int hits = 0;
                double grep = 0;
            };
            auto measure = [&](const QString &text) {
                Figures f;
                find.Findwhat->setText(text);
                f.ours = medianOf(rounds, [&] { find.OKBtnClick(); });
                f.hits = find.hitCount();
                QByteArray grepOut;
                f.grep = medianOf(rounds, [&] {
                    grepOut
                        = run(u"grep"_s, {u"-c"_s, u"-i"_s, u"-F"_s, u"--"_s, text, recordsDump});
                });
                std::printf("  find \"%s\" (All columns) %8.3f s  %7d hits (%4.1f %%) | grep -c -i "
                            "%7.3f s  %7s lines | ratio %.2f (goal <= 3)\n",
                    qUtf8Printable(text), f.ours, f.hits,
                    100.0 * f.hits / std::max(1, files.RecordCount()), f.grep,
                    grepOut.trimmed().constData(), f.ours / f.grep);
                std::fflush(stdout);
                return f;
            };
            const Figures few = measure(needle);
            const Figures half = measure(halfNeedle);
            FormFind = nullptr;
            std::optional<double> hitCost;
            if (half.hits != few.hits) {
                hitCost = 1e6 * (half.ours - few.ours) / double(half.hits - few.hits);
                std::printf("  find: %.2f us per hit (from the two needles)\n", *hitCost);
            }
            for (const auto &[text, f] : {std::pair {needle, few}, std::pair {halfNeedle, half}}) {
                goalRow(u"find \"%1\" (All columns), %2"_s.arg(text, catalogName),
                    u"%1 s"_s.arg(fixed(f.ours, 3)), u"grep -c -i %1 s"_s.arg(fixed(f.grep, 3)),
                    f.grep > 0 ? fixed(f.ours / f.grep, 2) : u"-"_s, u"<= 3 x grep -c -i"_s,
                    f.grep > 0 ? verdict(f.ours <= 3 * f.grep) : u"-"_s);
            }
            if (hitCost && !firstHitCost) {
                firstHitCost = hitCost;
                firstCatalog = catalogName;
                goalRow(u"find: cost of a hit, %1"_s.arg(catalogName),
                    u"%1 us"_s.arg(fixed(*hitCost, 2)), u"-"_s, u"-"_s,
                    u"the same on larger catalogs"_s, u"-"_s);
            } else if (hitCost) {
                // Constant within the noise of a shared machine: at most half again.
                const double ratio = *firstHitCost > 0 ? *hitCost / *firstHitCost : 0;
                goalRow(u"find: cost of a hit, %1"_s.arg(catalogName),
                    u"%1 us"_s.arg(fixed(*hitCost, 2)),
                    u"%1 us at %2"_s.arg(fixed(*firstHitCost, 2), firstCatalog),
                    *firstHitCost > 0 ? fixed(ratio, 2) : u"-"_s, u"<= 1.5 x the first catalog's"_s,
                    *firstHitCost > 0 ? verdict(ratio <= 1.5) : u"-"_s);
            }
            // The memory in a process of its own, so that nothing of the catalog's
            // making or of the rounds above counts.
            const QByteArray child = run(QCoreApplication::applicationFilePath(),
                {u"--find-memory"_s, home.path(), halfNeedle});
            const QList<QByteArray> m = child.trimmed().split(' ');
            const qint64 catalogBytes = filesSize(home.filePath(u"DB"_s));
            if (m.size() == 6) {
                const qint64 peak = m[0].toLongLong();
                std::printf("  find memory: peak %.0f MiB | catalog files %.0f MiB | ratio %.2f "
                            "(goal <= 1.3); before the search %.0f MiB (the program and the "
                            "open catalog), the search added %.0f MiB (the records it read "
                            "and %s hits)\n",
                    mib(peak), mib(catalogBytes), double(peak) / double(catalogBytes),
                    mib(m[3].toLongLong()), mib(m[1].toLongLong()), m[2].constData());
                std::printf("  find memory: pages of mapped files (the catalog's among them) "
                            "%.0f MiB before the search, %.0f MiB after it\n",
                    mib(m[4].toLongLong()), mib(m[5].toLongLong()));
                const double ratio = double(peak) / double(catalogBytes);
                goalRow(u"find memory: peak RSS, \"%1\" (%2 hits), %3"_s.arg(
                            halfNeedle, QString::fromLatin1(m[2]), catalogName),
                    u"%1 MiB"_s.arg(fixed(mib(peak), 0)),
                    u"files %1 MiB"_s.arg(fixed(mib(catalogBytes), 0)), fixed(ratio, 2),
                    u"<= 1.3 x the catalog's files"_s, verdict(ratio <= 1.3));
            } else {
                std::printf("  find memory: the measuring process failed\n");
            }
            std::fflush(stdout);
        }

        if (wanted(u"used"_s)) {
            TDBFilter filter;
            filter.setDataset(&files);
            int values = 0;
            double usedSeconds = 0;
            runWith<TDBFilterdialog>(
                [&](TDBFilterdialog &d) {
                    select(d.CBField, u"AuthorName"_s);
                    d.CBFieldChange();
                    usedSeconds = medianOf(rounds, [&] { d.Button1Click(); });
                    values = d.Value->count();
                },
                [&] { filter.Execute(); });
            const QString sorted = home.filePath(u"authors-sorted.txt"_s);
            const double sortUSeconds = medianOf(rounds, [&] {
                run(u"sort"_s, {u"-u"_s, u"-f"_s, u"-o"_s, sorted, authorsDump});
            });
            const int sortValues
                = int(run(u"wc"_s, {u"-l"_s, sorted}).trimmed().split(' ').first().toInt());
            std::printf("  used values           %8.3f s  %7d texts | sort -u -f %7.3f s  %7d lines"
                        " | ratio %.2f (goal <= 1)\n",
                usedSeconds, values, sortUSeconds, sortValues, usedSeconds / sortUSeconds);
            std::fflush(stdout);
        }

        if (wanted(u"sort"_s)) {
            TDBSortit sort;
            sort.setTable(&files);
            auto sortBy = [&](const QStringList &fields) {
                double s = 0;
                runWith<TDBSortform>(
                    [&](TDBSortform &d) {
                        for (const QString &f : fields) {
                            d.FieldList->setCurrentItem(
                                d.FieldList->findItems(f, Qt::MatchExactly).first());
                            d.Button2Click();
                        }
                        QElapsedTimer t;
                        t.start();
                        d.Button3Click();
                        s = seconds(t);
                    },
                    [&] { sort.Execute(); });
                return s;
            };
            const double sortOne = sortBy({u"FileSize"_s});
            const double sortThree = sortBy({u"AuthorName"_s, u"UploadDate"_s, u"FileSize"_s});
            QElapsedTimer dropTimer;
            dropTimer.start();
            sort.DropSortIndexes();
            const double dropSeconds = seconds(dropTimer);
            std::printf("  sort by FileSize      %8.3f s\n", sortOne);
            std::printf("  sort by three fields  %8.3f s\n", sortThree);
            std::printf("  drop sort indexes     %8.3f s\n", dropSeconds);
        }
        for (const auto &b : std::as_const(boxes.shown))
            std::printf("  message: %s\n", qUtf8Printable(b.text));
        boxes.shown.clear();
        std::fflush(stdout);

        delete DM1;
        DM1 = nullptr;
    }
    return 0;
}
