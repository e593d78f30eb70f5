// The Paradox reader on the real sample tables: decoded values of every field type,
// header facts, secondary indexes, encrypted tables, and the record order along the
// block chain.

#include "platform/tables/PxTable.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/TextBuffer.h"
#include "tests/platform/tables/FastPathCheck.h"
#include "tests/support/PxFixture.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

// Lets a Value travel inside a QVariant, which is how addColumn<Value> and QFETCH carry the
// expected values from a data slot to its test.
Q_DECLARE_METATYPE(qb::Value)

namespace {

QString samplePath(const QString &relative)
{
    return QDir(qbtest::samplesDir()).filePath(relative);
}

// Opens a sample for a test that takes the table for granted. QVERIFY leaves its function with a
// bare return, so it cannot be used in a function that returns a value; a sample that does not
// open ends the whole run through qFatal instead of failing one row.
std::unique_ptr<PxTable> openSample(const QString &relative)
{
    auto table = PxTable::open(samplePath(relative));
    if (!table)
        qFatal("%s does not open: %s", qPrintable(relative), qPrintable(table.error().message));
    // The caller becomes the owner of the table. References taken from it, such as header(), are
    // good only while that pointer lives.
    return std::move(table.value());
}

// Spells a value out for failure messages, kind first, so that Integer(1) and Float(1) can be told
// apart. Long contents are cut: text to 40 characters and bytes to 12, shown in hex, each with the
// full size after it.
QString describe(const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Null:
        return u"Null"_s;
    case Value::Kind::Text:
        return u"Text(%1…, %2 chars)"_s.arg(v.textValue().left(40)).arg(v.textValue().size());
    case Value::Kind::Integer:
        return u"Integer(%1)"_s.arg(v.intValue());
    case Value::Kind::Float:
        // 17 significant digits are enough to tell any two different doubles apart, so two values
        // that print alike here are the same number.
        return u"Float(%1)"_s.arg(v.realValue(), 0, 'g', 17);
    case Value::Kind::Bool:
        return u"Bool(%1)"_s.arg(v.boolValue());
    case Value::Kind::Date:
        return u"Date(%1)"_s.arg(v.toDate().toString(Qt::ISODate));
    case Value::Kind::Time:
        return u"Time(%1)"_s.arg(v.msecs());
    case Value::Kind::DateTime:
        return u"DateTime(%1)"_s.arg(v.stamp());
    case Value::Kind::Bytes:
        return u"Bytes(%1, %2 bytes)"_s.arg(QString::fromLatin1(v.bytesValue().left(12).toHex()))
            .arg(v.bytesValue().size());
    }
    // The switch has no default, which lets the compiler warn about a kind that gets no case; such
    // a kind would be described by an empty string.
    return {};
}

// Every value of every record, or the first error.
Result<std::vector<Value>> allValues(const PxTable &table)
{
    // The list is flat: all fields of record 0, then all of record 1, and so on. Comparing the
    // lists of two tables therefore compares the order of their records as well as the contents.
    std::vector<Value> out;
    for (qsizetype r = 0; r < table.recordCount(); ++r) {
        for (int f = 0; f < int(table.fields().size()); ++f) {
            auto v = table.value(r, f);
            if (!v)
                return v.error();
            out.push_back(std::move(*v));
        }
    }
    return out;
}

// Builds the first eight bytes the graphic samples are expected to start with: four fixed bytes,
// then the length without these eight, lowest byte first. For 20086 the rest is 20078 = 0x4E6E,
// stored as 6E 4E 00 00. The length must be at least 8, or the unsigned subtraction wraps round.
QByteArray graphicPrefix(quint32 length)
{
    // The size is given because the literal holds NULs; without it the array would end after the
    // first byte.
    QByteArray prefix("\x01\x00\x00\x01", 4);
    const quint32 rest = length - 8;
    for (int i = 0; i < 4; ++i)
        prefix.append(char((rest >> (8 * i)) & 0xFF));
    return prefix;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data fills the rows for the slot named before the suffix. Tests open their own tables and
// change only copies in temporary folders, so the samples stay as they are and no test needs
// another to run first. The one switch that reaches beyond a test, the baseline widening, is put
// back by a scope guard.
class TestPxTable : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryFieldType_data();
    void decodesEveryFieldType();
    void blobValuesComeFromTheBlobFile_data();
    void blobValuesComeFromTheBlobFile();
    void nullMatchesBlankValues();
    void alphaTextEndsAtItsFirstNul_data();
    void alphaTextEndsAtItsFirstNul();
    void headerFacts_data();
    void headerFacts();
    void secondaryIndexes_data();
    void secondaryIndexes();
    void encryptedTablesAreRefused_data();
    void encryptedTablesAreRefused();
    void version3HeaderEndsAfterTheFieldNames();
    void recordsFollowTheBlockChain();
    void emptyBlocksInTheChainHoldNoRecords();
    void fileMayEndAfterTheLastUsedBytes();
    void fieldIndexIgnoresCase();
    void outOfRangeRequestsAreRefused();
    void fastPathsAgreeWithValues_data();
    void fastPathsAgreeWithValues();
    void fastPathsReadUpToTheEndOfTheFile();
    void recordTextsOfAllFieldsAgreeFieldByField_data();
    void recordTextsOfAllFieldsAgreeFieldByField();
    void fastPathsAppendToWhatIsThere();
    void fastPathsAgreeInEveryCodePage();
};

