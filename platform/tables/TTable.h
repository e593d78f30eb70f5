#pragma once

#include "platform/tables/EDBEngineError.h"
#include "platform/tables/FieldType.h"
#include "platform/tables/FilterOptions.h"
#include "platform/tables/Value.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class TDataSource;
class TField;
class TTable;

namespace qb {
class FieldTextWriter;
class LeadingKeyRanges;
class Order;
class TableLock;
class TableStore;
class TableFilter;
} // namespace qb

enum TLocateOption {
    loCaseInsensitive = 0x1,
};
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// A mark of a record, taken and given back by the table; none on an empty table.
using TBookmark = std::optional<quint32>;
// The key of a row, as a grid keeps it for its selected rows: the record number.
using TRowKey = quint32;

// The engine's session: where it keeps its bookkeeping, for all tables of the run.
class TSession
{
public:
    // The network control folder. Must be set before the first table opens;
    // changing it while tables are open raises EDBEngineError.
    QString NetFileDir() const { return m_netFileDir; }
    void setNetFileDir(const QString &folder);

    int openTableCount() const { return m_openTables; }

private:
    friend class TTable;
    QString m_netFileDir;
    int m_openTables = 0;
};

// The one session of the program.
extern TSession Session;

// A table object: one view over a Paradox table file, with its order, filter,
// master/detail link, current record and fields. The settings and operations are
// named as the program uses them. Failures raise EDBEngineError with the engine's
// message.
//
// Data-aware controls reach the table through a TDataSource; the table tells its
// data sources after every move and every change of data, unless its views are
// frozen (DisableControls), and once when they thaw.
//
// Used from one thread (the user-interface thread), but for the read path that
// appendRowText describes.
class TTable : public QObject
{
    Q_OBJECT

public:
    explicit TTable(QObject *parent = nullptr);
    ~TTable() override;

