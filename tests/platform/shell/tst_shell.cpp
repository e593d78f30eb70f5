/*
 * Checks what Shell does with web addresses, mail addresses, folders and program calls: which
 * request it passes on, in what exact form, and which input it refuses. Each test builds a Shell
 * on a RecordingShell, calls it, then reads the recorded requests back. An accepted input has to
 * leave exactly one request, a refused one has to leave none. Slots ending in _data fill a table,
 * and QtTest runs the slot of the matching name once per row, so columns and QFETCH names must
 * agree.
 */
#include "platform/shell/Shell.h"
#include "tests/support/RecordingShell.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <sys/stat.h>

using namespace qb;
using namespace Qt::StringLiterals;

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void webAddresses_data();
    void webAddresses();
    void mailAddresses_data();
    void mailAddresses();
    void mailProgramFromSettings();
    void folders();
    void foldersByTheirBytes();
    void runProgram_data();
    void runProgram();
    void failuresSayWhy();
};

void TestShell::webAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: refused

    QTest::newRow("http") << u"http://www.example.org/delphi/"_s
                          << u"http://www.example.org/delphi/"_s;
    QTest::newRow("https") << u"https://example.org/a?b=c#d"_s << u"https://example.org/a?b=c#d"_s;
    QTest::newRow("ftp") << u"ftp://ftp.example.org/pub/"_s << u"ftp://ftp.example.org/pub/"_s;
    // Scheme and host come out in lower case, while the path keeps its case: /X stays /X.
    QTest::newRow("scheme in capitals") << u"HTTP://Example.ORG/X"_s << u"http://example.org/X"_s;
    QTest::newRow("blanks around") << u"  http://example.org/  "_s << u"http://example.org/"_s;
    QTest::newRow("bare www host") << u"www.example.org/page"_s << u"http://www.example.org/page"_s;
    QTest::newRow("blank inside is encoded")
        << u"http://example.org/my page"_s << u"http://example.org/my%20page"_s;
    QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
    QTest::newRow("javascript in capitals") << u"JavaScript:alert(1)"_s << QString();
    QTest::newRow("data") << u"data:text/html,<b>x</b>"_s << QString();
    QTest::newRow("mailto is not a web address") << u"mailto:a@b.c"_s << QString();
    QTest::newRow("bare path") << u"/usr/bin/xterm"_s << QString();
    // The drive letter and its colon have the shape of a URL scheme, so this row makes sure that
    // C: is not taken for one.
    QTest::newRow("windows path") << u"C:\\Windows\\notepad.exe"_s << QString();
    QTest::newRow("relative name") << u"setup.exe"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks only") << u"   "_s << QString();
    // Three slashes leave the host empty, so the right scheme alone is not enough to be opened.
    QTest::newRow("no host") << u"http:///etc/passwd"_s << QString();
    QTest::newRow("line break inside") << u"http://example.org/\nfile:///etc"_s << QString();
    // The _s literal takes its length from the array, so the NUL sits inside the string and the x
    // after it is kept.
    QTest::newRow("NUL inside") << u"http://example.org/\u0000x"_s << QString();
    QTest::newRow("smb") << u"smb://server/share"_s << QString();
    // 19 characters of address and 5000 of path make 5019, which has to be over the accepted
    // length.
    QTest::newRow("too long") << (u"http://example.org/"_s + QString(5000, u'a')) << QString();
}

void TestShell::webAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);

    RecordingShell recording;
    Shell shell(recording);
    const ShellResult result = shell.openWebAddress(address);
    if (opened.isEmpty()) {
        QVERIFY(!result.ok);
        QVERIFY(!result.reason.isEmpty());
        // A refusal has to come before the request is made, not only be reported in the result.
        QVERIFY(recording.requests().isEmpty());
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.reason));
    // QCOMPARE leaves the function when it fails, so first() below is not reached with an empty
    // list.
    QCOMPARE(recording.requests().size(), 1);
    const RecordingShell::Request &r = recording.requests().first();
    QCOMPARE(r.kind, RecordingShell::Request::OpenUrl);
    // The fully encoded form keeps %20 visible; a decoded form would show a blank and hide whether
    // it was encoded.
    QCOMPARE(r.url.toString(QUrl::FullyEncoded), opened);
}

