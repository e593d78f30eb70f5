/*
 * Checks an INI store from both ends: bytes are parsed by fromBytes() or load(), read with
 * value(), changed with setValue() and turned back by toBytes() or save(). The table-driven tests
 * work in memory and compare written files byte by byte, so a reader and a writer that share a
 * mistake cannot hide it from each other. The last three tests use files in a temporary folder to
 * check the load statuses, the error messages and what is left on disk. Each test builds its own
 * objects, so they can run in any order.
 */
#include "platform/settings/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// Bytes of a literal, NULs included (without the terminating one).
template<qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    // The length is passed because a QByteArray made from a plain pointer would stop at the first
    // NUL. For "a\0b" N is 4, and 3 bytes are kept.
    return QByteArray(literal, N - 1);
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readsValues_data();
    void readsValues();
    void keepsUntouchedBytes_data();
    void keepsUntouchedBytes();
    void setValue_data();
    void setValue();
    void refusesUnreadableKeys();
    void hostileContentKeepsOtherKeys_data();
    void hostileContentKeepsOtherKeys();
    void largeFileIsReadInPartAndNeverOverwritten();
    void loadReportsMissingAndUnreadable();
    void saveIsAtomicAndReportsFailure();
};

// The present column tells an empty value from a missing key, since a null and an empty QString
// compare equal. Together the rows fix the reading rules: names match without regard to case,
// blanks around names are dropped but those in a value are kept, and the first of several equal
// keys counts.
void TestIniFile::readsValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");

    const QByteArray basic = "[TForm1]\nShowCmd=1\nDownDir_Text= /tmp/x \n";
    QTest::newRow("plain") << basic << u"TForm1"_s << u"ShowCmd"_s << true << u"1"_s;
    QTest::newRow("value kept as written")
        << basic << u"TForm1"_s << u"DownDir_Text"_s << true << u" /tmp/x "_s;
    QTest::newRow("section without regard to case")
        << basic << u"tform1"_s << u"SHOWCMD"_s << true << u"1"_s;
    QTest::newRow("missing key") << basic << u"TForm1"_s << u"Flags"_s << false << QString();
    QTest::newRow("missing section") << basic << u"Other"_s << u"ShowCmd"_s << false << QString();
    QTest::newRow("no quotes removed")
        << QByteArray("[S]\nk=\"quoted\"\n") << u"S"_s << u"k"_s << true << u"\"quoted\""_s;
    QTest::newRow("first = splits")
        << QByteArray("[S]\nk=a=b\n") << u"S"_s << u"k"_s << true << u"a=b"_s;
    QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << u"S"_s << u"k"_s << true
                                 << QString();
    QTest::newRow("blanks around key and header")
        << QByteArray("  [ S ]  \n  k  =v\n") << u"S"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("first duplicate key wins")
        << QByteArray("[S]\nk=1\nk=2\n") << u"S"_s << u"k"_s << true << u"1"_s;
    // [S] and [s] are one section in two places, so the search has to go on past [T] to find c.
    QTest::newRow("duplicate section is searched too")
        << QByteArray("[S]\na=1\n[T]\nb=2\n[s]\nc=3\n") << u"S"_s << u"c"_s << true << u"3"_s;
    QTest::newRow("key of another section is not seen")
        << QByteArray("[S]\na=1\n[T]\nb=2\n") << u"S"_s << u"b"_s << false << QString();
    QTest::newRow("comment is not a key")
        << QByteArray("[S]\n;k=1\n#k=2\nk=3\n") << u"S"_s << u"k"_s << true << u"3"_s;
    QTest::newRow("key before any section is in none")
        << QByteArray("k=0\n[S]\n") << u"S"_s << u"k"_s << false << QString();
    QTest::newRow("CRLF is not part of the value")
        << QByteArray("[S]\r\nk=v\r\n") << u"S"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("no final newline")
        << QByteArray("[S]\nk=v") << u"S"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("UTF-8 value") << QByteArray("[S]\nk=Łódź\n") << u"S"_s << u"k"_s << true
                                 << u"Łódź"_s;
    // The byte E9 before a line feed is not valid UTF-8, so the value is taken as Latin-1, where
    // E9 is é.
    QTest::newRow("ANSI value read as Latin-1")
        << QByteArray("[S]\nk=caf\xe9\n") << u"S"_s << u"k"_s << true << u"café"_s;
    QTest::newRow("text after ] ignored")
        << QByteArray("[S] ; note\nk=v\n") << u"S"_s << u"k"_s << true << u"v"_s;
}

