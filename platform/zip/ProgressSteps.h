#pragma once

#include <QtGlobal>

namespace qb::zip {

// How an entry's output is cut into progress steps. The update dialog's gauge counts
// one unit per step against a maximum of count(), so count() is what a report of a
// new entry carries as its size. A step is 64 KiB of output; an entry larger than
// 64 MiB gets longer steps so that it never gives more than MaxSteps of them. An
// empty entry has no steps.
class ProgressSteps
{
public:
    static constexpr quint64 MinStepBytes = 64 * 1024;
    static constexpr quint64 MaxSteps = 1024;

    explicit constexpr ProgressSteps(quint64 entrySize)
        : m_stepBytes(entrySize > MinStepBytes * MaxSteps ? (entrySize + MaxSteps - 1) / MaxSteps
                                                          : MinStepBytes)
        , m_count(entrySize / m_stepBytes + (entrySize % m_stepBytes != 0 ? 1 : 0))
    { }

    constexpr quint64 stepBytes() const { return m_stepBytes; }
    constexpr quint64 count() const { return m_count; }

    // How many steps lie wholly within the first bytesWritten bytes.
    constexpr quint64 completed(quint64 bytesWritten) const { return bytesWritten / m_stepBytes; }

private:
    quint64 m_stepBytes;
    quint64 m_count;
};

} // namespace qb::zip
