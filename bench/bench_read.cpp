// bench_read [--threads N] [--runs N] [--verify] TABLE.DB...
//
// Reads every record of each table with all fields as text, through the reader's
// whole-record text path (PxTable::appendRecordText: a record's texts appended one
// after another to one buffer that is reused from record to record, with where each
// ends; the path the find's scan reads), and compares the time with that of `cat` on
// the same files (each .DB and its .MB), which reads on one thread. Every pass opens
// the tables, runs on a warm cache (a first pass warms it) and is timed on its own;
// each figure is the median of --runs passes (default 5), cat's too:
//  - text, one thread, and text on N threads (the records of a table split among
//    them; an opened table may be read from several threads at once). N defaults to
//    the processors available, at most 8;
//  - for reference, the same a field at a time (PxTable::appendText), through value()
//    and fieldText() (a Value and a string per value), and value() alone (decoding
//    without text).
// Prints the records, the milliseconds of each pass, the ratios to cat (the goal is
// the one-thread ratio: at most 3 x cat; the N-thread one stands beside it), the peak
// resident memory and the size of the table files. With --verify, also checks that
// every field's text, from the whole-record path and from appendText, equals
// fieldText(value()) (or, for a value that cannot be read, its error's message) and
// prints the number of differences.

#include "platform/tables/FieldText.h"
#include "platform/tables/PxTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <span>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace qb;

namespace {

enum class Mode {
    Text, // appendRecordText into a reused buffer
    FieldText, // appendText, a field at a time, into a reused buffer
    ValueText, // value(), then fieldText()
    Decode, // value() only
    Verify, // appendRecordText and appendText against fieldText(value())
};

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Counts
{
    std::atomic<qint64> characters = 0; // keeps the text work from being optimised away
    std::atomic<qint64> errors = 0;
    std::atomic<qint64> differences = 0;
};

// What one thread counted over its records.
struct RangeCounts
{
    qint64 characters = 0;
    qint64 errors = 0;
    qint64 differences = 0;
};

std::vector<int> allFields(const PxTable &t)
{
    std::vector<int> fields(t.fields().size());
    for (size_t f = 0; f < fields.size(); ++f)
        fields[f] = int(f);
    return fields;
}

// Each way of reading in a function of its own, so that a profile tells them apart.
[[gnu::noinline]] RangeCounts readRecordTexts(const PxTable &t, qsizetype from, qsizetype to)
{
    const std::vector<int> fields = allFields(t);
    std::vector<qsizetype> ends(fields.size());
    FieldTextWriter writer;
    QString buffer;
    buffer.reserve(4096);
    RangeCounts c;
    for (qsizetype r = from; r < to; ++r) {
        buffer.truncate(0);
        c.errors += t.appendRecordText(r, fields, buffer, ends, writer);
        c.characters += buffer.size();
    }
    return c;
}

[[gnu::noinline]] RangeCounts readFieldTexts(const PxTable &t, qsizetype from, qsizetype to)
{
    const int fields = int(t.fields().size());
    FieldTextWriter writer;
    QString buffer;
    buffer.reserve(4096);
    RangeCounts c;
    for (qsizetype r = from; r < to; ++r) {
        buffer.truncate(0);
        for (int f = 0; f < fields; ++f) {
            if (!t.appendText(r, f, buffer, writer).ok())
                ++c.errors;
        }
        c.characters += buffer.size();
    }
    return c;
}

[[gnu::noinline]] RangeCounts readValueTexts(
    const PxTable &t, qsizetype from, qsizetype to, bool withText)
{
    const int fields = int(t.fields().size());
    RangeCounts c;
    for (qsizetype r = from; r < to; ++r) {
        for (int f = 0; f < fields; ++f) {
            auto v = t.value(r, f);
            if (!v) {
                ++c.errors;
                continue;
            }
            c.characters += withText ? fieldText(*v).size() : qint64(v->kind());
        }
    }
    return c;
}

[[gnu::noinline]] RangeCounts verifyTexts(const PxTable &t, qsizetype from, qsizetype to)
{
    const std::vector<int> fields = allFields(t);
    std::vector<qsizetype> ends(fields.size());
    FieldTextWriter writer;
    QString record;
    QString buffer;
    RangeCounts c;
    for (qsizetype r = from; r < to; ++r) {
        record.truncate(0);
        const int broken = t.appendRecordText(r, fields, record, ends, writer);
        int failed = 0;
        for (size_t f = 0; f < fields.size(); ++f) {
            auto v = t.value(r, int(f));
            const QString expected = v.ok() ? fieldText(*v) : v.error().message;
            failed += v.ok() ? 0 : 1;
            const qsizetype start = f == 0 ? 0 : ends[f - 1];
            if (QStringView(record).sliced(start, ends[f] - start) != expected)
                ++c.differences;
            buffer.truncate(0);
            const bool appended = t.appendText(r, int(f), buffer, writer).ok();
            if (appended != v.ok() || (v.ok() && buffer != expected))
                ++c.differences;
        }
        if (broken != failed)
            ++c.differences;
        c.errors += failed;
    }
    return c;
}

// Reads records [from, to) of a table in the given way.
void readRange(const PxTable &t, qsizetype from, qsizetype to, Mode mode, Counts *counts)
{
    RangeCounts c;
    switch (mode) {
    case Mode::Text:
        c = readRecordTexts(t, from, to);
        break;
    case Mode::FieldText:
        c = readFieldTexts(t, from, to);
        break;
    case Mode::ValueText:
        c = readValueTexts(t, from, to, true);
        break;
    case Mode::Decode:
        c = readValueTexts(t, from, to, false);
        break;
    case Mode::Verify:
        c = verifyTexts(t, from, to);
        break;
    }
    counts->characters += c.characters;
    counts->errors += c.errors;
    counts->differences += c.differences;
}

struct Pass
{
    qint64 ms = 0;
    qint64 records = 0;
    qint64 characters = 0;
    qint64 errors = 0;
    qint64 differences = 0;
    QString failure;
};

Pass readAll(const QStringList &tables, Mode mode, int threads)
{
    Pass pass;
    Counts counts;
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : tables) {
        auto table = PxTable::open(path);
        if (!table) {
            pass.failure = table.error().message;
            return pass;
        }
        const PxTable &t = **table;
        const qsizetype n = t.recordCount();
        if (threads == 1) {
            readRange(t, 0, n, mode, &counts);
        } else {
            std::vector<std::thread> workers;
            for (int i = 0; i < threads; ++i)
                workers.emplace_back(
                    readRange, std::cref(t), n * i / threads, n * (i + 1) / threads, mode, &counts);
            for (std::thread &w : workers)
                w.join();
        }
        pass.records += n;
    }
    pass.ms = timer.elapsed();
    pass.characters = counts.characters;
    pass.errors = counts.errors;
    pass.differences = counts.differences;
    return pass;
}

