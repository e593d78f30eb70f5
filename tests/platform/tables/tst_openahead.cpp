#include "platform/tables/PxFileBytes.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/TTable.h"
#include "platform/tables/TableStore.h"
#include "tests/support/FixtureCatalog.h"
#include "tests/support/PxFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

// A table read ahead on a thread of its own at start-up: the first open of it takes
// what was read while the file is unchanged, and reads the file itself when it has
// changed since, is damaged or is gone, with the same results and errors as an open
// without the early read.
class TestOpenAhead : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstOpenSeesTheFileAsItIsThen_data();
    void firstOpenSeesTheFileAsItIsThen();
    void exclusiveOpenAfterAnEarlyOpen();
    void earlyOpenNeverTakenEndsCleanly();
    void largeTableWalkedOnSeveralThreads_data();
    void largeTableWalkedOnSeveralThreads();

private:
    // What a table object shows of the table in folder: its record count and the
    // first field's and the last name's text of every record, or the error of its open.
    static QString contents(const QString &folder, bool exclusive = false);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOpenAhead::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const QString &name : {u"CUSTOMER.DB"_s, u"CUSTOMER.MB"_s, u"CUSTOMER.PX"_s})
        qbtest::writeFile(*m_dir, name, qbtest::sampleBytes(u"db/"_s + name));
}

QString TestOpenAhead::contents(const QString &folder, bool exclusive)
{
    TTable t;
    t.setDatabaseName(folder);
    t.setTableName(u"CUSTOMER.DB"_s);
    t.setExclusive(exclusive);
    try {
        t.Open();
    } catch (const EDBEngineError &e) {
        return u"error: "_s + e.message();
    }
    QString out = QString::number(t.RecordCount()) + u" records:"_s;
    for (t.First(); !t.Eof(); t.Next()) {
        out += u' ' + t.FieldByName(u"CustNo"_s)->AsString();
        out += u' ' + t.FieldByName(u"LastName"_s)->AsString();
    }
    return out;
}

void TestOpenAhead::firstOpenSeesTheFileAsItIsThen_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("unchanged") << u""_s;
    // A catalog update writes a new file and renames it over the old one.
    QTest::newRow("replaced by another table") << u"replace"_s;
    QTest::newRow("rewritten shorter in place") << u"truncate"_s;
    QTest::newRow("removed") << u"remove"_s;
}

void TestOpenAhead::firstOpenSeesTheFileAsItIsThen()
{
    QFETCH(QString, change);
    const QString path = m_dir->filePath(u"CUSTOMER.DB"_s);
    const QByteArray original = qbtest::sampleBytes(u"db/CUSTOMER.DB"_s);
    TTable::OpenAhead(m_dir->path(), u"customer.db"_s); // any case of the name
    // The early read is over before the file changes.
    qb::TableStore::finishAhead(path);

    QTemporaryDir reference; // the same bytes, never read ahead
    QVERIFY(reference.isValid());
    for (const QString &name : {u"CUSTOMER.MB"_s, u"CUSTOMER.PX"_s})
        qbtest::writeFile(reference, name, qbtest::sampleBytes(u"db/"_s + name));
    QByteArray now = original;
    if (change == u"replace"_s) {
        // The same table with one name spelt otherwise, written under another name and
        // renamed over the old file.
        const qsizetype at = now.indexOf("Mallory");
        QVERIFY(at > 0);
        now[at] = 'W';
        const QString other = m_dir->filePath(u"CUSTOMER.new"_s);
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(now), now.size());
        f.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else if (change == u"truncate"_s) {
        now.truncate(now.size() / 2);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(now);
    } else if (change == u"remove"_s) {
        QVERIFY(QFile::remove(path));
    }
    if (change != u"remove"_s)
        qbtest::writeFile(reference, u"CUSTOMER.DB"_s, now);

    const QString shown = contents(m_dir->path());
    if (change == u"remove"_s) {
        QVERIFY2(shown.startsWith(u"error: Table does not exist"_s), qPrintable(shown));
        return;
    }
    const QString expected = contents(reference.path());
    // Errors name the file with its folder: compare them without it.
    QCOMPARE(QString(shown).replace(m_dir->path(), u"DIR"_s),
        QString(expected).replace(reference.path(), u"DIR"_s));
    if (change.isEmpty())
        QVERIFY2(shown.startsWith(u"20 records: 1 "_s) && shown.contains(u" Mallory "_s),
            qPrintable(shown));
    else if (change == u"replace"_s)
        QVERIFY2(shown.startsWith(u"20 records: 1 "_s) && shown.contains(u" Wallory "_s),
            qPrintable(shown));
    else
        QVERIFY2(shown.startsWith(u"error: "_s), qPrintable(shown));
}

