// bench_sample [FILES...]
//     Writes demo catalogs of the given numbers of files (default 100000 and 1000000)
//     into temporary folders with the demo catalog generator, as the benchmarks of
//     the table engine get their large catalogs, and prints for each the time taken,
//     the bytes written, the block size of FILES.DB and the peak resident memory.
//     The catalogs are removed afterwards.

#include "sample/SampleCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

qint64 bytesIn(const QString &dir)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(dir).entryInfoList(QDir::Files))
        total += f.size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (const QString &arg : app.arguments().mid(1)) {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (!ok || n < qb::sample::kMinimumFiles) {
            std::fprintf(stderr, "usage: bench_sample [FILES...] (each at least %d)\n",
                qb::sample::kMinimumFiles);
            return 2;
        }
        counts << n;
    }
    if (counts.isEmpty())
        counts = {100000, 1000000};

    std::printf(
        "%10s %9s %10s %7s %9s %9s\n", "files", "seconds", "files/s", "block", "MiB", "peak MiB");
    for (int n : counts) {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            std::fprintf(stderr, "bench_sample: no temporary folder\n");
            return 1;
        }
        qb::sample::SampleOptions options;
        options.files = n;
        QElapsedTimer timer;
        timer.start();
        const auto summary = qb::sample::writeSampleCatalog(dir.path(), options);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!summary) {
            std::fprintf(stderr, "bench_sample: %s\n", qUtf8Printable(summary.error().message));
            return 1;
        }
        std::printf("%10d %9.2f %10.0f %4d KiB %9.1f %9.1f\n", n, seconds, n / seconds,
            summary->filesBlockSizeKiB, double(bytesIn(dir.path())) / (1024.0 * 1024.0),
            double(peakRssKiB()) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
