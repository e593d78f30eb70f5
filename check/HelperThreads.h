#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

// A few threads that work ahead of one walking thread through batches of small
// independent jobs, such as examining every entry of a large folder: the file system
// answers one examination at a time per thread, so while the walking thread reports
// the entries in order, the helpers have the next ones examined. Batches nest (a
// subfolder's batch is posted while its parent's is still open); helpers take the
// newest batch first, which is the one the walking thread needs next. The threads are
// started on first use and stopped when the object goes.
class HelperThreads
{
public:
    // helpers: how many threads to start; 0 leaves every job to the walking thread.
    explicit HelperThreads(int helpers);
    ~HelperThreads();
    HelperThreads(const HelperThreads &) = delete;
    HelperThreads &operator=(const HelperThreads &) = delete;

    // A count of helpers that suits this machine.
    static int suitableCount();

    // The jobs job(0) ... job(count - 1), offered to the helpers while it lives. The
    // thread that made it calls await(i) before it uses the result of job i; that does
    // the job there and then unless a helper has done or begun it. job must not throw
    // and must be safe to call from several threads at once for different i. The
    // destructor withdraws the jobs no one has begun and waits for the begun ones, so
    // job's data may go right after it.
    class Batch
    {
    public:
        // pool may be null: every job is then done by await.
        Batch(HelperThreads *pool, std::size_t count, std::function<void(std::size_t)> job);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        void await(std::size_t i);

    private:
        friend class HelperThreads;
        // Takes the next run of jobs no one has begun and does it; false when none is
        // left.
        bool doNextRun();
        bool hasUnclaimedRuns() const;

        HelperThreads *const m_pool;
        const std::size_t m_count;
        const std::size_t m_runs;
        const std::function<void(std::size_t)> m_job;
        std::unique_ptr<std::atomic<bool>[]> m_runDone;
        std::atomic<std::size_t> m_nextRun {0};
        int m_users = 0; // helpers inside this batch; guarded by the pool's mutex
    };

private:
    void start();
    void post(Batch *batch);
    void withdraw(Batch *batch);
    void helperLoop();
    Batch *batchWithWork() const; // under m_mutex

    int m_wanted;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a batch was posted, or quit
    std::condition_variable m_left; // a helper left a batch
    std::vector<Batch *> m_batches; // open batches, oldest first; guarded by m_mutex
    bool m_quit = false; // guarded by m_mutex
};

} // namespace qb
