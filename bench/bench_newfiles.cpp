// What "New files" costs on a large catalog: reading the keys of the files table (the
// update does this once, before the swap), writing and reading the key file, and the
// comparison the command runs.
//
//   bench_newfiles CATALOG_DIR    (a folder with FILES.DB, e.g. made by qbsample --files N)

#include "catalog/NewFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_newfiles CATALOG_DIR\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QElapsedTimer t;
    t.start();
    auto keys = qb::catalog::readFileKeys(folder);
    if (!keys) {
        std::fprintf(stderr, "%s\n", qPrintable(keys.error().message));
        return 1;
    }
    const qint64 read = t.restart();
    if (auto written = qb::catalog::writePreviousKeys(folder, *keys); !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
        return 1;
    }
    const qint64 write = t.restart();
    auto news = qb::catalog::compareWithPreviousKeys(folder);
    const qint64 compare = t.restart();
    if (!news) {
        std::fprintf(stderr, "%s\n", qPrintable(news.error().message));
        return 1;
    }
    qb::catalog::forgetPreviousKeys(folder);
    std::printf("%zu files: keys read %lld ms, written %lld ms; comparison %lld ms (%zu new, "
                "%zu changed)\n",
        keys->entries.size(), read, write, compare, news->added.size(), news->changed.size());
    return 0;
}
