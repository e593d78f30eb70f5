#include "net/CatalogInstaller.h"
#include "tests/net/NetFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qbtest;
using Outcome = qb::net::SwapRecovery::Outcome;

namespace {

// The catalog's own files: everything in the folder but the swap's helpers.
QMap<QString, QByteArray> catalogOf(const QString &db)
{
    QMap<QString, QByteArray> files = folderFiles(db);
    files.removeIf([](const auto &it) { return it.key().startsWith(u'.'); });
    return files;
}

QStringList helpersIn(const QString &db)
{
    QStringList out;
    for (const QString &name : folderNames(db)) {
        if (name.startsWith(u'.'))
            out << name;
    }
    return out;
}

} // namespace

// The update's swap of the table files, stopped by SIGKILL after each of its steps in
// turn (in a child process), then the recovery of the next start: the catalog folder
// holds one whole catalog, old or new, byte for byte, and nothing of the swap is left.
class TestSwapKill : public QObject
{
    Q_OBJECT

private slots:
    void killedAtEachStep_data();
    void killedAtEachStep();
    void staleStagingWithoutJournalIsRemoved();
    void unreadableJournalTouchesNothing_data();
    void unreadableJournalTouchesNothing();
};

void TestSwapKill::killedAtEachStep_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("newTablesBroken"); // the new FILES.DB does not open
    QTest::newRow("install and commit") << u"commit"_s << false;
    QTest::newRow("install and roll back") << u"rollback"_s << false;
    QTest::newRow("new tables that do not open") << u"rollback"_s << true;
}

