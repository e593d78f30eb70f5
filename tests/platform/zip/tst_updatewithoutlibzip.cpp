// The catalog update where libzip cannot be loaded, as a user of qbcatalog meets it: the
// archive is downloaded, the unpacking fails with a message that says which library is
// missing and which package to install, and the old catalog stays as it was. Once the
// library loads, the same update goes through, without anything to clean up first.
// (The library is loaded once per process and then stays: the commands run in this
// process, through the loader's test seam, in this order.)
#include "catalogcli/CatalogCli.h"
#include "platform/zip/LibZip.h"
#include "tests/support/FixtureCatalog.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// The site's catalog archive, from a fixture catalog's table files.
QByteArray archiveOf(const FixtureCatalog &catalog)
{
    QTemporaryDir dir;
    const QString written = catalog.write(dir.path());
    if (!written.isEmpty())
        qFatal("fixture catalog: %s", qPrintable(written));
    QList<ZipFixtureEntry> entries;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) {
        ZipFixtureEntry entry;
        entry.name = name.toUtf8();
        entry.data = readFile(dir.filePath(name));
        entries.append(entry);
    }
    return makeZip(entries);
}

// The table files of a folder with their bytes (the downloaded archive left out).
QMap<QString, QByteArray> tablesIn(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        if (info.suffix().compare(u"zip"_s, Qt::CaseInsensitive) != 0)
            out.insert(info.fileName(), readFile(info.filePath()));
    }
    return out;
}

} // namespace

class TestUpdateWithoutLibZip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;

    QString db() const { return QDir(m_home.path()).filePath(u"DB"_s); }
    QString site() const { return m_server->url(u"/delphi/"_s).toString(); }

    Run update()
    {
        Run r;
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        r.code = qb::catalogcli::runQbCatalog(
            {u"--home"_s, m_home.path(), u"update"_s, u"--site"_s, site()}, out, err, false);
        out.flush();
        err.flush();
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
        QVERIFY(QDir().mkpath(db()));
        QCOMPARE(FixtureCatalog::standard().write(db()), QString());
    }

    void missingLibraryKeepsTheCatalog()
    {
        FixtureCatalog changed = FixtureCatalog::standard();
        changed.files.pop_back();
        m_server->addDocument(u"/delphi/off-line/dsp_db.zip"_s, archiveOf(changed));
        const QMap<QString, QByteArray> before = tablesIn(db());
        QVERIFY(before.contains(u"FILES.DB"_s));

        QVERIFY(qb::zip::setLibZipFileForTesting("libzip-not-installed.so.4"));
        const Run failed = update();
        QCOMPARE(failed.code, 1);
        qInfo("%s", qPrintable(failed.err));
        const QString archive = QDir::toNativeSeparators(QDir(db()).filePath(u"dsp_db.zip"_s));
        QVERIFY2(
            failed.err.contains(u"'%1' cannot be unpacked: the zip library "
                                u"libzip-not-installed.so.4 could not be loaded ("_s.arg(archive)),
            qPrintable(failed.err));
        QVERIFY2(failed.err.contains(u"install the package libzip4 and try again"_s),
            qPrintable(failed.err));
        QVERIFY2(failed.err.contains(u"The old catalog is kept."_s), qPrintable(failed.err));
        QVERIFY2(!failed.out.contains(u"The catalog was updated"_s), qPrintable(failed.out));
        QCOMPARE(tablesIn(db()), before);

        // "Installed": the next update unpacks and installs the new catalog.
        QVERIFY(qb::zip::setLibZipFileForTesting({}));
        const Run done = update();
        QVERIFY2(done.code == 0, qPrintable(done.err));
        QVERIFY2(done.out.contains(u"The catalog was updated"_s), qPrintable(done.out));
        QVERIFY(tablesIn(db()).value(u"FILES.DB"_s) != before.value(u"FILES.DB"_s));
    }
};

QTEST_GUILESS_MAIN(TestUpdateWithoutLibZip)
#include "tst_updatewithoutlibzip.moc"
