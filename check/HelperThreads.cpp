#include "check/HelperThreads.h"

#include <algorithm>
#include <system_error>

namespace qb {

namespace {

// Jobs are handed out in runs of this many, so that threads rarely meet on a counter.
constexpr std::size_t RunLength = 16;

} // namespace

HelperThreads::HelperThreads(int helpers)
    : m_wanted(std::max(0, helpers))
{ }

HelperThreads::~HelperThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

int HelperThreads::suitableCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : int(std::min(3u, cores - 1));
}

void HelperThreads::start()
{
    const int wanted = m_wanted;
    m_wanted = 0; // started once, whatever comes of it
    try {
        for (int i = 0; i < wanted; ++i)
            m_threads.emplace_back([this] { helperLoop(); });
    } catch (const std::system_error &) {
        // No more threads to be had: the ones started, if any, do the helping.
    }
}

void HelperThreads::post(Batch *batch)
{
    if (m_wanted > 0)
        start();
    if (m_threads.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_batches.push_back(batch);
    }
    m_wake.notify_all();
}

void HelperThreads::withdraw(Batch *batch)
{
    std::unique_lock lock(m_mutex);
    const auto it = std::find(m_batches.begin(), m_batches.end(), batch);
    if (it == m_batches.end())
        return;
    m_batches.erase(it);
    m_left.wait(lock, [&] { return batch->m_users == 0; });
}

HelperThreads::Batch *HelperThreads::batchWithWork() const
{
    for (auto it = m_batches.rbegin(); it != m_batches.rend(); ++it)
        if ((*it)->hasUnclaimedRuns())
            return *it;
    return nullptr;
}

void HelperThreads::helperLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        Batch *batch = nullptr;
        m_wake.wait(lock, [&] { return m_quit || (batch = batchWithWork()) != nullptr; });
        if (m_quit)
            return;
        ++batch->m_users;
        lock.unlock();
        while (batch->doNextRun()) { }
        lock.lock();
        if (--batch->m_users == 0)
            m_left.notify_all();
    }
}

HelperThreads::Batch::Batch(
    HelperThreads *pool, std::size_t count, std::function<void(std::size_t)> job)
    : m_pool(pool)
    , m_count(count)
    , m_runs((count + RunLength - 1) / RunLength)
    , m_job(std::move(job))
    , m_runDone(new std::atomic<bool>[m_runs] {})
{
    if (m_pool && m_runs > 1)
        m_pool->post(this);
}

HelperThreads::Batch::~Batch()
{
    // No run is handed out from here on; helpers finish the ones they have.
    m_nextRun.store(m_runs, std::memory_order_relaxed);
    if (m_pool)
        m_pool->withdraw(this);
}

bool HelperThreads::Batch::hasUnclaimedRuns() const
{
    return m_nextRun.load(std::memory_order_relaxed) < m_runs;
}

bool HelperThreads::Batch::doNextRun()
{
    const std::size_t run = m_nextRun.fetch_add(1, std::memory_order_relaxed);
    if (run >= m_runs)
        return false;
    const std::size_t end = std::min(m_count, (run + 1) * RunLength);
    for (std::size_t i = run * RunLength; i < end; ++i)
        m_job(i);
    m_runDone[run].store(true, std::memory_order_release);
    return true;
}

void HelperThreads::Batch::await(std::size_t i)
{
    const std::size_t run = i / RunLength;
    while (!m_runDone[run].load(std::memory_order_acquire)) {
        // Runs are handed out in order: take the next one until this one is done, and
        // once all are handed out, wait for the helper that has it.
        if (!doNextRun())
            std::this_thread::yield();
    }
}

} // namespace qb
