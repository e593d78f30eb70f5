// bench_walk ROOT NAME [RUNS]
//
// Walks ROOT with the file iterator as the check filename dialog does (all options,
// each file's name part compared with NAME after turning A to Z into small letters),
// and again without fiDetails, and times it beside `find ROOT -iname NAME` on the same
// tree. Each is run once to warm
// the caches and then RUNS times (5 unless given); the median and best times are
// printed with the matches found.

#include "check/FileIterator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// Small letters for A to Z only, as the dialog compares names.
char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

QString lowerAscii(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    std::transform(text.utf16(), text.utf16() + text.size(),
        reinterpret_cast<char16_t *>(result.data()), [](char16_t c) { return lowerAscii(c); });
    return result;
}

// name, turned to small letters, equals sought (already small).
bool matches(QStringView name, QStringView sought)
{
    if (name.size() != sought.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (lowerAscii(name[i].unicode()) != sought[i].unicode())
            return false;
    return true;
}

struct Run
{
    double seconds = 0;
    long matches = 0;
    long seen = 0;
};

Run walkWithIterator(const QString &root, const QString &sought, TFileIteratorOptions options)
{
    TFileIterator iterator;
    iterator.setRootFolder(root);
    iterator.setOptions(options);
    Run run;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &fileName, const TFileInfo &, bool &canAdd) {
            ++run.seen;
            const qsizetype slash = fileName.lastIndexOf(u'/');
            canAdd = matches(QStringView(fileName).sliced(slash + 1), sought);
        });
    iterator.setOnAddFile(
        [&](TFileIterator *, const QString &, const TFileInfo &) { ++run.matches; });
    QElapsedTimer timer;
    timer.start();
    iterator.Execute();
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    return run;
}

Run walkWithFind(const QString &root, const QString &name)
{
    QProcess find;
    find.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    find.start(u"find"_s, {root, u"-iname"_s, name});
    if (!find.waitForFinished(-1) || find.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "bench_walk: find could not be run\n");
        std::exit(1);
    }
    Run run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.matches = find.readAllStandardOutput().count('\n');
    return run;
}

struct Summary
{
    double median = 0;
    double best = 0;
    Run last;
};

template<typename Walk>
Summary measure(int runs, Walk walk)
{
    walk(); // warm the caches
    std::vector<double> times;
    Summary summary;
    for (int i = 0; i < runs; ++i) {
        summary.last = walk();
        times.push_back(summary.last.seconds);
    }
    std::sort(times.begin(), times.end());
    summary.median = times[times.size() / 2];
    summary.best = times.front();
    return summary;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: bench_walk ROOT NAME [RUNS]\n");
        return 2;
    }
    const QString root = args[1];
    const QString name = args[2];
    const int runs = args.size() == 4 ? std::max(1, args[3].toInt()) : 5;
    const QString sought = lowerAscii(name);

    // As the check dialog sets it up, and without the details, which cost a status call
    // per file that find does without.
    const Summary ours = measure(runs,
        [&] { return walkWithIterator(root, sought, fiPath | fiDetails | fiRecurseFolders); });
    const Summary bare
        = measure(runs, [&] { return walkWithIterator(root, sought, fiPath | fiRecurseFolders); });
    const Summary find = measure(runs, [&] { return walkWithFind(root, name); });

    std::printf("tree %s, name %s, %d runs each after one to warm up\n", qPrintable(root),
        qPrintable(name), runs);
    std::printf("iterator:    median %.3f s, best %.3f s, %ld files seen, %ld matches\n",
        ours.median, ours.best, ours.last.seen, ours.last.matches);
    std::printf("  without fiDetails: median %.3f s, best %.3f s, %ld matches\n", bare.median,
        bare.best, bare.last.matches);
    std::printf("find -iname: median %.3f s, best %.3f s, %ld matches\n", find.median, find.best,
        find.last.matches);
    std::printf("ratio iterator / find: median %.2f, best %.2f\n", ours.median / find.median,
        ours.best / find.best);
    // The same matches, or the comparison is void.
    return ours.last.matches == find.last.matches && bare.last.matches == find.last.matches ? 0 : 1;
}