// A row names a table, a record counted from 0, a field and the value it must decode to. An
// expected Value() stands for a blank field, which the test also checks through isNull().
void TestPxTable::decodesEveryFieldType_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("field");
    QTest::addColumn<Value>("expected");

    // Dates are written as calendar dates and turned into day numbers by Value::fromDate, so the
    // rows can be compared with what a table viewer shows.
    const auto day = [](int y, int m, int d) { return Value::fromDate(QDate(y, m, d)); };
    const qint64 msPerDay = Value::kMsecsPerDay;

    QTest::newRow("A alpha") << u"db/CONTACTS.DB"_s << 0 << u"Company"_s
                             << Value::text(u"Kauai Dive Shoppe"_s);
    // The header of this table states code page 0 and the sort order BLROM800 (see headerFacts),
    // so the code page number alone cannot tell how its bytes are to be read.
    QTest::newRow("A HP Roman-8 by sort order")
        << u"db/ROMAN8.db"_s << 0 << u"A"_s << Value::text(u"Š½ƒ¶"_s);
    QTest::newRow("D date v7") << u"fields/date7.db"_s << 1 << u"DATE"_s << day(2018, 2, 1);
    QTest::newRow("D date v3.5") << u"fields/date35.db"_s << 2 << u"DATE"_s << day(2018, 1, 2);
    QTest::newRow("D date v4") << u"fields/date4.db"_s << 0 << u"DATE"_s << day(2018, 1, 1);
    // Times are milliseconds since midnight: 10:30 is 630 minutes, or 37800000.
    QTest::newRow("T time") << u"fields/date7.db"_s << 1 << u"TIME"_s
                            << Value::time((10 * 60 + 30) * 60000);
    QTest::newRow("T blank") << u"fields/time.db"_s << 1 << u"Time"_s << Value();
    // A timestamp counts milliseconds from the same day zero as the dates: the day number times
    // the milliseconds of a day, plus the time. 3601000 is 01:00:01; the odd second shows that the
    // time is not rounded to minutes.
    QTest::newRow("@ timestamp") << u"fields/timestamp.db"_s << 1 << u"Timestamp"_s
                                 << Value::dateTime(day(2020, 2, 1).day() * msPerDay + 3601000);
    QTest::newRow("@ blank") << u"fields/timestamp.db"_s << 0 << u"Timestamp"_s << Value();
    QTest::newRow("S short") << u"joins/joina.db"_s << 2 << u"ID"_s << Value::integer(3);
    QTest::newRow("I long") << u"joins/C.DB"_s << 1 << u"B"_s << Value::integer(5);
    QTest::newRow("+ autoinc") << u"fields/long.db"_s << 1 << u"Id"_s << Value::integer(2);
    QTest::newRow("I long big") << u"db/GENERAL.DB"_s << 2 << u"ID"_s << Value::integer(333333333);
    QTest::newRow("N negative") << u"db/DECIMAL.DB"_s << 0 << u"DECIMAL"_s << Value::real(-200);
    QTest::newRow("N fraction") << u"db/DECIMAL.DB"_s << 8 << u"DECIMAL"_s << Value::real(-1.387);
    QTest::newRow("$ money") << u"db/GENERAL.DB"_s << 1 << u"MONEYS"_s << Value::real(150);
    QTest::newRow("# bcd") << u"fields/bcd.db"_s << 0 << u"A"_s << Value::real(1.23);
    QTest::newRow("# bcd negative") << u"fields/bcd.db"_s << 1 << u"A"_s << Value::real(-1.23);
    QTest::newRow("# bcd no decimals") << u"fields/bcd.db"_s << 1 << u"B"_s << Value::real(-1);
    // Zero and blank must stay apart: in this same record field A holds a true 0, while field B is
    // blank and must come back as null.
    QTest::newRow("# bcd zero") << u"fields/bcd.db"_s << 2 << u"A"_s << Value::real(0);
    QTest::newRow("# bcd blank") << u"fields/bcd.db"_s << 2 << u"B"_s << Value();
    QTest::newRow("# bcd 32 decimals") << u"fields/bcd.db"_s << 2 << u"C"_s << Value::real(0.9999);
    QTest::newRow("L true") << u"fields/logical.db"_s << 0 << u"BOOL"_s << Value::boolean(true);
    QTest::newRow("L false") << u"fields/logical.db"_s << 1 << u"BOOL"_s << Value::boolean(false);
    QTest::newRow("M inline in the leader") << u"db/CUSTOMER.DB"_s << 0 << u"Comments"_s
                                            << Value::text(u"Small comment (less 100 symbols)"_s);
    QTest::newRow("M blank") << u"db/CUSTOMER.DB"_s << 6 << u"Comments"_s << Value();
    // Builds '1', 0, '2', 0, '3' and fills it with zeros up to 255 bytes. The second insert counts
    // positions after the first: the array is then '1', 0, '2', '3', so index 3 is just before the
    // '3'. The zeros at the end belong to the expected value, as a bytes field is not cut at a
    // NUL.
    QByteArray bytes("123", 3);
    bytes.insert(1, '\0');
    bytes.insert(3, '\0');
    bytes.append(QByteArray(255 - bytes.size(), '\0'));
    QTest::newRow("Y bytes") << u"fields/bytes.db"_s << 0 << u"BYTES"_s << Value::bytes(bytes);
}

// Looks the field up by name, decodes it with value() and compares both the value and the null
// answer with the row.
void TestPxTable::decodesEveryFieldType()
{
    QFETCH(QString, table);
    QFETCH(int, record);
    QFETCH(QString, field);
    QFETCH(Value, expected);

    const auto t = openSample(table);
    const int f = t->fieldIndex(field);
    QVERIFY2(f >= 0, qPrintable(field));
    const auto v = t->value(record, f);
    // The message asks ok() first because its expression can be evaluated even when the check
    // passes, and a successful result has no error to read. The same pattern is used wherever a
    // Result is checked with a message.
    QVERIFY2(v.ok(), qPrintable(v.ok() ? QString() : v.error().message));
    QVERIFY2(
        *v == expected, qPrintable(u"got %1, expected %2"_s.arg(describe(*v), describe(expected))));
    QCOMPARE(t->isNull(record, f), expected.isNull());
}

// Rows for values kept outside the record, from a few hundred bytes to 2 MB, so that both slots
// shared by several values and blocks of their own are read. The length is checked exactly, the
// contents only by their first bytes.
void TestPxTable::blobValuesComeFromTheBlobFile_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("start"); // the first stored bytes (text: UTF-8)

    // Lengths are those the records state; the starts are the samples' contents.
    QTest::newRow("M sub-allocated slot")
        << u"fields/memo.db"_s << 0 << u"MEMO"_s << 555 << QByteArray("0123456789001234");
    QTest::newRow("M own block") << u"db/CUSTOMER.DB"_s << 3 << u"Comments"_s << 56864
                                 << QByteArray(" The PARADOX File Structure ");
    // With an empty start the comparison of the first bytes always holds, so this row checks the
    // length and the kind. A formatted memo is not of type Memo and must come back as bytes, not
    // as text.
    QTest::newRow("F formatted memo slot")
        << u"fields/fmemo.db"_s << 1 << u"FMEMO"_s << 726 << QByteArray();
    QTest::newRow("G graphic own block")
        << u"fields/graphic.db"_s << 0 << u"Graphic"_s << 20086 << graphicPrefix(20086);
    QTest::newRow("G 2 MB graphic")
        << u"fields/graphic.db"_s << 2 << u"Graphic"_s << 2074686 << graphicPrefix(2074686);
    // The same length and prefix as the first graphic row, from a table with a larger leader: how
    // much of a value the record itself holds must not change what is read.
    QTest::newRow("G with a 240-byte leader")
        << u"fields/graphic240.db"_s << 0 << u"Graph"_s << 20086 << graphicPrefix(20086);
    // The last four bytes follow the rule of graphicPrefix: 60 95 05 00 is 0x00059560 = 365920,
    // the length less 8. Only the fourth byte differs, 02 in place of 01.
    QTest::newRow("O ole object") << u"fields/ole.db"_s << 0 << u"OLE"_s << 365928
                                  << QByteArray("\x01\x00\x00\x02\x60\x95\x05\x00", 8);
}

