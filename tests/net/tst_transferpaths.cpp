#include "net/PartialDownload.h"
#include "net/TransferPaths.h"

#include <QTemporaryDir>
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
    void downloadNames_data();
    void downloadNames();
    void longNamesKeepTheirPartialFileWithinTheLimit_data();
    void longNamesKeepTheirPartialFileWithinTheLimit();
    void distinctNames_data();
    void distinctNames();
    void downloadFolders_data();
    void downloadFolders();
    void shownUrls_data();
    void shownUrls();
    void tableFiles_data();
    void tableFiles();
    void printableText_data();
    void printableText();
    void partialMetaReadBack_data();
    void partialMetaReadBack();
    void resumePoints();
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
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::addColumn<QString>("reason");

    QTest::newRow("from the site's ftp tree")
        << QString() << u"http://a.example/delphi/"_s << u"d30/grids"_s << u"grid.zip"_s
        << u"http://a.example/delphi/ftp/d30/grids/grid.zip"_s << QString();
    QTest::newRow("FileURL wins over the site")
        << u"http://author.example/files/"_s << u"http://a.example/delphi/"_s << u"d30"_s
        << u"tool.zip"_s << u"http://author.example/files/tool.zip"_s << QString();
    QTest::newRow("FileURL without slash")
        << u"http://author.example/get?f="_s << u"http://a.example/"_s << QString() << u"t.zip"_s
        << u"http://author.example/get?f=t.zip"_s << QString();
    QTest::newRow("empty directory") << QString() << u"http://a.example/"_s << QString()
                                     << u"x.zip"_s << u"http://a.example/ftp//x.zip"_s << QString();
    // The catalog's names are path segments: "#", "?" and "%" stay in the name.
    QTest::newRow("hash in the name")
        << QString() << u"http://a.example/"_s << u"d30"_s << u"c#lib.zip"_s
        << u"http://a.example/ftp/d30/c%23lib.zip"_s << QString();
    QTest::newRow("question mark and percent")
        << QString() << u"http://a.example/"_s << u"d30"_s << u"why?100%.zip"_s
        << u"http://a.example/ftp/d30/why%3F100%25.zip"_s << QString();
    QTest::newRow("space and accent")
        << QString() << u"http://a.example/"_s << u"d 30/grids"_s << u"Prüf.zip"_s
        << u"http://a.example/ftp/d%2030/grids/Pr%C3%BCf.zip"_s << QString();
    QTest::newRow("hash in the directory")
        << QString() << u"http://a.example/"_s << u"c#/x?y"_s << u"a.zip"_s
        << u"http://a.example/ftp/c%23/x%3Fy/a.zip"_s << QString();
    QTest::newRow("FileURL base as given, name encoded")
        << u"http://author.example/a%20b/"_s << u"http://a.example/"_s << QString()
        << u"c#lib.zip"_s << u"http://author.example/a%20b/c%23lib.zip"_s << QString();
    const QString leaves = u"leaves the site's ftp tree"_s;
    QTest::newRow("climbing directory") << QString() << u"http://a.example/"_s << u"../../secret"_s
                                        << u"a.zip"_s << QString() << leaves;
    QTest::newRow("climbing inside") << QString() << u"http://a.example/"_s << u"d30/../../x"_s
                                     << u"a.zip"_s << QString() << leaves;
    QTest::newRow("dot segment") << QString() << u"http://a.example/"_s << u"d30/./x"_s
                                 << u"a.zip"_s << QString() << leaves;
    QTest::newRow("encoded climb") << QString() << u"http://a.example/"_s << u"d30/%2e%2e"_s
                                   << u"a.zip"_s << QString() << leaves;
    QTest::newRow("half encoded climb")
        << QString() << u"http://a.example/"_s << u".%2E/x"_s << u"a.zip"_s << QString() << leaves;
    QTest::newRow("leading slash") << QString() << u"http://a.example/"_s << u"/etc"_s << u"a.zip"_s
                                   << QString() << u"begins with \"/\""_s;
    QTest::newRow("control character") << QString() << u"http://a.example/"_s << u"d30\nx"_s
                                       << u"a.zip"_s << QString() << u"control character"_s;
}