void TestSwapKill::killedAtEachStep()
{
    QFETCH(QString, mode);
    QFETCH(bool, newTablesBroken);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString oldDir = work.filePath(u"old"_s);
    const QString newDir = work.filePath(u"new"_s);
    QVERIFY(QDir().mkpath(oldDir));
    QVERIFY(QDir().mkpath(newDir));
    writeCatalog(oldDir, FixtureCatalog::standard(u"old"_s));
    {
        // A sort index list of the old files table, which the new catalog lacks: it
        // goes with the old table and comes back with it.
        QFile qbi(QDir(oldDir).filePath(u"FILES.QBI"_s));
        QVERIFY(qbi.open(QIODevice::WriteOnly));
        qbi.write("Tovin\tFileName\n");
    }
    FixtureCatalog fresh = FixtureCatalog::standard(u"new"_s);
    fresh.files.append({u"NEW.ZIP"_s, 2, {}});
    writeCatalog(newDir, fresh);
    // Not every table comes: the old mirrors stay.
    QFile::remove(QDir(newDir).filePath(u"MIRRORS.DB"_s));
    QFile::remove(QDir(newDir).filePath(u"MIRRORS.PX"_s));
    if (newTablesBroken) {
        QFile files(QDir(newDir).filePath(u"FILES.DB"_s));
        QVERIFY(files.open(QIODevice::WriteOnly | QIODevice::Truncate));
        files.write("not a table");
    }
    const QMap<QString, QByteArray> oldFiles = catalogOf(oldDir);
    QMap<QString, QByteArray> newFiles = catalogOf(newDir);
    // After the swap: the new files, the old tables the archive does not bring.
    newFiles.insert(u"MIRRORS.DB"_s, oldFiles.value(u"MIRRORS.DB"_s));
    if (oldFiles.contains(u"MIRRORS.PX"_s))
        newFiles.insert(u"MIRRORS.PX"_s, oldFiles.value(u"MIRRORS.PX"_s));

    int sawOld = 0;
    int sawNew = 0;
    for (int step = 1;; ++step) {
        QVERIFY2(step < 200, "the swap does not end");
        const QString db = work.filePath(u"db-%1"_s.arg(step));
        QVERIFY(QDir().mkpath(db));
        for (auto it = oldFiles.cbegin(); it != oldFiles.cend(); ++it) {
            QFile f(QDir(db).filePath(it.key()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        QProcess child;
        child.start(QStringLiteral(QB_SWAPCHILD), {db, newDir, QString::number(step), mode});
        QVERIFY(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(child.exitCode(), 0);
            const int steps = child.readAllStandardOutput().trimmed().toInt();
            QCOMPARE(steps, step - 1); // every step was tried
            QCOMPARE(catalogOf(db), mode == u"rollback"_s ? oldFiles : newFiles);
            QCOMPARE(helpersIn(db), QStringList());
            QCOMPARE(qb::net::recoverInterruptedSwap(db).outcome, Outcome::Nothing);
            break;
        }
        // Killed after step `step`: the next start puts one whole catalog in place.
        const qb::net::SwapRecovery recovered = qb::net::recoverInterruptedSwap(db);
        const QMap<QString, QByteArray> now = catalogOf(db);
        const QString where = u"killed after step %1: %2"_s.arg(step).arg(recovered.message);
        if (now == oldFiles) {
            ++sawOld;
            QVERIFY2(
                recovered.outcome == Outcome::RestoredOld || recovered.outcome == Outcome::Nothing,
                qPrintable(where));
        } else {
            QVERIFY2(now == newFiles,
                qPrintable(where + u" (a mix of old and new files: "_s
                    + QStringList(now.keys()).join(u' ') + u" / "_s
                    + QStringList(newFiles.keys()).join(u' ') + u")"_s));
            ++sawNew;
            QVERIFY2(
                recovered.outcome == Outcome::CompletedNew || recovered.outcome == Outcome::Nothing,
                qPrintable(where));
            QVERIFY2(!newTablesBroken, qPrintable(where + u" (new tables that do not open)"_s));
        }
        QVERIFY2(helpersIn(db).isEmpty(), qPrintable(where + helpersIn(db).join(u' ')));
        // A second start finds nothing more to do.
        QCOMPARE(qb::net::recoverInterruptedSwap(db).outcome, Outcome::Nothing);
    }
    QVERIFY(sawOld > 0);
    if (!newTablesBroken)
        QVERIFY(sawNew > 0);
}

void TestSwapKill::staleStagingWithoutJournalIsRemoved()
{
    QTemporaryDir home;
    const QString db = home.filePath(u"DB"_s);
    QVERIFY(QDir().mkpath(db + u"/.update-abc123"_s));
    writeCatalog(db, FixtureCatalog::standard(u"old"_s));
    QFile half(db + u"/.update-abc123/FILES.DB"_s);
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("half an extraction");
    half.close();
    const QMap<QString, QByteArray> before = catalogOf(db);
    QCOMPARE(qb::net::recoverInterruptedSwap(db).outcome, Outcome::Nothing);
    QCOMPARE(catalogOf(db), before);
    QCOMPARE(helpersIn(db), QStringList());
}

void TestSwapKill::unreadableJournalTouchesNothing_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("not a journal") << QByteArray("hello\n");
    QTest::newRow("a folder outside") << QByteArray(
        "quillbase catalog swap 1\nstate staged\nstaging ../../etc\nprevious .previous-x\nnew "
        "FILES.DB\n");
    QTest::newRow("a path as a file name") << QByteArray(
        "quillbase catalog swap 1\nstate staged\nstaging .update-a\nprevious .previous-b\nnew "
        "../FILES.DB\n");
    QTest::newRow("unknown state") << QByteArray(
        "quillbase catalog swap 1\nstate maybe\nstaging .update-a\nprevious .previous-b\nnew "
        "FILES.DB\n");
    QTest::newRow("too large") << QByteArray("quillbase catalog swap 1\n") + QByteArray(70000, 'x');
}

void TestSwapKill::unreadableJournalTouchesNothing()
{
    QFETCH(QByteArray, journal);
    QTemporaryDir home;
    const QString db = home.filePath(u"DB"_s);
    QVERIFY(QDir().mkpath(db + u"/.previous-b"_s));
    writeCatalog(db, FixtureCatalog::standard(u"old"_s));
    QFile f(qb::net::swapJournalPath(db));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(journal);
    f.close();
    const QStringList namesBefore = folderNames(db);
    const QMap<QString, QByteArray> before = catalogOf(db);
    const qb::net::SwapRecovery recovered = qb::net::recoverInterruptedSwap(db);
    QCOMPARE(recovered.outcome, Outcome::Failed);
    QVERIFY2(recovered.message.contains(u"left as it is"_s), qPrintable(recovered.message));
    QCOMPARE(folderNames(db), namesBefore);
    QCOMPARE(catalogOf(db), before);
}

QTEST_GUILESS_MAIN(TestSwapKill)
#include "tst_swapkill.moc"
