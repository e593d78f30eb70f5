/*
 * Saves and restores a window's placement and four named properties through an INI file, and
 * checks the bytes written, the values read back and what survives damaged input. Most tests build
 * a Fixture, whose getters and setters connect plain members to TFormStorage, then call
 * SaveFormPlacement or RestoreFormPlacement and compare the file or the members. StoredState is
 * the reference for both directions. The path under test lives in a temporary folder that init
 * replaces before each test function and data row, so no file carries over from one to the next.
 */
#include "platform/settings/IniFile.h"
#include "platform/widgets/FormStorage.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// The section is named after the window's class, so the test window has the main
// window's class name.
class TForm1 : public QWidget
{
    Q_OBJECT
};

// A window with the four stored properties of the main window, wired the way the main
// window wires them: plain members behind getters and setters.
struct Fixture
{
    // storage is given the address of form, so form has to stay declared first: members are built
    // in declaration order and destroyed in reverse, which keeps the window alive as long as the
    // storage.
    TForm1 form;
    TFormStorage storage {&form};
    // These four defaults differ from the values in StoredState, so a test can tell a restored
    // property from one left alone.
    bool poland = true;
    bool mirror = false;
    QString downDir = u"C:\\"_s;
    QString mirrorCaption = u"Mirror"_s;

    explicit Fixture(const QString &fileName)
    {
        // The size equals the one in StoredState, so there the position alone, 132,116 against
        // 40,30, shows whether NormPos was applied.
        form.setGeometry(132, 116, 535, 368);
        storage.setIniFileName(fileName);
        // The lambdas capture this Fixture's address, so an instance must stay where it was built.
        // The order of registration is also the order of the keys in a new file and of
        // StoredProps().
        storage.addStoredBool(
            u"BWCCRadioButton1.Checked"_s, [this] { return poland; },
            [this](bool v) { poland = v; });
        storage.addStoredBool(
            u"BWCCRadioButton2.Checked"_s, [this] { return mirror; },
            [this](bool v) { mirror = v; });
        storage.addStoredText(
            u"DownDir.Text"_s, [this] { return downDir; },
            [this](const QString &v) { downDir = v; });
        storage.addStoredText(
            u"BWCCRadioButton2.Caption"_s, [this] { return mirrorCaption; },
            [this](const QString &v) { mirrorCaption = v; });
    }
};

// Bytes of a literal, NULs included (without the terminating one).
template<qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    // N counts the terminating NUL, so "a\0b" has N = 4 and gives 3 bytes. Without the explicit
    // length QByteArray would stop at the first NUL.
    return QByteArray(literal, N - 1);
}

// WriteOnly truncates an existing file, so a second call within a test replaces the content
// completely.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file. The callers compare
// with or search for non-empty content, so both cases fail there.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// NormPos holds left, top, right and bottom, the last two being position plus size: 40 + 535 = 575
// and 30 + 368 = 398. The dot in a property's name becomes an underscore in its key.
const QByteArray StoredState = "[TForm1]\n"
                               "Flags=0\n"
                               "ShowCmd=1\n"
                               "MinMaxPos=-1,-1,-1,-1\n"
                               "NormPos=40,30,575,398\n"
                               "BWCCRadioButton1_Checked=False\n"
                               "BWCCRadioButton2_Checked=True\n"
                               "DownDir_Text=/home/ann/Downloads\n"
                               "BWCCRadioButton2_Caption=http://mirror.example.org/dsp/\n";

} // namespace

// Qt Test runs the private slots as tests, takes the rows for a test from the slot with the same
// name plus _data, and calls init before each row.
class TestFormStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void savesExactBytes();
    void keepsWhatItDoesNotManage();
    void restoresEveryKey();
    void missingFileKeepsLayout();
    void missingKeyKeepsItsValue_data();
    void missingKeyKeepsItsValue();
    void showCmd_data();
    void showCmd();
    void writesStateAsShowCmd();
    void hostileFilesKeepOtherKeys_data();
    void hostileFilesKeepOtherKeys();
    void textsAreTrimmed();
    void oversizedFileIsNotOverwritten();
    void unreadableFileIsReportedAndKept();
    void keyNames();

