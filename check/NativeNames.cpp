#include "check/NativeNames.h"

namespace qb {

namespace {

constexpr char16_t EscapeBase = 0xDC00; // a byte b >= 0x80 is carried as EscapeBase + b

// The length of the valid UTF-8 sequence at bytes[i] and its code point, or 0.
int validSequence(QByteArrayView bytes, qsizetype i, char32_t &point)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    int length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = at(i + k);
        if ((c & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (c & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and points past U+10FFFF are not valid UTF-8.
    if (point < min || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    return length;
}

void appendUtf8(QByteArray &out, char32_t point)
{
    if (point < 0x80) {
        out.append(char(point));
    } else if (point < 0x800) {
        out.append(char(0xC0 | (point >> 6)));
        out.append(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.append(char(0xE0 | (point >> 12)));
        out.append(char(0x80 | ((point >> 6) & 0x3F)));
        out.append(char(0x80 | (point & 0x3F)));
    } else {
        out.append(char(0xF0 | (point >> 18)));
        out.append(char(0x80 | ((point >> 12) & 0x3F)));
        out.append(char(0x80 | ((point >> 6) & 0x3F)));
        out.append(char(0x80 | (point & 0x3F)));
    }
}

bool isEscapedByte(char16_t c)
{
    return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF;
}

QString hexByte(unsigned value)
{
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    const char16_t text[] = {u'\\', u'x', Digits[(value >> 4) & 0xF], Digits[value & 0xF]};
    return QString(reinterpret_cast<const QChar *>(text), 4);
}

} // namespace

QString nameFromNative(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            name.append(QLatin1Char(char(c)));
            ++i;
            continue;
        }
        char32_t point = 0;
        if (const int length = validSequence(bytes, i, point)) {
            if (point >= 0x10000) {
                name.append(QChar(QChar::highSurrogate(point)));
                name.append(QChar(QChar::lowSurrogate(point)));
            } else {
                name.append(QChar(char16_t(point)));
            }
            i += length;
        } else {
            name.append(QChar(char16_t(EscapeBase + c)));
            ++i;
        }
    }
    return name;
}

QByteArray nativeName(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (isEscapedByte(c)) {
            bytes.append(char(c - EscapeBase));
        } else if (QChar::isHighSurrogate(c) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(bytes, 0xFFFD);
        } else {
            appendUtf8(bytes, c);
        }
    }
    return bytes;
}

QString displayName(QStringView name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (isEscapedByte(u))
            shown += hexByte(u - EscapeBase);
        else if (u < 0x20 || u == 0x7F)
            shown += hexByte(u);
        else
            shown += c;
    }
    return shown;
}

} // namespace qb
