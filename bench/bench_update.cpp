// bench_update [FILES] [ROUNDS]
//
// A whole catalog update as the update dialog does it, beside curl and unzip on the
// same archive. Makes a demo catalog of FILES files (default 100000) in a temporary
// program home and its archive site, serves the site with `python3 -m http.server`
// on a free loopback port, and then, ROUNDS times each (default 3, alternating):
//   - TForm4: Start until "Finished!": fetch the archive, unpack it into the staging
//     folder, put the table files in place, reopen the seven tables; the fetch part
//     (until the transfer's end) is printed beside the whole;
//   - `curl -s -o ARCHIVE URL` followed by `unzip -o -q ARCHIVE -d DIR`.
// Prints the best and the median of each, and their ratio. The dialog runs offscreen.

#include "catalog/CatalogHost.h"
#include "catalog/DM1.h"
#include "catalog/Program.h"
#include "net/UpdateDialog.h"
#include "platform/http/THTTP.h"
#include "platform/widgets/MessageBoxes.h"
#include "sample/SampleCatalog.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the main window. odrediti copies base into the global SiteBaseURL, so base has to
// be filled in before anything calls it; main does that right after constructing the object.
class Services : public MainWindowServices
{
public:
    void odrediti() override { SiteBaseURL = base; }
    QString downloadFolderText() const override { return QString(); }
    QString base;
};

// Answers the data module without a main window. exePath reads the global ExePath at each call and
// keeps no copy, so main has to set ExePath before it creates the module.
class Host : public CatalogHost
{
public:
    QString exePath() const override { return ExePath; }
    void hideSplash() override { }
    void showMessage(const QString &) override { }
    void runUpdateCommand() override { }
    void syncPositionGauge(TTable *) override { }
    bool mirrorChecked() const override { return false; }
    void setMirrorCaption(const QString &) override { }
};

// Times in milliseconds, one entry per round in both vectors. whole counts from the same start as
// fetch and so includes it.
struct Figures
{
    std::vector<double> whole;
    std::vector<double> fetch;
};