// Checks the length first and then the decoded value against it. The kind to expect depends on the
// field's type: Memo gives text, and the other types in the rows give bytes.
void TestPxTable::blobValuesComeFromTheBlobFile()
{
    QFETCH(QString, table);
    QFETCH(int, record);
    QFETCH(QString, field);
    QFETCH(int, length);
    QFETCH(QByteArray, start);

    const auto t = openSample(table);
    const int f = t->fieldIndex(field);
    QVERIFY(f >= 0);
    QCOMPARE(t->blobLength(record, f), quint32(length));
    const auto v = t->value(record, f);
    QVERIFY2(v.ok(), qPrintable(v.ok() ? QString() : v.error().message));
    if (t->fields()[size_t(f)].type == PxType::Memo) {
        QCOMPARE(v->kind(), Value::Kind::Text);
        // The memos of the samples are single-byte text: one character per byte.
        QCOMPARE(v->textValue().size(), length);
        // The stored start is read as UTF-8, which for the ASCII starts used in the rows is the
        // same as one character per byte.
        QVERIFY(v->textValue().startsWith(QString::fromUtf8(start)));
    } else {
        QCOMPARE(v->kind(), Value::Kind::Bytes);
        QCOMPARE(v->bytesValue().size(), length);
        QCOMPARE(v->bytesValue().left(start.size()), start);
    }

    // A search lets the pages of the .MB go after reading it through: the value is
    // read again from the file, whole.
    t->releaseBlobPages();
    const auto again = t->value(record, f);
    QVERIFY(again.ok());
    // The first value is compared after the pages were let go, so it must still hold its contents
    // by then, besides the second read giving the same.
    QVERIFY(*again == *v);
}

void TestPxTable::nullMatchesBlankValues()
{
    // isNull() answers without decoding; it must agree with value() everywhere.
    for (const QString &table : {u"db/CUSTOMER.DB"_s, u"fields/bcd.db"_s, u"fields/time.db"_s,
             u"fields/timestamp.db"_s, u"joins/fk4.db"_s, u"db/ORDERS.DB"_s, u"fields/memo.db"_s}) {
        const auto t = openSample(table);
        // Goes through every field of every record, because a blank is stored differently from
        // type to type and the quick check has to know each form.
        for (qsizetype r = 0; r < t->recordCount(); ++r) {
            for (int f = 0; f < int(t->fields().size()); ++f) {
                const auto v = t->value(r, f);
                QVERIFY(v.ok());
                QVERIFY2(t->isNull(r, f) == v->isNull(),
                    qPrintable(u"%1 record %2 field %3"_s.arg(table).arg(r).arg(f)));
            }
        }
    }
}

// The rows give the raw bytes of one 30-byte alpha field and the text they must decode to in code
// page 437.
void TestPxTable::alphaTextEndsAtItsFirstNul_data()
{
    QTest::addColumn<QByteArray>("stored"); // the 30 bytes of CONTACTS.DB's "Company"
    QTest::addColumn<QString>("text");

    // Fills up with NULs to the size of the field. A row longer than 30 bytes gets no padding and
    // is then stopped by the size check in the test.
    const auto padded = [](QByteArray b) { return b + QByteArray(30 - b.size(), '\0'); };
    QTest::newRow("ascii") << padded("Kauai") << u"Kauai"_s;
    QTest::newRow("one letter") << padded("K") << u"K"_s;
    QTest::newRow("one accented letter") << padded("\x82") << u"é"_s;
    // Taken eight bytes at a time, the row has high bytes in the first stretch, plain ASCII in the
    // second (" 1234567") and a high byte again in the third, so a decoder that works in words has
    // to change over and back. The literal is split after \x81 because the "be" of "ber" would be
    // read as more hex digits.
    QTest::newRow("code page 437 across words") << padded("Caf\x82 Ol\xe9 12345678 \x81"
                                                          "ber")
                                                << u"Café OlΘ 12345678 über"_s;
    // No NUL at all: the text must end with the field and not run on into the next one.
    QTest::newRow("fills the field")
        << QByteArray("123456789012345678901234567890") << u"123456789012345678901234567890"_s;
    // The size of 14 keeps the bytes after the NUL in the array. They are what an earlier, longer
    // text could leave behind, and none of them may show up in the result.
    QTest::newRow("stale bytes after the NUL")
        << padded(QByteArray("Dive\0old\x82 text", 14)) << u"Dive"_s;
    // Only the NUL ends the text; spaces before it are part of the value.
    QTest::newRow("trailing spaces kept") << padded("Shop  ") << u"Shop  "_s;
}

void TestPxTable::alphaTextEndsAtItsFirstNul()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QCOMPARE(stored.size(), 30);

    // Record 1 of CONTACTS.DB (code page 437) starts at 0x806; Company follows
    // Last Name (10 bytes) and First Name (20 bytes).
    QByteArray db = qbtest::sampleBytes(u"db/CONTACTS.DB"_s);
    // The first data block starts at 0x800 and its records follow a 6-byte block header, hence
    // 0x806. The replacement is as long as the field, so nothing after it moves.
    db.replace(0x806 + 30, 30, stored);
    QTemporaryDir dir;
    const auto t = PxTable::open(qbtest::writeFile(dir, u"CONTACTS.DB"_s, db));
    QVERIFY(t.ok());
    // Record 1 in the file's own counting is record 0 for value().
    const auto v = (*t)->value(0, (*t)->fieldIndex(u"Company"));
    QVERIFY(v.ok());
    QCOMPARE(v->kind(), Value::Kind::Text);
    QCOMPARE(v->textValue(), text);
}

// Versions are given times ten, so 35 is 3.5. The stored code page is the number in the header,
// the used one what the reader decodes with. They differ for date35.db, which stores 0 and is read
// with 437, while the Roman-8 table keeps 0 for both and is told by its sort order.
void TestPxTable::headerFacts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("fileVersion");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("keyFields");
    QTest::addColumn<int>("storedCodePage");
    QTest::addColumn<int>("usedCodePage");
    QTest::addColumn<QString>("sortOrder");
    QTest::addColumn<int>("recordSize");
    QTest::addColumn<int>("blockKiB");

    QTest::newRow("v7 16 KiB blocks")
        << u"db/AREACODES.DB"_s << 70 << 370 << 1 << 1252 << 1252 << u"DBWINUS0"_s << 165 << 16;
    QTest::newRow("v7 unkeyed") << u"db/CONTACTS.DB"_s << 70 << 55 << 0 << 437 << 437 << u"ascii"_s
                                << 75 << 2;
    QTest::newRow("v5 chinese") << u"db/GENERAL.DB"_s << 50 << 3 << 1 << 936 << 936 << u"china"_s
                                << 37 << 2;
    QTest::newRow("v4 roman-8") << u"db/ROMAN8.db"_s << 40 << 1 << 0 << 0 << 0 << u"BLROM800"_s
                                << 20 << 2;
    QTest::newRow("v3.5 without code page")
        << u"fields/date35.db"_s << 35 << 3 << 0 << 0 << 437 << QString() << 4 << 2;
    // A table without records must open too, and still state its two key fields and its record
    // size.
    QTest::newRow("v5 two key fields")
        << u"joins/two.db"_s << 50 << 0 << 2 << 850 << 850 << u"ascii"_s << 11 << 2;
}

