// The network where the network module (libqb_netengine.so) cannot be loaded: missing,
// not a library, or another program's library. Every transfer fails with words that
// name the file and say to reinstall the package, in the download dialog, in the mirror
// test and in the HTTP client itself; nothing crashes and nothing is written. Once the
// module is there again, the next transfer loads it.
#include "net/DownloadDialog.h"
#include "net/MirrorProbe.h"
#include "net/RetryPauses.h"
#include "platform/http/NetworkModule.h"
#include "platform/http/THTTP.h"
#include "tests/net/NetFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;
using namespace std::chrono_literals;
using qb::HttpFailure;
using qb::HttpResult;
using qb::THTTP;

namespace {

const QString kGridPath = u"/delphi/ftp/delphi30/grids/GRID.ZIP"_s;

} // namespace

class TestWithoutNetworkModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void modulePlacesAreTheProgramsOwn();
    void fetchFailsAndSaysWhatToDo_data();
    void fetchFailsAndSaysWhatToDo();
    void mirrorTestFailsAndSaysWhatToDo();
    void downloadDialogListsTheReason();
    // Last: loads the module for good.
    void theModuleIsLoadedOnceItIsThere();

private:
    // Points the loader at a file of the kind named; returns its path.
    QString brokenModule(const QString &kind);

    QTemporaryDir m_dir;
    LoopbackHttpServer m_server;
};

void TestWithoutNetworkModule::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_server.listen(), qPrintable(m_server.errorString()));
    m_server.addDocument(kGridPath, "the grid component");
    m_server.addDocument(u"/delphi/off-line/dsp_db.zip"_s, "zip");
}

void TestWithoutNetworkModule::cleanup()
{
    // Refused, and not needed, once the last test has loaded the module.
    qb::http::setNetworkModuleFileForTesting(QString());
}

QString TestWithoutNetworkModule::brokenModule(const QString &kind)
{
    QString path;
    if (kind == u"missing"_s) {
        path = m_dir.filePath(u"gone/libqb_netengine.so"_s);
    } else if (kind == u"not a library"_s) {
        path = m_dir.filePath(u"text/libqb_netengine.so"_s);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("not an ELF file\n") < 0)
            return {};
    } else {
        // A real library, but not the module: it has no entry.
        path = u"/lib/x86_64-linux-gnu/libz.so.1"_s;
        if (!QFileInfo::exists(path))
            path = u"/usr/lib/x86_64-linux-gnu/libz.so.1"_s;
    }
    if (!qb::http::setNetworkModuleFileForTesting(path))
        return {};
    return path;
}

void TestWithoutNetworkModule::modulePlacesAreTheProgramsOwn()
{
    // Where the package puts it, seen from the program's folder, then next to the
    // program (the build folder); nothing else decides.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList places = qb::http::networkModuleCandidates();
    QCOMPARE(places.size(), 2);
    QCOMPARE(places.last(), programFolder + u"/libqb_netengine.so"_s);
    QVERIFY2(
        places.first().endsWith(u"/quillbase/libqb_netengine.so"_s), qPrintable(places.first()));
    QCOMPARE(QDir::cleanPath(places.first()), places.first());
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(m_dir.path()));
    QCOMPARE(qb::http::networkModuleCandidates(), places);
    qunsetenv("LD_LIBRARY_PATH");
}

void TestWithoutNetworkModule::fetchFailsAndSaysWhatToDo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << u"missing"_s << u"could not be loaded"_s;
    QTest::newRow("not a library") << u"not a library"_s << u"could not be loaded"_s;
    QTest::newRow("another library")
        << u"another library"_s << u"is not the network module of this program"_s;
}

