/*
 * Runs qbtable commands through runQbTable and checks the exit code, the output and the error
 * text. init() lays out a fresh copy of the CUSTOMER sample in a temporary directory, and run()
 * puts that copy's path into the arguments and captures both streams. Single commands are covered
 * by a table of rows; the index tests chain several commands on one copy, where each step depends
 * on what the earlier ones left on disk.
 */
#include "cli/Commands.h"
#include "tests/support/PxFixture.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

// qbtable's commands that go through the table engine, run in-process on a copy of
// a sample table.
class TestEngineCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so an index added in
    // one row is gone in the next.
    void init();
    void commands_data();
    void commands();
    void indexesAddedAndDropped();
    void indexNamesTheIndexFileCannotHoldAreRefused_data();
    void indexNamesTheIndexFileCannotHoldAreRefused();

private:
    // What one command left behind: its exit code and the full contents of its two streams.
    struct Run
    {
        int code;
        QByteArray out;
        QByteArray err;
    };
    Run run(QStringList arguments);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_table;
};

void TestEngineCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The table's companion files share its base name and must lie beside it.
    for (const QString &name : {u"CUSTOMER.DB"_s, u"CUSTOMER.MB"_s, u"CUSTOMER.PX"_s,
             u"CUSTOMER.X06"_s, u"CUSTOMER.Y06"_s})
        qbtest::writeFile(*m_dir, name, qbtest::sampleBytes(u"db/"_s + name));
    m_table = m_dir->filePath(u"CUSTOMER.DB"_s);
}

TestEngineCommands::Run TestEngineCommands::run(QStringList arguments)
{
    // Rows are built before the temporary path is known, so they say TABLE instead. The
    // replacement works on any part of an argument and is case-sensitive, so no other argument may
    // contain that word in capitals.
    for (QString &a : arguments)
        a.replace(u"TABLE"_s, m_table);
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    const int code = qb::cli::runQbTable(arguments, out, err);
    return {code, out.data(), err.data()};
}

void TestEngineCommands::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // a part of the error text, or empty for none

    // The codes fall into three groups: 0 for success, 1 for a command that failed or found
    // nothing, and 2 for a wrong command line, which is answered with the usage text.
    QTest::newRow("filtered dump with fields")
        << QStringList {u"dump"_s, u"TABLE"_s, u"--filter"_s, u"City = 'Aptos'"_s, u"--fields"_s,
               u"CustNo,City"_s}
        << 0 << QByteArray("CustNo\tCity\n12\tAptos\n13\tAptos\n14\tAptos\n") << QByteArray("");
    // The filter leaves five records. They come out by City, with Los Gatos ahead of the four from
    // Santa Cruz, and the index field orders them even though the filter is on another field.
    QTest::newRow("dump in index order")
        << QStringList {u"dump"_s, u"TABLE"_s, u"--index"_s, u"City"_s, u"--fields"_s, u"City"_s,
               u"--filter"_s, u"CustNo < 6"_s}
        << 0 << QByteArray("City\nLos Gatos\nSanta Cruz\nSanta Cruz\nSanta Cruz\nSanta Cruz\n")
        << QByteArray("");
    QTest::newRow("dump by fields")
        << QStringList {u"dump"_s, u"TABLE"_s, u"--index-fields"_s, u"LastName"_s, u"--fields"_s,
               u"LastName"_s, u"--filter"_s, u"City = 'Aptos'"_s}
        << 0 << QByteArray("LastName\nFlick\nFlogarty\nTortullia\n") << QByteArray("");
    // A trailing "*" in the constant matches by prefix, here the cities that begin with S. With
    // --no-partial, further down, the same filter takes the asterisk literally and counts 0.
    QTest::newRow("count partial")
        << QStringList {u"count"_s, u"TABLE"_s, u"--filter"_s, u"City = 'S*'"_s} << 0
        << QByteArray("11\n") << QByteArray("");
    QTest::newRow("count case-insensitive") << QStringList {u"count"_s, u"TABLE"_s, u"--filter"_s,
        u"City = 'aptos'"_s, u"--case-insensitive"_s}
                                            << 0 << QByteArray("3\n") << QByteArray("");
    QTest::newRow("count without partial")
        << QStringList {u"count"_s, u"TABLE"_s, u"--filter"_s, u"City = 'S*'"_s, u"--no-partial"_s}
        << 0 << QByteArray("0\n") << QByteArray("");
    // The table holds "Los Gatos", so finding it by "LOS GATOS" also pins that this search ignores
    // case.
    QTest::newRow("locate") << QStringList {u"locate"_s, u"TABLE"_s, u"--index"_s, u"City"_s,
        u"City"_s, u"LOS GATOS"_s}
                            << 0 << QByteArray("4\n") << QByteArray("");
    // A miss is reported by the exit code alone: 1, with nothing on either stream.
    QTest::newRow("locate misses") << QStringList {u"locate"_s, u"TABLE"_s, u"City"_s, u"Nowhere"_s}
                                   << 1 << QByteArray() << QByteArray("");
    QTest::newRow("bad filter") << QStringList {u"count"_s, u"TABLE"_s, u"--filter"_s,
        u"City = 'x"_s} << 1 << QByteArray()
                                << QByteArray("Unterminated string constant");
    QTest::newRow("unknown index") << QStringList {u"count"_s, u"TABLE"_s, u"--index"_s, u"Nope"_s}
                                   << 1 << QByteArray() << QByteArray("Index 'Nope' not found");
    QTest::newRow("unknown option") << QStringList {u"count"_s, u"TABLE"_s, u"--bogus"_s} << 2
                                    << QByteArray() << QByteArray("usage: qbtable count");
    QTest::newRow("locate without value") << QStringList {u"locate"_s, u"TABLE"_s, u"City"_s} << 2
                                          << QByteArray() << QByteArray("usage: qbtable locate");
}