    // --- Settings
    QString DatabaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &folder);
    QString TableName() const { return m_tableName; }
    void setTableName(const QString &name);

    // The order: a named index, or an order by fields ("F1;F2"). Setting one clears
    // the other; an empty IndexName is the table's own (primary-key) order.
    QString IndexName() const { return m_indexName; }
    void setIndexName(const QString &name);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString &names);

    // Master/detail: the table shows only the records whose leading index fields
    // equal the master's named fields ("F1;F2"), and follows the master. A detail
    // record whose link value cannot be decoded (a damaged record) counts as blank: it
    // shows under a master whose link value is blank and under no other, with the
    // value's error text in the grid (rowText), rather than failing the view.
    TDataSource *MasterSource() const { return m_masterSource; }
    void setMasterSource(TDataSource *source);
    QString MasterFields() const { return m_masterFields; }
    void setMasterFields(const QString &fields);

    bool Exclusive() const { return m_exclusive; }
    void setExclusive(bool exclusive);

    // The filter. Setting Filter replaces the whole expression and parses it at
    // once (a faulty expression raises and leaves the old one in place). Switching
    // Filtered, or changing Filter or FilterOptions while filtered, moves to the
    // first visible record.
    QString Filter() const { return m_filter; }
    void setFilter(const QString &expression);
    bool Filtered() const { return m_filtered; }
    void setFiltered(bool filtered);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void setFilterOptions(TFilterOptions options);

    // Restricts the view to these record numbers of the table file (from 0, sorted
    // ascending), on top of the filter and the master range; null lifts it. Moves to
    // the first visible record. Record numbers belong to the file that is open, so
    // Close() lifts the restriction. For a view of a set of keys that a filter
    // expression cannot say (the files that the last catalog update brought).
    void setRecordSet(std::shared_ptr<const std::vector<quint32>> records);
    bool hasRecordSet() const { return m_recordSet != nullptr; }

    // Limits the fields the table exposes to these, in this order (set before
    // opening); empty exposes every field of the file.
    void setPersistentFields(const QStringList &names);

    // --- Opening and moving
    // Starts reading the table file that a table over this folder and name would open,
    // on a thread of its own, so that its first Open() finds the file read (see
    // qb::TableStore::openAhead). Nothing is said when the file is not there.
    static void OpenAhead(const QString &databaseName, const QString &tableName);
    void Open();
    void Close();
    bool Active() const { return m_store != nullptr; }
    void setActive(bool active) { active ? Open() : Close(); }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return viewSize() == 0; }

    // The number of records the filter and the master range let through, and the
    // position of the current one among them, from 1. RecNo with no current record
    // raises.
    int RecordCount() const;
    int RecNo() const;

    // --- Fields
    TField *FieldByName(const QString &name) const;
    TField *FindField(const QString &name) const;
    const QList<TField *> &Fields() const { return m_fieldList; }
    int FieldCount() const { return int(m_fieldList.size()); }

    // Moves to the first record in the current order whose field equals the value
    // (text compared ignoring case with loCaseInsensitive; "*" is a plain
    // character). Returns false and stays when none is visible.
    bool Locate(const QString &field, const QString &value, TLocateOptions options = {});

    // --- Marks and row keys
    TBookmark GetBookmark() const;
    // Going to none does nothing; going to a record that no longer shows raises.
    void GotoBookmark(const TBookmark &mark);
    void FreeBookmark(TBookmark &mark) { mark.reset(); }
    TRowKey RowKey() const;
    void GotoRowKey(TRowKey key);
    static int CompareRowKeys(TRowKey a, TRowKey b) { return a < b ? -1 : (a > b ? 1 : 0); }

    // --- Views
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // --- Indexes (adding and deleting need the table open for exclusive use)
    QStringList GetIndexNames() const;
    // Adds an index over "F1;F2"; an empty name over one field is named after it.
    void AddIndex(const QString &name, const QString &fields);
    void DeleteIndex(const QString &name);

    // --- Row access for data-aware controls, without moving the current record.
    int rowCount() const { return int(viewSize()); }
    // The current record's row (from 0), or -1 when there is none.
    int currentRow() const { return m_current; }
    void moveToRow(int row);
    TRowKey rowKeyAt(int row) const;
    // The row that shows the record of a row key, or -1 when the view hides it.
    int rowOfRowKey(TRowKey key) const;
    // The records of the table file: row keys run from 0 to below this, whatever
    // the view shows (0 when closed).
    TRowKey rowKeyCount() const;
    // A field's value in the record of a row key, whatever the view shows; null for
    // a key out of range. Raises EDBEngineError for a value the file cannot give.
    qb::Value rowKeyValue(TRowKey key, int field) const;
    // The field's text in a row ("" when blank; a broken value gives its error text).
    QString rowText(int row, int field) const;
    // Appends rowText(row, field) to `out`, without a string per value: for scans
    // that read the text of many rows and fields (find). Reuses the capacity of
    // `out`; a caller that keeps it from row to row allocates nothing for most
    // values.
    void appendRowText(int row, int field, QString &out) const;
    // After a scan that read every memo of the view: lets go of the memo pages the
    // reading brought into the program's memory (they come back when read again).
    void releaseReadMemos() const;
    // The same with the caller's writer, whose locale the texts then follow: a scan
    // takes the locale once instead of at every value.
    //
    // The one read path for other threads: this overload, rowCount() and
    // viewGeneration() may be called from several threads at once, each with a writer
    // of its own, while the thread that owns the table waits for them and nothing
    // changes the table (no move, open, close, setting or notice). They read only the
    // view's record numbers and the opened file, which is immutable (PxTable). The
    // find's look-ahead threads read this way; the ThreadSanitizer pass runs its tests.
    void appendRowText(int row, int field, QString &out, qb::FieldTextWriter &writer) const;
    // Appends the texts of several fields of a row one after another, each as
    // appendRowText(row, field, out, writer) appends it, and sets ends[i] to
    // out.size() after the i-th field (for the first ends.size() fields). The row's
    // record is found once and its texts are made in one loop: for scans that read
    // many fields of each row (find). A read path for other threads as the overload
    // above is.
    void appendRowTexts(int row, std::span<const int> fields, QString &out,
        std::span<qsizetype> ends, qb::FieldTextWriter &writer) const;
    qb::Value rowValue(int row, int field) const;
    // Changes with every change of the set or order of the visible rows.
    quint64 viewGeneration() const { return m_viewGeneration; }

    // For fields: the current record's value of an exposed field.
    qb::Value currentValue(int field) const;
    TFieldType fieldType(int field) const;

    void attachDataSource(TDataSource *source);
    void detachDataSource(TDataSource *source);

signals:
    // After each move and each change of data (not while frozen).
    void dataChanged();
    // After the table opens or closes.
    void activeChanged(bool active);