// Unlike web addresses, no row here is refused. Characters that have a meaning in a mailto URL are
// percent-encoded instead, so whatever was typed stays part of the one address.
void TestShell::mailAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");

    QTest::newRow("plain") << u"ann@example.org"_s << u"mailto:ann@example.org"_s;
    QTest::newRow("blanks trimmed") << u" ann@example.org "_s << u"mailto:ann@example.org"_s;
    QTest::newRow("mailto in front dropped")
        << u"mailto:ann@example.org"_s << u"mailto:ann@example.org"_s;
    // The ? becomes %3F and the = becomes %3D, so the URL has no query and bcc=x is no header.
    QTest::newRow("no bcc") << u"a@b.c?bcc=x"_s << u"mailto:a@b.c%3Fbcc%3Dx"_s;
    QTest::newRow("no second recipient")
        << u"a@b.c&to=evil@x.y"_s << u"mailto:a@b.c%26to%3Devil%40x.y"_s.replace(u"%40"_s, u"@"_s);
    // The percent sign is itself encoded, %20 becoming %2520, so decoding once gives back the text
    // as typed and not a blank.
    QTest::newRow("no body") << u"a@b.c?body=click%20here"_s
                             << u"mailto:a@b.c%3Fbody%3Dclick%2520here"_s;
    QTest::newRow("no fragment") << u"a@b.c#x"_s << u"mailto:a@b.c%23x"_s;
    QTest::newRow("no header line")
        << u"a@b.c\r\nBcc: x@y.z"_s << u"mailto:a@b.c%0D%0ABcc%3A%20x@y.z"_s;
    // A plain comma would separate two recipients in a mailto URL; as %2C it is part of a single
    // one.
    QTest::newRow("comma list stays one path") << u"a@b.c,d@e.f"_s << u"mailto:a@b.c%2Cd@e.f"_s;
    QTest::newRow("plus") << u"a+tag@b.c"_s << u"mailto:a%2Btag@b.c"_s;
    // The ł is encoded as its two UTF-8 bytes, C5 82.
    QTest::newRow("accented") << u"łukasz@example.pl"_s << u"mailto:%C5%82ukasz@example.pl"_s;
    QTest::newRow("empty gives a blank message") << QString() << u"mailto:"_s;
}

void TestShell::mailAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, url);

    RecordingShell recording;
    Shell shell(recording);
    const ShellResult result = shell.openMail(address);
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(recording.requests().size(), 1);
    const QUrl opened = recording.requests().first().url;
    QCOMPARE(opened.toString(QUrl::FullyEncoded), url);
    QCOMPARE(opened.scheme(), u"mailto"_s);
    // Whatever the address held, the URL has no headers and no fragment, and its one
    // recipient is the address itself.
    QVERIFY(!opened.hasQuery());
    QVERIFY(!opened.hasFragment());
    // Repeats the two changes openMail may make, trimming and dropping a leading mailto: of 7
    // characters. Everything else must survive encoding and decoding unchanged.
    QString expected = address.trimmed();
    if (expected.startsWith(u"mailto:"))
        expected = expected.mid(7);
    QCOMPARE(opened.path(QUrl::FullyDecoded), expected);
}