void TestEngineCommands::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run r = run(arguments);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out);
    // An empty expectation is strict: the command must not have written any error text. Otherwise
    // a matching part is enough.
    if (err.isEmpty())
        QCOMPARE(r.err, QByteArray());
    else
        QVERIFY2(r.err.contains(err), r.err.constData());
}

void TestEngineCommands::indexesAddedAndDropped()
{
    // This index is used and dropped below as "LastName", the name of its field.
    QCOMPARE(run({u"add-index"_s, u"TABLE"_s, u""_s, u"LastName"_s}).code, 0);
    QCOMPARE(run({u"add-index"_s, u"TABLE"_s, u"Tovin"_s, u"State/Prov;LastName"_s}).code, 0);
    QVERIFY(QFile::exists(m_dir->filePath(u"CUSTOMER.QBI"_s)));
    // The table's own City index must still be listed next to the added ones.
    QVERIFY(run({u"schema"_s, u"TABLE"_s}).out.contains("index\tCity\tCity\n"));
    const Run sorted
        = run({u"dump"_s, u"TABLE"_s, u"--index"_s, u"LastName"_s, u"--fields"_s, u"LastName"_s});
    QCOMPARE(sorted.code, 0);
    QVERIFY(sorted.out.startsWith("LastName\nBurns\nCasanova\nCostus\n"));
    // Dropping the last added index has to remove the .QBI file too, which the final check relies
    // on. A second drop of the same name fails with code 1.
    QCOMPARE(run({u"drop-index"_s, u"TABLE"_s, u"Tovin"_s}).code, 0);
    QCOMPARE(run({u"drop-index"_s, u"TABLE"_s, u"LastName"_s}).code, 0);
    const Run gone = run({u"drop-index"_s, u"TABLE"_s, u"LastName"_s});
    QCOMPARE(gone.code, 1);
    QVERIFY(gone.err.contains("not found"));
    QVERIFY(!QFile::exists(m_dir->filePath(u"CUSTOMER.QBI"_s)));
}

// Names that must be refused because they hold a control character, a line separator or the ";"
// that joins fields, or because they are too long.
void TestEngineCommands::indexNamesTheIndexFileCannotHoldAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("err");
    const QByteArray control = "holds a control character";
    QTest::newRow("TAB inside") << u"By\tName"_s << control + "";
    QTest::newRow("TAB at the end") << u"ByName\t"_s << control;
    QTest::newRow("TAB alone") << u"\t"_s << control;
    QTest::newRow("line feed") << u"By\nName"_s << control;
    QTest::newRow("line feed and a field list")
        << u"X\nEvil\tCity;LastName"_s << control; // would be a line of its own
    QTest::newRow("carriage return") << u"ByName\r"_s << control;
    // A hex escape takes in all hex digits that follow it. "N" is not one, so the character ends
    // at 1b, and likewise at 7f in the next row.
    QTest::newRow("escape") << u"By\x1bName"_s << control;
    QTest::newRow("delete") << u"By\x7fName"_s << control;
    QTest::newRow("next line (C1)") << u"By\u0085Name"_s << control;
    QTest::newRow("line separator") << u"By\u2028Name"_s << control;
    QTest::newRow("field separator") << u"By;Name"_s << QByteArray("holds a \";\"");
    // 200 characters, well over the limit of 128 named in the message.
    QTest::newRow("too long") << QString(200, u'N') << QByteArray("longer than 128 characters");
}

void TestEngineCommands::indexNamesTheIndexFileCannotHoldAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, err);
    // A valid index comes first, so that the .QBI file exists and there are bytes to compare after
    // the refusal.
    QCOMPARE(run({u"add-index"_s, u"TABLE"_s, u"ByLast"_s, u"LastName"_s}).code, 0);
    const QString qbi = m_dir->filePath(u"CUSTOMER.QBI"_s);
    QFile file(qbi);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed before the command runs, so that an open handle cannot be the reason the file stays
    // unchanged.
    file.close();

    const Run refused = run({u"add-index"_s, u"TABLE"_s, name, u"City;LastName"_s});
    QCOMPARE(refused.code, 1);
    QCOMPARE(refused.out, QByteArray());
    QVERIFY2(refused.err.contains(err), refused.err.constData());
    // The reason shows the name with its control characters written out.
    QVERIFY2(!refused.err.trimmed().contains('\t') && !refused.err.trimmed().contains('\n'),
        refused.err.constData());

    // The index file is as it was, and the table lists and uses what it had.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    // "Evil" is the index that the row with a line feed and a field list would have created, had
    // its second line reached the file. In the other rows the name is simply unknown.
    QCOMPARE(run({u"dump"_s, u"TABLE"_s, u"--index"_s, u"Evil"_s}).code, 1);
    const Run sorted
        = run({u"dump"_s, u"TABLE"_s, u"--index"_s, u"ByLast"_s, u"--fields"_s, u"LastName"_s});
    QCOMPARE(sorted.code, 0);
    QVERIFY(sorted.out.startsWith("LastName\nBurns\n"));
}

QTEST_GUILESS_MAIN(TestEngineCommands)
#include "tst_engine_commands.moc"
