#pragma once

#include <QtGlobal>

#include <cstddef>

namespace qb::sample {

// A small random source whose sequence is fixed by its seed on every platform and
// compiler (the standard library's distributions are not), so that a seed always
// gives the same catalog, byte for byte.
class SampleRandom
{
public:
    explicit SampleRandom(quint64 seed)
        : m_state(seed)
    { }

    // SplitMix64.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (n > 0).
    int below(int n) { return int((next() >> 11) % quint64(n)); }
    // lo .. hi, both included.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // True in `percent` of the calls.
    bool chance(int percent) { return below(100) < percent; }
    // 0 <= x < 1.
    double unit() { return double(next() >> 11) / double(1ull << 53); }

    template<typename T, std::size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[below(int(N))];
    }

    // A seed for the n-th item of a kind, independent of how many numbers were
    // drawn before it.
    static quint64 derive(quint64 seed, quint64 kind, quint64 n)
    {
        SampleRandom r(seed ^ (kind * 0xD6E8FEB86659FD93ull) ^ (n * 0x9E3779B97F4A7C15ull));
        r.next();
        return r.next();
    }

private:
    quint64 m_state;
};

} // namespace qb::sample
