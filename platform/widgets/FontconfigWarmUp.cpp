#include "platform/widgets/FontconfigWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

namespace qb {

namespace {
FontconfigWarmUp *running = nullptr;
} // namespace

FontconfigWarmUp::FontconfigWarmUp()
{
    try {
        // A failure to load is not this thread's to report: the first font asked for
        // meets it again, and Qt says what went wrong.
        m_thread = std::thread([] { FcInit(); });
        running = this;
    } catch (const std::system_error &) {
        // No thread: fontconfig loads at the first font.
    }
}

FontconfigWarmUp::~FontconfigWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
    if (running == this)
        running = nullptr;
}

void FontconfigWarmUp::await()
{
    if (running && running->m_thread.joinable())
        running->m_thread.join();
}

} // namespace qb
