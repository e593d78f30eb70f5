// Damaged and hostile Paradox files: copies of the sample tables, made in a
// temporary folder and broken on purpose. Each must give a clear error that names
// the file, never a crash, a hang, a wrong record or an allocation sized by a bad
// count (the sanitizer build runs these too).

#include "platform/tables/PxTable.h"
#include "tests/platform/tables/FastPathCheck.h"
#include "tests/support/PxFixture.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <functional>

using namespace qb;
using namespace Qt::StringLiterals;
using qbtest::putLe16;
using qbtest::putLe32;

namespace {

// Damages the bytes of a table and its blob file. Clearing `writeMb` leaves the
// blob file out.
using Mutation = std::function<void(QByteArray &db, QByteArray &mb, bool &writeMb)>;

// Tells where a damaged table must fail. AtOpen means PxTable::open returns the error itself;
// AtValue means the table opens and the error only comes from reading its values. The data rows
// cast it to int because their column has type int.
enum Stage { AtOpen, AtValue };

// Swaps the table's suffix for .MB or .mb, following the case of the suffix: db/CUSTOMER.DB gives
// db/CUSTOMER.MB, fields/graphic.db gives fields/graphic.mb. The result stays relative to the
// samples folder, as sampleBytes expects, and is empty when the samples hold no such file.
QString blobFileOf(const QString &table)
{
    const QFileInfo info(table);
    const bool upper = info.suffix() == info.suffix().toUpper();
    const QString path
        = info.path() + u'/' + info.completeBaseName() + (upper ? u".MB"_s : u".mb"_s);
    return QFileInfo::exists(QDir(qbtest::samplesDir()).filePath(path)) ? path : QString();
}

// Writes the table (and blob file) into `dir` and returns the table's path.
QString writeTable(const QTemporaryDir &dir, const QString &table, const QByteArray &db,
    const QByteArray &mb, bool writeMb)
{
    // Only the file name is kept, so the table and its blob file land side by side in the
    // temporary folder whatever sample folder they came from.
    const QString path = qbtest::writeFile(dir, QFileInfo(table).fileName(), db);
    const QString blob = blobFileOf(table);
    // Skipping the write does not delete a blob file left in the folder by an earlier call. A test
    // of a missing blob file therefore needs a fresh folder.
    if (writeMb && !blob.isEmpty())
        qbtest::writeFile(dir, QFileInfo(blob).fileName(), mb);
    return path;
}

// Every value of every record; errors are collected, not fatal.
struct Reading
{
    // Holds successful reads only, in record order and then field order. A failed value leaves no
    // gap, so positions match those of another Reading only when both have no errors.
    std::vector<Value> values;
    std::vector<Error> errors;
};

// Walks the whole table through value(). isNull() and blobLength() are called on the same cells
// just to run them over the damage; their results are dropped, so they add no errors to the
// Reading.
Reading readAll(const PxTable &table)
{
    Reading out;
    for (qsizetype r = 0; r < table.recordCount(); ++r) {
        for (int f = 0; f < int(table.fields().size()); ++f) {
            auto v = table.value(r, f);
            if (v)
                out.values.push_back(std::move(*v));
            else
                out.errors.push_back(v.error());
            (void)table.isNull(r, f);
            (void)table.blobLength(r, f);
        }
    }
    return out;
}

// Offsets in the samples used below (little-endian header fields, see the format
// notes in docs/paradox-format.md).
constexpr qsizetype kBlock1 = 0x800; // all samples have 0x800-byte headers
constexpr qsizetype kOrdersBlock = 2048;
// Block numbers start at 1, as in the links between blocks. Block 1 is at 2048, right after the
// header, and block 8 is at 2048 + 7 * 2048 = 16384.
constexpr qsizetype ordersBlock(int n)
{
    return kBlock1 + (n - 1) * kOrdersBlock;
}
// CUSTOMER.DB: the trailer of the memo "Comments" in its records 2 and 4 (slot 63 of
// the type-3 block at 0x1000, and the type-2 block at 0x2000 of CUSTOMER.MB).
constexpr qsizetype kCustomerSlotTrailer = 0xB0C;
// Records 2 and 4 are in the same data block, so the two trailers are two record lengths apart:
// 0xE20 - 0xB0C = 788 bytes, or 394 for each record.
constexpr qsizetype kCustomerOwnBlockTrailer = 0xE20;
// The shared block has a 12-byte head and then 5-byte slot entries, so the entry of slot 63 is at
// 0x1000 + 12 + 315 = 0x1147.
constexpr qsizetype kCustomerSlot63 = 0x1000 + 12 + 5 * 63;

} // namespace

// Lets a test-data column carry a std::function. The macro has to stand at global scope, which is
// why it comes after the end of the unnamed namespace.
Q_DECLARE_METATYPE(Mutation)

