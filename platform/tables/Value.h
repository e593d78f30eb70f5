#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace qb {

// One field value of one record, decoded from the table file. Blank fields are
// Null. Dates are kept as Paradox day numbers (1 = 0001-01-01, proleptic
// Gregorian), times as milliseconds since midnight, timestamps as milliseconds
// since the start of day 0; conversions to Qt's types are at hand.
class Value
{
public:
    enum class Kind : quint8 {
        Null,
        Text, // A, M
        Integer, // S, I, +
        Float, // N, $, #
        Bool, // L
        Date, // D: day()
        Time, // T: msecs()
        DateTime, // @: stamp()
        Bytes, // Y, B, F, O, G
    };

    Value() = default;
    static Value text(QString s)
    {
        Value v(Kind::Text);
        v.m_text = std::move(s);
        return v;
    }
    static Value integer(qint64 i)
    {
        Value v(Kind::Integer);
        v.m_int = i;
        return v;
    }
    static Value real(double d)
    {
        Value v(Kind::Float);
        v.m_real = d;
        return v;
    }
    static Value boolean(bool b)
    {
        Value v(Kind::Bool);
        v.m_int = b;
        return v;
    }
    static Value date(qint32 day)
    {
        Value v(Kind::Date);
        v.m_int = day;
        return v;
    }
    static Value time(qint32 msecs)
    {
        Value v(Kind::Time);
        v.m_int = msecs;
        return v;
    }
    static Value dateTime(qint64 stamp)
    {
        Value v(Kind::DateTime);
        v.m_int = stamp;
        return v;
    }
    static Value bytes(QByteArray b)
    {
        Value v(Kind::Bytes);
        v.m_bytes = std::move(b);
        return v;
    }

    static Value fromDate(QDate d) { return date(qint32(d.toJulianDay() - kJulianDayOfDay0)); }
    static Value fromTime(QTime t) { return time(t.msecsSinceStartOfDay()); }
    static Value fromDateTime(const QDateTime &dt)
    {
        return dateTime(qint64(dt.date().toJulianDay() - kJulianDayOfDay0) * kMsecsPerDay
            + dt.time().msecsSinceStartOfDay());
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    const QString &textValue() const { return m_text; }
    qint64 intValue() const { return m_int; }
    double realValue() const { return m_real; }
    bool boolValue() const { return m_int != 0; }
    qint32 day() const { return qint32(m_int); }
    qint32 msecs() const { return qint32(m_int); }
    qint64 stamp() const { return m_int; }
    const QByteArray &bytesValue() const { return m_bytes; }

    QDate toDate() const
    {
        if (m_kind == Kind::DateTime)
            return QDate::fromJulianDay(floorDiv(m_int, kMsecsPerDay) + kJulianDayOfDay0);
        return QDate::fromJulianDay(m_int + kJulianDayOfDay0);
    }
    QTime toTime() const
    {
        if (m_kind == Kind::DateTime)
            return QTime::fromMSecsSinceStartOfDay(
                int(m_int - floorDiv(m_int, kMsecsPerDay) * kMsecsPerDay));
        return QTime::fromMSecsSinceStartOfDay(int(m_int));
    }
    QDateTime toDateTime() const { return QDateTime(toDate(), toTime()); }

    friend bool operator==(const Value &a, const Value &b)
    {
        return a.m_kind == b.m_kind && a.m_int == b.m_int
            && (a.m_real == b.m_real || (a.m_real != a.m_real && b.m_real != b.m_real))
            && a.m_text == b.m_text && a.m_bytes == b.m_bytes;
    }

    // Julian day of Paradox day 0 (0001-01-01 is day 1 and Julian day 1721426).
    static constexpr qint64 kJulianDayOfDay0 = 1721425;
    static constexpr qint64 kMsecsPerDay = 86400000;

private:
    explicit Value(Kind k)
        : m_kind(k)
    { }
    static qint64 floorDiv(qint64 a, qint64 b)
    {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    }

    Kind m_kind = Kind::Null;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_text;
    QByteArray m_bytes;
};

} // namespace qb