// The pass of median time among `runs` passes.
Pass medianPass(const QStringList &tables, Mode mode, int threads, int runs)
{
    std::vector<Pass> passes;
    for (int i = 0; i < runs; ++i) {
        passes.push_back(readAll(tables, mode, threads));
        if (!passes.back().failure.isEmpty())
            return passes.back();
    }
    std::sort(
        passes.begin(), passes.end(), [](const Pass &a, const Pass &b) { return a.ms < b.ms; });
    return passes[passes.size() / 2];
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
    QStringList args = app.arguments().mid(1);
    int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    bool verify = false;
    int runs = 5;
    QStringList tables;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--threads" && i + 1 < args.size())
            threads = std::clamp(args[++i].toInt(), 1, 64);
        else if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::clamp(args[++i].toInt(), 1, 100);
        else if (args[i] == u"--verify")
            verify = true;
        else
            tables << args[i];
    }
    if (tables.isEmpty()) {
        QTextStream(stderr)
            << "usage: bench_read [--threads N] [--runs N] [--verify] TABLE.DB...\n";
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
    readAll(tables, Mode::Text, 1); // warms the cache
    const Pass text = medianPass(tables, Mode::Text, 1, runs);
    if (!text.failure.isEmpty()) {
        QTextStream(stderr) << "bench_read: " << text.failure << '\n';
        return 1;
    }
    const Pass threaded = medianPass(tables, Mode::Text, threads, runs);
    const Pass perField = medianPass(tables, Mode::FieldText, 1, runs);
    const Pass valueText = medianPass(tables, Mode::ValueText, 1, runs);
    const Pass decode = medianPass(tables, Mode::Decode, 1, runs);
    const long rssPeak = peakRssKiB();
    Pass verified;
    if (verify)
        verified = readAll(tables, Mode::Verify, threads);

    catMilliseconds(files);
    std::vector<qint64> catRuns;
    for (int i = 0; i < runs; ++i)
        catRuns.push_back(catMilliseconds(files));
    std::sort(catRuns.begin(), catRuns.end());
    const qint64 catMs = catRuns[catRuns.size() / 2];

    out << "tables          " << tables.size() << '\n'
        << "records         " << text.records << '\n'
        << "value errors    " << text.errors << '\n'
        << "characters      " << text.characters << '\n'
        << "cat ms          " << catMs << " (cat of the .DB and .MB files)\n"
        << "text ms         " << text.ms << " (1 thread: open, append each record's texts)  "
        << "text / cat " << ratio(text.ms, catMs) << '\n'
        << "text ms         " << threaded.ms << " (" << threads << " threads)  "
        << "text / cat " << ratio(threaded.ms, catMs) << " (1 thread: " << ratio(text.ms, catMs)
        << ")\n"
        << "field text ms   " << perField.ms << " (1 thread: appendText a field at a time)  "
        << "/ cat " << ratio(perField.ms, catMs) << '\n'
        << "value+text ms   " << valueText.ms << " (1 thread: value() then fieldText())  "
        << "/ cat " << ratio(valueText.ms, catMs) << '\n'
        << "decode ms       " << decode.ms << " (1 thread: value() only, no text)  "
        << "/ cat " << ratio(decode.ms, catMs) << '\n'
        << "table files     " << bytes / 1024 << " KiB\n"
        << "peak RSS        " << rssPeak << " KiB (" << rssBefore << " KiB before reading)\n"
        << "RSS / files     " << ratio(double(rssPeak) * 1024, double(bytes))
        << " (peak resident memory per byte of table files)\n";
    const bool met = catMs > 0 && double(text.ms) <= 3.0 * double(catMs);
    out << "| read every record, all fields as text (1 thread) | " << text.ms << " ms | cat "
        << catMs << " ms | " << ratio(text.ms, catMs) << " | <= 3 x cat | "
        << (met ? "met" : "MISSED") << " |\n"
        << "| read, " << threads << " threads (for reference) | " << threaded.ms << " ms | cat "
        << catMs << " ms | " << ratio(threaded.ms, catMs) << " | - | - |\n"
        << "| read, a field at a time (1 thread, for reference) | " << perField.ms << " ms | cat "
        << catMs << " ms | " << ratio(perField.ms, catMs) << " | - | - |\n";
    if (verify)
        out << "verified        " << verified.records << " records, " << verified.differences
            << " texts differ from fieldText(value())\n";
    return 0;
}
