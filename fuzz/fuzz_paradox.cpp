// libFuzzer target for the Paradox reader. The input is a table file, optionally
// followed by its blob file, a composite index file and a single-field index file,
// the parts joined by the separator "--QB-MB--":
//
//     T.DB [--QB-MB-- T.MB [--QB-MB-- T.XG0 [--QB-MB-- T.X01]]]
//
// Each part is written to a temporary folder, the table is inspected and opened,
// and every value of every record is read and formatted as the dump does.

#include "DumpFormat.h"
#include "PxTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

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
    QString line;
    for (qsizetype r = 0; r < t.recordCount(); ++r) {
        for (int f = 0; f < int(t.fields().size()); ++f) {
            (void)t.isNull(r, f);
            (void)t.blobLength(r, f);
            (void)t.fieldBytes(r, f);
            (void)t.value(r, f);
            line.clear();
            (void)qb::cli::appendDumpField(line, t, r, f);
        }
    }
    return 0;
}
