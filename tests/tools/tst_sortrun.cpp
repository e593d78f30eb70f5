// The sort component's state of a run: the index names noted at the first Execute
// decide what the clean-up at the end of the run deletes. Each case needs a run in
// which no sort dialog was opened before it, so they live in their own program; the
// first case opens no dialog, so the second still sees a fresh run.

#include "platform/widgets/MessageBoxes.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/tools/SortFixture.h"
#include "tools/DBSortit.h"

#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace toolstest;

class TestSortRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void closingWithoutASortDeletesNothing();
    void indexesLeftByAnEarlierRunStay();

private:
    TTable &files(const QList<QStringList> &indexes);
    QString filesPath() const { return m_dir->filePath(u"FILES.DB"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TTable> m_table;
    qb::RecordingMessageBoxes m_boxes;
};

void TestSortRun::init()
{
    m_boxes = {};
    qb::setMessageBoxes(&m_boxes);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSortRun::cleanup()
{
    m_table.reset();
    m_dir.reset();
    qb::setMessageBoxes(nullptr);
}

TTable &TestSortRun::files(const QList<QStringList> &indexes)
{
    const QString written = writeFiles(filesPath(), sortFiles());
    if (!written.isEmpty())
        qFatal("FILES.DB: %s", qPrintable(written));
    for (const QStringList &index : indexes)
        addIndexOnDisk(m_dir->path(), u"FILES.DB"_s, index[0], index[1]);
    m_table = std::make_unique<TTable>();
    m_table->setDatabaseName(m_dir->path());
    m_table->setTableName(u"FILES.DB"_s);
    m_table->Open();
    return *m_table;
}

void TestSortRun::closingWithoutASortDeletesNothing()
{
    QCOMPARE(TDBSortit::executeCount(), 0);
    QVERIFY(!TDBSortit::initialIndexNames());
    TTable &t = files({{u"ByAuthorName"_s, u"AuthorName"_s}, {u"FileSize"_s, u"FileSize"_s},
        {u"Tovin"_s, u"FileType;FileName"_s}});
    const QStringList before = indexFileLines(filesPath());
    QCOMPARE(before.size(), 3);
    TDBSortit sort;
    sort.setTable(&t);
    sort.DropSortIndexes();
    QCOMPARE(indexFileLines(filesPath()), before);
    QVERIFY(!t.Exclusive()); // not even reopened: nothing was to be done
    QVERIFY(t.Active());
}

void TestSortRun::indexesLeftByAnEarlierRunStay()
{
    QCOMPARE(TDBSortit::executeCount(), 0);
    TTable &t = files({{u"ByAuthorName"_s, u"AuthorName"_s}, {u"FileType"_s, u"FileType"_s},
        {u"Tovin"_s, u"FileType;FileName"_s}});
    ScriptedSort sort;
    sort.setTable(&t);
    QStringList fields;
    sort.script = [&](TDBSortform &d) {
        for (const QString &f : fields)
            addField(d, f);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
    };
    fields = QStringList {u"FileSize"_s};
    sort.Execute();
    QCOMPARE(TDBSortit::initialIndexNames(),
        (QStringList {u"ByAuthorName"_s, u"FileType"_s, u"Tovin"_s}));
    // "Tovin" is still rebuilt by a sort over several fields.
    fields = QStringList {u"AuthorName"_s, u"FileName"_s};
    sort.Execute();
    QCOMPARE(indexFileLines(filesPath()),
        (QStringList {u"ByAuthorName\tAuthorName"_s, u"FileType\tFileType"_s,
            u"FileSize\tFileSize"_s, u"Tovin\tAuthorName;FileName"_s}));

    sort.DropSortIndexes();
    QCOMPARE(indexFileLines(filesPath()),
        (QStringList {u"ByAuthorName\tAuthorName"_s, u"FileType\tFileType"_s,
            u"Tovin\tAuthorName;FileName"_s}));
    QCOMPARE(m_boxes.shown.size(), 0);
}

QTEST_MAIN(TestSortRun)
#include "tst_sortrun.moc"
