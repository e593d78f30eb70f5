#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qb {

// Fontconfig reads its configuration files and its font caches the first time a font is
// asked for, and that takes longer than anything else the program does before its
// window shows. A FontconfigWarmUp has them read on a thread of its own, started before
// the application object is made, so that the reading goes on while Qt starts, the home
// folder is claimed and the splash screen shows. msSansSerif() waits for that reading
// before it asks for the first font.
//
// Once the application object is made, thenLookUp() has the same thread look up the
// fonts the first window sets its texts in. What Qt finds then is kept for all threads:
// its font list, the faces that stand in for each font's missing letters. The faces
// themselves are loaded by each thread for itself. Qt's font database is safe on any
// thread; the lookup goes on beside the main thread's own.
//
// One runs at a time, made and ended on the main thread. Fontconfig's loading of its
// configuration may run on any thread: a thread that asks for a font meanwhile loads one
// of its own, and one of the two is kept. Where no thread can be started, fontconfig
// loads at the first font, as it would without this.
class FontconfigWarmUp
{
public:
    FontconfigWarmUp();
    ~FontconfigWarmUp() { finish(); }
    FontconfigWarmUp(const FontconfigWarmUp &) = delete;
    FontconfigWarmUp &operator=(const FontconfigWarmUp &) = delete;

    // Runs `lookUp` on the thread once fontconfig has been read. Call once, after the
    // application object is made, and finish() before it goes.
    void thenLookUp(std::function<void()> lookUp);
    // Lets the thread go (a lookup given it is done first) and waits for it to end.
    void finish();

    // Waits until the running warm-up, if there is one, has read fontconfig's files
    // (not for its lookup). Returns at once on the warm-up's own thread.
    static void await();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_read = false; // fontconfig's files are read
    bool m_closing = false; // no lookup comes any more
    std::function<void()> m_lookUp;
    std::thread m_thread;
};

} // namespace qb
