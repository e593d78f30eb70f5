#include "RetryPauses.h"

namespace qb::net {

RetryPauses::RetryPauses(std::vector<std::chrono::milliseconds> pauses)
    : m_pauses(std::move(pauses))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        // Taken first: `done` may start the next wait.
        std::function<void()> done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done();
    });
}

RetryPauses::~RetryPauses() = default;

std::unique_ptr<RetryPauses> RetryPauses::standard()
{
    using namespace std::chrono_literals;
    return std::make_unique<RetryPauses>(std::vector<std::chrono::milliseconds> {1s, 4s, 16s});
}

std::chrono::milliseconds RetryPauses::pauseBefore(int retry) const
{
    if (m_pauses.empty())
        return std::chrono::milliseconds::zero();
    const int i = qBound(1, retry, int(m_pauses.size())) - 1;
    return m_pauses[size_t(i)];
}

void RetryPauses::wait(int retry, std::function<void()> done)
{
    m_done = std::move(done);
    m_timer.start(pauseBefore(retry));
}

void RetryPauses::stop()
{
    m_timer.stop();
    m_done = nullptr;
}

} // namespace qb::net