void TestTransferPaths::fileUrls()
{
    QFETCH(QString, fileUrlField);
    QFETCH(QString, base);
    QFETCH(QString, directory);
    QFETCH(QString, fileName);
    QFETCH(QString, url);
    QFETCH(QString, reason);
    const qb::Result<QString> built = fileUrl(fileUrlField, base, directory, fileName);
    if (url.isEmpty()) {
        QVERIFY(!built);
        QVERIFY2(built.error().message.contains(reason), qPrintable(built.error().message));
    } else {
        QVERIFY2(built, qPrintable(built ? QString() : built.error().message));
        QCOMPARE(*built, url);
        // What the client sends is the same text: the encodings survive.
        QCOMPARE(QUrl(*built, QUrl::TolerantMode).toString(QUrl::FullyEncoded), url);
    }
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

void TestTransferPaths::downloadNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // empty: the name may be downloaded

    QTest::newRow("plain") << u"grid.zip"_s << QString();
    QTest::newRow("dot inside") << u"a.b.zip"_s << QString();
    QTest::newRow("shell start-up file")
        << u".bashrc"_s << u"the file name begins with \".\" (a hidden file)"_s;
    QTest::newRow("hidden archive")
        << u".x.zip"_s << u"the file name begins with \".\" (a hidden file)"_s;
    QTest::newRow("dot dot") << u".."_s << u"\"..\" is not a file name"_s;
    QTest::newRow("separator") << u"../x"_s << u"the file name holds a path separator"_s;
}

void TestTransferPaths::downloadNames()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QCOMPARE(unsafeDownloadNameReason(name).value_or(QString()), reason);
}

void TestTransferPaths::longNamesKeepTheirPartialFileWithinTheLimit_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("short") << u"a.zip"_s;
    QTest::newRow("249 bytes") << (QString(245, u'a') + u".zip"_s);
    QTest::newRow("250 bytes") << (QString(246, u'a') + u".zip"_s);
    QTest::newRow("255 bytes") << (QString(251, u'b') + u".zip"_s);
    // Two bytes each in UTF-8: the cut falls between characters.
    QTest::newRow("255 bytes of accents") << (QString(1, u'x') + QString(125, u'ü') + u".zip"_s);
    QTest::newRow("three-byte characters") << (QString(83, u'\u20ac') + u".zip"_s);
}

void TestTransferPaths::longNamesKeepTheirPartialFileWithinTheLimit()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = downloadPath(dir.path(), name);
    const QString partial = partialPath(target);
    const QString partialName = QFileInfo(partial).fileName();
    QVERIFY2(QFile::encodeName(partialName).size() <= 255, qPrintable(partialName));
    QVERIFY(partialName.startsWith(u'.'));
    QVERIFY(partialName.endsWith(u".part"_s));
    QCOMPARE(QFileInfo(partial).absolutePath(), QFileInfo(target).absolutePath());
    QVERIFY(partialName.isValidUtf16());
    // The file system takes it, and the target beside it.
    QFile file(partial);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.close();
    // The sidecar kept for a resume fits as well, beside the partial file, apart from it.
    const QString meta = partialMetaPath(target);
    const QString metaName = QFileInfo(meta).fileName();
    QVERIFY2(QFile::encodeName(metaName).size() <= 255, qPrintable(metaName));
    QVERIFY(metaName.startsWith(u'.'));
    QVERIFY(metaName.endsWith(u".part.meta"_s));
    QVERIFY(metaName != partialName);
    QCOMPARE(QFileInfo(meta).absolutePath(), QFileInfo(target).absolutePath());
    QFile metaFile(meta);
    QVERIFY2(metaFile.open(QIODevice::WriteOnly), qPrintable(metaFile.errorString()));
    metaFile.close();
    if (QFile::encodeName(u'.' + name + u".part.meta"_s).size() <= 255)
        QCOMPARE(metaName, u'.' + name + u".part.meta"_s);
    QVERIFY(QFile::rename(partial, target));
    QVERIFY(QFileInfo::exists(target));
    if (QFile::encodeName(u'.' + name + u".part"_s).size() <= 255) {
        QCOMPARE(partialName, u'.' + name + u".part"_s);
    } else {
        // Two long names that differ only at their end have partial files of their own.
        const QString other = name.left(name.size() - 5) + u"Z.zip"_s;
        QVERIFY(partialPath(downloadPath(dir.path(), other)) != partial);
    }
}

