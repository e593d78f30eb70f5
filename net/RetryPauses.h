#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qb::net {

// How often and after which pauses the download dialog tries a transfer again that
// failed in passing (see http::isPassingFailure), and the waiting itself. The program
// uses standard(): three retries after 1, 4 and 16 s. Tests give shorter pauses, or
// replace wait() to let the pause end when they choose. GUI thread only.
class RetryPauses
{
public:
    explicit RetryPauses(std::vector<std::chrono::milliseconds> pauses);
    virtual ~RetryPauses();

    static std::unique_ptr<RetryPauses> standard();

    // The most retries of one file.
    int retries() const { return int(m_pauses.size()); }
    // The pause before retry `retry` (1 to retries()).
    std::chrono::milliseconds pauseBefore(int retry) const;

    // Called while a pause runs, once a second, with the time left (whole seconds).
    using Tick = std::function<void(std::chrono::milliseconds left)>;

    // Calls `done` from the event loop once the pause before `retry` has passed, and
    // `tick` (when given) each second before that. One wait at a time: a new wait,
    // stop() or the object's end drops the one before.
    virtual void wait(int retry, std::function<void()> done, Tick tick = {});
    virtual void stop();

private:
    void step();

    std::vector<std::chrono::milliseconds> m_pauses;
    QTimer m_timer;
    int m_secondsLeft = 0;
    std::function<void()> m_done;
    Tick m_tick;
};

} // namespace qb::net