void TestPxTable::headerFacts()
{
    QFETCH(QString, table);
    QFETCH(int, fileVersion);
    QFETCH(int, records);
    QFETCH(int, keyFields);
    QFETCH(int, storedCodePage);
    QFETCH(int, usedCodePage);
    QFETCH(QString, sortOrder);
    QFETCH(int, recordSize);
    QFETCH(int, blockKiB);

    const auto t = openSample(table);
    // A reference into the table, which stays alive to the end of the test.
    const PxHeader &h = t->header();
    QCOMPARE(h.fileVersion, fileVersion);
    QCOMPARE(h.recordCount, quint32(records));
    QCOMPARE(t->recordCount(), qsizetype(records));
    QCOMPARE(h.keyFieldCount, keyFields);
    QCOMPARE(h.codePage, storedCodePage);
    QCOMPARE(t->codePage().number(), usedCodePage);
    QCOMPARE(h.sortOrder, sortOrder);
    QCOMPARE(h.recordSize, recordSize);
    QCOMPARE(h.blockSizeKiB, blockKiB);
    QVERIFY(!h.encrypted);

    // inspect() reads the facts without giving a table to read records from. Both ways must report
    // the same header and the same number of fields.
    const auto info = PxTable::inspect(samplePath(table));
    QVERIFY(info.ok());
    QCOMPARE(info->header.recordCount, h.recordCount);
    QCOMPARE(info->header.codePage, h.codePage);
    QCOMPARE(info->fields.size(), t->fields().size());
}

void TestPxTable::secondaryIndexes_data()
{
    QTest::addColumn<QString>("table");
    // One entry per index: "name|fields;...|ci or cs|asc or desc|file|entries".
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("named composite, case-insensitive")
        << u"db/AREACODES.DB"_s << QStringList {u"ste|State|ci|asc|AREACODES.XG0|370"_s};
    QTest::newRow("descending") << u"joins/indexed.db"_s
                                << QStringList {u"Descending|Indexed|ci|desc|indexed.xg0|0"_s};
    QTest::newRow("single field by header field number")
        << u"db/CUSTOMER.DB"_s << QStringList {u"City|City|cs|asc|CUSTOMER.X06|20"_s};
    // The fields are listed in the order of the index, which the joined string checks: "FK;FK1"
    // would be another index.
    QTest::newRow("two fields") << u"joins/fk4.db"_s
                                << QStringList {u"reference|FK1;FK|cs|asc|fk4.XG0|2"_s};
    QTest::newRow("two single-field indexes")
        << u"joins/C.DB"_s << QStringList {u"A|A|cs|asc|C.X02|3"_s, u"B|B|cs|asc|C.X03|3"_s};
    // The last part is the number of entries the index file itself states. Here it is 0, and it
    // has to be passed on as it stands.
    QTest::newRow("stale index lags behind")
        << u"joins/case.db"_s << QStringList {u"C|C|cs|asc|case.x01|0"_s};
    QTest::newRow("none") << u"db/ORDERS.DB"_s << QStringList {};
}

void TestPxTable::secondaryIndexes()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);

    // Turns an index into one line of text, so that a failed comparison shows every part of it at
    // once. The order of the indexes counts as well, since the lists are compared item by item.
    const auto describeAll = [](const std::vector<PxIndexInfo> &indexes) {
        QStringList out;
        for (const PxIndexInfo &i : indexes)
            out << u"%1|%2|%3|%4|%5|%6"_s.arg(i.name, i.fields.join(u';'),
                i.caseInsensitive ? u"ci"_s : u"cs"_s, i.descending ? u"desc"_s : u"asc"_s,
                i.fileName, QString::number(i.recordCount));
        return out;
    };
    const auto t = openSample(table);
    QCOMPARE(describeAll(t->secondaryIndexes()), expected);
    // The indexes must be found in the same way whether the table is opened or only inspected.
    const auto info = PxTable::inspect(samplePath(table));
    QVERIFY(info.ok());
    QCOMPARE(describeAll(info->secondaryIndexes), expected);
}

// The field count is expected although the tables do not open, because inspect() has to tell it
// from the header alone.
void TestPxTable::encryptedTablesAreRefused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("fieldCount");
    QTest::newRow("v5") << u"encrypt/encrypted.db"_s << 2;
    QTest::newRow("v3.5") << u"encrypt/encrypted35.db"_s << 2;
    QTest::newRow("v4 with memo") << u"encrypt/encryptedmemo.db"_s << 1;
}

// Opening must fail with the code made for encryption and with the full message users see, not
// with a general format error.
void TestPxTable::encryptedTablesAreRefused()
{
    QFETCH(QString, table);
    QFETCH(int, fieldCount);

    const auto opened = PxTable::open(samplePath(table));
    QVERIFY(!opened.ok());
    QCOMPARE(opened.error().code, Error::Encrypted);
    // The message names the file without its folder, so "encrypt/encrypted.db" appears as
    // "encrypted.db".
    const QString name = QFileInfo(table).fileName();
    QCOMPARE(opened.error().message,
        name + u" is password-protected (encrypted); Quillbase cannot read encrypted tables"_s);

    // Only the data is encrypted: the header still tells the fields.
    const auto info = PxTable::inspect(samplePath(table));
    QVERIFY(info.ok());
    QVERIFY(info->header.encrypted);
    QCOMPARE(int(info->fields.size()), fieldCount);
}