private:
    // Assigning a new folder in init destroys the previous QTemporaryDir, which removes its folder
    // and whatever the last test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestFormStorage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is made here, not the file: missingFileKeepsLayout needs it absent, and
    // unreadableFileIsReportedAndKept puts a folder in its place.
    m_path = m_dir->filePath(u"Qb.ini"_s);
}

void TestFormStorage::savesExactBytes()
{
    Fixture f(m_path);
    f.form.setGeometry(40, 30, 535, 368);
    f.poland = false;
    f.mirror = true;
    // The blanks and the tab around the path must not reach the file, since StoredState has the
    // bare path.
    f.downDir = u"  /home/ann/Downloads\t"_s;
    f.mirrorCaption = u"http://mirror.example.org/dsp/"_s;
    const TFormStorage::Outcome saved = f.storage.SaveFormPlacement();
    QVERIFY2(saved.ok, qPrintable(saved.message));
    QCOMPARE(readFile(m_path), StoredState);

    // Empty texts are written all the same.
    f.downDir.clear();
    // A text of blanks alone is trimmed to nothing, so its line ends right after the equals sign,
    // like that of the cleared DownDir.
    f.mirrorCaption = u"   "_s;
    QVERIFY(f.storage.SaveFormPlacement().ok);
    // The second save goes over the first one's file. Apart from the two emptied values it must be
    // byte for byte the same, so keys are replaced and not added again.
    QByteArray expected = StoredState;
    expected.replace("DownDir_Text=/home/ann/Downloads\n", "DownDir_Text=\n");
    expected.replace(
        "BWCCRadioButton2_Caption=http://mirror.example.org/dsp/\n", "BWCCRadioButton2_Caption=\n");
    QCOMPARE(readFile(m_path), expected);
}

void TestFormStorage::keepsWhatItDoesNotManage()
{
    // The section under test stands between two foreign ones and has a known key, an unknown key
    // and CRLF line ends, so a save has to edit the file in place.
    writeFile(m_path,
        "; written by hand\r\n"
        "[Other]\r\n"
        "Keep=me\r\n"
        "\r\n"
        "[TForm1]\r\n"
        "ShowCmd=3\r\n"
        "Extra=unknown\r\n"
        "\r\n"
        "[Last]\r\n"
        "Z=26\r\n");
    Fixture f(m_path);
    f.form.setGeometry(40, 30, 535, 368);
    QVERIFY(f.storage.SaveFormPlacement().ok);
    // ShowCmd keeps its place before Extra and changes from 3 to 1, because the window is in its
    // normal state and nothing was restored. The missing keys go after Extra but before the blank
    // line that closes the section, with the CRLF ends of the file.
    QCOMPARE(readFile(m_path),
        QByteArray("; written by hand\r\n"
                   "[Other]\r\n"
                   "Keep=me\r\n"
                   "\r\n"
                   "[TForm1]\r\n"
                   "ShowCmd=1\r\n"
                   "Extra=unknown\r\n"
                   "Flags=0\r\n"
                   "MinMaxPos=-1,-1,-1,-1\r\n"
                   "NormPos=40,30,575,398\r\n"
                   "BWCCRadioButton1_Checked=True\r\n"
                   "BWCCRadioButton2_Checked=False\r\n"
                   "DownDir_Text=C:\\\r\n"
                   "BWCCRadioButton2_Caption=Mirror\r\n"
                   "\r\n"
                   "[Last]\r\n"
                   "Z=26\r\n"));
}

void TestFormStorage::restoresEveryKey()
{
    writeFile(m_path, StoredState);
    Fixture f(m_path);
    QVERIFY(!f.storage.restoredOnce());
    const TFormStorage::Outcome restored = f.storage.RestoreFormPlacement();
    QVERIFY2(restored.ok, qPrintable(restored.message));
    QVERIFY(f.storage.restoredOnce());
    // The size comes from the differences of the edges: 575 - 40 = 535 and 398 - 30 = 368.
    QCOMPARE(f.form.geometry(), QRect(40, 30, 535, 368));
    QCOMPARE(f.form.windowState(), Qt::WindowNoState);
    QCOMPARE(f.poland, false);
    QCOMPARE(f.mirror, true);
    QCOMPARE(f.downDir, u"/home/ann/Downloads"_s);
    QCOMPARE(f.mirrorCaption, u"http://mirror.example.org/dsp/"_s);

    // Saving straight after restoring writes the same file again.
    QVERIFY(f.storage.SaveFormPlacement().ok);
    QCOMPARE(readFile(m_path), StoredState);
}

