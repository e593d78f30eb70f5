// bench_fetch URL OUTFILE [ROUNDS]
//
// Fetches URL into OUTFILE with THTTP and into OUTFILE.curl with `curl -s -o`, ROUNDS
// times each (default 3, alternating), and prints the best throughput of each, the
// ratio, and the peak resident size of this process (THTTP) and of curl. The URL
// should be a loopback server's (bench/run-fetch.sh starts one).

#include "platform/http/THTTP.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Divides before printing so fractions survive: 1572864 bytes gives 1.5.
double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Peak resident size of this process in KiB.
long peakKiB()
{
    // The kernel keeps this as a high-water mark, so it never falls: a later reading covers
    // everything the process has done up to then.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Outcome of one download by either client. The seconds value of a successful run is above zero,
// which lets main() use 0 as "no result yet".
struct Run
{
    bool ok = false;
    qint64 bytes = 0;
    double seconds = 0;
    long peakKiB = -1; // curl only: its peak resident size, -1 when unknown
    QString error;
};

// Turns the signal-driven client into a blocking call: a local event loop runs until state 6 is
// reported, and the result handler fills in run along the way. The clock covers fetch() and the
// whole loop, but not the client's construction.
Run fetchWithTHTTP(const QString &url, const QString &output)
{
    QFile::remove(output);
    qb::THTTP client;
    Run run;
    QEventLoop loop;
    // Declared last so that it is destroyed first. That cuts both connections before loop and run,
    // which the lambdas capture by reference, go away, and before the client's own destructor
    // runs.
    QObject context;
    QObject::connect(
        &client, &qb::THTTP::transferFinished, &context, [&](const qb::HttpResult &result) {
            run.ok = result.complete;
            run.bytes = result.bytesReceived;
            run.error = result.error;
        });
    QObject::connect(&client, &qb::THTTP::OnStateChanged, &context, [&](qb::THTTP *, qint16 state) {
        if (state == 6)
            loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    client.fetch(url, 0, output);
    loop.exec();
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    return run;
}

// Runs curl as a child process and blocks until it exits, so the measured time includes process
// start-up and exit as well as the transfer.
Run fetchWithCurl(const QString &url, const QString &output)
{
    // The byte count below is read from this file, so a copy from an earlier round must not
    // remain.
    QFile::remove(output);
    Run run;
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    // /usr/bin/time reports curl's own peak size; a child's peak as getrusage() sees
    // it would include the pages it shared with this process before exec.
    const bool timed = QFileInfo::exists(u"/usr/bin/time"_s);
    const QStringList curlArgs {u"-s"_s, u"-o"_s, output, url};
    if (timed)
        curl.start(
            u"/usr/bin/time"_s, QStringList {u"-f"_s, u"peak-kib %M"_s, u"curl"_s} + curlArgs);
    else
        curl.start(u"curl"_s, curlArgs);
    if (!curl.waitForStarted(10'000)) {
        run.error = u"cannot start curl: "_s + curl.errorString();
        return run;
    }
    if (!curl.waitForFinished(600'000)) {
        // The second wait gives the killed process time to be reaped before the QProcess is
        // destroyed.
        curl.kill();
        curl.waitForFinished(5'000);
        run.error = u"curl did not finish in 10 minutes"_s;
        return run;
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.ok = curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    run.bytes = QFileInfo(output).size();
    // The report arrives on standard error, where other messages may be mixed in, so lines are
    // picked by prefix. "peak-kib 10240" loses its first nine characters and yields 10240.
    for (const QByteArray &line : curl.readAllStandardError().split('\n')) {
        if (line.startsWith("peak-kib "))
            run.peakKiB = line.mid(9).trimmed().toLong();
    }
    if (!run.ok)
        run.error = u"curl exit code %1"_s.arg(curl.exitCode());
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: bench_fetch URL OUTFILE [ROUNDS]\n");
        return 2;
    }
    const QString url = args.at(1);
    const QString output = args.at(2);
    const QString curlOutput = output + u".curl"_s;
    // Text that is not a number converts to 0 and is raised to 1; 50 is cut to 20.
    const int rounds = args.size() == 4 ? qBound(1, args.at(3).toInt(), 20) : 3;

    // Taken before the first fetch, as the baseline for the final peak.
    const long startKiB = peakKiB();
    Run bestOwn;
    Run bestCurl;
    long curlPeakKiB = -1;
    for (int i = 0; i < rounds; ++i) {
        const Run own = fetchWithTHTTP(url, output);
        if (!own.ok) {
            std::fprintf(stderr, "THTTP failed: %s\n", qPrintable(own.error));
            return 1;
        }
        const Run curl = fetchWithCurl(url, curlOutput);
        if (!curl.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(curl.error));
            return 1;
        }
        // The rates are comparable only if both clients moved the same amount of data.
        if (curl.bytes != own.bytes) {
            std::fprintf(stderr, "sizes differ: THTTP %lld, curl %lld bytes\n",
                static_cast<long long>(own.bytes), static_cast<long long>(curl.bytes));
            return 1;
        }
        std::printf("round %d: THTTP %.3f s, curl %.3f s\n", i + 1, own.seconds, curl.seconds);
        if (bestOwn.seconds == 0 || own.seconds < bestOwn.seconds)
            bestOwn = own;
        if (bestCurl.seconds == 0 || curl.seconds < bestCurl.seconds)
            bestCurl = curl;
        // The -1 of an unmeasured run loses to any real reading, so it survives only if no round
        // had one.
        curlPeakKiB = qMax(curlPeakKiB, curl.peakKiB);
    }
    QFile::remove(curlOutput);

    const double ownRate = mib(bestOwn.bytes) / bestOwn.seconds;
    const double curlRate = mib(bestCurl.bytes) / bestCurl.seconds;
    std::printf("file: %.1f MiB, best of %d rounds\n", mib(bestOwn.bytes), rounds);
    std::printf("THTTP: %8.1f MiB/s  peak RSS %6.1f MiB (%.1f MiB at start)\n", ownRate,
        double(peakKiB()) / 1024.0, double(startKiB) / 1024.0);
    if (curlPeakKiB >= 0)
        std::printf(
            "curl:  %8.1f MiB/s  peak RSS %6.1f MiB\n", curlRate, double(curlPeakKiB) / 1024.0);
    else
        std::printf("curl:  %8.1f MiB/s  peak RSS unknown (no /usr/bin/time)\n", curlRate);
    // With equal sizes this is curl's best time over THTTP's: 0.6 s against 0.5 s prints 1.20, and
    // above 1 means THTTP was faster.
    std::printf("THTTP / curl: %.2f\n", ownRate / curlRate);
    return 0;
}