class TestPxDamaged : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a row source by name: it runs the slot with the _data suffix first and then
    // calls the test slot once for each row.
    void damagedFilesGiveErrors_data();
    void damagedFilesGiveErrors();
    // Forwards to the same rows, so a damage case added to the table above is also run through the
    // fast paths.
    void fastPathsAgreeOnDamagedFiles_data() { damagedFilesGiveErrors_data(); }
    void fastPathsAgreeOnDamagedFiles();
    void truncatedTablesNeverMisread_data();
    void truncatedTablesNeverMisread();
    void truncatedBlobFilesNeverMisread();
    // Shares the tables and steps of the truncation test, so both cut the same samples.
    void fastPathsAgreeOnCutFiles_data() { truncatedTablesNeverMisread_data(); }
    void fastPathsAgreeOnCutFiles();
    void fastPathsAgreeOnCutBlobFiles();
    void damagedIndexFilesAreLeftOut_data();
    void damagedIndexFilesAreLeftOut();
    void notAFile();
};

// Each row names a sample, the change made to its bytes, the stage at which it must fail, the
// error code and a piece of the message. Most rows change one thing and leave the rest of the file
// valid, so that the check named by the fragment is the one that answers.
void TestPxDamaged::damagedFilesGiveErrors_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fragment");

    // The helpers capture by value because the mutation runs later, in the test slot, when the
    // locals of this function are gone. The offset is not checked here, so it must lie inside the
    // sample.
    const auto set8 = [](qsizetype off, quint8 v) {
        return Mutation([=](QByteArray &db, QByteArray &, bool &) { db[off] = char(v); });
    };
    const auto set16 = [](qsizetype off, quint16 v) {
        return Mutation([=](QByteArray &db, QByteArray &, bool &) { putLe16(db, off, v); });
    };
    const auto set32 = [](qsizetype off, quint32 v) {
        return Mutation([=](QByteArray &db, QByteArray &, bool &) { putLe32(db, off, v); });
    };
    // Truncating to a size at or above the file's own changes nothing, so a row that uses this
    // must give a smaller size.
    const auto cut = [](qsizetype size) {
        return Mutation([=](QByteArray &db, QByteArray &, bool &) { db.truncate(size); });
    };
    // The same kind of change made to the blob file's bytes; the table itself stays intact.
    const auto mb16 = [](qsizetype off, quint16 v) {
        return Mutation([=](QByteArray &, QByteArray &mb, bool &) { putLe16(mb, off, v); });
    };
    const auto mb8 = [](qsizetype off, quint8 v) {
        return Mutation([=](QByteArray &, QByteArray &mb, bool &) { mb[off] = char(v); });
    };
    const QString orders = u"db/ORDERS.DB"_s;
    const QString customer = u"db/CUSTOMER.DB"_s;
    // The code column is an int, and QTest needs the streamed type to match the column's type
    // exactly.
    const int format = Error::Format;

    // The header.
    QTest::newRow("empty file") << orders << cut(0) << int(AtOpen) << format << u"is empty"_s;
    // Each of the next cuts ends in a later part of the header: 0x40 and 0x60 both come before the
    // field list at 0x78, 0x200 falls among the names and 0x300 after them. The different
    // fragments show which part was found missing.
    QTest::newRow("fixed header cut")
        << orders << cut(0x40) << int(AtOpen) << format << u"too short for a Paradox header"_s;
    QTest::newRow("data header cut")
        << orders << cut(0x60) << int(AtOpen) << format << u"too short for its header"_s;
    QTest::newRow("field names cut") << orders << cut(0x200) << int(AtOpen) << format
                                     << u"header ends before the name of field"_s;
    QTest::newRow("header cut after names")
        << orders << cut(0x300) << int(AtOpen) << format << u"ends inside its header"_s;
    QTest::newRow("unknown version")
        << orders << set8(0x39, 0x0D) << int(AtOpen) << format << u"file version byte 0xD"_s;
    QTest::newRow("version zero") << orders << set8(0x39, 0) << int(AtOpen) << format
                                  << u"not a Paradox table of a version"_s;
    // The byte at 0x04 tells tables from index files. The rest of the header is still that of a
    // table here, so this byte alone must be enough to refuse the file.
    QTest::newRow("a primary index") << orders << set8(0x04, 1) << int(AtOpen) << format
                                     << u"not a Paradox table but another Paradox file"_s;
    QTest::newRow("a secondary index")
        << orders << set8(0x04, 8) << int(AtOpen) << format << u"(file type 8)"_s;
    QTest::newRow("no fields") << orders << set16(0x21, 0) << int(AtOpen) << format
                               << u"declares 0 fields"_s;
    // The field count is read as a signed 16-bit number: 0xFFFF becomes -1. The next row uses
    // 0x7FFF, the largest positive value, which a check for counts below 1 would let through.
    QTest::newRow("negative field count")
        << orders << set16(0x21, 0xFFFF) << int(AtOpen) << format << u"declares -1 fields"_s;
    QTest::newRow("huge field count")
        << orders << set16(0x21, 0x7FFF) << int(AtOpen) << format << u"declares 32767 fields"_s;
    // A count of 200 is not refused as a number. It fails later, when the header has no room for
    // the lists that so many fields need.
    QTest::newRow("more fields than named") << orders << set16(0x21, 200) << int(AtOpen) << format
                                            << u"before the list of field numbers"_s;
    // The header size at 0x02 is tried at both ends: 0x40 is less than the fields in the header
    // take, and 0xFFFF is more than the whole file holds.
    QTest::newRow("header size below its fields") << orders << set16(0x02, 0x40) << int(AtOpen)
                                                  << format << u"smaller than the header's own"_s;
    QTest::newRow("header size beyond the file")
        << orders << set16(0x02, 0xFFFF) << int(AtOpen) << format << u"ends inside its header"_s;
    // The field list takes 22 bytes from 0x78, two for each of 11 fields. Everything from there to
    // the header's end becomes 'A', so no zero byte is left to end a name. The replacement is as
    // long as what it replaces, which keeps the data blocks in place.
    QTest::newRow("field names without end")
        << orders << Mutation([](QByteArray &db, QByteArray &, bool &) {
               db.replace(0x78 + 22, 0x800 - 0x78 - 22, QByteArray(0x800 - 0x78 - 22, 'A'));
           })
        << int(AtOpen) << format << u"before the name of field 1"_s;
    // The position of the sort-order name is worked out from the header's own value at 0x6E.
    // Filling from there to 0x800 removes the name's ending zero but leaves the field names before
    // it readable.
    QTest::newRow("sort-order name without end")
        << orders << Mutation([](QByteArray &db, QByteArray &, bool &) {
               const qsizetype sortOrder = qbtest::le16At(db, 0x6E) + 0x58;
               db.replace(sortOrder, 0x800 - sortOrder, QByteArray(0x800 - sortOrder, 'x'));
           })
        << int(AtOpen) << format << u"the end of the sort-order name"_s;
    // Each field has two bytes from 0x78, its type and then its size. Field 1 has its type at 0x78
    // and its size at 0x79; field 3 has its size at 0x78 + 2 * 2 + 1 = 0x7D.
    QTest::newRow("unknown field type") << orders << set8(0x78, 0x07) << int(AtOpen) << format
                                        << u"field 1 has the unknown type code 0x07"_s;
    QTest::newRow("zero-size alpha") << u"db/CONTACTS.DB"_s << set8(0x79, 0) << int(AtOpen)
                                     << format << u"field 1 (type A) has the impossible size 0"_s;
    QTest::newRow("three-byte date") << orders << set8(0x7D, 3) << int(AtOpen) << format
                                     << u"field 3 (type D) has the impossible size 3"_s;
    QTest::newRow("bcd with 33 decimals")
        << u"fields/bcd.db"_s << set8(0x79, 33) << int(AtOpen) << format
        << u"field 1 (type #) has the impossible size 33"_s;
    // A memo field ends in a 10-byte trailer that points into the blob file, so 9 bytes cannot
    // hold it. The size byte of field 9 is at 0x78 + 2 * 8 + 1.
    QTest::newRow("memo without room for its trailer")
        << customer << set8(0x78 + 2 * 8 + 1, 9) << int(AtOpen) << format
        << u"field 9 (type M) has the impossible size 9"_s;
    // The sizes of the fields add up to 71. A record length of 72 would shift every record after
    // the first by one more byte, so the two must agree exactly.
    QTest::newRow("record size not the fields' sum")
        << orders << set16(0x00, 72) << int(AtOpen) << format
        << u"its fields take 71 bytes, but its records are 72 bytes long"_s;
    QTest::newRow("record size zero")
        << orders << set16(0x00, 0) << int(AtOpen) << format << u"records are 0 bytes long"_s;
    QTest::newRow("block size zero")
        << orders << set8(0x05, 0) << int(AtOpen) << format << u"block size of 0 KiB"_s;
    QTest::newRow("block size 3 KiB")
        << orders << set8(0x05, 3) << int(AtOpen) << format << u"block size of 3 KiB"_s;
    // The table has 11 fields, so 12 is the smallest count of key fields that cannot be true.
    QTest::newRow("key fields beyond the fields")
        << orders << set16(0x23, 12) << int(AtOpen) << format << u"declares 12 key fields"_s;
    QTest::newRow("unknown code page") << orders << set16(0x6A, 12345) << int(AtOpen)
                                       << int(Error::Unsupported) << u"code page 12345"_s;
    QTest::newRow("encryption key") << orders << set32(0x5C, 0x12345678) << int(AtOpen)
                                    << int(Error::Encrypted) << u"password-protected"_s;
    // The v3.5 sample has its key at 0x25, where the row above sets it at 0x5C for a later
    // version. Both must give the Encrypted code and not a format error.
    QTest::newRow("encrypted v3.5") << u"fields/date35.db"_s << set32(0x25, 0x1234) << int(AtOpen)
                                    << int(Error::Encrypted) << u"password-protected"_s;

    // The chain of data blocks.
    QTest::newRow("records but no first block") << orders << set16(0x0E, 0) << int(AtOpen) << format
                                                << u"states 224 records but no first data block"_s;
    // The table has blocks 1 to 8, so 9 is the first number outside the range.
    QTest::newRow("first block beyond the count")
        << orders << set16(0x0E, 9) << int(AtOpen) << format
        << u"leads to block 9, but the header counts 8 blocks"_s;
    QTest::newRow("first block 65535")
        << orders << set16(0x0E, 0xFFFF) << int(AtOpen) << format << u"leads to block 65535"_s;
    // The block count at 0x0C is raised to 100 as well. Otherwise the link to block 100 would
    // already be refused for exceeding the count, and the check against the file's length would
    // not be reached.
    QTest::newRow("block beyond the file")
        << orders << Mutation([](QByteArray &db, QByteArray &, bool &) {
               putLe16(db, 0x0C, 100);
               putLe16(db, ordersBlock(8), 100);
           })
        << int(AtOpen) << format << u"data block 100 lies past the end of the file"_s;
    // A chain that returns to a block it has visited would never end. This row loops at the very
    // first link, the next one only after all eight blocks have been walked.
    QTest::newRow("block links to itself") << orders << set16(ordersBlock(1), 1) << int(AtOpen)
                                           << format << u"loops back to block 1"_s;
    QTest::newRow("chain loops") << orders << set16(ordersBlock(8), 3) << int(AtOpen) << format
                                 << u"loops back to block 3"_s;
    // The word at offset 4 of a block is where its last record starts, counted from the first, so
    // the used bytes are that value plus one record: 100 + 71 = 171, which is not a multiple of
    // 71.
    QTest::newRow("used bytes not whole records")
        << orders << set16(ordersBlock(2) + 4, 100) << int(AtOpen) << format
        << u"data block 2 states 171 used bytes, which is no whole number of 71-byte records"_s;
    // 71 * 40 + 71 = 2911 bytes is exactly 41 records, so the whole-number check passes. A
    // 2048-byte block less its 6-byte head has room for only 28.
    QTest::newRow("more records than a block holds")
        << orders << set16(ordersBlock(2) + 4, 71 * 40) << int(AtOpen) << format
        << u"data block 2 states more records than a block holds"_s;
    // 0xFFFF marks the block as holding no records. Each of the 8 blocks holds 28 of the 224
    // records, so emptying one leaves 196.
    QTest::newRow("empty block leaves the count short")
        << orders << set16(ordersBlock(3) + 4, 0xFFFF) << int(AtOpen) << format
        << u"states 224 records, but its data blocks hold 196"_s;
    QTest::newRow("record count 2^32-1")
        << orders << set32(0x06, 0xFFFFFFFF) << int(AtOpen) << format
        << u"states 4294967295 records, but its data blocks hold 224"_s;
    // The count is too low already at block 1, whose 28 records exceed the stated 10.
    QTest::newRow("record count too small") << orders << set32(0x06, 10) << int(AtOpen) << format
                                            << u"hold more records than the 10 its header states"_s;
    // The cut falls exactly on a block boundary: blocks 1 to 4 are whole and block 5 would start
    // at the end of the file. The next row cuts 100 bytes into block 4, so that block exists only
    // in part.
    QTest::newRow("file ends between blocks") << orders << cut(ordersBlock(5)) << int(AtOpen)
                                              << format << u"data block 5 lies past the end"_s;
    QTest::newRow("file ends inside a block") << orders << cut(ordersBlock(4) + 100) << int(AtOpen)
                                              << format << u"the file ends inside data block 4"_s;

    // Values in records.
    QTest::newRow("time beyond a day")
        << u"fields/time.db"_s << set32(0x806, 0xFFFFFFFF) << int(AtValue) << format
        << u"record 1, field \"Time\": 2147483647 ms is no time of day"_s;
    // Values are stored high byte first with the top bit flipped. 7F FF FF FF becomes FF FF FF FF,
    // which is -1, while the row above turns FF FF FF FF into 7F FF FF FF, or 2147483647. A day
    // has 86400000 ms. Offset 0x806 is the first record, after the 6-byte block head.
    QTest::newRow("time before midnight")
        << u"fields/time.db"_s << Mutation([](QByteArray &db, QByteArray &, bool &) {
               db.replace(0x806, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
           })
        << int(AtValue) << format << u"-1 ms is no time of day"_s;
    // With the top bit flipped back, FF F0 and six zero bytes become 7F F0 and zeros, the
    // floating-point form of plus infinity.
    QTest::newRow("infinite timestamp")
        << u"fields/timestamp.db"_s << Mutation([](QByteArray &db, QByteArray &, bool &) {
               db.replace(0x806, 8, QByteArray("\xFF\xF0\x00\x00\x00\x00\x00\x00", 8));
           })
        << int(AtValue) << format
        << u"record 1, field \"Timestamp\": it holds no valid timestamp"_s;
    // The low six bits of a number's first byte give its count of decimals: 0xFF & 0x3F = 63. The
    // field's own declaration in the header stays valid, so the table opens.
    QTest::newRow("bcd with 63 decimals")
        << u"fields/bcd.db"_s << set8(0x806, 0xFF) << int(AtValue) << format
        << u"record 1, field \"A\": its number states 63 decimals"_s;

    // Memo and blob references into the .MB.
    QTest::newRow("blob file missing")
        << customer << Mutation([](QByteArray &, QByteArray &, bool &writeMb) { writeMb = false; })
        << int(AtOpen) << int(Error::NotFound) << u"its blob file (.MB) is missing"_s;
    // An existing but empty blob file does not stop the table from opening; only the values that
    // point into it fail. A missing one, in the row above, already fails the open.
    QTest::newRow("blob file empty")
        << customer << Mutation([](QByteArray &, QByteArray &mb, bool &) { mb.truncate(0); })
        << int(AtValue) << format << u"past the end of CUSTOMER.MB (0 bytes)"_s;
    // A trailer starts with a 32-bit word whose low byte names the slot and whose other bits give
    // the block's offset. 0x1480 | 63 is 0x14BF, so the offset is 0x1400 and the slot byte is
    // 0xBF. The bad offset has to be reported before the bad slot.
    QTest::newRow("pointer off a block start")
        << customer << set32(kCustomerSlotTrailer, 0x1480 | 63) << int(AtValue) << format
        << u"record 2, field \"Comments\": it points at offset 0x1400 of CUSTOMER.MB, which is "
           u"no block start"_s;
    QTest::newRow("pointer at the header block")
        << customer << set32(kCustomerSlotTrailer, 0x3F) << int(AtValue) << format
        << u"offset 0x0 of CUSTOMER.MB"_s;
    QTest::newRow("pointer past the end")
        << customer << set32(kCustomerSlotTrailer, 0xFFFFF000 | 63) << int(AtValue) << format
        << u"offset 0xfffff000, past the end of CUSTOMER.MB"_s;
    // Slots go from 0 to 63 and 0xFF means that the value has a block of its own. 64 and 254 are
    // the two ends of the range between them that means nothing.
    QTest::newRow("slot index 64") << customer << set32(kCustomerSlotTrailer, 0x1000 | 64)
                                   << int(AtValue) << format << u"it names slot 64"_s;
    QTest::newRow("slot index 254") << customer << set32(kCustomerSlotTrailer, 0x1000 | 0xFE)
                                    << int(AtValue) << format << u"it names slot 254"_s;
    // 0x10FF gives offset 0x1000 and slot byte 0xFF, so the record claims a block of its own where
    // a shared one lies. The next row does the reverse, asking for slot 5 of the type-2 block at
    // 0x2000.
    QTest::newRow("own block that is shared")
        << customer << set32(kCustomerSlotTrailer, 0x10FF) << int(AtValue) << format
        << u"block 0x1000 of CUSTOMER.MB should hold one value (type 2) but has type 3"_s;
    QTest::newRow("slot in an own block")
        << customer << set32(kCustomerOwnBlockTrailer, 0x2000 | 5) << int(AtValue) << format
        << u"should hold shared slots (type 3) but has type 2"_s;
    QTest::newRow("free slot") << customer << mb8(kCustomerSlot63, 0) << int(AtValue) << format
                               << u"slot 63 of block 0x1000 of CUSTOMER.MB is free"_s;
    QTest::newRow("slot without length") << customer << mb8(kCustomerSlot63 + 4, 0) << int(AtValue)
                                         << format << u"states no valid length"_s;
    // The value's length follows the pointer word, 4 bytes into the trailer. It is one more than
    // the 518 bytes of the slot, so even a difference of one byte must be an error.
    QTest::newRow("slot length differs")
        << customer << set32(kCustomerSlotTrailer + 4, 519) << int(AtValue) << format
        << u"slot 63 of block 0x1000 of CUSTOMER.MB holds 518 bytes where the record states 519"_s;
    QTest::newRow("slot data past its block")
        << customer << mb8(kCustomerSlot63, 0xFF) << int(AtValue) << format
        << u"reaches past its block"_s;
    QTest::newRow("own block length differs")
        << customer << set32(kCustomerOwnBlockTrailer + 4, 0xFFFFFFFF) << int(AtValue) << format
        << u"holds 56864 bytes where the record states 4294967295"_s;
    // The word at offset 1 of a block gives its size in units of 4 KiB. One unit is 4096 bytes,
    // far less than the 9-byte head and the 56864 bytes of the value.
    QTest::newRow("own block too small for its value")
        << customer << mb16(0x2001, 1) << int(AtValue) << format
        << u"the 56864 bytes of block 0x2000 of CUSTOMER.MB do not fit into the block"_s;
    QTest::newRow("own block cut short")
        << customer << Mutation([](QByteArray &, QByteArray &mb, bool &) { mb.truncate(0x2100); })
        << int(AtValue) << format << u"block 0x2000 of CUSTOMER.MB runs past the end of the file"_s;
    QTest::newRow("graphic in a cut blob file")
        << u"fields/graphic.db"_s
        << Mutation([](QByteArray &, QByteArray &mb, bool &) { mb.truncate(0x1005); })
        << int(AtValue) << format << u"is cut short"_s;
}