void TestFormStorage::missingFileKeepsLayout()
{
    Fixture f(m_path);
    const TFormStorage::Outcome restored = f.storage.RestoreFormPlacement();
    // A first start without a file is no failure: the outcome is ok without a message, and it
    // counts as restored.
    QVERIFY(restored.ok);
    QVERIFY(restored.message.isEmpty());
    QVERIFY(f.storage.restoredOnce());
    QCOMPARE(f.form.geometry(), QRect(132, 116, 535, 368));
    QCOMPARE(f.poland, true);
    QCOMPARE(f.mirror, false);
    QCOMPARE(f.downDir, u"C:\\"_s);
    QCOMPARE(f.mirrorCaption, u"Mirror"_s);
    // Restoring must not create the file; that is left to a save.
    QVERIFY(!QFile::exists(m_path));
}

void TestFormStorage::missingKeyKeepsItsValue_data()
{
    QTest::addColumn<QByteArray>("key");
    for (const char *key : {"Flags", "ShowCmd", "MinMaxPos", "NormPos", "BWCCRadioButton1_Checked",
             "BWCCRadioButton2_Checked", "DownDir_Text", "BWCCRadioButton2_Caption"})
        QTest::newRow(key) << QByteArray(key);
}

void TestFormStorage::missingKeyKeepsItsValue()
{
    QFETCH(QByteArray, key);
    QByteArray content;
    // StoredState ends with a newline, so the split yields an empty last piece, which is skipped.
    // The equals sign in the comparison makes the whole key name match, not a mere prefix.
    for (const QByteArray &line : StoredState.split('\n')) {
        if (!line.startsWith(key + '=') && !line.isEmpty())
            content += line + '\n';
    }
    writeFile(m_path, content);
    Fixture f(m_path);
    QVERIFY(f.storage.RestoreFormPlacement().ok);

    // Dropping Flags, ShowCmd or MinMaxPos must change nothing here; dropping NormPos brings back
    // the geometry set by the Fixture.
    QCOMPARE(
        f.form.geometry(), key == "NormPos" ? QRect(132, 116, 535, 368) : QRect(40, 30, 535, 368));
    // The default is true and the file says False, so true is left only in the row that drops this
    // key. For mirror the values are the other way round, hence the opposite comparison.
    QCOMPARE(f.poland, key == "BWCCRadioButton1_Checked");
    QCOMPARE(f.mirror, key != "BWCCRadioButton2_Checked");
    QCOMPARE(f.downDir, key == "DownDir_Text" ? u"C:\\"_s : u"/home/ann/Downloads"_s);
    QCOMPARE(f.mirrorCaption,
        key == "BWCCRadioButton2_Caption" ? u"Mirror"_s : u"http://mirror.example.org/dsp/"_s);
}

void TestFormStorage::showCmd_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("state");

    // Plain int copies, because the column is an int and the two flags are combined in one of the
    // rows.
    const int normal = Qt::WindowNoState;
    const int minimized = Qt::WindowMinimized;
    const int maximized = Qt::WindowMaximized;
    QTest::newRow("1 normal") << QByteArray("ShowCmd=1\n") << normal;
    QTest::newRow("5 normal") << QByteArray("ShowCmd=5\n") << normal;
    QTest::newRow("9 normal") << QByteArray("ShowCmd=9\n") << normal;
    QTest::newRow("2 minimized") << QByteArray("ShowCmd=2\n") << minimized;
    QTest::newRow("6 minimized") << QByteArray("ShowCmd=6\n") << minimized;
    QTest::newRow("3 maximized") << QByteArray("ShowCmd=3\n") << maximized;
    // Flags=2 next to ShowCmd=2 adds the maximized state to the minimized one; ShowCmd=2 alone
    // gives minimized without it.
    QTest::newRow("minimized from maximized")
        << QByteArray("Flags=2\nShowCmd=2\n") << (minimized | maximized);
    // In this and the next three rows ShowCmd is refused, so the result is the maximized state
    // that the test sets before restoring.
    QTest::newRow("0 keeps the layout") << QByteArray("ShowCmd=0\n") << maximized;
    QTest::newRow("7 keeps the layout") << QByteArray("ShowCmd=7\n") << maximized;
    QTest::newRow("not a number") << QByteArray("ShowCmd=three\n") << maximized;
    // The number is above 2147483647, the largest 32-bit int, and must be refused rather than cut
    // down to some other value.
    QTest::newRow("out of range") << QByteArray("ShowCmd=99999999999999\n") << maximized;
}

