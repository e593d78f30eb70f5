// bench_grid [FILES] [PAGES] [--general]
// bench_grid --catalog DIR [PAGES] [--general]
//     Writes a demo catalog of FILES files (default 1000000) with the demo catalog
//     generator into a temporary folder (or takes the catalog in DIR), opens FILES.DB in the
//     data-aware grid with the main window's 19 columns, sized to show 30 whole rows and every
//     column, on the offscreen platform, and pages through it PAGES times (default 1000) with Page
//     Down, rendering the grid into an image after each key, as the screen would be painted. Prints
//     the milliseconds per page (key and paint, and the paint alone) as mean, median, 95th
//     percentile and maximum, the processor time of a page (what the figures are on an idle
//     machine), and the time the grid takes to follow a filter and an order change of the whole
//     table. With --general the grid paints without its shortcuts (TDBGrid::setPaintShortcuts).

#include "platform/tables/TTable.h"
#include "platform/widgets/DBGrid.h"
#include "sample/SampleCatalog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QStringList kColumns
    = {u"FileName"_s, u"FileType"_s, u"D10"_s, u"D20"_s, u"D30"_s, u"C10"_s, u"FileVersion"_s,
        u"UploadDate"_s, u"FileSize"_s, u"DSP_support"_s, u"WithSource"_s, u"WithDemo"_s,
        u"Condition"_s, u"FileURL"_s, u"AuthorName"_s, u"D10a"_s, u"D20a"_s, u"D30a"_s, u"C10a"_s};

struct Figures
{
    double mean = 0, median = 0, p95 = 0, max = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    Figures f;
    if (ms.empty())
        return f;
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::sort(ms.begin(), ms.end());
    f.mean = sum / double(ms.size());
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    f.max = ms.back();
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-22s mean %7.3f  median %7.3f  p95 %7.3f  max %7.3f  ms\n", what, f.mean,
        f.median, f.p95, f.max);
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The processor time of this thread, in milliseconds: on a busy machine the wall
// clock also counts the time other programs had the processor.
double threadMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // --general: the grid paints without its shortcuts (every text blended afresh), to
    // compare with what they save.
    const bool general = args.removeAll(u"--general"_s) > 0;
    QString catalog;
    if (args.size() >= 2 && args[0] == u"--catalog"_s) {
        catalog = args[1];
        args = args.mid(1);
        args[0] = u"1000000"_s; // not used
    }
    const int files = args.size() > 0 ? args[0].toInt() : 1000000;
    const int pages = args.size() > 1 ? args[1].toInt() : 1000;
    if (files < qb::sample::kMinimumFiles || pages < 1) {
        std::fprintf(
            stderr, "usage: bench_grid [FILES (at least %d)] [PAGES]\n", qb::sample::kMinimumFiles);
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    if (catalog.isEmpty()) {
        catalog = dir.path();
        qb::sample::SampleOptions options;
        options.files = files;
        if (auto written = qb::sample::writeSampleCatalog(catalog, options); !written.ok()) {
            std::fprintf(
                stderr, "cannot write the catalog: %s\n", qPrintable(written.error().message));
            return 1;
        }
        std::printf("catalog of %d files written in %.1f s\n", files, msSince(timer) / 1000);
    }

    TTable table;
    table.setDatabaseName(catalog);
    table.setTableName(u"FILES.DB"_s);
    TDataSource source;
    source.setDataSet(&table);
    qb::TDBGrid grid;
    QList<qb::TColumn> columns;
    for (const QString &c : kColumns)
        columns << qb::TColumn {c, {}, c == u"FileName"_s ? QColor(Qt::blue) : QColor(), 0};
    grid.setColumns(columns);
    grid.setOptions(qb::dgTitles | qb::dgIndicator | qb::dgColumnResize | qb::dgColLines
        | qb::dgRowLines | qb::dgRowSelect | qb::dgMultiSelect);
    grid.setDataSource(&source);
    grid.setPaintShortcuts(!general);

    timer.restart();
    try {
        table.Open();
    } catch (const EDBEngineError &e) {
        std::fprintf(stderr, "cannot open FILES.DB: %s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf(
        "opened in the grid in %.1f ms (%d rows)\n", msSince(timer), grid.model()->rowCount());

    // Every column and 30 whole rows in view.
    int width = grid.verticalHeader()->sizeHint().width()
        + grid.verticalScrollBar()->sizeHint().width() + 2 * grid.frameWidth() + 4;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        width += grid.columnWidth(c);
    const int height
        = grid.horizontalHeader()->height() + 30 * grid.rowHeight() + 2 * grid.frameWidth() + 2;
    grid.resize(width, height);
    grid.show();
    grid.setFocus();
    QCoreApplication::processEvents();
    std::printf("grid %d x %d, %d rows x %d columns a page%s\n", grid.width(), grid.height(),
        grid.pageRows(), grid.model()->columnCount(),
        grid.horizontalScrollBar()->isVisible() ? ", with a horizontal scroll bar" : "");

    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter p(&image);
        grid.render(&p);
    };
    paint(); // warm the font caches

    std::vector<double> perPage, paintOnly, cpuPerPage;
    perPage.reserve(size_t(pages));
    paintOnly.reserve(size_t(pages));
    cpuPerPage.reserve(size_t(pages));
    int wraps = 0;
    for (int i = 0; i < pages; ++i) {
        QElapsedTimer page;
        page.start();
        const double cpuStart = threadMs();
        if (table.currentRow() >= table.rowCount() - 1) {
            QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
            QCoreApplication::sendEvent(&grid, &home);
            ++wraps;
        } else {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(&grid, &down);
        }
        QElapsedTimer painting;
        painting.start();
        paint();
        paintOnly.push_back(msSince(painting));
        perPage.push_back(msSince(page));
        cpuPerPage.push_back(threadMs() - cpuStart);
    }
    std::printf("%d pages, current row %d (%d wraps to the top), %llu texts reused\n", pages,
        table.currentRow(), wraps, static_cast<unsigned long long>(grid.reusedTexts()));
    const Figures page = figuresOf(perPage);
    print("page (key + paint)", page);
    print("paint alone", figuresOf(paintOnly));
    print("page, processor time", figuresOf(cpuPerPage));
    std::printf("| one grid page (Page Down + paint), %d rows | %.3f ms | - | - | <= 2 ms | %s |\n",
        table.rowCount(), page.median, page.median <= 2 ? "met" : "MISSED");

    timer.restart();
    table.setFilter(u"StoredInDir = '3'"_s);
    table.setFiltered(true);
    paint();
    std::printf("filter on (%d rows left), grid reset and painted: %.1f ms\n",
        grid.model()->rowCount(), msSince(timer));
    timer.restart();
    table.setFiltered(false);
    paint();
    std::printf("filter off (%d rows), grid reset and painted: %.1f ms\n", grid.model()->rowCount(),
        msSince(timer));
    timer.restart();
    table.setIndexName(u"ByAuthorName"_s);
    paint();
    std::printf("order by ByAuthorName, grid reset and painted: %.1f ms\n", msSince(timer));
    return 0;
}