void TestOpenAhead::exclusiveOpenAfterAnEarlyOpen()
{
    // The early read's own lock is gone by the time a table object locks the file.
    TTable::OpenAhead(m_dir->path(), u"CUSTOMER.DB"_s);
    TTable exclusive;
    exclusive.setDatabaseName(m_dir->path());
    exclusive.setTableName(u"CUSTOMER.DB"_s);
    exclusive.setExclusive(true);
    exclusive.Open();
    QCOMPARE(exclusive.RecordCount(), 20);
    QCOMPARE(contents(m_dir->path()), u"error: Table is busy"_s);
}

void TestOpenAhead::earlyOpenNeverTakenEndsCleanly()
{
    // A start that ends before it opens its tables (another copy of the program runs):
    // the read goes on and ends with the run. A missing table starts nothing.
    TTable::OpenAhead(m_dir->path(), u"CUSTOMER.DB"_s);
    TTable::OpenAhead(m_dir->path(), u"NOTHERE.DB"_s);
    TTable::OpenAhead(m_dir->path(), QString());
    QCOMPARE(contents(m_dir->path() + u"/none"_s).left(27), u"error: Table does not exist"_s);
}

void TestOpenAhead::largeTableWalkedOnSeveralThreads_data()
{
    QTest::addColumn<qint64>("keep"); // bytes of the file kept; -1 for all
    QTest::newRow("whole") << qint64(-1);
    // Cut inside a data block far into the file, where the walk meets it after the
    // threads have gone past.
    QTest::newRow("cut short") << qint64(5'000'000);
}

void TestOpenAhead::largeTableWalkedOnSeveralThreads()
{
    // Big enough that other threads enter its pages while the walk reads it: the
    // records must be those of a table opened with its pages entered at once.
    QFETCH(qint64, keep);
    const QString error = qbtest::writeGeneratedFiles(m_dir->path(), 20000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString path = m_dir->filePath(u"FILES.DB"_s);
    QVERIFY(QFileInfo(path).size() > qb::px::kParallelPagesFrom);
    if (keep >= 0)
        QVERIFY(QFile::resize(path, keep));

    auto atOnce = qb::PxTable::open(path, qb::PxTable::Pages::AtOnce);
    auto asWalked = qb::PxTable::open(path, qb::PxTable::Pages::AsWalked);
    QCOMPARE(asWalked.ok(), atOnce.ok());
    if (!atOnce.ok()) {
        QVERIFY(keep >= 0);
        QCOMPARE(asWalked.error().message, atOnce.error().message);
        QVERIFY2(atOnce.error().message.contains(u"ends inside data block"_s),
            qPrintable(atOnce.error().message));
        return;
    }
    const qb::PxTable &a = **atOnce, &b = **asWalked;
    QCOMPARE(a.recordCount(), 20000);
    QCOMPARE(b.recordCount(), a.recordCount());
    QString bufferA, bufferB;
    for (qsizetype r = 0; r < a.recordCount(); ++r) {
        for (int f = 0; f < int(a.fields().size()); ++f) {
            if (a.text(r, f, bufferA) != b.text(r, f, bufferB))
                QFAIL(qPrintable(u"record %1, field %2 differs"_s.arg(r).arg(f)));
        }
    }
    QCOMPARE(b.text(19999, 0, bufferB), u"file0020000.zip"_s);
}

QTEST_GUILESS_MAIN(TestOpenAhead)
#include "tst_openahead.moc"