void TestPxTable::version3HeaderEndsAfterTheFieldNames()
{
    // No 3.0 table is among the samples. Make one from the 3.5 table date35.db: its
    // header ends with the field names at 0xB6; a 3.0 header is exactly that long,
    // with block 1 right after it.
    const QByteArray v35 = qbtest::sampleBytes(u"fields/date35.db"_s);
    const qsizetype end = 0xB6;
    // Makes sure the cut falls where it should: the five bytes up to 0xB6 must be the last field
    // name with its NUL.
    QCOMPARE(v35.mid(end - 5, 5), QByteArray("DATE\0", 5));
    // Drops the rest of the 3.5 header, from 0xB6 to 0x7FF, so that the first data block, at 0x800
    // before, now starts at 0xB6.
    QByteArray v30 = v35.left(end) + v35.mid(0x800);
    // The word at 0x02 is the header's size, from which the reader finds block 1. It has to match
    // the cut, or the blocks would be looked for at 0x800.
    qbtest::putLe16(v30, 0x02, quint16(end));
    // The version byte; 3 is reported as fileVersion 30.
    v30[0x39] = 3;

    QTemporaryDir dir;
    const auto t = PxTable::open(qbtest::writeFile(dir, u"DATE30.DB"_s, v30));
    QVERIFY2(t.ok(), qPrintable(t.ok() ? QString() : t.error().message));
    QCOMPARE((*t)->header().fileVersion, 30);
    QCOMPARE((*t)->codePage().number(), 437);
    const auto original = openSample(u"fields/date35.db"_s);
    const auto a = allValues(*original);
    const auto b = allValues(**t);
    QVERIFY(a.ok() && b.ok());
    // Three records with a single field each. Without this check two empty lists would compare
    // equal as well.
    QCOMPARE(b->size(), size_t(3));
    QVERIFY(*a == *b);
}

void TestPxTable::recordsFollowTheBlockChain()
{
    // ORDERS.DB has 8 blocks chained in file order. Swap blocks 2 and 3 in the file
    // and mend the links (1 → 3 → 2 → 4): the table's order must stay the same.
    QByteArray db = qbtest::sampleBytes(u"db/ORDERS.DB"_s);
    const qsizetype block = 2048;
    // Blocks are counted from 1 and follow the 0x800 bytes of the header: block 1 is at 0x800,
    // block 2 at 0x1000.
    const auto at = [&](int n) { return 0x800 + (n - 1) * block; };
    // Both blocks are copied before either is written, since the first replace overwrites the
    // bytes of the old second block.
    const QByteArray two = db.mid(at(2), block);
    const QByteArray three = db.mid(at(3), block);
    db.replace(at(2), block, three); // block 2 now holds the old third block
    db.replace(at(3), block, two);
    // The first word of a block is the number of the next one. The swap moved the old links along
    // with the blocks, so they have to be set again by the new places.
    qbtest::putLe16(db, at(1), 3); // 1 → 3 (the old second block)
    qbtest::putLe16(db, at(3), 2); // 3 → 2 (the old third block)
    qbtest::putLe16(db, at(2), 4); // 2 → 4
    // The second word of a block links back: block 3 now comes after 1, and block 2 after 3.
    qbtest::putLe16(db, at(3) + 2, 1);
    qbtest::putLe16(db, at(2) + 2, 3);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto shuffled = PxTable::open(qbtest::writeFile(dir, u"ORDERS.DB"_s, db));
    QVERIFY2(shuffled.ok(), qPrintable(shuffled.ok() ? QString() : shuffled.error().message));
    const auto original = openSample(u"db/ORDERS.DB"_s);
    const auto a = allValues(*original);
    const auto b = allValues(**shuffled);
    QVERIFY(a.ok() && b.ok());
    QVERIFY(*a == *b);

    // In file order the records would differ: the second block in the file now
    // starts with the table's record 56.
    const int orderNo = original->fieldIndex(u"Order No");
    // A block holds 28 records of 71 bytes, so the old third block starts with record 2 × 28 = 56.
    // Its first field, the 8-byte order number, comes right after the 6-byte block header. This
    // proves that the swap really changed the file, and that the equal lists above come from
    // following the links.
    QCOMPARE(db.mid(at(2) + 6, 8), original->fieldBytes(56, orderNo).toByteArray());
}

void TestPxTable::emptyBlocksInTheChainHoldNoRecords()
{
    // A negative addDataSize marks a block without records; it can stay in the chain.
    QByteArray db = qbtest::sampleBytes(u"db/ORDERS.DB"_s);
    const qsizetype second = 0x800 + 2048;
    // The word at +4 is signed and gives where the last record of the block starts, counted from
    // the first one. A full block has 27 × 71 = 1917 there, and -71 says there is not even one
    // record.
    qbtest::putLe16(db, second + 4, quint16(-71)); // used bytes = addDataSize + 71 = 0
    // The header's total goes down by the 28 records of the emptied block, from 224 to 196, so
    // that it agrees with what the chain now holds.
    qbtest::putLe32(db, 0x06, 224 - 28);

    QTemporaryDir dir;
    const auto t = PxTable::open(qbtest::writeFile(dir, u"ORDERS.DB"_s, db));
    QVERIFY2(t.ok(), qPrintable(t.ok() ? QString() : t.error().message));
    QCOMPARE((*t)->recordCount(), 196);
    const auto original = openSample(u"db/ORDERS.DB"_s);
    const int orderNo = original->fieldIndex(u"Order No");
    // Record 28 is now the first of the third block.
    QCOMPARE((*t)->value(28, orderNo)->realValue(), original->value(56, orderNo)->realValue());
}

void TestPxTable::fileMayEndAfterTheLastUsedBytes()
{
    // Some real files end early inside their last block: only its used bytes count.
    QByteArray db = qbtest::sampleBytes(u"db/CUSTOMER.DB"_s);
    const qsizetype last = 0x800 + 3 * 2048;
    // The bytes in use are the 6-byte block header, the start of the last record and that record's
    // 394 bytes. With five records in the block that is 6 + 4 × 394 + 394 = 1976 of its 2048
    // bytes.
    const qsizetype used = 6 + qbtest::le16At(db, last + 4) + 394;
    QTemporaryDir dir;
    // The memos of this table are read from the .MB, so allValues() needs it beside the copy under
    // the same base name.
    qbtest::writeFile(dir, u"CUSTOMER.MB"_s, qbtest::sampleBytes(u"db/CUSTOMER.MB"_s));
    // How many bytes are kept after the last used one: none, a single one, or part of the unused
    // rest. The table of one pass is gone by the end of its scope, before the next pass writes the
    // same file.
    for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(100)}) {
        const QString path = qbtest::writeFile(dir, u"CUSTOMER.DB"_s, db.left(last + used + cut));
        const auto t = PxTable::open(path);
        QVERIFY2(t.ok(), qPrintable(t.ok() ? QString() : t.error().message));
        QCOMPARE((*t)->recordCount(), 20);
        QVERIFY(allValues(**t).ok());
    }
    // One byte less cuts into the last record. That must be refused when the table is opened, not
    // when the record is read, and the message has to name the block.
    const QString path = qbtest::writeFile(dir, u"CUSTOMER.DB"_s, db.left(last + used - 1));
    const auto cut = PxTable::open(path);
    QVERIFY(!cut.ok());
    QCOMPARE(cut.error().code, Error::Format);
    QVERIFY2(
        cut.error().message.contains(u"ends inside data block 4"), qPrintable(cut.error().message));
}

