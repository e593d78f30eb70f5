// The update and the download against a web server that is not ours: Python's
// http.server on loopback, serving the demo archive site that qbsample's library
// writes. Update an empty home, then download two files, checked byte for byte.

#include "catalog/DM1.h"
#include "net/DownloadDialog.h"
#include "net/PartialDownload.h"
#include "net/UpdateDialog.h"
#include "sample/SampleCatalog.h"
#include "tests/net/NetFixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qbtest;
using Shown = qb::RecordingMessageBoxes::Shown;

namespace {

// python3 -m http.server on 127.0.0.1, started and stopped with the object.
class PythonHttpServer
{
public:
    bool start(const QString &folder)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        m_process.setProgram(u"python3"_s);
        m_process.setArguments({u"-m"_s, u"http.server"_s, QString::number(m_port), u"--bind"_s,
            u"127.0.0.1"_s, u"--directory"_s, folder});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        // Ready once it accepts a connection (at most 10 s).
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    ~PythonHttpServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint16 port() const { return m_port; }
    QString log() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

bool waitForBoxes(const qb::RecordingMessageBoxes &boxes, int count, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (boxes.shown.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return boxes.shown.size() >= count;
}

} // namespace

class TestNetEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void updateThenDownload();
};

void TestNetEndToEnd::updateThenDownload()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString sourceDb = work.filePath(u"source-db"_s);
    const QString site = work.filePath(u"site"_s);
    qb::sample::SampleOptions options;
    options.files = 300;
    options.collectSiteFiles = true;
    auto summary = qb::sample::writeSampleCatalog(sourceDb, options);
    QVERIFY2(summary.ok(), qPrintable(summary.ok() ? QString() : summary.error().message));
    const auto written = qb::sample::writeSampleSite(sourceDb, *summary, site);
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().message));

    PythonHttpServer server;
    QVERIFY2(server.start(site), "python3 -m http.server did not start");

    // A home without a catalog: the data module finds no files table.
    NetHome home(nullptr);
    home.openCatalog();
    QCOMPARE(home.host.updateCommands, 1);
    QVERIFY(!home.dm->Table1->Active());
    home.services.siteBase = u"http://127.0.0.1:%1/delphi/"_s.arg(server.port());

    {
        TForm4 update(nullptr);
        update.StartbtClick();
        QVERIFY2(waitForBoxes(home.boxes, 1), qPrintable(server.log()));
        QCOMPARE(home.boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    }
    QVERIFY(home.tablesOpen());
    QCOMPARE(home.dm->Table1->RecordCount(), summary->files);
    QMap<QString, QByteArray> installed = folderFiles(home.db());
    installed.remove(u"dsp_db.zip"_s);
    // What the update keeps for the next one: the archive's validators.
    QVERIFY(installed.remove(u".catalog-state"_s) <= 1);
    QCOMPARE(installed, folderFiles(sourceDb));
    QCOMPARE(
        readFile(home.path(u"DB/dsp_db.zip"_s)), readFile(site + u"/delphi/off-line/dsp_db.zip"_s));

    // Two files of the ftp tree whose names are not shared with another directory,
    // one with a character a URL must encode when there is one.
    QMap<QString, int> seen;
    for (const auto &f : summary->siteFiles)
        ++seen[f.fileName.toUpper()];
    std::vector<qb::sample::SiteFile> chosen;
    for (const auto &f : summary->siteFiles) {
        const bool special = f.fileName.contains(u' ') || f.fileName.contains(u'\'');
        if (seen[f.fileName.toUpper()] == 1 && special) {
            chosen.push_back(f);
            break;
        }
    }
    for (const auto &f : summary->siteFiles) {
        if (chosen.size() < 2 && seen[f.fileName.toUpper()] == 1
            && (chosen.empty() || chosen.front().fileName != f.fileName))
            chosen.push_back(f);
    }
    QCOMPARE(chosen.size(), size_t(2));
    SelectedFiles = QStringList {chosen[0].fileName, chosen[1].fileName};
    home.boxes.shown.clear();
    {
        TForm8 download(nullptr);
        download.show();
        download.StartbtClick();
        QVERIFY2(waitForBoxes(home.boxes, 1), qPrintable(server.log()));
        // The demo site's files are small zips, not of the sizes the demo catalog
        // gives: each is kept, and the end says so.
        QStringList notes;
        for (const auto &f : chosen) {
            QVERIFY(home.dm->Table1->Locate(u"FileName"_s, f.fileName, {}));
            const qint64 listed = home.dm->Table1->FieldByName(u"FileSize"_s)->AsInteger();
            const qint64 served
                = QFileInfo(site + u"/delphi/ftp/"_s + f.directory + u'/' + f.fileName).size();
            QVERIFY(served != listed);
            notes << f.fileName + u": "_s + qb::net::sizeDiffersText(served, listed) + u" (kept)"_s;
        }
        QCOMPARE(home.boxes.texts(Shown::Message),
            QStringList {u"Finished!\n\nKept with another size than the catalog gives:\n"_s
                + notes.join(u'\n')});
    }
    for (const auto &f : chosen) {
        const QByteArray served
            = readFile(site + u"/delphi/ftp/"_s + f.directory + u'/' + f.fileName);
        QVERIFY(!served.isEmpty());
        QCOMPARE(readFile(home.services.downloadFolder + u'/' + f.fileName), served);
    }
    QCOMPARE(folderNames(home.services.downloadFolder).size(), 2);
}

QTEST_MAIN(TestNetEndToEnd)
#include "tst_netendtoend.moc"
