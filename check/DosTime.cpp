#include "check/DosTime.h"

#include <ctime>

namespace qb {

namespace {

constexpr qint64 QuarterHour = 15 * 60;
constexpr qint64 Day = 24 * 60 * 60;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilTime
{
    qint64 year;
    int month, day, hour, minute, second;
};

// The proleptic Gregorian date and time of a count of seconds from 1970-01-01 00:00
// (days to civil date after H. Hinnant's public-domain chrono algorithms).
CivilTime civilFromSeconds(qint64 seconds)
{
    const qint64 days = floorDiv(seconds, Day);
    const qint64 inDay = seconds - days * Day;
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60)};
}

bool localTime(qint64 seconds, tm &local)
{
    const auto when = static_cast<time_t>(seconds);
    return ::localtime_r(&when, &local) != nullptr;
}

qint32 packTm(const tm &local)
{
    return packDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
}

bool sameClock(const tm &local, const CivilTime &civil)
{
    return local.tm_year + 1900 == civil.year && local.tm_mon + 1 == civil.month
        && local.tm_mday == civil.day && local.tm_hour == civil.hour && local.tm_min == civil.minute
        && local.tm_sec == civil.second;
}

} // namespace

qint32 packDosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const auto pack = [](int y, int mo, int d, int h, int mi, int s) {
        const auto date = static_cast<quint32>((y - 1980) << 9 | mo << 5 | d);
        const auto time = static_cast<quint32>(h << 11 | mi << 5 | s / 2);
        return static_cast<qint32>(date << 16 | time);
    };
    if (year < 1980)
        return pack(1980, 1, 1, 0, 0, 0);
    if (year > 2107)
        return pack(2107, 12, 31, 23, 59, 58);
    // A leap second (60) still fits: 30 two-second units.
    return pack(year, month, day, hour, minute, second);
}

qint32 DosTimeConverter::convert(qint64 secondsSinceEpoch)
{
    const qint64 quarter = floorDiv(secondsSinceEpoch, QuarterHour);
    Slot &slot = m_slots[static_cast<std::size_t>(quarter) % m_slots.size()];
    if (slot.quarter != quarter) {
        slot.quarter = quarter;
        slot.steady = false;
        const qint64 start = quarter * QuarterHour;
        tm first {};
        tm last {};
        // Steady when the clock at both ends is UTC plus the offset at the start (a change
        // of offset within the quarter hour shows at its end).
        if (localTime(start, first) && localTime(start + QuarterHour - 1, last)) {
            slot.offset = first.tm_gmtoff;
            slot.steady = sameClock(first, civilFromSeconds(start + slot.offset))
                && sameClock(last, civilFromSeconds(start + QuarterHour - 1 + slot.offset));
        }
    }
    if (slot.steady) {
        const CivilTime t = civilFromSeconds(secondsSinceEpoch + slot.offset);
        if (t.year < 1980)
            return packDosDateTime(1979, 1, 1, 0, 0, 0);
        if (t.year > 2107)
            return packDosDateTime(2108, 1, 1, 0, 0, 0);
        return packDosDateTime(int(t.year), t.month, t.day, t.hour, t.minute, t.second);
    }
    tm local {};
    if (!localTime(secondsSinceEpoch, local))
        return packDosDateTime(secondsSinceEpoch < 0 ? 1979 : 2108, 1, 1, 0, 0, 0);
    return packTm(local);
}

} // namespace qb