void TestIniFile::readsValues()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);

    const IniFile ini = IniFile::fromBytes(content);
    const auto got = ini.value(section, key);
    QCOMPARE(got.has_value(), present);
    // A missing key has no value to dereference; its row's value column is not looked at.
    if (present)
        QCOMPARE(*got, value);
}

void TestIniFile::keepsUntouchedBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("written");

    // An empty expectation means that the output must equal the content. This also suits the row
    // with empty content, which has to stay empty and gain no newline.
    const QByteArray same;
    QTest::newRow("LF") << QByteArray("[A]\nx=1\n\n; note\n[B]\ny = 2 \n") << same;
    QTest::newRow("CRLF") << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n") << same;
    QTest::newRow("junk and NULs") << bytes("\x01\x02\xff\xfe junk\n[A]\nx=\0\x80\x81\n") << same;
    QTest::newRow("header without ]") << QByteArray("[A\nx=1\n") << same;
    // All carriage returns before a line feed count as part of the line's end, and this file uses
    // plain line feeds. "x=1\r\r\n" therefore becomes "x=1\n", and the line made only of carriage
    // returns becomes an empty one.
    QTest::newRow("carriage returns before the line feed")
        << QByteArray("[A]\nx=1\r\r\n\r\r\r\n") << QByteArray("[A]\nx=1\n\n");
    QTest::newRow("final newline added") << QByteArray("[A]\nx=1") << QByteArray("[A]\nx=1\n");
    QTest::newRow("empty") << QByteArray() << same;
}

void TestIniFile::keepsUntouchedBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, written);
    if (written.isEmpty())
        written = content;
    QCOMPARE(IniFile::fromBytes(content).toBytes(), written);
}

// Each row gives the whole file after one change, so a line touched by accident fails as surely as
// a wrong value.
void TestIniFile::setValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("new file") << QByteArray() << u"TForm1"_s << u"Flags"_s << u"0"_s
                              << QByteArray("[TForm1]\nFlags=0\n");
    // The line is rewritten as key=value: the file's spelling "flags" stays, while the blanks
    // around the equals sign and after the value go.
    QTest::newRow("in place, keeping the key's spelling")
        << QByteArray("[S]\nA=1\nflags = 7 \nB=2\n") << u"s"_s << u"Flags"_s << u"0"_s
        << QByteArray("[S]\nA=1\nflags=0\nB=2\n");
    // The new key goes right after A=1, before the blank line and the comment, which stay next to
    // the section that follows.
    QTest::newRow("appended after the section's last key")
        << QByteArray("[S]\nA=1\n\n; next\n[T]\nB=2\n") << u"S"_s << u"C"_s << u"3"_s
        << QByteArray("[S]\nA=1\nC=3\n\n; next\n[T]\nB=2\n");
    QTest::newRow("new section after a blank line") << QByteArray(
        "[S]\nA=1\n") << u"T"_s << u"B"_s << u"2"_s << QByteArray("[S]\nA=1\n\n[T]\nB=2\n");
    QTest::newRow("CRLF file stays CRLF") << QByteArray("[S]\r\nA=1\r\n") << u"S"_s << u"A"_s
                                          << u"2"_s << QByteArray("[S]\r\nA=2\r\n");
    // The first A takes the new value and the later one is dropped, while B between them keeps its
    // place.
    QTest::newRow("later duplicates removed") << QByteArray("[S]\nA=1\nB=x\nA=2\n") << u"S"_s
                                              << u"A"_s << u"9"_s << QByteArray("[S]\nA=9\nB=x\n");
    // Each line feed, carriage return and NUL in the value becomes one blank, so \r\n leaves two.
    // Otherwise the value could add a section and a key of its own to the file.
    QTest::newRow("line breaks cannot start a line")
        << QByteArray("[S]\n") << u"S"_s << u"A"_s << u"x\n[Evil]\r\nk=1\0"_s
        << QByteArray("[S]\nA=x [Evil]  k=1 \n");
    QTest::newRow("value as UTF-8")
        << QByteArray("[S]\n") << u"S"_s << u"A"_s << u"Łódź"_s << QByteArray("[S]\nA=Łódź\n");
    // B exists in the second [S], so it is changed there and not added to the first, where it
    // would become a duplicate.
    QTest::newRow("key in a duplicate section is set there")
        << QByteArray("[S]\nA=1\n[T]\n[S]\nB=2\n") << u"S"_s << u"B"_s << u"3"_s
        << QByteArray("[S]\nA=1\n[T]\n[S]\nB=3\n");
}