void TestFormStorage::showCmd()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, state);
    writeFile(m_path, "[TForm1]\nNormPos=10,20,410,320\n" + lines);
    Fixture f(m_path);
    // A layout state that no row but the normal ones replaces.
    f.form.setWindowState(Qt::WindowMaximized);
    QVERIFY(f.storage.RestoreFormPlacement().ok);
    QCOMPARE(int(f.form.windowState()), state);
    // The normal geometry is the stored one whatever the state.
    f.form.setWindowState(Qt::WindowNoState);
    // 410 - 10 = 400 and 320 - 20 = 300. The window is put back to normal first, since geometry()
    // can differ from the normal one while it is maximized.
    QCOMPARE(f.form.geometry(), QRect(10, 20, 400, 300));
}

void TestFormStorage::writesStateAsShowCmd()
{
    struct Case
    {
        Qt::WindowStates state;
        QByteArray flags;
        QByteArray showCmd;
    };
    const Case cases[] = {
        {Qt::WindowNoState, "Flags=0", "ShowCmd=1"},
        {Qt::WindowMaximized, "Flags=0", "ShowCmd=3"},
        {Qt::WindowMinimized, "Flags=0", "ShowCmd=2"},
        {Qt::WindowMinimized | Qt::WindowMaximized, "Flags=2", "ShowCmd=2"},
    };
    // The Fixture is new in each round but the file stays, so from the second round on the save
    // has to replace the Flags and ShowCmd of the round before.
    for (const Case &c : cases) {
        Fixture f(m_path);
        f.form.setGeometry(40, 30, 535, 368);
        f.form.setWindowState(c.state);
        QVERIFY(f.storage.SaveFormPlacement().ok);
        const QByteArray written = readFile(m_path);
        // The newlines on both sides make the whole line match; without them ShowCmd=2 would also
        // be found in ShowCmd=25.
        QVERIFY2(written.contains("\n" + c.flags + "\n"), written.constData());
        QVERIFY2(written.contains("\n" + c.showCmd + "\n"), written.constData());
        QVERIFY2(written.contains("\nNormPos=40,30,575,398\n"), written.constData());
    }
}

