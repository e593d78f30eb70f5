// qbtable run as a process: output, exit codes (0 ok, 1 the table could not be read,
// 2 usage) and the messages on stderr.

#include "tests/support/PxFixture.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// What one finished qbtable process left behind. The two streams stay apart because dumps and
// schemas are compared byte for byte with expected files, and a message mixed into them would
// spoil that.
struct Run
{
    // -1 is none of the codes the tests expect, so a Run that was never filled in cannot pass for
    // a success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits for the program and collects both streams. An absent binary, a timeout or a crash ends the
// whole test run through qFatal, so a returned Run always comes from a normal exit and its
// exitCode can be compared.
Run runQbTable(const QStringList &arguments)
{
    // With QB_BINARY_DIR unset the path becomes /bin/qbtable, and the existence check then
    // normally reports it as not built.
    const QString program = qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/qbtable"_s;
    if (!QFileInfo::exists(program))
        qFatal("qbtable is not built at %s", qPrintable(program));
    QProcess p;
    p.start(program, arguments);
    // waitForFinished is false when the program could not start as well as after 60 seconds.
    // exitStatus is asked too, because exitCode means nothing after a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        qFatal("qbtable %s did not finish normally", qPrintable(arguments.join(u' ')));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QString sample(const QString &relative)
{
    return QDir(qbtest::samplesDir()).filePath(relative);
}

// Ends the run when the file cannot be opened, since an empty result could equal an empty output.
// It is opened without the Text flag, so line endings are compared as they are stored.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row
// it added.
class TestQbTable : public QObject
{
    Q_OBJECT

private slots:
    void exitCodesAndMessages_data();
    void exitCodesAndMessages();
    void dumpPrintsTheCanonicalDump_data();
    void dumpPrintsTheCanonicalDump();
    void schemaOfAnEncryptedTable();
    void damagedTableFailsWithItsReason();
};

void TestQbTable::exitCodesAndMessages_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stderrHas"); // empty: stderr must be empty
    QTest::addColumn<bool>("printsOutput");

    // This message gives the bare file name although the argument is a full path; the "missing
    // table" row expects the path as it was given.
    const QByteArray encrypted = "qbtable: encrypted.db is password-protected (encrypted); "
                                 "Quillbase cannot read encrypted tables\n";
    QTest::newRow("no arguments") << QStringList() << 2 << QByteArray("usage: qbtable") << false;
    QTest::newRow("unknown command")
        << QStringList {u"frob"_s} << 2 << QByteArray("qbtable: unknown command \"frob\"") << false;
    QTest::newRow("dump without table")
        << QStringList {u"dump"_s} << 2 << QByteArray("usage: qbtable dump TABLE.DB\n") << false;
    QTest::newRow("dump with two tables")
        << QStringList {u"dump"_s, sample(u"joins/A.db"_s), sample(u"joins/B.db"_s)} << 2
        << QByteArray("usage: qbtable dump TABLE.DB\n") << false;
    // An option in the table's place must count as wrong usage (2). Taken for a file name it would
    // end with 1.
    QTest::newRow("dump with an option")
        << QStringList {u"dump"_s, u"--frob"_s} << 2 << QByteArray("usage: qbtable dump") << false;
    QTest::newRow("schema without table")
        << QStringList {u"schema"_s} << 2 << QByteArray("usage: qbtable schema TABLE.DB\n")
        << false;
    // Help that was asked for goes to stdout with code 0, while the usage text for a wrong call
    // goes to stderr with code 2.
    QTest::newRow("help") << QStringList {u"--help"_s} << 0 << QByteArray() << true;
    // For dump and schema these rows ask only that something is printed; the exact text is
    // compared in the slots further down.
    QTest::newRow("dump") << QStringList {u"dump"_s, sample(u"joins/C.DB"_s)} << 0 << QByteArray()
                          << true;
    QTest::newRow("schema") << QStringList {u"schema"_s, sample(u"joins/C.DB"_s)} << 0
                            << QByteArray() << true;
    QTest::newRow("missing table")
        << QStringList {u"dump"_s, u"/nonexistent/X.DB"_s} << 1
        << QByteArray("qbtable: /nonexistent/X.DB does not exist\n") << false;
    QTest::newRow("encrypted table")
        << QStringList {u"dump"_s, sample(u"encrypt/encrypted.db"_s)} << 1 << encrypted << false;
    QTest::newRow("not a table") << QStringList {u"dump"_s, sample(u"db/AREACODES.XG0"_s)} << 1
                                 << QByteArray("is not a Paradox table but another Paradox file")
                                 << false;
}

void TestQbTable::exitCodesAndMessages()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stderrHas);
    QFETCH(bool, printsOutput);

    const Run run = runQbTable(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // The empty case needs its own branch: contains() is true for an empty pattern, so unexpected
    // messages would go unnoticed.
    if (stderrHas.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(run.err.contains(stderrHas), run.err.constData());
    // Works both ways: a failing call must leave stdout empty, and a good one must print
    // something.
    QCOMPARE(!run.out.isEmpty(), printsOutput);
}

void TestQbTable::dumpPrintsTheCanonicalDump_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("memos in the .MB") << u"db/CUSTOMER.DB"_s;
    QTest::newRow("chinese code page") << u"db/GENERAL.DB"_s;
    QTest::newRow("HP Roman-8") << u"db/ROMAN8.db"_s;
    QTest::newRow("bcd") << u"fields/bcd.db"_s;
}

// The expected file's name is built from the table's path: db/CUSTOMER.DB is compared with
// expected/db/CUSTOMER.DB.tsv in the samples folder.
void TestQbTable::dumpPrintsTheCanonicalDump()
{
    QFETCH(QString, table);
    const Run run = runQbTable({u"dump"_s, sample(table)});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, readFile(sample(u"expected/"_s + table + u".tsv"_s)));
}

// The schema must come out with code 0 for the same table that dump refuses with code 1.
void TestQbTable::schemaOfAnEncryptedTable()
{
    const Run run = runQbTable({u"schema"_s, sample(u"encrypt/encrypted.db"_s)});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, readFile(sample(u"schema/encrypt/encrypted.db.schema.tsv"_s)));
}

void TestQbTable::damagedTableFailsWithItsReason()
{
    QByteArray db = qbtest::sampleBytes(u"db/ORDERS.DB"_s);
    // Block 1 starts at 0x800 and each block takes 2048 bytes, so block 8 starts at 2048 + 7 *
    // 2048 = 16384. Writing 3 into its first two bytes makes a reader that follows the links reach
    // block 3 a second time.
    qbtest::putLe16(db, 0x800 + 7 * 2048, 3); // block 8 links back to block 3
    QTemporaryDir dir;
    // The copy keeps the name ORDERS.DB because the expected message quotes it. dir must outlive
    // both runs, as its destructor deletes the file.
    const QString path = qbtest::writeFile(dir, u"ORDERS.DB"_s, db);

    const Run dump = runQbTable({u"dump"_s, path});
    QCOMPARE(dump.exitCode, 1);
    // Records read before the loop is noticed must not reach stdout, so a failed dump cannot be
    // mistaken for a short table.
    QCOMPARE(dump.out, QByteArray());
    QCOMPARE(dump.err,
        QByteArray(
            "qbtable: ORDERS.DB is damaged: its chain of data blocks loops back to block 3\n"));

    // The header is intact, so the schema still shows.
    const Run schema = runQbTable({u"schema"_s, path});
    QCOMPARE(schema.exitCode, 0);
    QVERIFY(schema.out.startsWith("Order No\tN\t8\n"));
}

// Starts without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestQbTable)
#include "tst_qbtable.moc"
