#pragma once

#include <QtGlobal>

#include <array>
#include <limits>

namespace qb {

// Packs a local date and time as an MS-DOS date and time (date in the high 16 bits:
// (year - 1980) << 9 | month << 5 | day; time in the low 16 bits: hour << 11 |
// minute << 5 | second / 2), held to what the format can say: before 1980 gives
// 1980-01-01 00:00:00, after 2107 gives 2107-12-31 23:59:58.
qint32 packDosDateTime(int year, int month, int day, int hour, int minute, int second);

// Converts file times (seconds since the epoch) to packed MS-DOS dates and times in
// the local time zone. Looking up the zone's rules for every file of a large walk is
// slow, so it keeps the zone's offset from UTC for the quarter hours it has met, and
// only where that offset is the same at both ends of the quarter hour and gives the
// same clock time the system gives (zones whose clock counts leap seconds do not).
// Elsewhere it asks the system each time. For one thread.
class DosTimeConverter
{
public:
    qint32 convert(qint64 secondsSinceEpoch);

private:
    struct Slot
    {
        qint64 quarter = std::numeric_limits<qint64>::min();
        qint64 offset = 0; // seconds east of UTC
        bool steady = false; // offset holds for the whole quarter hour
    };
    std::array<Slot, 64> m_slots {};
};

} // namespace qb