void TestFormStorage::hostileFilesKeepOtherKeys_data()
{
    QTest::addColumn<QByteArray>("hostile");
    QTest::addColumn<QRect>("geometry");

    // A row expecting layout says that its NormPos is refused and the Fixture's geometry stays;
    // stored says that NormPos is taken despite the junk around it.
    const QRect layout(132, 116, 535, 368);
    const QRect stored(40, 30, 535, 368);
    const QByteArray normPos = "NormPos=40,30,575,398\n";
    QTest::newRow("binary junk") << (normPos + bytes("\x00\xff\xfe\x01\r\x1a junk\n")) << stored;
    // The literal is split after \0 on purpose. Written in one piece, \0575 would be read as the
    // octal escape \057, a slash, followed by a 5.
    QTest::newRow("NULs in values") << bytes("NormPos=40,30,\0"
                                             "575,398\n")
                                    << layout;
    // The line is 921600 bytes long. It has to fit within IniFile::MaxReadBytes, because the test
    // expects an ok outcome and the keys after it to be read.
    QTest::newRow("a line of megabytes")
        << (normPos + QByteArray(900 * 1024, 'A') + '\n') << stored;
    // A broken header opens no section, so the keys that follow it still belong to TForm1.
    QTest::newRow("header without ]") << (normPos + "[Broken\nB=1\n") << stored;
    // 4294967296 is 2 to the power of 32 and would wrap to 0 in a 32-bit int.
    QTest::newRow("NormPos beyond int") << QByteArray("NormPos=0,0,4294967296,600\n") << layout;
    QTest::newRow("NormPos too large") << QByteArray("NormPos=0,0,40000,600\n") << layout;
    // The right edge lies left of the left one: 100 - 500 gives a width of -400.
    QTest::newRow("NormPos negative size") << QByteArray("NormPos=500,400,100,100\n") << layout;
    QTest::newRow("NormPos three numbers") << QByteArray("NormPos=10,10,400\n") << layout;
    QTest::newRow("NormPos five numbers") << QByteArray("NormPos=10,10,400,300,5\n") << layout;
    QTest::newRow("NormPos words") << QByteArray("NormPos=left,top,right,bottom\n") << layout;
    QTest::newRow("NormPos off every screen")
        << QByteArray("NormPos=20000,20000,20535,20368\n") << layout;
    // Only a corner of 5 by 8 pixels would reach a screen that starts at 0,0, too little to take
    // hold of, so the position is refused. In the next row 435 of 535 columns are visible and the
    // position is kept as it is.
    QTest::newRow("NormPos barely on screen") << QByteArray("NormPos=-530,-360,5,8\n") << layout;
    QTest::newRow("NormPos partly on screen")
        << QByteArray("NormPos=-100,10,435,378\n") << QRect(-100, 10, 535, 368);
    // The expected geometry of the oversized rows is taken from the screen at hand, so it does not
    // depend on one resolution.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("NormPos larger than the screen")
        << QByteArray("NormPos=0,0,32767,32767\n") << room;
    // The two directions are fitted separately: a width of 20050 is cut to the screen's and the
    // left edge moves with it, while top 10 and height 368 stay.
    QTest::newRow("NormPos wider than the screen")
        << QByteArray("NormPos=-50,10,20000,378\n") << QRect(room.left(), 10, room.width(), 368);
    QTest::newRow("NormPos higher than the screen")
        << QByteArray("NormPos=40,30,575,9000\n") << QRect(40, room.top(), 535, room.height());
    QTest::newRow("duplicate keys, first wins") << (normPos + "NormPos=0,0,100,100\n") << stored;
    // -2147483649 is one below the smallest 32-bit int. With both values refused, the window stays
    // in its normal state.
    QTest::newRow("ShowCmd hostile") << (normPos + "ShowCmd=-2147483649\nFlags=x\n") << stored;
}

void TestFormStorage::hostileFilesKeepOtherKeys()
{
    QFETCH(QByteArray, hostile);
    QFETCH(QRect, geometry);

    // The hostile lines come before the good keys, so these are found only if reading goes on past
    // the damage. The newline after them ends a line left open.
    writeFile(m_path,
        "[TForm1]\n" + hostile
            + "\nBWCCRadioButton1_Checked=False\n"
              "BWCCRadioButton2_Checked=True\n"
              "DownDir_Text=/srv/dl\n"
              "BWCCRadioButton2_Caption=http://m.example/\n"
              "[Other]\nKeep=1\n");
    Fixture f(m_path);
    QVERIFY(f.storage.RestoreFormPlacement().ok);
    QCOMPARE(f.form.geometry(), geometry);
    QCOMPARE(f.form.windowState(), Qt::WindowNoState);
    QCOMPARE(f.poland, false);
    QCOMPARE(f.mirror, true);
    QCOMPARE(f.downDir, u"/srv/dl"_s);
    QCOMPARE(f.mirrorCaption, u"http://m.example/"_s);

    // Saving over the damaged file must work too. The result is read back through IniFile, because
    // the bytes differ from row to row while the foreign section and the text must survive in
    // each.
    QVERIFY(f.storage.SaveFormPlacement().ok);
    IniFile written;
    QCOMPARE(written.load(m_path).status, IniFile::LoadResult::Loaded);
    QCOMPARE(written.value(u"Other", u"Keep"), std::optional<QString>(u"1"_s));
    QCOMPARE(written.value(u"TForm1", u"DownDir_Text"), std::optional<QString>(u"/srv/dl"_s));
}