// Applies the row's change to copies of the sample bytes, writes them to a fresh folder and opens
// the table from there. Depending on the stage, it then checks either the error of the open or the
// errors collected by readAll.
void TestPxDamaged::damagedFilesGiveErrors()
{
    QFETCH(QString, table);
    QFETCH(Mutation, mutate);
    QFETCH(int, stage);
    QFETCH(int, code);
    QFETCH(QString, fragment);

    QByteArray db = qbtest::sampleBytes(table);
    const QString blob = blobFileOf(table);
    QByteArray mb = blob.isEmpty() ? QByteArray() : qbtest::sampleBytes(blob);
    bool writeMb = true;
    mutate(db, mb, writeMb);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeTable(dir, table, db, mb, writeMb);
    const QString name = QFileInfo(path).fileName();
    // A failed check inside a lambda leaves only the lambda, not the test slot. The caller returns
    // right after using it, so nothing runs on after a failure.
    const auto checkError = [&](const Error &e) {
        QCOMPARE(int(e.code), code);
        QVERIFY2(e.message.contains(fragment), qPrintable(e.message));
        QVERIFY2(e.message.contains(name), qPrintable(e.message));
    };

    (void)PxTable::inspect(path); // must not crash either way
    auto opened = PxTable::open(path);
    if (stage == AtOpen) {
        QVERIFY2(!opened.ok(), "the damaged table opened");
        checkError(opened.error());
        return;
    }
    // The message argument can be evaluated even when the check passes, so error() is asked for
    // only if the open failed.
    QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.error().message));
    const Reading reading = readAll(**opened);
    QVERIFY2(!reading.errors.empty(), "every value read despite the damage");
    // One change can spoil several values, each with its own message; an emptied blob file breaks
    // every memo stored in it. All of them must have the expected code and name the table, but
    // only one has to contain the fragment.
    for (const Error &e : reading.errors) {
        QCOMPARE(int(e.code), code);
        QVERIFY2(e.message.contains(name), qPrintable(e.message));
    }
    const bool found = std::any_of(reading.errors.begin(), reading.errors.end(),
        [&](const Error &e) { return e.message.contains(fragment); });
    // front() needs at least one error, which the check for an empty list above has made sure of.
    QVERIFY2(found, qPrintable(reading.errors.front().message));
}

