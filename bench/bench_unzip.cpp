// bench_unzip ARCHIVE DIR
//     Extracts ARCHIVE into DIR with TZipMaster (ExtrOverWrite, a progress handler
//     that lets window messages through, as the update dialog's does), then runs
//     "unzip -o -q ARCHIVE -d DIR-unzip" on the same archive (through /usr/bin/time),
//     and prints the elapsed time and the peak resident memory of each.
// bench_unzip --make ARCHIVE MIB
//     Writes a catalog-like archive to measure with: five small tables and one table
//     of MIB MiB of text-like data, deflated.
//
// The peak memory of the layer is printed beside the process's peak before the
// extraction started, so that what the extraction itself adds can be read off: it
// should not grow with the size of the entries.

#include "platform/zip/TZipMaster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zip.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

double mib(double kib)
{
    return kib / 1024.0;
}

// An archive being written: discarded unless zip_close has written it.
struct Discard
{
    void operator()(zip_t *za) const noexcept { zip_discard(za); }
};

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

bool writeTextLike(const QString &path, qint64 bytes)
{
    static const char *const words[] = {"Delphi ", "component ", "grid ", "Paradox ", "table ",
        "freeware ", "source ", "1998 ", "\r\n", "RxLib ", "mirror ", "author "};
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    quint32 x = 12345;
    while (bytes > 0) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            x = x * 1664525u + 1013904223u;
            chunk.append(words[(x >> 16) % (sizeof words / sizeof words[0])]);
        }
        const qint64 n = std::min<qint64>(bytes, chunk.size());
        if (out.write(chunk.constData(), n) != n)
            return false;
        bytes -= n;
    }
    return true;
}

int make(const QString &archive, qint64 sizeMiB)
{
    QTemporaryDir scratch;
    const QString big = scratch.filePath(u"FILES.DB"_s);
    if (!scratch.isValid() || !writeTextLike(big, sizeMiB << 20)) {
        std::fprintf(stderr, "cannot write the data of the large table\n");
        return 1;
    }
    int code = 0;
    std::unique_ptr<zip_t, Discard> writer(
        zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    zip_t *za = writer.get();
    if (!za) {
        std::fprintf(stderr, "cannot create %s (libzip error %d)\n", qPrintable(archive), code);
        return 1;
    }
    bool ok = true;
    zip_source_t *src = zip_source_file(za, QFile::encodeName(big).constData(), 0, -1);
    ok = src && zip_file_add(za, "DB/FILES.DB", src, 0) >= 0;
    static const char small[] = "a small catalog table with a few records\r\n";
    for (const char *name : {"DB/SITES.DB", "DB/CAT.DB", "DB/DIR.DB", "DB/MIRRORS.DB"}) {
        zip_source_t *s = zip_source_buffer(za, small, sizeof small - 1, 0);
        ok = ok && s && zip_file_add(za, name, s, 0) >= 0;
    }
    if (!ok || zip_close(za) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(archive), zip_strerror(za));
        return 1;
    }
    (void)writer.release(); // zip_close wrote and freed it
    std::printf("wrote %s: FILES.DB of %lld MiB and four small tables\n", qPrintable(archive),
        static_cast<long long>(sizeMiB));
    return 0;
}

// unzip is started through GNU time, which reports its peak memory: a child that this
// process spawned directly would inherit this process's high-water mark.
int runUnzip(const QString &archive, const QString &dir, double *ms, long *peakKiB)
{
    QTemporaryDir scratch;
    const QByteArray report = QFile::encodeName(scratch.filePath(u"rss"_s));
    const QByteArray a = QFile::encodeName(archive), d = QFile::encodeName(dir);
    const char *argv[] = {"time", "-f", "%M", "-o", report.constData(), "unzip", "-o", "-q",
        a.constData(), "-d", d.constData(), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(
            &pid, "/usr/bin/time", nullptr, nullptr, const_cast<char *const *>(argv), environ)
        != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    *ms = double(timer.nsecsElapsed()) / 1e6;
    QFile rss(QFile::decodeName(report));
    if (rss.open(QIODevice::ReadOnly))
        *peakKiB = rss.readAll().trimmed().toLong();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"--make")
        return make(args[1], args[2].toLongLong());
    if (args.size() != 2) {
        std::fprintf(
            stderr, "usage: bench_unzip ARCHIVE DIR\n       bench_unzip --make ARCHIVE MIB\n");
        return 2;
    }
    const QString archive = QDir(args[0]).absolutePath();
    const QString dir = QDir(args[1]).absolutePath();
    const QString unzipDir = dir + u"-unzip"_s;
    if (!QDir().mkpath(dir) || !QDir().mkpath(unzipDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }

    const long before = peakRssKiB();
    qint64 steps = 0;
    TZipMaster zip;
    QObject::connect(
        &zip, &TZipMaster::OnProgress, &app, [&](TZipMaster *, int type, const QString &, qint64) {
            steps += type == TZipMaster::ProgressStep;
            QCoreApplication::processEvents();
        });
    QElapsedTimer timer;
    timer.start();
    TZipExtractOutcome outcome;
    try {
        zip.setExtrBaseDir(dir);
        zip.setZipFilename(archive);
        outcome = zip.Extract();
    } catch (const EZipMasterError &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(e.message()), qPrintable(e.reason()));
        return 1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!outcome.ok) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(outcome.message), qPrintable(outcome.reason));
        return 1;
    }
    qint64 bytes = 0;
    for (const QString &name : outcome.extracted)
        bytes += QFileInfo(QDir(dir).filePath(name)).size();
    std::printf("archive %s: %lld entries, %.1f MiB unpacked\n", qPrintable(archive),
        static_cast<long long>(outcome.extracted.size()), double(bytes) / (1 << 20));
    std::printf("TZipMaster   %9.1f ms  peak RSS %7.1f MiB (%.1f MiB before extracting; %lld "
                "progress steps)\n",
        ms, mib(peakRssKiB()), mib(before), static_cast<long long>(steps));

    double unzipMs = 0;
    long unzipPeak = 0;
    const int rc = runUnzip(archive, unzipDir, &unzipMs, &unzipPeak);
    if (rc != 0) {
        std::fprintf(stderr, "unzip failed (exit %d)\n", rc);
        return 1;
    }
    std::printf("unzip -o -q  %9.1f ms  peak RSS %7.1f MiB\n", unzipMs, mib(unzipPeak));
    return 0;
}