void TestPxTable::fieldIndexIgnoresCase()
{
    const auto t = openSample(u"db/CUSTOMER.DB"_s);
    QCOMPARE(t->fieldIndex(u"custno"), 0);
    QCOMPARE(t->fieldIndex(u"STATE/PROV"), 6);
    QCOMPARE(t->fieldIndex(u"DateEntered"), 9);
    // Part of a name is no match: "Date" must not find "DateEntered".
    QCOMPARE(t->fieldIndex(u"Date"), -1);
}

void TestPxTable::outOfRangeRequestsAreRefused()
{
    const auto t = openSample(u"joins/C.DB"_s);
    // The table has 3 records and 3 fields, so the pairs lie just outside on each side: one before
    // the first and one after the last, for the record and for the field.
    for (const auto &[record, field] :
        std::vector<std::pair<qsizetype, int>> {{-1, 0}, {3, 0}, {0, -1}, {0, 3}}) {
        const auto v = t->value(record, field);
        QVERIFY(!v.ok());
        QCOMPARE(v.error().code, Error::InvalidRequest);
        QVERIFY(t->fieldBytes(record, field).isEmpty());
        QCOMPARE(t->blobLength(record, field), 0u);
    }
    // The last record and last field are still inside, which shows that the limits above are not
    // one too strict.
    QVERIFY(t->value(2, 2).ok());

    FieldTextWriter writer;
    QString text = u"kept"_s;
    QString scratch;
    for (const auto &[record, field] :
        std::vector<std::pair<qsizetype, int>> {{-1, 0}, {3, 0}, {0, -1}, {0, 3}}) {
        // A refused append must leave the caller's buffer as it was, because a caller may already
        // have other fields' text in it, and must report the same message as value().
        const auto appended = t->appendText(record, field, text, writer);
        QVERIFY(!appended.ok());
        QCOMPARE(appended.error().message, t->value(record, field).error().message);
        QCOMPARE(text, u"kept"_s);
        QVERIFY(t->text(record, field, scratch).isEmpty());
        QVERIFY(!t->number(record, field));
    }
}

void TestPxTable::fastPathsAgreeWithValues_data()
{
    // Every sample table that opens, each in locales with other date, time and number
    // formats (Arabic digits, month names, a decimal comma).
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("locale");
    // The folders are searched at run time, so a new sample is covered without a change here. The
    // encrypt folder is left out.
    const QDir samples(qbtest::samplesDir());
    int tables = 0;
    for (const QString &folder : {u"db"_s, u"fields"_s, u"joins"_s}) {
        const QDir dir(samples.filePath(folder));
        for (const QString &name : dir.entryList({u"*.db"_s, u"*.DB"_s}, QDir::Files)) {
            const QString relative = folder + u'/' + name;
            if (!PxTable::open(samplePath(relative)).ok())
                continue; // encrypted or refused: value() reads nothing either
            ++tables;
            for (const QString &locale : {u"en_US"_s, u"de_DE"_s, u"ar_EG"_s, u"ja_JP"_s})
                QTest::newRow(qPrintable(relative + u' ' + locale)) << relative << locale;
        }
    }
    // Fails when the samples are not found or mostly do not open; otherwise the test would run
    // with few rows or none and show nothing.
    QVERIFY(tables >= 20);
}

// The helper reads the table through the fast ways and through value() and lists where they
// differ. The list is the failure message, so an empty one means agreement.
void TestPxTable::fastPathsAgreeWithValues()
{
    QFETCH(QString, table);
    QFETCH(QString, locale);
    const auto t = openSample(table);
    const QStringList differences = qbtest::fastPathDifferences(*t, QLocale(locale));
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
}

void TestPxTable::fastPathsReadUpToTheEndOfTheFile()
{
    // The last alpha field of the last record can end with the file: the fast text
    // path must then not read past it, and still give the same texts.
    QByteArray db = qbtest::sampleBytes(u"db/CUSTOMER.DB"_s);
    const qsizetype last = 0x800 + 3 * 2048;
    const qsizetype used = 6 + qbtest::le16At(db, last + 4) + 394;
    QTemporaryDir dir;
    qbtest::writeFile(dir, u"CUSTOMER.MB"_s, qbtest::sampleBytes(u"db/CUSTOMER.MB"_s));
    // Cuts the file right after the last used byte, the shortest length that still opens (see
    // fileMayEndAfterTheLastUsedBytes), so that reading ahead in whole chunks has nothing left
    // behind the last field.
    const QString path = qbtest::writeFile(dir, u"CUSTOMER.DB"_s, db.left(last + used));
    const auto t = PxTable::open(path);
    QVERIFY2(t.ok(), qPrintable(t.ok() ? QString() : t.error().message));
    const QStringList differences = qbtest::fastPathDifferences(**t);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
}

void TestPxTable::recordTextsOfAllFieldsAgreeFieldByField_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("baselineWidening");
    // Each locale runs with the baseline widening and with the best one, six rows in all.
    for (const QString &locale : {u"en_US"_s, u"de_DE"_s, u"ja_JP"_s}) {
        for (const bool baseline : {false, true})
            QTest::newRow(qPrintable(locale + (baseline ? u" baseline"_s : u" best"_s)))
                << locale << baseline;
    }
}

