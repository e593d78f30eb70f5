// bench_startup: the program's start-up until the main window is shown and the first
// rows of the file grid are painted, beside a minimal Qt program that shows one
// window, and the time the catalog's tables take to open on their own.
//
//   bench_startup [RUNS] HOME...     each HOME holds a catalog in HOME/DB
//
// Every start is a fresh process (offscreen platform); the figure is the wall time
// from starting the process to its report that the first grid rows were painted.
#include "DBGrid.h"
#include "DM1.h"
#include "MainWindow.h"
#include "Startup.h"
#include "TTable.h"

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

int child(int argc, char **argv, const QString &mode, const QString &home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (mode == u"minimal") {
        QWidget w;
        w.resize(535, 368);
        PaintWatch watch(&w);
        w.show();
        return app.exec();
    }
    StartupOptions o;
    o.home = home;
    Program program(o);
    program.start();
    PaintWatch watch(Form1->DBGrid1->viewport());
    return program.run();
}

double runChild(const QString &self, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(self, args);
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
        return child(argc, argv, QString::fromLocal8Bit(argv[2]),
            argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());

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
    QTextStream out(stdout);
    std::vector<double> minimal;
    for (int i = 0; i < runs; ++i)
        minimal.push_back(runChild(self, {QStringLiteral("--child"), QStringLiteral("minimal")}));
    const double base = median(minimal);
    out << "minimal Qt window: " << base << " ms (median of " << runs << ")\n";
    for (const QString &home : args) {
        std::vector<double> starts, opens;
        for (int i = 0; i < runs; ++i) {
            starts.push_back(
                runChild(self, {QStringLiteral("--child"), QStringLiteral("quillbase"), home}));
            opens.push_back(openCatalogMs(home));
        }
        const double start = median(starts), open = median(opens);
        out << home << ": start-up " << start << " ms, catalog open " << open << " ms, goal "
            << 1.5 * base + open
            << " ms (1.5 x minimal + open): " << (start <= 1.5 * base + open ? "met" : "missed")
            << "\n";
        out.flush();
    }
    return 0;
}
