#pragma once

#include <thread>

namespace qb {

// Fontconfig reads its configuration files and its font caches the first time a font is
// asked for, and that takes longer than anything else the program does before its
// window shows. A FontconfigWarmUp has them read on a thread of its own, started before
// the application object is made, so that the reading goes on while Qt starts, the home
// folder is claimed and the first pictures are decoded. msSansSerif() waits for it
// before it asks for the first font.
//
// One runs at a time, made and ended on the main thread. Fontconfig's loading of its
// configuration may run on any thread: a thread that asks for a font meanwhile loads one
// of its own, and one of the two is kept. Where no thread can be started, fontconfig
// loads at the first font, as it would without this.
class FontconfigWarmUp
{
public:
    FontconfigWarmUp();
    ~FontconfigWarmUp();
    FontconfigWarmUp(const FontconfigWarmUp &) = delete;
    FontconfigWarmUp &operator=(const FontconfigWarmUp &) = delete;

    // Waits until the running warm-up, if there is one, has done.
    static void await();

private:
    std::thread m_thread;
};

} // namespace qb