void TestPxDamaged::fastPathsAgreeOnDamagedFiles()
{
    // The same damage read through the fast paths: the same texts, numbers and
    // errors as value() gives.
    QFETCH(QString, table);
    QFETCH(Mutation, mutate);
    QFETCH(int, stage);
    if (stage == AtOpen)
        return; // nothing to read
    QByteArray db = qbtest::sampleBytes(table);
    const QString blob = blobFileOf(table);
    QByteArray mb = blob.isEmpty() ? QByteArray() : qbtest::sampleBytes(blob);
    bool writeMb = true;
    mutate(db, mb, writeMb);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto opened = PxTable::open(writeTable(dir, table, db, mb, writeMb));
    QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.error().message));
    // The helper compares the fast paths with value() cell by cell and returns one text for each
    // difference, so an empty list means that they agree.
    const QStringList differences = qbtest::fastPathDifferences(**opened);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
}

// Cuts the table at many lengths and compares the fast paths on each cut that still opens. The
// blob file is written once and stays whole.
void TestPxDamaged::fastPathsAgreeOnCutFiles()
{
    QFETCH(QString, table);
    QFETCH(int, step);
    const QByteArray db = qbtest::sampleBytes(table);
    const QString blob = blobFileOf(table);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!blob.isEmpty())
        qbtest::writeFile(dir, QFileInfo(blob).fileName(), qbtest::sampleBytes(blob));
    int opened = 0;
    // Starts at the end of the header, because a table cut before that does not open and would
    // give nothing to compare.
    for (qsizetype size = 0x800; size <= db.size(); size += step) {
        const QString path = qbtest::writeFile(dir, QFileInfo(table).fileName(), db.left(size));
        // The table object lives for one pass of the loop, so it is closed before the next pass
        // writes over its file.
        const auto cut = PxTable::open(path);
        if (!cut.ok())
            continue;
        ++opened;
        const QStringList differences = qbtest::fastPathDifferences(**cut);
        QVERIFY2(differences.isEmpty(),
            qPrintable(u"cut at %1: "_s.arg(size) + differences.join(u'\n')));
    }
    // Without this the test would pass even if no cut had opened. In ORDERS.DB the last block has
    // 2048 - 6 - 28 * 71 = 54 unused bytes, so with a step of 7 several cuts fall there and open.
    QVERIFY(opened > 0);
}