void TestTransferPaths::distinctNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("distinct");

    QTest::newRow("shows the directory")
        << u"DUP.ZIP"_s << u"delphi20/tools"_s << QStringList {u"DUP.ZIP"_s}
        << u"DUP (delphi20_tools).ZIP"_s;
    QTest::newRow("taken as well")
        << u"DUP.ZIP"_s << u"d2"_s << QStringList {u"DUP.ZIP"_s, u"DUP (d2).ZIP"_s}
        << u"DUP (d2 2).ZIP"_s;
    QTest::newRow("no extension") << u"README"_s << u"d1"_s << QStringList {u"README"_s}
                                  << u"README (d1)"_s;
    QTest::newRow("no directory") << u"a.zip"_s << QString() << QStringList {u"a.zip"_s}
                                  << u"a ().zip"_s;
    QTest::newRow("unsafe directory characters")
        << u"a.zip"_s << u"..\\x\n/y"_s << QStringList {u"a.zip"_s} << u"a (.._x__y).zip"_s;
}

void TestTransferPaths::distinctNames()
{
    QFETCH(QString, name);
    QFETCH(QString, directory);
    QFETCH(QStringList, taken);
    QFETCH(QString, distinct);
    const QString found = distinctName(name, directory, taken);
    QCOMPARE(found, distinct);
    QVERIFY(!unsafeDownloadNameReason(found));
}

void TestTransferPaths::downloadFolders_data()
{
    QTest::addColumn<QString>(
        "folder"); // "@" stands for a temporary folder, "@file" for a file in it
    QTest::addColumn<QString>("problem"); // empty: fine

    QTest::newRow("a folder") << u"@"_s << QString();
    QTest::newRow("empty") << QString() << u"No download folder is set"_s;
    QTest::newRow("blank") << u"  "_s << u"No download folder is set"_s;
    QTest::newRow("relative") << u"downloads"_s << u"\"downloads\" is not a full path"_s;
    QTest::newRow("missing") << u"@/not/there"_s << u"/not/there\" does not exist"_s;
    QTest::newRow("a file") << u"@file"_s << u"is not a folder"_s;
}

void TestTransferPaths::downloadFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"file"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (folder.startsWith(u'@'))
        folder = dir.path() + (folder == u"@file"_s ? u"/file"_s : folder.mid(1));
    const std::optional<QString> found = downloadFolderProblem(folder);
    if (problem.isEmpty()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    } else {
        QVERIFY(found);
        QVERIFY2(found->contains(problem), qPrintable(*found));
        if (!folder.trimmed().isEmpty())
            QVERIFY2(found->contains(folder), qPrintable(*found)); // names the folder
    }
}

void TestTransferPaths::shownUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << u"http://a.example/ftp/x.zip"_s << u"http://a.example/ftp/x.zip"_s;
    QTest::newRow("password") << u"http://user:secret@a.example/x.zip"_s
                              << u"http://user@a.example/x.zip"_s;
    QTest::newRow("password of an odd address")
        << u"ftp://user:secret@files.example/x.zip"_s << u"ftp://user@files.example/x.zip"_s;
    QTest::newRow("not a URL") << u"Mirrorftp/x.zip"_s << u"Mirrorftp/x.zip"_s;
    QTest::newRow("unparsable with a password")
        << u"http://user:secret@[bad/x.zip"_s << u"http://[bad/x.zip"_s;
}