// Once a mail program is set, openMail starts that program instead of opening a URL. The blanks
// around the setting are trimmed when it is stored, as mailProgram() shows.
void TestShell::mailProgramFromSettings()
{
    RecordingShell recording;
    Shell shell(recording);
    shell.setMailProgram(u" /usr/bin/mutt "_s);
    QCOMPARE(shell.mailProgram(), u"/usr/bin/mutt"_s);
    QVERIFY(shell.openMail(u"a@b.c?cc=x"_s).ok);
    QCOMPARE(recording.requests().size(), 1);
    const RecordingShell::Request &r = recording.requests().first();
    QCOMPARE(r.kind, RecordingShell::Request::StartDetached);
    QCOMPARE(r.program, u"/usr/bin/mutt"_s);
    // The program gets the same encoded URL as its only argument, so cc=x cannot reach it as a
    // header either.
    QCOMPARE(r.arguments, QStringList {u"mailto:a@b.c%3Fcc%3Dx"_s});
}

void TestShell::folders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"setup.exe"_s);
    {
        // The inner scope closes the file; all that is needed is an existing path that is not a
        // folder.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RecordingShell recording;
    Shell shell(recording);

    QVERIFY(shell.openFolder(dir.path()).ok);
    QCOMPARE(recording.requests().size(), 1);
    QCOMPARE(recording.requests().first().url, QUrl::fromLocalFile(dir.path()));

    // Drops the request of the successful call, so that the last check of the test covers the
    // refused calls alone.
    recording.clear();
    const ShellResult onFile = shell.openFolder(file);
    QVERIFY(!onFile.ok);
    QVERIFY(onFile.reason.contains(file));
    const ShellResult missing = shell.openFolder(dir.filePath(u"gone"_s));
    QVERIFY(!missing.ok);
    QVERIFY(missing.reason.contains(u"does not exist"_s));
    QVERIFY(!shell.openFolder(QString()).ok);
    QVERIFY(recording.requests().isEmpty());
}

void TestShell::foldersByTheirBytes()
{
    // A folder whose name is not UTF-8 opens as itself: its bytes reach the URL.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The lone byte E9 is not valid UTF-8, and the blank and the # both need encoding in a URL.
    // The name therefore has to end up as Caf%E9%20%231.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/Caf\xe9 #1";
    // The system call takes the bytes as they are, with no conversion through QString.
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // Also runs when a check leaves the test early. Being declared after dir, it runs before the
    // temporary directory is removed.
    const auto remove = qScopeGuard([&] { ::rmdir(folder.constData()); });
    const QByteArray file = QFile::encodeName(dir.filePath(u"setup.exe"_s));
    {
        QFile f(QFile::decodeName(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RecordingShell recording;
    Shell shell(recording);

    QVERIFY(shell.openNativeFolder(folder).ok);
    QCOMPARE(recording.requests().size(), 1);
    const QUrl url = recording.requests().first().url;
    QVERIFY(url.isLocalFile());
    // Slashes are exempt from the encoding because they separate the path's parts in the URL.
    QCOMPARE(url.toEncoded(), "file://" + folder.toPercentEncoding("/"));
    QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), folder);

    recording.clear();
    QVERIFY(!shell.openNativeFolder(file).ok);
    QVERIFY(shell.openNativeFolder(folder + "-gone").reason.contains(u"does not exist"_s));
    QVERIFY(!shell.openNativeFolder(QByteArray()).ok);
    // The explicit length 5 keeps the NUL and the text after it. Without it the array would be
    // empty and the path would be the temporary directory itself, which exists.
    QVERIFY(!shell.openNativeFolder(QFile::encodeName(dir.path()) + QByteArray("\0/etc", 5)).ok);
    QVERIFY(recording.requests().isEmpty());
}

void TestShell::runProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // the URL opened, or the program started
    QTest::addColumn<QStringList>("arguments");

    // The kinds are held as int to match the int column; the test converts the recorded kind the
    // same way.
    const int open = RecordingShell::Request::OpenUrl;
    const int start = RecordingShell::Request::StartDetached;
    const QString folder = QDir::tempPath();

    QTest::newRow("netscape mailto") << u"netscape"_s << u"mailto:ann@example.org"_s << true << open
                                     << u"mailto:ann@example.org"_s << QStringList();
    QTest::newRow("netscape mailto with headers")
        << u"netscape"_s << u"mailto:a@b.c?bcc=x"_s << true << open << u"mailto:a@b.c%3Fbcc%3Dx"_s
        << QStringList();
    QTest::newRow("netscape mailto alone")
        << u"netscape"_s << u"mailto:"_s << true << open << u"mailto:"_s << QStringList();
    // The program name matches in any case and with .exe, and the mailto scheme matches in
    // capitals too.
    QTest::newRow("Netscape.exe, MAILTO")
        << u"Netscape.exe"_s << u"MAILTO:ann@example.org"_s << true << open
        << u"mailto:ann@example.org"_s << QStringList();
    QTest::newRow("netscape web page") << u"netscape"_s << u"http://example.org/"_s << true << open
                                       << u"http://example.org/"_s << QStringList();
    // The kind 0 and the empty target only fill the columns: runProgram() returns before it
    // compares them when ok is false.
    QTest::newRow("netscape file refused")
        << u"netscape"_s << u"file:///etc/passwd"_s << false << 0 << QString() << QStringList();
    QTest::newRow("explorer folder") << u"explorer"_s << folder << true << open
                                     << QUrl::fromLocalFile(folder).toString() << QStringList();
    QTest::newRow("explorer.exe folder") << u"explorer.exe"_s << folder << true << open
                                         << QUrl::fromLocalFile(folder).toString() << QStringList();
    QTest::newRow("explorer web page refused")
        << u"explorer"_s << u"http://example.org/"_s << false << 0 << QString() << QStringList();
    QTest::newRow("explorer missing folder refused")
        << u"explorer"_s << u"C:\\Borland\\"_s << false << 0 << QString() << QStringList();
    // The parameters arrive as one argument, not split at blanks and not cut at the semicolon, so
    // no shell syntax in them takes effect.
    QTest::newRow("other program, one argument")
        << u"/usr/bin/printf"_s << u"a b; rm -rf ~"_s << true << start << u"/usr/bin/printf"_s
        << QStringList {u"a b; rm -rf ~"_s};
    QTest::newRow("no program") << QString() << u"x"_s << false << 0 << QString() << QStringList();
}

