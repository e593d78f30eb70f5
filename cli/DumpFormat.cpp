#include "cli/DumpFormat.h"

#include "platform/tables/PxType.h"
#include "platform/tables/Value.h"

#include <QDate>

#include <charconv>

namespace qb::cli {
namespace {

// Appends `v` in decimal with at least `width` digits (a sign in front of them).
void appendPadded(QString &out, qint64 v, int width)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    const int digits = int(r.ptr - buf);
    if (v < 0)
        out.append(u'-');
    for (int i = digits; i < width; ++i)
        out.append(u'0');
    out.append(QLatin1StringView(buf, digits));
}

void appendDate(QString &out, qint64 day)
{
    const QDate date = QDate::fromJulianDay(day + Value::kJulianDayOfDay0);
    appendPadded(out, date.year(), 4);
    out.append(u'-');
    appendPadded(out, date.month(), 2);
    out.append(u'-');
    appendPadded(out, date.day(), 2);
}

void appendTime(QString &out, qint64 msecs)
{
    appendPadded(out, msecs / 3600000, 2);
    out.append(u':');
    appendPadded(out, msecs / 60000 % 60, 2);
    out.append(u':');
    appendPadded(out, msecs / 1000 % 60, 2);
    out.append(u'.');
    appendPadded(out, msecs % 1000, 3);
}

void appendHex(QString &out, const QByteArray &bytes)
{
    static const char16_t digits[] = u"0123456789abcdef";
    const qsizetype start = out.size();
    out.resize(start + 2 * bytes.size());
    QChar *dst = out.data() + start;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = QChar(digits[b >> 4]);
        *dst++ = QChar(digits[b & 0x0F]);
    }
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

void appendEscaped(QString &out, QStringView text)
{
    qsizetype plain = 0; // start of the run not yet appended
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char16_t escape = 0;
        switch (c) {
        case u'\\':
            escape = u'\\';
            break;
        case u'\t':
            escape = u't';
            break;
        case u'\n':
            escape = u'n';
            break;
        case u'\r':
            escape = u'r';
            break;
        default:
            continue;
        }
        out.append(text.mid(plain, i - plain));
        out.append(u'\\');
        out.append(QChar(escape));
        plain = i + 1;
    }
    out.append(text.mid(plain));
}

QString formatNumber(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString formatDate(qint32 day)
{
    QString out;
    appendDate(out, day);
    return out;
}

QString formatTime(qint32 msecs)
{
    QString out;
    appendTime(out, msecs);
    return out;
}

QString formatTimestamp(qint64 stamp)
{
    const qint64 day = floorDiv(stamp, Value::kMsecsPerDay);
    QString out;
    appendDate(out, day);
    out.append(u'T');
    appendTime(out, stamp - day * Value::kMsecsPerDay);
    return out;
}

Result<void> appendDumpField(QString &line, const PxTable &table, qsizetype record, int field)
{
    const PxType type = table.fields()[size_t(field)].type;
    // Formatted memos, blobs, OLE objects and graphics show their stated length; the
    // .MB need not be read for them.
    if (pxIsBlob(type) && type != PxType::Memo) {
        if (const quint32 length = table.blobLength(record, field)) {
            line.append(u'<');
            line.append(QString::number(length));
            line.append(u" bytes>");
        }
        return {};
    }

    auto value = table.value(record, field);
    if (!value)
        return value.error();
    const Value &v = *value;
    switch (v.kind()) {
    case Value::Kind::Null:
        break;
    case Value::Kind::Text:
        appendEscaped(line, v.textValue());
        break;
    case Value::Kind::Integer:
        appendPadded(line, v.intValue(), 1);
        break;
    case Value::Kind::Float:
        line.append(formatNumber(v.realValue()));
        break;
    case Value::Kind::Bool:
        line.append(v.boolValue() ? u"True" : u"False");
        break;
    case Value::Kind::Date:
        appendDate(line, v.day());
        break;
    case Value::Kind::Time:
        appendTime(line, v.msecs());
        break;
    case Value::Kind::DateTime:
        line.append(formatTimestamp(v.stamp()));
        break;
    case Value::Kind::Bytes:
        appendHex(line, v.bytesValue());
        break;
    }
    return {};
}

Result<void> writeDump(const PxTable &table, QIODevice &out)
{
    const int fieldCount = int(table.fields().size());
    QString line;
    for (int f = 0; f < fieldCount; ++f) {
        if (f > 0)
            line.append(u'\t');
        appendEscaped(line, table.fields()[size_t(f)].name);
    }
    line.append(u'\n');

    // Lines are gathered and written in chunks: one write per record would cost
    // more than the decoding.
    constexpr qsizetype kChunk = 1 << 16;
    QByteArray buffer;
    buffer.reserve(kChunk + 4096);
    const auto flush = [&]() -> Result<void> {
        if (out.write(buffer) != buffer.size())
            return makeError(Error::Io,
                QStringLiteral("the dump could not be written: %1").arg(out.errorString()));
        buffer.clear();
        return {};
    };

    buffer.append(line.toUtf8());
    for (qsizetype r = 0; r < table.recordCount(); ++r) {
        line.clear();
        for (int f = 0; f < fieldCount; ++f) {
            if (f > 0)
                line.append(u'\t');
            if (auto appended = appendDumpField(line, table, r, f); !appended) {
                // What was read so far is written before the error is reported.
                if (auto written = flush(); !written)
                    return written;
                return appended;
            }
        }
        line.append(u'\n');
        buffer.append(line.toUtf8());
        if (buffer.size() >= kChunk) {
            if (auto written = flush(); !written)
                return written;
        }
    }
    return flush();
}

QByteArray schemaText(const PxTableInfo &info)
{
    QString text;
    for (const PxField &f : info.fields) {
        appendEscaped(text, f.name);
        text.append(u'\t');
        text.append(QLatin1Char(pxTypeLetter(f.type)));
        text.append(u'\t');
        text.append(QString::number(f.size));
        text.append(u'\n');
    }
    text.append(QStringLiteral("records\t%1\n").arg(info.header.recordCount));
    text.append(QStringLiteral("codepage\t%1\n").arg(info.header.codePage));
    text.append(QStringLiteral("version\t%1\n").arg(info.header.fileVersion));
    for (const PxIndexInfo &index : info.secondaryIndexes) {
        text.append(u"index\t");
        appendEscaped(text, index.name);
        text.append(u'\t');
        for (qsizetype i = 0; i < index.fields.size(); ++i) {
            if (i > 0)
                text.append(u';');
            appendEscaped(text, index.fields[i]);
        }
        text.append(u'\n');
    }
    return text.toUtf8();
}

} // namespace qb::cli
