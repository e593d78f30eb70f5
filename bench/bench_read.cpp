// bench_read [--threads N] TABLE.DB...
//
// Reads every record of each table with all fields as text, the way the engine's
// field text will (Value, then a plain text form), and compares the time with that
// of `cat` on the same files (each .DB and its .MB). Both run twice on a warm
// cache; the second run counts. Prints the records, the elapsed milliseconds (also
// for decoding alone, without text), the peak resident memory and the size of the
// table files. With --threads the records of each table are split among N threads
// (an opened table may be read from several threads at once).

#include "PxTable.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <atomic>
#include <charconv>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace qb;

namespace {

// "YYYY-MM-DD" into `out`, for the years 0..9999 a table can hold sensibly.
void putDate(char *out, const QDate &d)
{
    int year = qBound(0, d.year(), 9999);
    for (int i = 3; i >= 0; --i, year /= 10)
        out[i] = char('0' + year % 10);
    out[4] = '-';
    out[5] = char('0' + d.month() / 10);
    out[6] = char('0' + d.month() % 10);
    out[7] = '-';
    out[8] = char('0' + d.day() / 10);
    out[9] = char('0' + d.day() % 10);
}

// "HH:MM:SS.zzz" into `out`.
void putTime(char *out, qint64 ms)
{
    const int parts[] = {int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60)};
    for (int i = 0; i < 3; ++i) {
        out[3 * i] = char('0' + parts[i] / 10 % 10);
        out[3 * i + 1] = char('0' + parts[i] % 10);
        out[3 * i + 2] = i < 2 ? ':' : '.';
    }
    out[9] = char('0' + ms / 100 % 10);
    out[10] = char('0' + ms / 10 % 10);
    out[11] = char('0' + ms % 10);
}

// A value as text, simply: what a grid cell would show.
QString valueText(const Value &v)
{
    char buf[32];
    switch (v.kind()) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Text:
        return v.textValue();
    case Value::Kind::Integer: {
        const auto end = std::to_chars(buf, buf + sizeof buf, v.intValue()).ptr;
        return QString::fromLatin1(buf, end - buf);
    }
    case Value::Kind::Float:
        return QString::number(v.realValue(), 'g', 15);
    case Value::Kind::Bool:
        return v.boolValue() ? QStringLiteral("True") : QStringLiteral("False");
    case Value::Kind::Date:
        putDate(buf, v.toDate());
        return QString::fromLatin1(buf, 10);
    case Value::Kind::Time:
        putTime(buf, v.msecs());
        return QString::fromLatin1(buf, 12);
    case Value::Kind::DateTime:
        putDate(buf, v.toDate());
        buf[10] = 'T';
        putTime(buf + 11, v.toTime().msecsSinceStartOfDay());
        return QString::fromLatin1(buf, 23);
    case Value::Kind::Bytes:
        return QString::number(v.bytesValue().size());
    }
    return {};
}

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Pass
{
    qint64 records = 0;
    qint64 characters = 0; // keeps the text work from being optimised away
    qint64 errors = 0;
    QString failure;
};

// Reads records [from, to) of a table; with `asText` also makes every value text.
void readRange(const PxTable &t, qsizetype from, qsizetype to, bool asText,
    std::atomic<qint64> *characters, std::atomic<qint64> *errors)
{
    const int fields = int(t.fields().size());
    qint64 chars = 0;
    qint64 failed = 0;
    for (qsizetype r = from; r < to; ++r) {
        for (int f = 0; f < fields; ++f) {
            auto v = t.value(r, f);
            if (!v) {
                ++failed;
                continue;
            }
            chars += asText ? valueText(*v).size() : qint64(v->kind());
        }
    }
    *characters += chars;
    *errors += failed;
}

Pass readAll(const QStringList &tables, bool asText, int threads)
{
    Pass pass;
    std::atomic<qint64> characters = 0;
    std::atomic<qint64> errors = 0;
    for (const QString &path : tables) {
        auto table = PxTable::open(path);
        if (!table) {
            pass.failure = table.error().message;
            return pass;
        }
        const PxTable &t = **table;
        const qsizetype n = t.recordCount();
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back(readRange, std::cref(t), n * i / threads, n * (i + 1) / threads,
                asText, &characters, &errors);
        }
        for (std::thread &w : workers)
            w.join();
        pass.records += n;
    }
    pass.characters = characters;
    pass.errors = errors;
    return pass;
}

qint64 catMilliseconds(const QStringList &files)
{
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cat.start(QStringLiteral("cat"), files);
    if (!cat.waitForFinished(-1) || cat.exitCode() != 0)
        return -1;
    return timer.elapsed();
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("n/a");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList tables = app.arguments().mid(1);
    int threads = 1;
    if (tables.size() >= 2 && tables.first() == u"--threads") {
        threads = qBound(1, tables.at(1).toInt(), 64);
        tables = tables.mid(2);
    }
    if (tables.isEmpty()) {
        QTextStream(stderr) << "usage: bench_read [--threads N] TABLE.DB...\n";
        return 2;
    }

    // The table files: each .DB and, where there is one, its .MB.
    QStringList files;
    qint64 bytes = 0;
    for (const QString &table : tables) {
        const QFileInfo info(table);
        files << table;
        bytes += info.size();
        for (const QString &suffix : {QStringLiteral("MB"), QStringLiteral("mb")}) {
            const QFileInfo mb(info.path() + u'/' + info.completeBaseName() + u'.' + suffix);
            if (mb.exists()) {
                files << mb.filePath();
                bytes += mb.size();
                break;
            }
        }
    }

    const long rssBefore = peakRssKiB();
    readAll(tables, true, threads); // warms the cache
    QElapsedTimer timer;
    timer.start();
    const Pass pass = readAll(tables, true, threads);
    const qint64 readMs = timer.elapsed();
    if (!pass.failure.isEmpty()) {
        QTextStream(stderr) << "bench_read: " << pass.failure << '\n';
        return 1;
    }
    timer.restart();
    readAll(tables, false, threads);
    const qint64 decodeMs = timer.elapsed();
    const long rssPeak = peakRssKiB();

    catMilliseconds(files);
    const qint64 catMs = catMilliseconds(files);

    out << "tables        " << tables.size() << " (" << threads << " thread(s) each)\n"
        << "records       " << pass.records << '\n'
        << "value errors  " << pass.errors << '\n'
        << "characters    " << pass.characters << '\n'
        << "read ms       " << readMs << " (open, decode every value and make it text)\n"
        << "decode ms     " << decodeMs << " (open and decode every value, no text)\n"
        << "cat ms        " << catMs << " (cat of the .DB and .MB files)\n"
        << "read / cat    " << ratio(readMs, catMs) << '\n'
        << "table files   " << bytes / 1024 << " KiB\n"
        << "peak RSS      " << rssPeak << " KiB (" << rssBefore << " KiB before reading)\n"
        << "RSS / files   " << ratio(double(rssPeak - rssBefore) * 1024, double(bytes))
        << " (memory added by reading, per byte of table files)\n";
    return 0;
}
