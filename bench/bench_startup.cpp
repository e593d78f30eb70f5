// bench_startup: the program's start-up until the main window is shown and the first
// rows of the file grid are painted, beside bench_minimal_qt, a separate minimal Qt
// program that shows one window (found beside this program). The goal is at most
// 1.5 x the minimal program. The time the catalog's tables take to open on their own
// is printed for reference.
//
//   bench_startup [RUNS] HOME...     each HOME holds a catalog in HOME/DB
//
// Every start is a fresh process (offscreen platform); the figure is the median wall
// time from starting the process to its report that the first grid rows were painted.
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "platform/tables/TTable.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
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

int child(int argc, char **argv, const QString &home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartupOptions o;
    o.home = home;
    Program program(o);
    program.start();
    PaintWatch watch(Form1->DBGrid1->viewport());
    return program.run();
}

double runChild(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000) || !p.readAllStandardOutput().contains("painted"))
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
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
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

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
    std::vector<double> minimal;
    for (int i = 0; i < runs; ++i)
        minimal.push_back(runChild(peer, {}));
    const double base = median(minimal);
    if (base <= 0) {
        QTextStream(stderr) << "bench_startup: " << peer << " did not report its painting\n";
        return 1;
    }
    out << "minimal Qt program (" << peer << "): " << base << " ms (median of " << runs << ")\n";
    for (const QString &home : args) {
        std::vector<double> starts, opens;
        for (int i = 0; i < runs; ++i) {
            starts.push_back(runChild(self, {QStringLiteral("--child"), home}));
            opens.push_back(openCatalogMs(home));
        }
        const double start = median(starts), open = median(opens);
        out << home << ": start-up " << start << " ms (catalog open alone " << open << " ms)\n"
            << "| start-up until the first grid rows are painted | " << start << " ms | " << base
            << " ms | " << QString::number(start / base, 'f', 2) << " | <= 1.5 x minimal Qt | "
            << (start > 0 && start <= 1.5 * base ? "met" : "MISSED") << " |\n";
        out.flush();
    }
    return 0;
}
