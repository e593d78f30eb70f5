#pragma once

#include "platform/base/Result.h"
#include "platform/tables/Collation.h"
#include "platform/tables/IndexFile.h"
#include "platform/tables/PxTable.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

// The first four UTF-16 units of a key, the first in the top bits, missing ones as 0:
// where two of these differ, the keys order as their code units do; where they are
// equal, the keys may still differ further on (or in a unit 0 against a missing one).
inline quint64 keyPrefix(QStringView key)
{
    quint64 p = 0;
    for (qsizetype i = 0; i < 4; ++i)
        p = (p << 16) | (i < key.size() ? key[i].unicode() : 0);
    return p;
}

// An order of a table's records: position -> record number and back. The primary
// order (the table's own) is the identity and holds no vectors.
class Order
{
public:
    Order() = default;
    Order(std::vector<quint32> perm, QList<int> fields, bool caseInsensitive);
    // With the inverse at hand: `inv` must hold, for each record, its position in
    // `perm`.
    Order(std::vector<quint32> perm, std::vector<quint32> inv, QList<int> fields,
        bool caseInsensitive);

    bool isIdentity() const { return m_perm.empty(); }
    quint32 recordAt(qsizetype pos) const
    {
        return m_perm.empty() ? quint32(pos) : m_perm[size_t(pos)];
    }
    qsizetype positionOf(quint32 record) const
    {
        return m_inv.empty() ? qsizetype(record) : qsizetype(m_inv[record]);
    }
    // The fields the order sorts by, leading field first (empty for an unkeyed
    // table's own order).
    const QList<int> &fields() const { return m_fields; }
    bool caseInsensitive() const { return m_caseInsensitive; }
    void setFields(QList<int> fields) { m_fields = std::move(fields); }

    // Where known (an order read from the table's index file): the ascending
    // positions at which the leading field's value, as the order compares it, differs
    // from the one before, 0 first; empty when not known.
    const std::vector<quint32> &leadingRunStarts() const { return m_leadingRunStarts; }
    void setLeadingRunStarts(std::vector<quint32> starts)
    {
        m_leadingRunStarts = std::move(starts);
    }

private:
    std::vector<quint32> m_perm;
    std::vector<quint32> m_inv;
    std::vector<quint32> m_leadingRunStarts;
    QList<int> m_fields;
    bool m_caseInsensitive = false;
};

// An index a table object can select by name: one that came with the table file
// or one the engine added.
struct IndexInfo
{
    QString name;
    QList<int> fields;
    bool caseInsensitive = false;
    bool descending = false;
    bool addedByEngine = false;
    QString fileName; // the index file that came with the table (empty for the engine's)
};

// What all table objects over one table file share in this process: the opened
// file, the orders built for it and its index definitions. Stores are cached by
// path for as long as a table object holds one, and a store is never reused once
// the file on disk has changed (a catalog update replaces the files).
//
// Used from one thread (the user-interface thread); only openAhead's work runs on a
// thread of its own.
class TableStore
{
public:
    static Result<std::shared_ptr<TableStore>> open(const QString &path);
    // Starts opening the table file at path on a thread of its own (holding a shared
    // lock on it meanwhile), so that the program's first open() of it, made once the
    // window is built, finds the work done. That open() waits for it and takes it while
    // the file is still the one that was read; otherwise, or when the early open
    // failed, it opens the file itself and reports its own errors. A path that does
    // not name a file, or one already being opened ahead, is left alone.
    static void openAhead(const QString &path);
    // Waits until the early open of path, if one runs, has let go of the file: before
    // a table object takes its own lock on it.
    static void finishAhead(const QString &path);
    ~TableStore();

    const PxTable &table() const { return *m_table; }
    const QString &path() const { return m_path; }
    SortOrder sortOrder() const { return m_sortOrder; }
    qsizetype recordCount() const { return m_table->recordCount(); }

    // The table's own order: primary-key order for a keyed table.
    std::shared_ptr<const Order> primaryOrder() const { return m_primary; }
    // An order by the given fields (ties keep the table's own order). Built on
    // first use and kept while the store lives. A keyed table's own order serves
    // when the fields are its leading key fields and the records are in key order;
    // a case-insensitive index file that came with the table is read, on several
    // threads of its own, when it holds exactly this order.
    Result<std::shared_ptr<const Order>> orderBy(
        const QList<int> &fields, bool caseInsensitive = false, bool descending = false);

    // The indexes that can be selected by name, those of the table file first.
    std::vector<IndexInfo> indexes() const;
    const IndexInfo *findIndex(QStringView name) const;

    // Adds or removes an index the engine keeps in its own file beside the table.
    Result<void> addIndex(const QString &name, const QList<int> &fields);
    Result<void> deleteIndex(const QString &name);

    // For each byte of an alpha field, the collation key (under the table's sort
    // order) of its case-folded character: a case-insensitive order's key of a text
    // is these, byte by byte. Null when some byte's character does not fold to one
    // character of one key unit, where the key must be made from the text.
    const std::array<char16_t, 256> *foldedKeyOfByte() const;

    // Parses "F1;F2" into field numbers; an unknown name is an error.
    Result<QList<int>> fieldList(QStringView names) const;

private:
    TableStore() = default;
    // Reads the file at its canonical path into a new store (not cached).
    static Result<std::shared_ptr<TableStore>> read(
        const QString &canonical, const QByteArray &identity, PxTable::Pages pages);
    void loadIndexes();
    // The order by one field read from an index file that came with the table; null
    // when there is none for this order or it cannot be trusted.
    std::shared_ptr<const Order> orderFromIndexFile(
        int field, bool caseInsensitive, bool descending);

    QString m_path;
    std::unique_ptr<PxTable> m_table;
    SortOrder m_sortOrder = SortOrder::Ascii;
    std::shared_ptr<const Order> m_primary;
    std::vector<IndexInfo> m_fileIndexes;
    std::vector<IndexInfo> m_engineIndexes;
    std::map<std::tuple<QList<int>, bool, bool>, std::shared_ptr<const Order>> m_orders;
    QByteArray m_identity; // size, time and inode of the file when it was opened
    mutable std::optional<std::array<char16_t, 256>> m_foldedKeys;
    mutable bool m_foldedKeysMade = false;
};

} // namespace qb