void TestPxDamaged::fastPathsAgreeOnCutBlobFiles()
{
    const QByteArray mb = qbtest::sampleBytes(u"db/CUSTOMER.MB"_s);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qbtest::writeFile(dir, u"CUSTOMER.DB"_s, qbtest::sampleBytes(u"db/CUSTOMER.DB"_s));
    // 509 has no common factor with the 4096-byte blocks, so the cuts fall at a different place
    // within each block. The first pass leaves the blob file empty.
    for (qsizetype size = 0; size <= mb.size(); size += 509) {
        qbtest::writeFile(dir, u"CUSTOMER.MB"_s, mb.left(size));
        const auto t = PxTable::open(dir.filePath(u"CUSTOMER.DB"_s));
        QVERIFY(t.ok());
        const QStringList differences = qbtest::fastPathDifferences(**t);
        QVERIFY2(differences.isEmpty(),
            qPrintable(u"cut at %1: "_s.arg(size) + differences.join(u'\n')));
    }
}

// The step is the number of bytes between two cuts. Each cut writes and opens a file again, so the
// run time grows with the file's size divided by the step.
void TestPxDamaged::truncatedTablesNeverMisread_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("step");
    QTest::newRow("v7, 8 blocks") << u"db/ORDERS.DB"_s << 7;
    QTest::newRow("v7 with memos") << u"db/CUSTOMER.DB"_s << 5;
    QTest::newRow("v7, 16 KiB blocks") << u"db/AREACODES.DB"_s << 61;
    QTest::newRow("v4") << u"db/AREACODE.DB"_s << 7;
    QTest::newRow("v3.5") << u"fields/date35.db"_s << 3;
    QTest::newRow("bcd") << u"fields/bcd.db"_s << 3;
    QTest::newRow("graphics") << u"fields/graphic.db"_s << 5;
}