void TestTransferPaths::shownUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(displayUrl(url), shown);
    QVERIFY(!displayUrl(url).contains(u"secret"_s));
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

void TestTransferPaths::partialMetaReadBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");

    const QByteArray head = "quillbase partial download 1\n";
    const QByteArray url = "url http://archive.example/delphi/ftp/d/GRID.ZIP\n";
    QTest::newRow("ETag") << head + url + "validator \"abc\"\nsize 1000\n" << true;
    QTest::newRow("Last-Modified")
        << head + url + "validator Sat, 05 Dec 2026 10:00:00 GMT\nsize 0\n"
        << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("another format")
        << QByteArray("quillbase partial download 2\n") + url + "validator \"abc\"\nsize 1000\n"
        << false;
    QTest::newRow("weak ETag") << head + url + "validator W/\"abc\"\nsize 1000\n" << false;
    QTest::newRow("a header smuggled in")
        << head + url + "validator \"abc\"\r\nX-Extra: 1\nsize 1000\n"
        << false;
    QTest::newRow("a quote inside the ETag") << head + url + "validator \"a\"b\"\nsize 1000\n"
                                             << false;
    QTest::newRow("a date of another form")
        << head + url + "validator Saturday, 05-Dec-26 10:00:00 GMT\nsize 1000\n"
        << false;
    QTest::newRow("a long validator") << head + url + "validator \"" + QByteArray(300, 'a')
            + "\"\nsize 1000\n" << false;
    QTest::newRow("negative size") << head + url + "validator \"abc\"\nsize -5\n" << false;
    QTest::newRow("huge size") << head + url + "validator \"abc\"\nsize 99999999999999999999\n"
                               << false;
    QTest::newRow("control character in the address")
        << head + "url http://a.example/\x01x\nvalidator \"abc\"\nsize 1\n"
        << false;
    QTest::newRow("a line more") << head + url + "validator \"abc\"\nsize 1\nmore\n" << false;
    QTest::newRow("lines swapped") << head + "validator \"abc\"\n" + url + "size 1\n" << false;
    QTest::newRow("larger than the limit")
        << head + url + "validator \"abc\"\nsize 1\n" + QByteArray(5000, '\n') << false;
}

void TestTransferPaths::partialMetaReadBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u".GRID.ZIP.part.meta"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const std::optional<PartialMeta> meta = readPartialMeta(path);
    QCOMPARE(meta.has_value(), ok);
    if (ok) {
        // What is read back is written back the same.
        QVERIFY(writePartialMeta(path, *meta));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), bytes);
    }
}

void TestTransferPaths::resumePoints()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(u"GRID.ZIP"_s);
    const QString partial = partialPath(target);
    const QString meta = partialMetaPath(target);
    const QString url = u"http://archive.example/GRID.ZIP"_s;
    auto write = [](const QString &path, qint64 size) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    QVERIFY(!resumePoint(partial, meta, url)); // nothing there
    write(partial, 400);
    QVERIFY(!resumePoint(partial, meta, url)); // no sidecar
    QVERIFY(writePartialMeta(meta, {url, "\"v1\"", 1000}));
    const std::optional<ResumePoint> point = resumePoint(partial, meta, url);
    QVERIFY(point);
    QCOMPARE(point->bytes, qint64(400));
    QCOMPARE(point->validator, QByteArray("\"v1\""));
    QVERIFY(!resumePoint(partial, meta, u"http://mirror.example/GRID.ZIP"_s));
    write(partial, 1000); // as long as the document: nothing left to ask for
    QVERIFY(!resumePoint(partial, meta, url));
    write(partial, 0);
    QVERIFY(!resumePoint(partial, meta, url));
    QVERIFY(!writePartialMeta(meta, {url, "W/\"weak\"", 1000})); // not fit for If-Range
}

QTEST_GUILESS_MAIN(TestTransferPaths)
#include "tst_transferpaths.moc"