void TestIniFile::setValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, written);

    IniFile ini = IniFile::fromBytes(content);
    QVERIFY(ini.setValue(section, key, value));
    QCOMPARE(ini.toBytes(), written);
    // What was written reads back as one key.
    const IniFile again = IniFile::fromBytes(ini.toBytes());
    // Only the presence is checked, because a value with line breaks does not read back as it was
    // given.
    QVERIFY(again.value(section, key).has_value());
}

// These names would not read back as themselves. "a=b" would split at its first equals sign, "[x"
// would be taken for a header, ";c" for a comment and " pad" would lose its blank; a section "a]b"
// would end at the bracket.
void TestIniFile::refusesUnreadableKeys()
{
    IniFile ini = IniFile::fromBytes("[S]\nA=1\n");
    for (const QString &key : {u""_s, u"a=b"_s, u"[x"_s, u";c"_s, u"a\nb"_s, u" pad"_s})
        QVERIFY2(!ini.setValue(u"S"_s, key, u"v"_s), qPrintable(key));
    for (const QString &section : {u"a]b"_s, u"a\nb"_s})
        QVERIFY2(!ini.setValue(section, u"k"_s, u"v"_s), qPrintable(section));
    // A refused call must leave no trace, neither a changed line nor a new section.
    QCOMPARE(ini.toBytes(), QByteArray("[S]\nA=1\n"));
}

void TestIniFile::hostileContentKeepsOtherKeys_data()
{
    QTest::addColumn<QByteArray>("hostile");

    // Contains carriage returns, line feeds and NULs, so it falls into several lines, none of them
    // a proper key or header.
    QTest::newRow("binary junk") << bytes("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xd8");
    QTest::newRow("NULs in a key") << bytes("Ke\0y=va\0lue\n");
    QTest::newRow("a line of a megabyte less a little") << QByteArray(1000 * 1000, 'x');
    // The key ends at the first equals sign, and the 200,000 that follow are its value.
    QTest::newRow("a long value") << (QByteArray("Long=") + QByteArray(200 * 1000, '='));
    QTest::newRow("header without ]") << QByteArray("[TForm1\nShowCmd=3\n");
    // The empty header opens a section of its own, so the A below it must not be mixed up with the
    // one in [Keep].
    QTest::newRow("empty header") << QByteArray("[]\nA=1\n");
    QTest::newRow("lone CRs") << QByteArray("a\rb\rc=\r\r");
    QTest::newRow("invalid UTF-8") << QByteArray("\xc3\x28=\xa0\xa1\n");
    QTest::newRow("only equals signs") << QByteArray("=\n==\n= =\n");
}

void TestIniFile::hostileContentKeepsOtherKeys()
{
    QFETCH(QByteArray, hostile);

    const QByteArray before = "[Keep]\nA=1\n";
    // The leading line feed ends a last line that has none of its own, so [Keep2] starts on a
    // fresh line in each row.
    const QByteArray after = "\n[Keep2]\nB=2\n";
    const QByteArray content = before + hostile + after;
    IniFile ini = IniFile::fromBytes(content);
    QCOMPARE(ini.value(u"Keep", u"A"), std::optional<QString>(u"1"_s));
    QCOMPARE(ini.value(u"Keep2", u"B"), std::optional<QString>(u"2"_s));

    // Setting a value elsewhere leaves the hostile bytes and the other keys as they were.
    QVERIFY(ini.setValue(u"Keep2"_s, u"C"_s, u"3"_s));
    const QByteArray written = ini.toBytes();
    // Byte for byte, but for carriage returns at the ends of lines, which a file of LF
    // lines does not keep.
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray &line : lines) {
        // Only carriage returns at the end of a line go; those inside it stay, so "a\rb\rc=\r\r"
        // becomes "a\rb\rc=".
        while (line.endsWith('\r'))
            line.chop(1);
    }
    const QByteArray expected = lines.join('\n');
    // [Keep2] is the last section and B its last key, so the new key is expected at the very end.
    QCOMPARE(written, expected + "C=3\n");
    const IniFile again = IniFile::fromBytes(written);
    QCOMPARE(again.value(u"Keep", u"A"), std::optional<QString>(u"1"_s));
    QCOMPARE(again.value(u"Keep2", u"B"), std::optional<QString>(u"2"_s));
    QCOMPARE(again.value(u"Keep2", u"C"), std::optional<QString>(u"3"_s));
}

