#include "platform/tables/EDBEngineError.h"
#include "platform/tables/FrozenAtMark.h"
#include "platform/tables/TTable.h"
#include "tests/support/PxFixture.h"
#include "tests/support/TestPaths.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

// A walk over the records inside a FrozenAtMark, left in each way there is.
class TestFrozenAtMark : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyWayOutGoesBack_data();
    void everyWayOutGoesBack();
    void aLostMarkIsRaisedOnlyByRestore();

private:
    std::unique_ptr<TTable> customers();
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFrozenAtMark::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const QString &name : {u"CUSTOMER.DB"_s, u"CUSTOMER.MB"_s, u"CUSTOMER.PX"_s})
        qbtest::writeFile(*m_dir, name, qbtest::sampleBytes(u"db/"_s + name));
}

std::unique_ptr<TTable> TestFrozenAtMark::customers()
{
    auto t = std::make_unique<TTable>();
    t->setDatabaseName(m_dir->path());
    t->setTableName(u"CUSTOMER"_s);
    t->Open();
    return t;
}

void TestFrozenAtMark::everyWayOutGoesBack_data()
{
    QTest::addColumn<bool>("restore"); // restore() before the scope ends
    QTest::addColumn<bool>("fail"); // the walk raises halfway

    QTest::newRow("restored") << true << false;
    QTest::newRow("scope left without restore") << false << false;
    QTest::newRow("left by an error") << false << true;
}

void TestFrozenAtMark::everyWayOutGoesBack()
{
    QFETCH(bool, restore);
    QFETCH(bool, fail);
    auto t = customers();
    TDataSource source;
    source.setDataSet(t.get());
    for (int i = 0; i < 6; ++i)
        t->Next();
    QCOMPARE(t->RecNo(), 7);
    QSignalSpy changes(&source, &TDataSource::dataChange);

    int walked = 0;
    try {
        qb::FrozenAtMark frozen(*t);
        for (t->First(); !t->Eof(); t->Next()) {
            if (fail && ++walked == 10)
                throw std::runtime_error("halfway");
            if (!fail)
                ++walked;
        }
        QCOMPARE(changes.count(), 0); // the views stay still during the walk
        if (restore)
            frozen.restore();
    } catch (const std::runtime_error &e) {
        QVERIFY(fail);
        QCOMPARE(QString::fromUtf8(e.what()), u"halfway"_s);
    }
    QCOMPARE(walked, fail ? 10 : 20);
    // Back at its record, told to the views once, and no longer frozen.
    QCOMPARE(t->RecNo(), 7);
    QCOMPARE(changes.count(), 1);
    t->Next();
    QCOMPARE(changes.count(), 2);
}

void TestFrozenAtMark::aLostMarkIsRaisedOnlyByRestore()
{
    auto t = customers();
    TDataSource source;
    source.setDataSet(t.get());
    const QString city = t->FieldByName(u"City"_s)->AsString();
    QSignalSpy changes(&source, &TDataSource::dataChange);

    // restore() says that the marked record is out of reach.
    bool raised = false;
    {
        qb::FrozenAtMark frozen(*t);
        t->setFilter(u"City <> '%1'"_s.arg(city));
        t->setFiltered(true);
        try {
            frozen.restore();
        } catch (const EDBEngineError &) {
            raised = true;
        }
    }
    QVERIFY(raised);
    QCOMPARE(changes.count(), 1); // thawed all the same
    t->setFiltered(false);

    // Left by an error, that error counts, not the lost mark.
    t->First();
    try {
        qb::FrozenAtMark frozen(*t);
        t->setFiltered(true);
        throw std::runtime_error("the walk failed");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), u"the walk failed"_s);
    }
    const int before = int(changes.count());
    t->Next();
    QVERIFY(changes.count() > before); // not frozen any more
}

QTEST_MAIN(TestFrozenAtMark)
#include "tst_frozenatmark.moc"