private:
    friend class TField;
    qsizetype viewSize() const;
    quint32 recordOfRow(qsizetype row) const;
    qsizetype rowOfRecord(quint32 record) const;
    int fileField(int field) const { return m_fieldMap[size_t(field)]; }
    void requireActive(const char *what) const;
    void buildFields();
    void applyOrder();
    // Makes the view again: the master range, then the rows that pass the scan.
    void rebuildView();
    // The master's key values and the order fields they range over (-1 past the
    // order's fields); false when the master has no current record (no detail shows).
    bool masterKey(std::vector<qb::Value> *key, std::vector<int> *linkFields) const;
    // Narrows the range to the key by binary search, where the order's leading fields
    // are the link fields.
    void searchMasterRange(const std::vector<qb::Value> &key, const std::vector<int> &linkFields);
    // Keeps the range's positions that pass the filter, the record set and, when the
    // order does not cover the link fields (`scanForKey`), the master's key.
    void keepPassingRows(const std::vector<qb::Value> &key, bool scanForKey);
    void moveTo(qsizetype row);
    void notify();
    void masterChanged();
    // Narrows [lo, hi), the positions a search for `key` (the collation key of a
    // case-folded text) must look at, through samples of the order's leading alpha
    // field `field`, whose bytes have the keys `keys`.
    void narrowBySamples(int field, const std::array<char16_t, 256> &keys, QStringView key,
        qsizetype *lo, qsizetype *hi);
    // The same for a numeric leading field and a number that is not NaN.
    void narrowByNumberSamples(int field, double key, qsizetype *lo, qsizetype *hi);
    // The runs of equal values of the order's leading field `field`: texts by the
    // keys of their bytes `byteKeys`, or numbers when that is null. Null where they
    // cannot be made (see LeadingKeyRanges).
    const qb::LeadingKeyRanges *leadingKeyRanges(
        int field, const std::array<char16_t, 256> *byteKeys);
    void compileFilter(const QString &expression, TFilterOptions options,
        std::unique_ptr<qb::TableFilter> *out) const;

    QString m_databaseName;
    QString m_tableName;
    QString m_indexName;
    QString m_indexFieldNames;
    QPointer<TDataSource> m_masterSource;
    QString m_masterFields;
    QStringList m_masterFieldNames; // m_masterFields' names, trimmed
    bool m_exclusive = false;
    QString m_filter;
    bool m_filtered = false;
    TFilterOptions m_filterOptions;
    QStringList m_persistentFields;

    std::shared_ptr<qb::TableStore> m_store;
    std::unique_ptr<qb::TableLock> m_lock;
    std::shared_ptr<const qb::Order> m_order;
    std::unique_ptr<qb::TableFilter> m_compiledFilter;
    std::shared_ptr<const std::vector<quint32>> m_recordSet; // see setRecordSet
    mutable std::unique_ptr<qb::FieldTextWriter> m_textWriter; // for appendRowText
    std::vector<int> m_fieldMap; // exposed field -> field of the file
    QList<TField *> m_fieldList;

    // The view: order positions [m_rangeBegin, m_rangeEnd), and when a filter is
    // active only those in m_rows (ascending order positions).
    qsizetype m_rangeBegin = 0;
    qsizetype m_rangeEnd = 0;
    bool m_useRows = false;
    std::vector<quint32> m_rows;

    qsizetype m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    int m_disableCount = 0;
    bool m_pendingNotify = false;
    quint64 m_viewGeneration = 0;
    QList<QPointer<TDataSource>> m_sources;
    // narrowBySamples' and narrowByNumberSamples' samples, of this order and field.
    std::shared_ptr<const qb::Order> m_samplesOrder;
    int m_samplesField = -1;
    std::vector<quint64> m_samples;
    std::shared_ptr<const qb::Order> m_numberSamplesOrder;
    int m_numberSamplesField = -1;
    std::vector<double> m_numberSamples;
    // leadingKeyRanges' runs, of this order and field.
    std::shared_ptr<const qb::Order> m_keyRangesOrder;
    int m_keyRangesField = -1;
    std::unique_ptr<const qb::LeadingKeyRanges> m_keyRanges;
    QMetaObject::Connection m_masterConnection;
};

// A field of a table object, reading the table's current record.
class TField
{
public:
    QString FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    // The declared size: characters of a text, the in-record part of a memo or
    // blob, bytes of a bytes field, decimals of a BCD field; 0 for the others.
    int Size() const { return m_size; }
    int Index() const { return m_index; }
    TTable *DataSet() const { return m_table; }

    bool IsNull() const;
    qb::Value Value() const;
    // The field's text: "" when blank, dates, times and numbers in the user's
    // formats (see FieldText.h), booleans "True"/"False".
    QString AsString() const;
    QString Text() const { return AsString(); }
    qint64 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;

private:
    friend class TTable;
    TField(TTable *table, int index, QString name, TFieldType type, int size)
        : m_table(table)
        , m_index(index)
        , m_name(std::move(name))
        , m_type(type)
        , m_size(size)
    { }
    TTable *m_table;
    int m_index;
    QString m_name;
    TFieldType m_type;
    int m_size;
};

// Connects data-aware controls to a table: it passes on the table's notices.
class TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(QObject *parent = nullptr);
    ~TDataSource() override;

    TTable *DataSet() const { return m_dataSet; }
    void setDataSet(TTable *table);

signals:
    // OnDataChange: after each move and each change of data of the table.
    void dataChange();
    // The table opened or closed, or another table was set.
    void stateChange();

private:
    friend class TTable;
    QPointer<TTable> m_dataSet;
};
