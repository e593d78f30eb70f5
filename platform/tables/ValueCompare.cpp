#include "platform/tables/ValueCompare.h"

#include <cstring>

namespace qb {

bool numericValue(const Value &v, double *out)
{
    switch (v.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Bool:
    case Value::Kind::Date:
    case Value::Kind::Time:
    case Value::Kind::DateTime:
        *out = double(v.intValue());
        return true;
    case Value::Kind::Float:
        *out = v.realValue();
        return true;
    default:
        return false;
    }
}

int compareValues(const Value &a, const Value &b, SortOrder order, bool caseInsensitive)
{
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());

    if (a.kind() == Value::Kind::Text && b.kind() == Value::Kind::Text) {
        if (caseInsensitive)
            return compareText(a.textValue().toCaseFolded(), b.textValue().toCaseFolded(), order);
        return compareText(a.textValue(), b.textValue(), order);
    }
    if (a.kind() == Value::Kind::Bytes && b.kind() == Value::Kind::Bytes) {
        const QByteArray &x = a.bytesValue(), &y = b.bytesValue();
        const int c
            = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }

    double x = 0, y = 0;
    const bool xn = numericValue(a, &x);
    const bool yn = numericValue(b, &y);
    if (xn && yn)
        return x < y ? -1 : (x > y ? 1 : 0);

    // One number, one text: as numbers when the text reads as one.
    if (xn != yn) {
        const Value &text = xn ? b : a;
        if (text.kind() == Value::Kind::Text) {
            bool ok = false;
            const double t = text.textValue().trimmed().toDouble(&ok);
            if (ok) {
                const double n = xn ? x : y;
                const int c = n < t ? -1 : (n > t ? 1 : 0);
                return xn ? c : -c;
            }
            const QString n = QString::number(xn ? x : y, 'g', 15);
            const int c = compareText(n, text.textValue(), order);
            return xn ? c : -c;
        }
    }
    // Kinds without a common form: order by kind, so the order stays total.
    return int(a.kind()) < int(b.kind()) ? -1 : 1;
}

} // namespace qb
