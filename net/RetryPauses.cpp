#include "net/RetryPauses.h"

namespace qb::net {

using namespace std::chrono;

RetryPauses::RetryPauses(std::vector<milliseconds> pauses)
    : m_pauses(std::move(pauses))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { step(); });
}

RetryPauses::~RetryPauses() = default;

std::unique_ptr<RetryPauses> RetryPauses::standard()
{
    return std::make_unique<RetryPauses>(std::vector<milliseconds> {1s, 4s, 16s});
}

milliseconds RetryPauses::pauseBefore(int retry) const
{
    if (m_pauses.empty())
        return milliseconds::zero();
    const int i = qBound(1, retry, int(m_pauses.size())) - 1;
    return m_pauses[size_t(i)];
}

void RetryPauses::wait(int retry, std::function<void()> done, Tick tick)
{
    m_done = std::move(done);
    m_tick = std::move(tick);
    const milliseconds pause = qMax(pauseBefore(retry), milliseconds::zero());
    // Whole seconds left, counted down once a second; the first step takes the
    // pause's fraction of a second (or a whole one).
    m_secondsLeft = int((pause + 999ms) / 1000ms);
    m_timer.start(pause - seconds(qMax(0, m_secondsLeft - 1)));
}

void RetryPauses::step()
{
    --m_secondsLeft;
    if (m_secondsLeft <= 0) {
        // Taken first: `done` may start the next wait.
        std::function<void()> done = std::move(m_done);
        m_done = nullptr;
        m_tick = nullptr;
        if (done)
            done();
        return;
    }
    if (m_tick)
        m_tick(seconds(m_secondsLeft));
    m_timer.start(1s);
}

void RetryPauses::stop()
{
    m_timer.stop();
    m_done = nullptr;
    m_tick = nullptr;
}

} // namespace qb::net