void TestPxDamaged::truncatedTablesNeverMisread()
{
    // A table cut anywhere either fails to open with a format error, or - when only
    // unused bytes after its last record were lost - reads exactly as before.
    QFETCH(QString, table);
    QFETCH(int, step);

    const QByteArray db = qbtest::sampleBytes(table);
    const QString blob = blobFileOf(table);
    const QByteArray mb = blob.isEmpty() ? QByteArray() : qbtest::sampleBytes(blob);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Reading expected;
    {
        // Closed before its file is overwritten below.
        const auto whole = PxTable::open(writeTable(dir, table, db, mb, true));
        QVERIFY(whole.ok());
        expected = readAll(**whole);
        // The sample must read without errors; otherwise the lists of values compared below could
        // be equal although cells are missing from both.
        QVERIFY(expected.errors.empty());
    }
    const qsizetype headerSize = 0x800; // in every sample

    int failures = 0;
    // The first 256 bytes, where the fixed header fields lie, are cut at every single byte, and
    // the rest at the row's step. The full length is left out, because it is no cut.
    for (qsizetype size = 0; size < db.size(); size += (size < 0x100 ? 1 : step)) {
        const QString path = qbtest::writeFile(dir, QFileInfo(table).fileName(), db.left(size));
        const auto cut = PxTable::open(path);
        if (!cut.ok()) {
            ++failures;
            QCOMPARE(cut.error().code, Error::Format);
            QVERIFY2(cut.error().message.contains(QFileInfo(table).fileName()),
                qPrintable(cut.error().message));
            continue;
        }
        // A table that opens with part of its header gone would be wrong even if its values
        // happened to match.
        QVERIFY2(size >= headerSize, qPrintable(u"opened when cut at %1"_s.arg(size)));
        const Reading got = readAll(**cut);
        QVERIFY(got.errors.empty());
        // Comparing the whole lists also catches lost or extra records, since the lists would then
        // differ in length.
        QVERIFY2(got.values == expected.values, qPrintable(u"misread when cut at %1"_s.arg(size)));
    }
    QVERIFY(failures > 0);
}