void TestShell::runProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(bool, ok);
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(QStringList, arguments);

    RecordingShell recording;
    Shell shell(recording);
    const ShellResult result = shell.RunProgram(program, parameters, QString(), ShowState::Show);
    QCOMPARE(result.ok, ok);
    if (!ok) {
        QVERIFY(!result.reason.isEmpty());
        QVERIFY(recording.requests().isEmpty());
        return;
    }
    QCOMPARE(recording.requests().size(), 1);
    const RecordingShell::Request &r = recording.requests().first();
    QCOMPARE(int(r.kind), kind);
    // A URL request is compared by its URL alone, a started program by its name and arguments.
    if (r.kind == RecordingShell::Request::OpenUrl) {
        QCOMPARE(r.url.toString(QUrl::FullyEncoded), target);
    } else {
        QCOMPARE(r.program, target);
        QCOMPARE(r.arguments, arguments);
    }
}

// Here the input is good but the request itself fails. The reason has to name what was being
// opened: the host, the mail address or, once one is set, the mail program.
void TestShell::failuresSayWhy()
{
    RecordingShell recording;
    recording.setFailing(true);
    Shell shell(recording);
    const ShellResult web = shell.openWebAddress(u"http://example.org/"_s);
    QVERIFY(!web.ok);
    QVERIFY(web.reason.contains(u"example.org"_s));
    const ShellResult mail = shell.openMail(u"a@b.c"_s);
    QVERIFY(!mail.ok);
    QVERIFY(mail.reason.contains(u"a@b.c"_s));
    shell.setMailProgram(u"mutt"_s);
    QVERIFY(shell.openMail(u"a@b.c"_s).reason.contains(u"mutt"_s));
    QVERIFY(!shell.startProgram(u"xyz"_s, u"p"_s).ok);
    // Failed requests are recorded as well: one web address, two mails and one program make 4.
    QCOMPARE(recording.requests().size(), 4);
}

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
