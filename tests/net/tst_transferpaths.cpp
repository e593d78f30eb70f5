#include "TransferPaths.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qb::net;

class TestTransferPaths : public QObject
{
    Q_OBJECT

private slots:
    void catalogLocations_data();
    void catalogLocations();
    void fileUrls_data();
    void fileUrls();
    void downloadPaths_data();
    void downloadPaths();
    void unsafeNames_data();
    void unsafeNames();
    void tableFiles_data();
    void tableFiles();
    void printableText_data();
    void printableText();
};

void TestTransferPaths::catalogLocations_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("archive");

    QTest::newRow("primary site") << u"http://archive.example/delphi/"_s << u"/opt/qb/"_s
                                  << u"http://archive.example/delphi/off-line/dsp_db.zip"_s
                                  << u"/opt/qb/DB"_s << u"/opt/qb/DB/dsp_db.zip"_s;
    // Nothing is inserted: a mirror stored without its last "/" gives no separator.
    QTest::newRow("mirror without slash") << u"http://mirror.example/dsp"_s << u"/home/u/qb/"_s
                                          << u"http://mirror.example/dspoff-line/dsp_db.zip"_s
                                          << u"/home/u/qb/DB"_s << u"/home/u/qb/DB/dsp_db.zip"_s;
    // The "Mirror" caption before any mirror was chosen is used as it is.
    QTest::newRow("caption never set") << u"Mirror"_s << u"/x/"_s << u"Mirroroff-line/dsp_db.zip"_s
                                       << u"/x/DB"_s << u"/x/DB/dsp_db.zip"_s;
}

void TestTransferPaths::catalogLocations()
{
    QFETCH(QString, base);
    QFETCH(QString, exePath);
    QFETCH(QString, url);
    QFETCH(QString, folder);
    QFETCH(QString, archive);
    QCOMPARE(catalogUrl(base), url);
    QCOMPARE(catalogFolder(exePath), folder);
    QCOMPARE(catalogArchivePath(exePath), archive);
}

void TestTransferPaths::fileUrls_data()
{
    QTest::addColumn<QString>("fileUrlField");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("url");

    QTest::newRow("from the site's ftp tree")
        << QString() << u"http://a.example/delphi/"_s << u"d30/grids"_s << u"grid.zip"_s
        << u"http://a.example/delphi/ftp/d30/grids/grid.zip"_s;
    QTest::newRow("FileURL wins over the site")
        << u"http://author.example/files/"_s << u"http://a.example/delphi/"_s << u"d30"_s
        << u"tool.zip"_s << u"http://author.example/files/tool.zip"_s;
    QTest::newRow("FileURL without slash")
        << u"http://author.example/get?f="_s << u"http://a.example/"_s << QString() << u"t.zip"_s
        << u"http://author.example/get?f=t.zip"_s;
    QTest::newRow("empty directory") << QString() << u"http://a.example/"_s << QString()
                                     << u"x.zip"_s << u"http://a.example/ftp//x.zip"_s;
}

void TestTransferPaths::fileUrls()
{
    QFETCH(QString, fileUrlField);
    QFETCH(QString, base);
    QFETCH(QString, directory);
    QFETCH(QString, fileName);
    QFETCH(QString, url);
    QCOMPARE(fileUrl(fileUrlField, base, directory, fileName), url);
}

void TestTransferPaths::downloadPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("partial");

    QTest::newRow("folder without separator")
        << u"/home/u/dl"_s << u"a.zip"_s << u"/home/u/dl/a.zip"_s << u"/home/u/dl/.a.zip.part"_s;
    // The folder text is used unchanged: one that ends in a separator gives two.
    QTest::newRow("folder with separator")
        << u"/home/u/"_s << u"a.zip"_s << u"/home/u//a.zip"_s << u"/home/u//.a.zip.part"_s;
    QTest::newRow("root") << u"/"_s << u"b.zip"_s << u"//b.zip"_s << u"//.b.zip.part"_s;
}

void TestTransferPaths::downloadPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, partial);
    QCOMPARE(downloadPath(folder, name), path);
    QCOMPARE(partialPath(path), partial);
}