// Keeps the table whole and shortens only the blob file, then compares each Comments value with
// the one read before the cut.
void TestPxDamaged::truncatedBlobFilesNeverMisread()
{
    // A value whose bytes were cut from the .MB gives an error; every other value
    // reads as before.
    const QString table = u"db/CUSTOMER.DB"_s;
    const QByteArray db = qbtest::sampleBytes(table);
    const QByteArray mb = qbtest::sampleBytes(u"db/CUSTOMER.MB"_s);
    QTemporaryDir dir;
    int comments = -1;
    std::vector<Value> expected;
    {
        // Closed before its files are overwritten below.
        const auto whole = PxTable::open(writeTable(dir, table, db, mb, true));
        QVERIFY(whole.ok());
        comments = (*whole)->fieldIndex(u"Comments");
        // Values are taken without a check for errors, which relies on every memo of the undamaged
        // sample being readable.
        for (qsizetype r = 0; r < (*whole)->recordCount(); ++r)
            expected.push_back(*(*whole)->value(r, comments));
    }

    for (qsizetype size = 0; size <= mb.size(); size += 509) {
        qbtest::writeFile(dir, u"CUSTOMER.MB"_s, mb.left(size));
        const auto t = PxTable::open(dir.filePath(u"CUSTOMER.DB"_s));
        QVERIFY(t.ok());
        int errors = 0;
        for (qsizetype r = 0; r < (*t)->recordCount(); ++r) {
            const auto v = (*t)->value(r, comments);
            if (!v.ok()) {
                ++errors;
                QCOMPARE(v.error().code, Error::Format);
                QVERIFY(v.error().message.contains(u"CUSTOMER.MB"));
                continue;
            }
            // The expected list has one entry for each record, so the record number is its index,
            // whichever other values failed.
            QVERIFY2(*v == expected[size_t(r)], qPrintable(u"cut at %1"_s.arg(size)));
        }
        // The last value ends 9 + 56864 bytes into the block at 0x2000.
        QCOMPARE(errors > 0, size < 0x2000 + 9 + 56864);
    }
}