void TestPxTable::recordTextsOfAllFieldsAgreeFieldByField()
{
    // A record's texts for all fields in order are made by steps worked out when the
    // table opens (runs of logical fields together, dates from the writer's cache,
    // memos in the record or in the .MB widened in place, the rarer types through the
    // general way); field by field they are what appendText gives, in locales whose
    // dates are written directly and others, with the memos widened either way.
    QFETCH(QString, locale);
    QFETCH(bool, baselineWidening);
    // The order of the fields matters. Logical fields stand three in a row, two in a row and
    // alone, so that runs of several lengths are formed, and other types lie between them to end
    // the runs. The two memos have different leader sizes. Moving a field can take one of these
    // cases out of the test.
    const std::vector<PxField> fields = {
        {u"Name"_s, PxType::Alpha, 20, 0},
        {u"L1"_s, PxType::Logical, 0, 0},
        {u"L2"_s, PxType::Logical, 0, 0},
        {u"L3"_s, PxType::Logical, 0, 0},
        {u"Size"_s, PxType::Long, 0, 0},
        {u"Day"_s, PxType::Date, 0, 0},
        {u"Alone"_s, PxType::Logical, 0, 0},
        {u"Note"_s, PxType::Memo, 30, 0},
        {u"Small"_s, PxType::Short, 0, 0},
        {u"Code"_s, PxType::Alpha, 10, 0},
        {u"L4"_s, PxType::Logical, 0, 0},
        {u"L5"_s, PxType::Logical, 0, 0},
        {u"Real"_s, PxType::Number, 0, 0},
        {u"Clock"_s, PxType::Time, 0, 0},
        {u"Long note"_s, PxType::Memo, 60, 0},
        {u"Serial"_s, PxType::AutoInc, 0, 0},
        {u"Url"_s, PxType::Alpha, 80, 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"STEPS.DB"_s);
    auto writer = PxWriter::create(path, fields);
    QVERIFY2(writer.ok(), qPrintable(writer.ok() ? QString() : writer.error().message));
    // Memo texts of every length around the chunks' edges, with characters above 0x7F
    // that the page's table gives (€, curly quotes) and those it keeps (é).
    const QString accents = u"déjà € “q” "_s;
    constexpr int kRecords = 160;
    // Record r has a note of r characters, so the lengths run from 0 to 159 without a gap.
    for (int r = 0; r < kRecords; ++r) {
        std::vector<Value> record(fields.size());
        const auto logical = [&](int k) {
            // Goes through blank, true and false, and field k changes only every k + 1 records, so
            // neighbouring logical fields get many different combinations. For r = 7 and k = 2, 7
            // / 3 is 2, which gives false.
            const int state = (r / (k + 1)) % 3;
            return state == 0 ? Value() : Value::boolean(state == 1);
        };
        record[0] = Value::text(u"file %1 é"_s.arg(r));
        record[1] = logical(0);
        record[2] = logical(1);
        record[3] = logical(2);
        // Runs from -80000000 up to 79000477, through both signs and many digit counts, with every
        // seventh record blank. The other fields use other periods for their blanks, so that these
        // fall together in changing ways.
        record[4] = r % 7 == 6 ? Value() : Value::integer(r * 1000003 - 80000000);
        record[5] = r % 9 == 8 ? Value() : Value::date(728000 + r * 37);
        record[6] = logical(3);
        QString note;
        for (int i = 0; i < r; ++i)
            note += i % 11 == 5 ? accents[i % accents.size()] : QChar(u'a' + i % 26);
        record[7] = note.isEmpty() ? Value() : Value::text(note);
        record[8] = Value::integer(r - 80);
        record[9] = r % 4 == 3 ? Value() : Value::text(u"c%1"_s.arg(r));
        record[10] = logical(4);
        record[11] = logical(5);
        record[12] = r % 5 == 0 ? Value() : Value::real(r * 0.25 - 3);
        record[13] = Value::time(r * 60001);
        // The same text once, twice or three times, up to 474 characters for r = 158, so this memo
        // also outgrows its larger leader.
        record[14] = Value::text(note.repeated(1 + r % 3));
        record[15] = Value::integer(r + 1);
        record[16] = Value::text(u"https://example.org/files/%1/été.zip"_s.arg(r));
        auto appended = (*writer)->append(record);
        QVERIFY2(appended.ok(), qPrintable(appended.ok() ? QString() : appended.error().message));
    }
    // The writer has to finish before the table is opened for reading below.
    QVERIFY((*writer)->finish().ok());
    // Shows that some memos went to the blob file. Were all of them held in the records, the steps
    // that read the .MB would not be tested.
    QVERIFY(QFile::exists(dir.filePath(u"STEPS.MB"_s)));

    px::setBaselineWideningOnly(baselineWidening);
    // The switch applies beyond this test, and the QVERIFY and QCOMPARE macros leave the function
    // early on a failure. The guard resets it on every way out, so later tests run with the normal
    // choice.
    const auto restore = qScopeGuard([] { px::setBaselineWideningOnly(false); });
    const auto t = PxTable::open(path);
    QVERIFY2(t.ok(), qPrintable(t.ok() ? QString() : t.error().message));
    QCOMPARE((*t)->recordCount(), kRecords);
    const QStringList differences = qbtest::fastPathDifferences(**t, QLocale(locale), 10);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    // And the texts themselves, against fieldText(value()).
    FieldTextWriter texts {QLocale(locale)};
    std::vector<int> all(fields.size());
    for (size_t f = 0; f < all.size(); ++f)
        all[f] = int(f);
    // Receives for each field where its text ends in the output; it is sized beforehand to one
    // entry per field asked for.
    std::vector<qsizetype> ends(all.size());
    QString out;
    for (qsizetype r = 0; r < kRecords; ++r) {
        out.truncate(0);
        QCOMPARE((*t)->appendRecordText(r, all, out, ends, texts), 0);
        // The texts stand one after another without separators, so a field starts where the one
        // before it ended. In record 0 the name "file 0 é" has 8 characters: the first end is 8,
        // and the text of L1 starts there.
        qsizetype start = 0;
        for (size_t f = 0; f < all.size(); ++f) {
            const auto v = (*t)->value(r, int(f));
            QVERIFY(v.ok());
            QCOMPARE(
                QStringView(out).sliced(start, ends[f] - start), fieldText(*v, QLocale(locale)));
            start = ends[f];
        }
    }
}

void TestPxTable::fastPathsAppendToWhatIsThere()
{
    // appendText adds to the buffer and leaves copies of it alone; a buffer reused
    // from record to record gives each record's text.
    const auto t = openSample(u"db/CUSTOMER.DB"_s);
    const int name = t->fieldIndex(u"LastName");
    const int number = t->fieldIndex(u"CustNo");
    FieldTextWriter writer;

    QString shared = u"Customer "_s;
    // The copy shares its characters with the original until one of them changes. An append that
    // wrote into the shared memory would change the copy too, which the comparison below would
    // show.
    const QString copy = shared;
    QVERIFY(t->appendText(0, number, shared, writer).ok());
    QVERIFY(t->appendText(0, name, shared, writer).ok());
    QCOMPARE(copy, u"Customer "_s);
    QCOMPARE(
        shared, u"Customer "_s + fieldText(*t->value(0, number)) + fieldText(*t->value(0, name)));

    QString buffer;
    for (qsizetype r = 0; r < t->recordCount(); ++r) {
        // Empties the buffer without replacing it, so text left over from a longer record would
        // show up in a shorter one.
        buffer.truncate(0);
        QVERIFY(t->appendText(r, name, buffer, writer).ok());
        QVERIFY(t->appendText(r, number, buffer, writer).ok());
        QCOMPARE(buffer, fieldText(*t->value(r, name)) + fieldText(*t->value(r, number)));
    }
}

void TestPxTable::fastPathsAgreeInEveryCodePage()
{
    // A table in every code page the reader knows, with a field of every type the
    // writer makes and alpha fields of many sizes (up to 255 bytes, the last field of
    // the record), whose bytes are then overwritten with random ones: above 0x7F
    // anywhere, a NUL early, late or not at all, and other bytes after the NUL. The
    // text path widens whole chunks of an alpha value, reading on into the next field
    // and past the record; what it gives must be what value() and fieldText() give.
    std::vector<int> pages;
    // Tries every number instead of keeping a list here, so a page added to the reader is tested
    // without further work. The check after the loop guards against a lookup that finds almost
    // nothing.
    for (int number = 1; number < 70000; ++number) {
        if (CodePage::forNumber(number))
            pages.push_back(number);
    }
    QVERIFY(pages.size() > 10);
    // Mark stays first and keeps its text, as it is how a record is found again in the raw file.
    // Sizes 1, 7, 16, 17 and 40 lie below, at and above a 16-byte step, and A255 comes last so
    // that reading ahead from it leaves the record.
    const std::vector<PxField> fields = {
        {u"Mark"_s, PxType::Alpha, 16, 0},
        {u"A1"_s, PxType::Alpha, 1, 0},
        {u"A7"_s, PxType::Alpha, 7, 0},
        {u"A16"_s, PxType::Alpha, 16, 0},
        {u"A17"_s, PxType::Alpha, 17, 0},
        {u"Count"_s, PxType::Long, 0, 0},
        {u"Small"_s, PxType::Short, 0, 0},
        {u"Flag"_s, PxType::Logical, 0, 0},
        {u"A40"_s, PxType::Alpha, 40, 0},
        {u"Day"_s, PxType::Date, 0, 0},
        {u"Real"_s, PxType::Number, 0, 0},
        {u"Money"_s, PxType::Currency, 0, 0},
        {u"Clock"_s, PxType::Time, 0, 0},
        {u"Stamp"_s, PxType::Timestamp, 0, 0},
        {u"Note"_s, PxType::Memo, 20, 0},
        {u"Raw"_s, PxType::Bytes, 6, 0},
        {u"Serial"_s, PxType::AutoInc, 0, 0},
        {u"A255"_s, PxType::Alpha, 255, 0},
    };
    constexpr int kRecords = 40;
    // A fixed width keeps the marks apart: record 7 is R000007, and no mark is the beginning of
    // another.
    const auto mark = [](int r) { return u"R%1"_s.arg(r, 6, 10, QLatin1Char('0')); };
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. The
    // generator goes on from page to page, and each page therefore gets bytes of its own.
    QRandomGenerator random(77);
    for (const int page : pages) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"PAGE.DB"_s);
        PxWriteOptions options;
        options.codePage = page;
        options.sortOrder = u"ascii"_s;
        auto writer = PxWriter::create(path, fields, options);
        QVERIFY2(writer.ok(), qPrintable(writer.ok() ? QString() : writer.error().message));
        for (int r = 0; r < kRecords; ++r) {
            std::vector<Value> record(fields.size());
            record[0] = Value::text(mark(r));
            if (r % 5 != 4) { // every fifth record blank but for its mark
                record[1] = Value::text(u"x"_s);
                record[2] = Value::text(u"seven"_s);
                record[3] = Value::text(u"sixteen"_s);
                record[4] = Value::text(u"seventeen"_s);
                record[5] = Value::integer(r * 1000003 - 20000000);
                // Has to fit the 16 bits of a short: from -20000 for record 0 to 17886 for record
                // 38, the last one that is not blank.
                record[6] = Value::integer(r * 997 - 20000);
                record[7] = Value::boolean(r % 2 == 0);
                record[8] = Value::text(u"forty"_s);
                record[9] = Value::date(700000 + r * 3671);
                record[10] = Value::real(r * 1.25 - 7);
                record[11] = Value::real(r * 0.5);
                record[12] = Value::time(r * 61001);
                // The day is made 64 bits wide before the multiplication, as 730000 days in
                // milliseconds are far beyond 32 bits.
                record[13] = Value::dateTime(qint64(730000 + r) * Value::kMsecsPerDay + r * 3601);
                record[14] = Value::text(QString(r * 7, QLatin1Char('m')));
                // Three bytes in a field of six, with a NUL in the middle; the explicit size keeps
                // the literal from ending there.
                record[15] = Value::bytes(QByteArray("\x81\x00\xff", 3));
                record[16] = Value::integer(r + 1);
                record[17] = Value::text(u"long"_s);
            }
            auto appended = (*writer)->append(record);
            QVERIFY2(
                appended.ok(), qPrintable(appended.ok() ? QString() : appended.error().message));
        }
        QVERIFY((*writer)->finish().ok());

        // The random bytes, over every alpha field but the mark.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray db = file.readAll();
        file.close();
        // Where each field lies in a record, from the sizes the header states.
        const auto info = PxTable::inspect(path);
        QVERIFY(info.ok());
        // The sizes come from the file because the list above gives 0 for types of fixed size.
        // They add up to the offsets: Mark at 0, A1 at 16, A7 at 17, A16 at 24, A17 at 40, Count
        // at 57.
        std::vector<int> offsets;
        int offset = 0;
        for (const PxField &f : info->fields) {
            offsets.push_back(offset);
            offset += f.size;
        }
        for (int r = 0; r < kRecords; ++r) {
            // The mark is the first field, so its place in the file is where the record starts.
            // Searching for it spares the test from working out blocks and record positions.
            const qsizetype start = db.indexOf(mark(r).toLatin1());
            QVERIFY(start > 0);
            for (size_t f = 1; f < fields.size(); ++f) {
                // The fields of other types keep what the writer stored, since random bytes are
                // meant only for the text path. The blank records are left alone too, so that
                // blank fields stay among the filled ones.
                if (fields[f].type != PxType::Alpha || r % 5 == 4)
                    continue;
                const int size = fields[f].size;
                // In every third record all the bytes are high; in the others about one in six is,
                // so plain stretches and single high bytes alternate.
                const bool mostlyHigh = r % 3 == 0;
                for (int i = 0; i < size; ++i) {
                    const bool high = mostlyHigh || random.bounded(6) == 0;
                    // Either 0x80 to 0xFF or 0x20 to 0x7E. Neither range has a NUL, so a NUL can
                    // only come from the step below.
                    db[start + offsets[f] + i]
                        = char(high ? 0x80 + random.bounded(128) : 0x20 + random.bounded(0x5F));
                }
                // Odd records get one NUL per field at a random place, with random bytes left
                // after it. It may hit the first byte, and in A1 it must, so that nothing is left
                // of the text. In even records the text fills the whole field.
                if (r % 2 == 1)
                    db[start + offsets[f] + random.bounded(size)] = '\0';
            }
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(db);
        // Closing writes out what is still buffered, so the reader below sees the whole file.
        file.close();

        const auto table = PxTable::open(path);
        QVERIFY2(table.ok(), qPrintable(table.ok() ? QString() : table.error().message));
        QCOMPARE((*table)->recordCount(), kRecords);
        QCOMPARE((*table)->codePage().number(), page);
        const QStringList differences = qbtest::fastPathDifferences(**table);
        QVERIFY2(differences.isEmpty(),
            qPrintable(u"code page %1:\n"_s.arg(page) + differences.join(u'\n')));
    }
}

// Runs the tests on a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestPxTable)
#include "tst_pxtable.moc"