void TestTransferPaths::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // empty: the name is safe

    QTest::newRow("plain") << u"grid.zip"_s << QString();
    QTest::newRow("spaces and accents") << u"Prüf tool v2.zip"_s << QString();
    QTest::newRow("colon inside") << u"ab:c.zip"_s << QString();
    QTest::newRow("leading dots in a name") << u"..zip"_s << QString();
    QTest::newRow("empty") << QString() << u"the file name is empty"_s;
    QTest::newRow("dot") << u"."_s << u"\".\" is not a file name"_s;
    QTest::newRow("dot dot") << u".."_s << u"\"..\" is not a file name"_s;
    QTest::newRow("climbs out") << u"../evil.zip"_s << u"the file name holds a path separator"_s;
    QTest::newRow("absolute") << u"/etc/passwd"_s << u"the file name holds a path separator"_s;
    QTest::newRow("backslash") << u"..\\evil.zip"_s << u"the file name holds a path separator"_s;
    QTest::newRow("drive") << u"C:evil.zip"_s << u"the file name starts with a drive"_s;
    QTest::newRow("NUL") << (u"a"_s + QChar(0) + u".zip"_s)
                         << u"the file name holds a NUL character"_s;
    QTest::newRow("line feed") << u"a\n.zip"_s << u"the file name holds a control character"_s;
    QTest::newRow("escape") << u"a\x1b[31m.zip"_s << u"the file name holds a control character"_s;
    QTest::newRow("C1 control") << (u"a"_s + QChar(0x9b) + u".zip"_s)
                                << u"the file name holds a control character"_s;
}

void TestTransferPaths::unsafeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const std::optional<QString> found = unsafeFileNameReason(name);
    QCOMPARE(found.value_or(QString()), reason);
}

void TestTransferPaths::tableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("base");

    QTest::newRow("table") << u"FILES.DB"_s << true << u"FILES"_s;
    QTest::newRow("lower case") << u"files.db"_s << true << u"FILES"_s;
    QTest::newRow("memo") << u"FILES.MB"_s << true << u"FILES"_s;
    QTest::newRow("primary index") << u"SITES.PX"_s << true << u"SITES"_s;
    QTest::newRow("single index") << u"FILES.X02"_s << true << u"FILES"_s;
    QTest::newRow("single index tree") << u"FILES.Y0A"_s << true << u"FILES"_s;
    QTest::newRow("composite index") << u"FILES.XG0"_s << true << u"FILES"_s;
    QTest::newRow("composite index tree") << u"files.yg1"_s << true << u"FILES"_s;
    QTest::newRow("validity checks") << u"CAT.VAL"_s << true << u"CAT"_s;
    QTest::newRow("engine index list") << u"FILES.QBI"_s << true << u"FILES"_s;
    QTest::newRow("readme") << u"README.TXT"_s << false << u"README"_s;
    QTest::newRow("no extension") << u"FILES"_s << false << u"FILES"_s;
    QTest::newRow("two dots") << u"FILES.OLD.DB"_s << false << u"FILES"_s;
    QTest::newRow("hidden") << u".DB"_s << false << QString();
    QTest::newRow("index with a bad number") << u"FILES.XZZ"_s << false << u"FILES"_s;
    QTest::newRow("archive") << u"dsp_db.zip"_s << false << u"DSP_DB"_s;
}

void TestTransferPaths::tableFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, table);
    QFETCH(QString, base);
    QCOMPARE(isCatalogTableFile(name), table);
    QCOMPARE(tableBaseName(name), base);
}

void TestTransferPaths::printableText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << u"grid.zip"_s << u"grid.zip"_s;
    QTest::newRow("markup stays text") << u"<b>x</b>"_s << u"<b>x</b>"_s;
    QTest::newRow("line feed") << u"a\nb"_s << u"a\\x0ab"_s;
    QTest::newRow("NUL") << (u"a"_s + QChar(0)) << u"a\\x00"_s;
    QTest::newRow("delete") << u"a\x7f"_s << u"a\\x7f"_s;
    QTest::newRow("accents") << u"Zürich"_s << u"Zürich"_s;
}

void TestTransferPaths::printableText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(printable(text), shown);
}

QTEST_GUILESS_MAIN(TestTransferPaths)
#include "tst_transferpaths.moc"