double best(std::vector<double> v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Takes its own copy, as sorting reorders it. An even count gives the upper of the two middle
// values, not their mean: 10, 20, 30, 40 has index 4 / 2 = 2 and gives 30.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// True only if the program started, ended by itself within ten minutes and returned 0. Its error
// output goes straight to ours, so the cause of a failure stays visible.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // variable that is set but empty counts as not set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args[1].toInt() : 100000;
    // Text that is no number becomes 0 here and is turned down by the check below.
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    if (files < qb::sample::kMinimumFiles || rounds < 1) {
        std::fprintf(stderr, "usage: bench_update [FILES (at least %d)] [ROUNDS]\n",
            qb::sample::kMinimumFiles);
        return 2;
    }

    QTemporaryDir work;
    const QString home = work.filePath(u"home"_s);
    const QString site = work.filePath(u"site"_s);
    const QString db = home + u"/DB"_s;
    std::printf("making a demo catalog of %d files ...\n", files);
    std::fflush(stdout);
    qb::sample::SampleOptions options;
    options.files = files;
    auto summary = qb::sample::writeSampleCatalog(db, options);
    if (!summary) {
        std::fprintf(stderr, "%s\n", qPrintable(summary.error().message));
        return 1;
    }
    if (auto written = qb::sample::writeSampleSite(db, *summary, site); !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
        return 1;
    }
    // The server's root is site, so this file is the one reached as base + "off-line/dsp_db.zip"
    // further down.
    const QString archive = site + u"/delphi/off-line/dsp_db.zip"_s;
    qint64 tableBytes = 0;
    for (const QFileInfo &info : QDir(db).entryInfoList(QDir::Files))
        tableBytes += info.size();
    std::printf("archive: %.1f MiB, tables: %.1f MiB in %lld files\n",
        double(QFileInfo(archive).size()) / 1048576.0, double(tableBytes) / 1048576.0,
        qlonglong(QDir(db).entryList(QDir::Files).size()));

    // The site on a free loopback port.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe is closed again so that the Python
    // server can bind the same number.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice()); // its request log
    server.start(u"python3"_s,
        {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s,
            u"--directory"_s, site});
    // Python needs a moment before it listens. Up to 100 tries, each with at most 100 ms to
    // connect and a 100 ms pause after a failure, give it about 10 to 20 seconds.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        ready = socket.waitForConnected(100);
        if (!ready)
            QThread::msleep(100);
    }
    auto stopServer = [&] {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    };
    if (!ready) {
        std::fprintf(stderr, "python3 -m http.server did not start\n");
        stopServer();
        return 1;
    }
    const QString base = u"http://127.0.0.1:%1/delphi/"_s.arg(port);

    // The demo tables lie in DB below this folder. It must be set before DM1Create, since the host
    // hands it out.
    ExePath = home + u'/';
    Services services;
    services.base = base;
    MainServices = &services;
    qb::RecordingMessageBoxes boxes;
    qb::setMessageBoxes(&boxes);
    Host host;
    TDM1 dm(&host);
    DM1 = &dm;
    dm.DM1Create();

    Figures dialog;
    Figures tools;
    const QString curlArchive = work.filePath(u"curl.zip"_s);
    const QString unzipDir = work.filePath(u"unzip"_s);
    QDir().mkpath(unzipDir);
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            // A new dialog for each round; the inner block destroys it before curl and unzip are
            // timed.
            TForm4 form(nullptr);
            QElapsedTimer timer;
            double fetchMs = 0;
            // Connected before the start so that the end of the transfer can't be missed. fetchMs
            // stays 0 if the signal never comes.
            QObject::connect(form.HTTP1, &qb::THTTP::transferFinished, &form,
                [&](const qb::HttpResult &) { fetchMs = double(timer.nsecsElapsed()) / 1e6; });
            // A message left from the round before would end the wait below at once.
            boxes.shown.clear();
            timer.start();
            form.StartbtClick();
            // The first recorded message ends the wait, whatever it says, so an error ends it as
            // well; the check after the loop tells the two apart.
            while (boxes.shown.isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const double wholeMs = double(timer.nsecsElapsed()) / 1e6;
            if (boxes.shown.first().text != u"Finished!"_s || !dm.Table1->Active()
                || dm.Table1->RecordCount() != files) {
                std::fprintf(stderr, "update failed: %s\n", qPrintable(boxes.shown.first().text));
                ++failures;
            }
            // A failed round's times are kept too; the failure shows in the error output and the
            // exit code.
            dialog.whole.push_back(wholeMs);
            dialog.fetch.push_back(fetchMs);
            std::printf("round %d: update %.0f ms (fetch %.0f ms, unpack, install and reopen "
                        "%.0f ms)\n",
                round + 1, wholeMs, fetchMs, wholeMs - fetchMs);
        }
        {
            // Done before the timer starts, so removing the old archive isn't counted. The unzip
            // folder stays, and from the second round on unzip overwrites its files.
            QFile::remove(curlArchive);
            QElapsedTimer timer;
            timer.start();
            const bool ok
                = run(u"curl"_s, {u"-s"_s, u"-o"_s, curlArchive, base + u"off-line/dsp_db.zip"_s});
            const double fetchMs = double(timer.nsecsElapsed()) / 1e6;
            // unzip is skipped if curl failed, and the whole time is then curl's alone.
            const bool unzipped
                = ok && run(u"unzip"_s, {u"-o"_s, u"-q"_s, curlArchive, u"-d"_s, unzipDir});
            const double wholeMs = double(timer.nsecsElapsed()) / 1e6;
            failures += ok && unzipped ? 0 : 1;
            tools.whole.push_back(wholeMs);
            tools.fetch.push_back(fetchMs);
            std::printf("round %d: curl + unzip %.0f ms (curl %.0f ms, unzip %.0f ms)\n", round + 1,
                wholeMs, fetchMs, wholeMs - fetchMs);
        }
        std::fflush(stdout);
    }

    std::printf("\n%-28s %10s %10s %10s\n", "", "best ms", "median ms", "fetch ms");
    // Each column is worked out on its own: the best fetch may come from another round than the
    // best whole.
    std::printf("%-28s %10.0f %10.0f %10.0f\n", "update dialog (whole)", best(dialog.whole),
        median(dialog.whole), best(dialog.fetch));
    std::printf("%-28s %10.0f %10.0f %10.0f\n", "curl -o + unzip -o", best(tools.whole),
        median(tools.whole), best(tools.fetch));
    // Above 1 the dialog is slower: 1500 ms against 1000 ms prints 1.50.
    std::printf("ratio (best, dialog / tools): %.2f\n", best(dialog.whole) / best(tools.whole));

    // The globals point at locals of main, so they are cleared before those go out of scope. DM1
    // is cleared only after DM1Destroy has run.
    qb::setMessageBoxes(nullptr);
    MainServices = nullptr;
    dm.DM1Destroy();
    DM1 = nullptr;
    stopServer();
    return failures == 0 ? 0 : 1;
}