void TestPxDamaged::damagedIndexFilesAreLeftOut_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Mutation>("mutate"); // applied to the index file's bytes as `db`
    QTest::addColumn<bool>("listed");

    // Leaves the bytes as they are, for the rows whose result depends only on which index file
    // lies beside the table.
    const auto none = Mutation([](QByteArray &, QByteArray &, bool &) {});
    // AREACODES.XG0 "ste" over State: field numbers at 0x1A4, index name at 0x1B3.
    QTest::newRow("intact") << u"AREACODES.XG0"_s << none << true;
    QTest::newRow("field beyond the table")
        << u"AREACODES.XG0"_s
        << Mutation([](QByteArray &x, QByteArray &, bool &) { putLe16(x, 0x1A4, 9); }) << false;
    // Changes one letter of the field name stored in the index. The field number still fits, so
    // the index is refused only because the name no longer matches the table's.
    QTest::newRow("field of another name")
        << u"AREACODES.XG0"_s
        << Mutation([](QByteArray &x, QByteArray &, bool &) { x[0x193] = 'X'; }) << false;
    // Fills the header from the start of the index name to 0x800, so that no zero byte ends the
    // name before the header does.
    QTest::newRow("index name without end")
        << u"AREACODES.XG0"_s << Mutation([](QByteArray &x, QByteArray &, bool &) {
               x.replace(0x1B3, 0x800 - 0x1B3, QByteArray(0x800 - 0x1B3, 'x'));
           })
        << false;
    QTest::newRow("not an index") << u"AREACODES.XG0"_s
                                  << Mutation([](QByteArray &x, QByteArray &, bool &) { x[4] = 0; })
                                  << false;
    QTest::newRow("too few fields")
        << u"AREACODES.XG0"_s
        << Mutation([](QByteArray &x, QByteArray &, bool &) { putLe16(x, 0x21, 2); }) << false;
    QTest::newRow("cut short") << u"AREACODES.XG0"_s
                               << Mutation(
                                      [](QByteArray &x, QByteArray &, bool &) { x.truncate(0x30); })
                               << false;
    QTest::newRow("empty") << u"AREACODES.XG0"_s
                           << Mutation([](QByteArray &x, QByteArray &, bool &) { x.clear(); })
                           << false;
    QTest::newRow("another table's index (CUSTOMER.X06 over field 6)")
        << u"AREACODES.X06"_s << none << false;
}

// An index file that cannot be used must not stop its table from opening; it is just not listed.
// open() and inspect() are both checked, so they have to judge the file alike.
void TestPxDamaged::damagedIndexFilesAreLeftOut()
{
    QFETCH(QString, fileName);
    QFETCH(Mutation, mutate);
    QFETCH(bool, listed);

    // The bytes come from one of two samples but are written under the row's file name, so
    // CUSTOMER.X06 ends up as an index of AREACODES.
    QByteArray index = qbtest::sampleBytes(
        fileName.endsWith(u"X06") ? u"db/CUSTOMER.X06"_s : u"db/AREACODES.XG0"_s);
    // Fills the parameters for the blob file and its flag, which the shared Mutation signature
    // asks for and these rows do not use.
    QByteArray unused;
    bool unusedFlag = true;
    mutate(index, unused, unusedFlag);

    QTemporaryDir dir;
    const QString path
        = qbtest::writeFile(dir, u"AREACODES.DB"_s, qbtest::sampleBytes(u"db/AREACODES.DB"_s));
    qbtest::writeFile(dir, fileName, index);
    const auto t = PxTable::open(path);
    QVERIFY(t.ok());
    // The folder holds a single index file, so the count can only be 1 when it is listed or 0 when
    // it is left out.
    QCOMPARE((*t)->secondaryIndexes().size(), size_t(listed ? 1 : 0));
    const auto info = PxTable::inspect(path);
    QVERIFY(info.ok());
    QCOMPARE(info->secondaryIndexes.size(), size_t(listed ? 1 : 0));
}

// Tells two failures apart: a path that exists but is a folder gives Io, while a path that does
// not exist gives NotFound. The folder has a table's suffix, so its name alone does not give it
// away.
void TestPxDamaged::notAFile()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"FOLDER.DB"_s));
    const auto folder = PxTable::open(dir.filePath(u"FOLDER.DB"_s));
    QVERIFY(!folder.ok());
    QCOMPARE(folder.error().code, Error::Io);
    QVERIFY(folder.error().message.contains(u"is not a file"));

    const auto missing = PxTable::open(dir.filePath(u"MISSING.DB"_s));
    QVERIFY(!missing.ok());
    QCOMPARE(missing.error().code, Error::NotFound);
    QVERIFY(missing.error().message.contains(u"MISSING.DB does not exist"));
}

// Runs the slots with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestPxDamaged)
#include "tst_pxdamaged.moc"
