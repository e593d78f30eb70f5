// bench_tools [--needle TEXT] [--rounds N] [--only find|used|sort] [FILES...]
//
// The record tools on demo catalogs of the given numbers of files (default 100000 and
// 1000000), made with the demo catalog generator in a temporary program home and
// opened through the data module, as the program opens them:
//  - find: the find dialog's search over "(All columns)" with match case off, beside
//    `grep -c -i` over a text dump of the same records (one line per record, the
//    field texts the search reads, joined by tabs). Goal: find <= 3 x grep.
//  - used values: the filter dialog's list of used values of AuthorName, beside
//    `sort -u -f` over a dump of that column. Goal: used values <= 1 x sort -u -f.
//  - sort: the sort dialog's Sort by one field and by three fields (the exclusive
//    reopen, the new index and the switch to it, the return to shared use), and the
//    clean-up of the indexes at the end.
// Every figure is the best of N rounds (default 3) on a warm cache; --only runs one of
// the three. The dialogs run
// under the offscreen platform unless QT_QPA_PLATFORM names another.

#include "CatalogHost.h"
#include "DBFilter.h"
#include "DBSortit.h"
#include "DM1.h"
#include "FormFind.h"
#include "MessageBoxes.h"
#include "SampleCatalog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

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
double bestOf(int rounds, F &&run)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, seconds(t));
    }
    return best;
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
    QString only;
    int rounds = 3;
    QList<int> counts;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == u"--needle" && i + 1 < args.size()) {
            needle = args[++i];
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
                "usage: bench_tools [--needle TEXT] [--rounds N] [--only find|used|sort] "
                "[FILES...]\n");
            return 2;
        }
    }
    if (counts.isEmpty())
        counts = {100000, 1000000};
    std::printf("needle \"%s\", best of %d rounds, locale of grep and sort: %s\n",
        qUtf8Printable(needle), rounds,
        qEnvironmentVariableIsSet("LC_ALL") ? qPrintable(qEnvironmentVariable("LC_ALL"))
                                            : qPrintable(qEnvironmentVariable("LANG", u"C"_s)));

    for (int n : counts) {
        QTemporaryDir home;
        if (!home.isValid() || !QDir(home.path()).mkpath(u"DB"_s)) {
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
        BenchHost host(home.path() + u'/');
        DM1 = new TDM1(&host);
        DM1->DM1Create();
        TTable &files = *DM1->Table1;

        const QString recordsDump = home.filePath(u"records.txt"_s);
        const QString authorsDump = home.filePath(u"authors.txt"_s);
        writeDumps(files, recordsDump, authorsDump);
        std::printf("\n%d files (%d records visible)\n", n, files.RecordCount());
        auto wanted = [&](const QString &part) { return only.isEmpty() || only == part; };

        if (wanted(u"find"_s)) {
            TFormFind find;
            FormFind = &find;
            find.show();
            find.Findwhat->setText(needle);
            find.CBwhere->setEditText(TFormFind::AllColumns);
            find.CBmatchcase->setChecked(false);
            const double findSeconds = bestOf(rounds, [&] { find.OKBtnClick(); });
            const int hits = find.hitCount();
            QByteArray grepOut;
            const double grepSeconds = bestOf(rounds, [&] {
                int code = 0;
                grepOut = run(
                    u"grep"_s, {u"-c"_s, u"-i"_s, u"-F"_s, u"--"_s, needle, recordsDump}, &code);
            });
            FormFind = nullptr;
            std::printf(
                "  find \"(All columns)\"  %8.3f s  %7d hits | grep -c -i %7.3f s  %7s lines"
                " | ratio %.2f (goal <= 3)\n",
                findSeconds, hits, grepSeconds, grepOut.trimmed().constData(),
                findSeconds / grepSeconds);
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
                    usedSeconds = bestOf(rounds, [&] { d.Button1Click(); });
                    values = d.Value->count();
                },
                [&] { filter.Execute(); });
            const QString sorted = home.filePath(u"authors-sorted.txt"_s);
            const double sortUSeconds = bestOf(rounds, [&] {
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