void TestWithoutNetworkModule::fetchFailsAndSaysWhatToDo()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString module = brokenModule(kind);
    QVERIFY(!module.isEmpty());
    const int before = m_server.requestCount(kGridPath);

    THTTP client;
    QSignalSpy finished(&client, &THTTP::transferFinished);
    QSignalSpy states(&client, &THTTP::OnStateChanged);
    const QString output = m_dir.filePath(u"GRID.ZIP"_s);
    client.fetch(m_server.url(kGridPath).toString(), 0, output);
    QVERIFY(client.busy());
    QVERIFY(finished.wait(30000));
    const auto result = finished.first().first().value<HttpResult>();
    QVERIFY(!result.complete);
    QCOMPARE(result.failure, HttpFailure::Network);
    QVERIFY2(result.error.contains(module), qPrintable(result.error));
    QVERIFY2(result.error.contains(why), qPrintable(result.error));
    QVERIFY2(result.error.contains(u"reinstall the package quillbase and try again"_s),
        qPrintable(result.error));
    QTRY_VERIFY(!client.busy());
    QCOMPARE(states.last().at(1).value<qint16>(), qint16(6));
    QCOMPARE(client.stateText(), u"Disconnected: "_s + result.error);
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(m_server.requestCount(kGridPath), before);

    // The next fetch tries again, and says the same.
    client.fetch(m_server.url(kGridPath).toString(), 0, output);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.last().first().value<HttpResult>().error, result.error);
}

void TestWithoutNetworkModule::mirrorTestFailsAndSaysWhatToDo()
{
    const QString module = brokenModule(u"missing"_s);
    QVERIFY(!module.isEmpty());
    qb::net::MirrorProbe probe;
    QSignalSpy finished(&probe, &qb::net::MirrorProbe::finished);
    probe.start(m_server.url(u"/delphi/"_s).toString(), {u"http://mirror.example/dsp/"_s});
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(probe.answers().size(), 2);
    for (const qb::net::MirrorAnswer &answer : probe.answers()) {
        QCOMPARE(answer.state, qb::net::MirrorAnswer::State::Failed);
        QVERIFY2(answer.failure.contains(module), qPrintable(answer.failure));
        QVERIFY2(answer.failure.contains(u"reinstall the package quillbase"_s),
            qPrintable(answer.failure));
    }
    QCOMPARE(m_server.requestCount(u"/delphi/off-line/dsp_db.zip"_s), 0);
}

void TestWithoutNetworkModule::downloadDialogListsTheReason()
{
    const QString module = brokenModule(u"not a library"_s);
    QVERIFY(!module.isEmpty());
    const FixtureCatalog catalog = FixtureCatalog::standard(u"v1"_s);
    NetHome home(&catalog);
    home.openCatalog();
    QVERIFY(home.tablesOpen());
    home.services.siteBase = m_server.url(u"/delphi/"_s).toString();
    TForm8 dialog(nullptr);
    dialog.setRetryPauses(
        std::make_unique<qb::net::RetryPauses>(std::vector<std::chrono::milliseconds> {0ms}));
    SelectedFiles = QStringList {u"GRID.ZIP"_s};
    dialog.StartbtClick();
    QVERIFY(home.waitForBoxes(1));
    const QStringList failures = dialog.failures();
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(u"GRID.ZIP: the network module "_s + module),
        qPrintable(failures.first()));
    QVERIFY2(failures.first().contains(u"reinstall the package quillbase"_s),
        qPrintable(failures.first()));
    QVERIFY(!QFileInfo::exists(home.services.downloadFolder + u"/GRID.ZIP"_s));
}

void TestWithoutNetworkModule::theModuleIsLoadedOnceItIsThere()
{
    // The failures above were not kept: with the module in its place a fetch works.
    THTTP client;
    QSignalSpy finished(&client, &THTTP::transferFinished);
    const QString output = m_dir.filePath(u"GRID-2.ZIP"_s);
    client.fetch(m_server.url(kGridPath).toString(), 0, output);
    QVERIFY(finished.wait(30000));
    const auto result = finished.first().first().value<HttpResult>();
    QVERIFY2(result.complete, qPrintable(result.error));
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the grid component"));
    // Loaded for good: the loader can no longer be pointed elsewhere.
    QVERIFY(!qb::http::setNetworkModuleFileForTesting(m_dir.filePath(u"gone.so"_s)));
}

QTEST_MAIN(TestWithoutNetworkModule)
#include "tst_withoutnetworkmodule.moc"
