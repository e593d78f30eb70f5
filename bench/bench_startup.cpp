// bench_startup: the program's start-up until the main window is shown and the first
// rows of the file grid are painted, beside bench_minimal_qt, a separate minimal Qt
// program that shows one window with a line of text (found beside this program). The
// goal is at most 1.5 x the minimal program. For reference, the same beside the
// minimal program's empty window (bench_minimal_qt --no-text, which pays nothing for
// fonts), and the time the catalog's tables take to open on their own.
//
//   bench_startup [RUNS] HOME...     each HOME holds a catalog in HOME/DB
//
// Every start is a fresh process (offscreen platform) that runs the whole program's
// start, as main() does (the command line, the home folder, the claim of the home
// folder by one running program, the splash screen, the main window and the data
// module). It starts on a home folder of its own, made for the run, whose DB is a
// link to HOME/DB, so that the lock file and the settings never go into HOME and
// every start is a first one on its home. The figure is the median wall time from
// starting the process to its report on stdout that the first grid rows were painted
// (not to its end: the teardown is not part of the start-up), for the minimal
// program alike.
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "platform/tables/TTable.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Reports on stdout once a widget has painted, then ends the process.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                std::_Exit(0); // the figure is the start-up: skip the teardown
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

int child(char *program, char *home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char homeOption[] = "--home";
    char *argv[] = {program, homeOption, home, nullptr};
    int argc = 3;
    std::unique_ptr<PaintWatch> watch;
    return runQuillbase(
        argc, argv, [&watch] { watch = std::make_unique<PaintWatch>(Form1->DBGrid1->viewport()); });
}

// Runs a program to its report that it painted; returns the milliseconds until the
// report arrived, or -1 when it did not.
double runChild(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray out;
    double ms = -1;
    while (p.waitForReadyRead(120000)) {
        out += p.readAllStandardOutput();
        if (out.contains("painted\n")) {
            ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!p.waitForFinished(120000))
        p.kill();
    return ms;
}

// One start of the program on a fresh home folder whose DB is a link to HOME/DB.
double runProgram(const QString &self, const QString &home)
{
    QTemporaryDir own(QDir::tempPath() + QStringLiteral("/qb-bench-startup-XXXXXX"));
    if (!own.isValid()
        || !QFile::link(
            QDir(home).absoluteFilePath(QStringLiteral("DB")), own.filePath(QStringLiteral("DB"))))
        return -1;
    const double ms = runChild(self, {QStringLiteral("--child"), own.path()});
    // The child ends without tearing down: its socket stays behind.
    SingleInstance::removeStaleSocket(own.path());
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double openCatalogMs(const QString &home)
{
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<TTable>> tables;
    for (const char *name :
        {"FILES.DB", "SITES.DB", "CAT.DB", "DIR.DB", "MIRRORS.DB", "CAT.DB", "DIR.DB"}) {
        auto table = std::make_unique<TTable>();
        table->setDatabaseName(home + QStringLiteral("/DB"));
        table->setTableName(QString::fromLatin1(name));
        table->Open();
        tables.push_back(std::move(table));
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(argv[0], argv[2]);

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    if (!args.isEmpty() && args.first().toInt() > 0)
        runs = args.takeFirst().toInt();
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: bench_startup [RUNS] HOME...\n";
        return 2;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString peer
        = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimal_qt");
    QTextStream out(stdout);
    // The starts of the peer and of the program alternate, so that both meet the
    // machine and this process in the same state (the catalog opens alone come after
    // them all: a process that has mapped large files starts others more slowly).
    std::vector<double> minimal, empty;
    std::vector<std::vector<double>> starts(size_t(args.size()));
    for (int i = 0; i < runs; ++i) {
        minimal.push_back(runChild(peer, {}));
        empty.push_back(runChild(peer, {QStringLiteral("--no-text")}));
        if (minimal.back() < 0 || empty.back() < 0) {
            QTextStream(stderr) << "bench_startup: " << peer << " did not report its painting\n";
            return 1;
        }
        for (qsizetype h = 0; h < args.size(); ++h) {
            starts[size_t(h)].push_back(runProgram(self, args[h]));
            if (starts[size_t(h)].back() < 0) {
                QTextStream(stderr) << "bench_startup: the start on " << args[h]
                                    << " did not report the grid's painting\n";
                return 1;
            }
        }
    }
    const double base = median(minimal), bare = median(empty);
    out << "minimal Qt program (" << peer << "): " << base << " ms with a line of text, " << bare
        << " ms with an empty window (medians of " << runs << ")\n";
    for (qsizetype h = 0; h < args.size(); ++h) {
        const QString &home = args[h];
        std::vector<double> opens;
        for (int i = 0; i < runs; ++i)
            opens.push_back(openCatalogMs(home));
        const double start = median(starts[size_t(h)]), open = median(opens);
        out << home << ": start-up " << start << " ms (catalog open alone " << open << " ms)\n"
            << "| start-up until the first grid rows are painted | " << start << " ms | " << base
            << " ms | " << QString::number(start / base, 'f', 2) << " | <= 1.5 x minimal Qt | "
            << (start <= 1.5 * base ? "met" : "MISSED") << " |\n"
            << "| start-up beside an empty window (for reference) | " << start << " ms | " << bare
            << " ms | " << QString::number(start / bare, 'f', 2) << " | - | - |\n";
        out.flush();
    }
    return 0;
}
