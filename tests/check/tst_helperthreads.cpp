/*
 * Checks the contract of HelperThreads and its Batch: a job runs at most once, it has run by the
 * time await() for its index returns, and none runs after the batch is destroyed. The tests hand a
 * batch a lambda that captures local counters by reference, then await indexes from the test
 * thread. Those locals must outlive the batch, so they are declared before it.
 */
#include "check/HelperThreads.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace qb;

class TestHelperThreads : public QObject
{
    Q_OBJECT

private slots:
    void everyJobOnceBeforeItsAwait_data();
    void everyJobOnceBeforeItsAwait();
    void withoutHelpersTheCallerDoesAll();
    void batchesNest();
    void leavingEarlyWithdrawsTheRest();
};

void TestHelperThreads::everyJobOnceBeforeItsAwait_data()
{
    QTest::addColumn<int>("helpers");
    QTest::addColumn<int>("count");

    for (const int helpers : {0, 1, 3, 8})
        for (const int count : {0, 1, 15, 16, 17, 1000, 100000})
            QTest::addRow("%d helpers, %d jobs", helpers, count) << helpers << count;
}

void TestHelperThreads::everyJobOnceBeforeItsAwait()
{
    QFETCH(int, helpers);
    QFETCH(int, count);

    HelperThreads pool(helpers);
    const auto n = static_cast<std::size_t>(count);
    // Atomics can be neither copied nor moved, so the vector is built at its final size and never
    // grows.
    std::vector<std::atomic<int>> calls(n);
    std::vector<quint64> results(n);
    {
        // results is not atomic: reading results[i] is sound only if await(i) also makes a
        // helper's writes visible to this thread.
        HelperThreads::Batch batch(&pool, n, [&](std::size_t i) {
            calls[i].fetch_add(1);
            results[i] = quint64(i) * 2654435761u;
        });
        for (std::size_t i = 0; i < n; ++i) {
            batch.await(i);
            QCOMPARE(calls[i].load(), 1);
            QCOMPARE(results[i], quint64(i) * 2654435761u);
        }
    }
    // Checked again once the batch is destroyed, to catch a job that ran a second time after its
    // await.
    for (std::size_t i = 0; i < n; ++i)
        QCOMPARE(calls[i].load(), 1);
}

void TestHelperThreads::withoutHelpersTheCallerDoesAll()
{
    for (HelperThreads *pool : {static_cast<HelperThreads *>(nullptr), new HelperThreads(0)}) {
        // Declared before the batch, so the batch is destroyed while its pool still exists.
        std::unique_ptr<HelperThreads> owner(pool);
        // The set and the counter have no lock, which works only because the jobs all run on this
        // thread.
        std::set<std::thread::id> threads;
        int done = 0;
        HelperThreads::Batch batch(pool, 500, [&](std::size_t) {
            threads.insert(std::this_thread::get_id());
            ++done;
        });
        // Nothing runs before it is awaited; awaiting job i does the run that holds it.
        QCOMPARE(done, 0);
        batch.await(0);
        QVERIFY(done > 0 && done < 500);
        // Two awaits have to account for all 500 jobs, so this one must also do what the first
        // left undone in between.
        batch.await(499);
        QCOMPARE(done, 500);
        QCOMPARE(threads, std::set<std::thread::id> {std::this_thread::get_id()});
    }
}

void TestHelperThreads::batchesNest()
{
    HelperThreads pool(3);
    constexpr std::size_t Outer = 2000;
    constexpr std::size_t Inner = 3000;
    std::vector<std::atomic<int>> outerCalls(Outer);
    HelperThreads::Batch outer(&pool, Outer, [&](std::size_t i) { outerCalls[i].fetch_add(1); });
    for (std::size_t i = 0; i < Outer; ++i) {
        outer.await(i);
        QCOMPARE(outerCalls[i].load(), 1);
        // True for i = 10, 510, 1010 and 1510, so four inner batches open while outer jobs are
        // still pending.
        if (i % 500 == 10) {
            // A folder inside the folder: its batch opens while the outer one is open.
            std::vector<std::atomic<int>> innerCalls(Inner);
            {
                HelperThreads::Batch inner(
                    &pool, Inner, [&](std::size_t j) { innerCalls[j].fetch_add(1); });
                for (std::size_t j = 0; j < Inner; ++j)
                    inner.await(j);
            }
            for (const auto &c : innerCalls)
                QCOMPARE(c.load(), 1);
        }
    }
}

void TestHelperThreads::leavingEarlyWithdrawsTheRest()
{
    HelperThreads pool(3);
    // 200000 jobs of at least 50 µs make 10 s of sleeping, or 2.5 s even when shared by four
    // threads.
    constexpr std::size_t Count = 200000;
    auto calls = std::make_unique<std::vector<std::atomic<int>>>(Count);
    std::atomic<std::size_t> total {0};
    {
        HelperThreads::Batch batch(&pool, Count, [&](std::size_t i) {
            (*calls)[i].fetch_add(1);
            total.fetch_add(1);
            // Slow enough that the batch cannot be through by the time it is left.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        batch.await(0);
        // Left here, as when a handler's error ends the walk in a large folder.
    }
    // Nothing more runs once the batch is gone, so its data may go too.
    const std::size_t doneAtExit = total.load();
    QVERIFY(doneAtExit < Count);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCOMPARE(total.load(), doneAtExit);
    for (const auto &c : *calls)
        QVERIFY(c.load() <= 1);
    // Freed while the pool still lives: a straggling job would now write to released memory.
    calls.reset();

    // The pool serves the next batch as before.
    std::atomic<int> next {0};
    HelperThreads::Batch again(&pool, 1000, [&](std::size_t) { next.fetch_add(1); });
    // The last job is awaited first, then all from 0 upwards, so awaits may come out of order and
    // job 999 is awaited twice without running twice.
    again.await(999);
    for (std::size_t i = 0; i < 1000; ++i)
        again.await(i);
    QCOMPARE(next.load(), 1000);
}

QTEST_GUILESS_MAIN(TestHelperThreads)
#include "tst_helperthreads.moc"
