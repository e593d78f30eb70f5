#include "platform/widgets/FontconfigWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

namespace qb {

namespace {
std::atomic<FontconfigWarmUp *> running = nullptr;
} // namespace

FontconfigWarmUp::FontconfigWarmUp()
{
    try {
        m_thread = std::thread([this] { run(); });
        running = this;
    } catch (const std::system_error &) {
        // No thread: fontconfig loads at the first font.
    }
}

void FontconfigWarmUp::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    FontconfigWarmUp *self = this;
    running.compare_exchange_strong(self, nullptr);
}

void FontconfigWarmUp::run()
{
    // A failure to load is not this thread's to report: the first font asked for meets
    // it again, and Qt says what went wrong.
    FcInit();
    std::function<void()> lookUp;
    {
        std::unique_lock lock(m_mutex);
        m_read = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_closing || m_lookUp; });
        lookUp = std::move(m_lookUp);
    }
    if (lookUp)
        lookUp();
}

void FontconfigWarmUp::thenLookUp(std::function<void()> lookUp)
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        m_lookUp = std::move(lookUp);
    }
    m_changed.notify_all();
}

void FontconfigWarmUp::await()
{
    FontconfigWarmUp *const warmUp = running;
    if (!warmUp || !warmUp->m_thread.joinable()
        || warmUp->m_thread.get_id() == std::this_thread::get_id())
        return;
    std::unique_lock lock(warmUp->m_mutex);
    warmUp->m_changed.wait(lock, [warmUp] { return warmUp->m_read; });
}

} // namespace qb