void TestIniFile::largeFileIsReadInPartAndNeverOverwritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Qb.ini"_s);
    QByteArray content = "[TForm1]\nShowCmd=3\n";
    // A comment line as long as the read limit follows the 19 bytes of the first section, so the
    // limit is reached inside that line. ShowCmd lies before the cut and [Tail] behind it.
    content += QByteArray(IniFile::MaxReadBytes, ';');
    content += "\n[Tail]\nT=1\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }

    IniFile ini;
    const IniFile::LoadResult loaded = ini.load(path);
    // The status reports the cut, but the part that was read can still be used.
    QCOMPARE(loaded.status, IniFile::LoadResult::TooLarge);
    QVERIFY(loaded.message.contains(path));
    QVERIFY(ini.isPartial());
    QCOMPARE(ini.value(u"TForm1", u"ShowCmd"), std::optional<QString>(u"3"_s));
    QVERIFY(!ini.value(u"Tail", u"T").has_value());

    // The value can be changed in memory, yet save() has to refuse: writing the part that was read
    // would lose [Tail]. The comparison at the end shows that the file on disk is untouched.
    QVERIFY(ini.setValue(u"TForm1"_s, u"ShowCmd"_s, u"1"_s));
    const IniFile::SaveResult saved = ini.save(path);
    QVERIFY(!saved.ok);
    QVERIFY(saved.message.contains(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

void TestIniFile::loadReportsMissingAndUnreadable()
{
    QTemporaryDir dir;
    // The object starts with content so that the test can tell whether a failed load empties it.
    // Keys from an earlier file must not pass for those of the one just asked for.
    IniFile ini = IniFile::fromBytes("[S]\nA=1\n");
    QCOMPARE(ini.load(dir.filePath(u"none.ini"_s)).status, IniFile::LoadResult::Missing);
    QVERIFY(ini.sections().isEmpty());

    ini = IniFile::fromBytes("[S]\nA=1\n");
    const IniFile::LoadResult folder = ini.load(dir.path());
    QCOMPARE(folder.status, IniFile::LoadResult::Unreadable);
    // A folder exists but cannot be read as a file, so it is told apart from a missing file and
    // its path is named in the message.
    QVERIFY(!folder.ok());
    QVERIFY(folder.message.contains(dir.path()));
    QVERIFY(ini.sections().isEmpty());

    // A device that would give bytes without end is not read at all.
    const IniFile::LoadResult device = ini.load(u"/dev/zero"_s);
    QCOMPARE(device.status, IniFile::LoadResult::Unreadable);
    QVERIFY(device.message.contains(u"not a plain file"_s));
}

void TestIniFile::saveIsAtomicAndReportsFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Qb.ini"_s);
    // The file has CRLF lines, so the line added for y has to end in CRLF as well.
    IniFile ini = IniFile::fromBytes("[A]\r\nx=1\r\n");
    QVERIFY(ini.setValue(u"A"_s, u"y"_s, u"2"_s));
    QVERIFY(ini.save(path).ok);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[A]\r\nx=1\r\ny=2\r\n"));
    f.close();
    // The saved file is the only one listed, so no working file is left beside it under a visible
    // name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {u"Qb.ini"_s});

    // The folders on the way are not created; the save fails and its message gives the full path.
    const QString nowhere = dir.filePath(u"no/such/folder/Qb.ini"_s);
    const IniFile::SaveResult failed = ini.save(nowhere);
    QVERIFY(!failed.ok);
    QVERIFY(failed.message.contains(nowhere));
}

// No window or font is needed, so a core application object is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