void TestFormStorage::textsAreTrimmed()
{
    writeFile(m_path,
        "[TForm1]\n"
        "DownDir_Text=   /srv/with blanks inside \t \n"
        "BWCCRadioButton2_Caption=\t\n"
        "BWCCRadioButton1_Checked= true \n"
        "BWCCRadioButton2_Checked=yes\n");
    Fixture f(m_path);
    // Both members start out so that the outcome is telling: poland can become true only from the
    // file, and mirror stays true only if "yes" is ignored.
    f.poland = false;
    f.mirror = true;
    QVERIFY(f.storage.RestoreFormPlacement().ok);
    QCOMPARE(f.downDir, u"/srv/with blanks inside"_s);
    // A key that is present but blank empties the text, unlike a missing key, which leaves it as
    // it was.
    QCOMPARE(f.mirrorCaption, QString());
    QCOMPARE(f.poland, true); // booleans read without regard to case
    QCOMPARE(f.mirror, true); // "yes" is not a boolean here: the layout's value stays

    // The slash ends the hex escape; a hex digit in its place would be read as part of it.
    writeFile(m_path, "[TForm1]\nDownDir_Text=/a\x01/b\n");
    f.downDir = u"kept"_s;
    QVERIFY(f.storage.RestoreFormPlacement().ok);
    QCOMPARE(f.downDir, u"kept"_s); // a control character inside: not a folder we take
}

void TestFormStorage::oversizedFileIsNotOverwritten()
{
    // The filler alone has MaxReadBytes bytes, so the file exceeds the limit by at least the
    // length of StoredState, and [Tail] lies beyond what is read.
    QByteArray content = StoredState + QByteArray(IniFile::MaxReadBytes, '#') + "\n[Tail]\nT=1\n";
    writeFile(m_path, content);
    Fixture f(m_path);
    const TFormStorage::Outcome restored = f.storage.RestoreFormPlacement();
    QVERIFY(!restored.ok);
    QVERIFY(restored.message.contains(m_path));
    // What was read is applied all the same.
    QCOMPARE(f.downDir, u"/home/ann/Downloads"_s);
    const TFormStorage::Outcome saved = f.storage.SaveFormPlacement();
    QVERIFY(!saved.ok);
    QVERIFY(saved.message.contains(m_path));
    // A save based on the part that was read would lose [Tail], so it has to be refused and leave
    // the file byte for byte as it was.
    QCOMPARE(readFile(m_path), content);
}

void TestFormStorage::unreadableFileIsReportedAndKept()
{
    // A folder cannot be opened as a file whatever the user's rights, whereas a file without read
    // permission would still open for an administrator on Unix.
    QVERIFY(QDir(m_dir->path()).mkdir(u"Qb.ini"_s)); // a folder where the file should be
    Fixture f(m_path);
    const TFormStorage::Outcome restored = f.storage.RestoreFormPlacement();
    QVERIFY(!restored.ok);
    QVERIFY(restored.message.contains(m_path));
    QCOMPARE(f.downDir, u"C:\\"_s);
    QVERIFY(!f.storage.SaveFormPlacement().ok);
    QVERIFY(QFileInfo(m_path).isDir());
}

void TestFormStorage::keyNames()
{
    Fixture f(m_path);
    QCOMPARE(f.storage.IniSection(), u"TForm1"_s);
    // The names come back with their dots, in order of registration. The parentheses around the
    // list keep the macro from taking its commas as argument separators.
    QCOMPARE(f.storage.StoredProps(),
        (QStringList {u"BWCCRadioButton1.Checked"_s, u"BWCCRadioButton2.Checked"_s,
            u"DownDir.Text"_s, u"BWCCRadioButton2.Caption"_s}));
    QCOMPARE(TFormStorage::keyForProperty(u"DownDir.Text"_s), u"DownDir_Text"_s);
    // A section set by hand takes the place of the class name in the next save.
    f.storage.setIniSection(u"Main"_s);
    QVERIFY(f.storage.SaveFormPlacement().ok);
    QVERIFY(readFile(m_path).startsWith("[Main]\nFlags=0\n"));
}

// The classes with Q_OBJECT are defined in this source file, so the moc output has to be included
// after them.
QTEST_MAIN(TestFormStorage)
#include "tst_formstorage.moc"
