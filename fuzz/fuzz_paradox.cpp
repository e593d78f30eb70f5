// libFuzzer target for the Paradox reader. The input is a table file, optionally
// followed by its blob file, a composite index file and a single-field index file,
// the parts joined by the separator "--QB-MB--":
//
//     T.DB [--QB-MB-- T.MB [--QB-MB-- T.XG0 [--QB-MB-- T.X01]]]
//
// Each part is written to a temporary folder, the table is inspected and opened,
// and every value of every record is read and formatted as the dump does. The
// reader's fast paths (appendText, text, number) must give what value() gives for
// every value, errors included, and appendRecordText what appendText gives field by
// field (memo text widened the baseline way there, the best way the processor has in
// appendRecordText); any difference stops the fuzzer. Then the orders the
// sort builds by each field must each be a permutation of the records.

#include "cli/DumpFormat.h"
#include "platform/tables/FieldText.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/TableStore.h"
#include "platform/tables/TextBuffer.h"
#include "platform/tables/ValueCompare.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const QByteArray kSeparator = QByteArrayLiteral(QB_FUZZ_SEPARATOR_TEXT);

void writePart(const QString &path, const QByteArray *bytes)
{
    if (!bytes) {
        QFile::remove(path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(*bytes) != bytes->size())
        qFatal("fuzz_paradox: cannot write %s", qPrintable(path));
}

[[noreturn]] void fail()
{
    __builtin_trap();
}

// The fast paths against value() for one value.
void compareFastPaths(const qb::PxTable &t, qsizetype r, int f, qb::FieldTextWriter &writer)
{
    static QString appended;
    static QString scratch;
    const auto value = t.value(r, f);
    appended = QStringLiteral("<");
    const auto result = t.appendText(r, f, appended, writer);
    if (result.ok() != value.ok())
        fail();
    if (!value.ok()) {
        if (result.error().message != value.error().message || appended.size() != 1)
            fail();
        if (!t.text(r, f, scratch).isEmpty() || t.number(r, f))
            fail();
        return;
    }
    if (QStringView(appended).mid(1) != qb::fieldText(*value, writer.locale()))
        fail();
    const QStringView text = t.text(r, f, scratch);
    if (value->kind() == qb::Value::Kind::Text ? text != value->textValue() : !text.isEmpty())
        fail();
    double magnitude = 0;
    const bool hasMagnitude = qb::numericValue(*value, &magnitude);
    const auto number = t.number(r, f);
    if (number.has_value() != hasMagnitude)
        fail();
    if (number && *number != magnitude && !(std::isnan(*number) && std::isnan(magnitude)))
        fail();
}

// A record's texts at once against appendText field by field: all fields, then in
// reverse with a field the table lacks. The texts field by field are made with the
// baseline widening of memo text, those at once with the best the processor has.
void compareRecordTexts(const qb::PxTable &t, qsizetype r, qb::FieldTextWriter &writer)
{
    static QString expected;
    static QString appended;
    static std::vector<int> fields;
    static std::vector<qsizetype> ends;
    const int count = int(t.fields().size());
    for (const bool reversed : {false, true}) {
        fields.clear();
        for (int f = 0; f < count; ++f)
            fields.push_back(reversed ? count - 1 - f : f);
        if (reversed)
            fields.push_back(count);
        expected = QStringLiteral("<");
        int broken = 0;
        ends.clear();
        qb::px::setBaselineWideningOnly(true);
        for (const int f : fields) {
            const auto result = t.appendText(r, f, expected, writer);
            if (!result.ok()) {
                expected += result.error().message;
                ++broken;
            }
            ends.push_back(expected.size());
        }
        qb::px::setBaselineWideningOnly(false);
        const std::vector<qsizetype> expectedEnds = ends;
        appended = QStringLiteral("<");
        if (t.appendRecordText(r, fields, appended, ends, writer) != broken || appended != expected
            || ends != expectedEnds)
            fail();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("fuzz_paradox: no temporary folder");

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() < 3) {
        const qsizetype at = input.indexOf(kSeparator, from);
        if (at < 0)
            break;
        parts.append(input.mid(from, at - from));
        from = at + kSeparator.size();
    }
    parts.append(input.mid(from));

    const QString table = dir.filePath(QStringLiteral("T.DB"));
    const char *const names[] = {"T.DB", "T.MB", "T.XG0", "T.X01"};
    for (int i = 0; i < 4; ++i)
        writePart(
            dir.filePath(QLatin1StringView(names[i])), i < parts.size() ? &parts[i] : nullptr);

    if (auto info = qb::PxTable::inspect(table)) {
        for (const qb::PxIndexInfo &index : info->secondaryIndexes)
            (void)index.fields.join(u';');
    }
    auto opened = qb::PxTable::open(table);
    if (!opened)
        return 0;
    const qb::PxTable &t = **opened;
    static qb::FieldTextWriter writer;
    QString line;
    for (qsizetype r = 0; r < t.recordCount(); ++r) {
        for (int f = 0; f < int(t.fields().size()); ++f) {
            (void)t.isNull(r, f);
            (void)t.blobLength(r, f);
            (void)t.fieldBytes(r, f);
            (void)t.value(r, f);
            line.clear();
            (void)qb::cli::appendDumpField(line, t, r, f);
            compareFastPaths(t, r, f, writer);
        }
        compareRecordTexts(t, r, writer);
    }
    opened->reset(); // the store below opens the table again

    // Orders by each field and by two, as the sort builds them: each a permutation
    // of the records, or an error.
    auto store = qb::TableStore::open(table);
    if (!store)
        return 0;
    const qsizetype n = (*store)->recordCount();
    const int fields = int((*store)->table().fields().size());
    std::vector<char> seen;
    for (int f = 0; f < fields; ++f) {
        for (const QList<int> &list : {QList<int> {f}, QList<int> {f, (f + 1) % fields}}) {
            for (const bool ci : {false, true}) {
                auto order = (*store)->orderBy(list, ci, f % 2 == 1);
                if (!order)
                    continue;
                seen.assign(size_t(n), 0);
                for (qsizetype pos = 0; pos < n; ++pos) {
                    const quint32 record = (*order)->recordAt(pos);
                    if (record >= quint64(n) || seen[record] || (*order)->positionOf(record) != pos)
                        fail();
                    seen[record] = 1;
                }
            }
        }
    }
    return 0;
}
