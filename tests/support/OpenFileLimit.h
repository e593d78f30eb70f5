#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qb::test {

// Lowers the soft limit of open file descriptors of the whole test process while it
// lives, so that a test meets a limit that the usual 1024 hides. The limit counts
// descriptor numbers: `free` more descriptors can be opened than are open now (beyond
// the lowest free number).
class OpenFileLimit
{
public:
    explicit OpenFileLimit(int free)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(lowestFreeDescriptor() + free);
        m_lowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit()
    {
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;

    bool lowered() const { return m_lowered; }

    // The number the next descriptor opened would get.
    static int lowestFreeDescriptor()
    {
        const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (probe >= 0)
            ::close(probe);
        return probe;
    }

private:
    struct rlimit m_saved = {};
    bool m_lowered = false;
};

} // namespace qb::test
