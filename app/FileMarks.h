#pragma once

#include "platform/tables/TTable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace qb {
class TDBGrid;
}

// The files marked in the file grid, kept across everything that gives the grid new
// rows: a filter, an order, a restriction, a find, a catalog update.
//
// The grid's own selection holds the rows it shows and is emptied whenever its rows
// are reset; the marks are kept here by each file's FileName and StoredInDir, with its
// FileSize from the catalog. A mark also notes its record (its row key) as long as the
// catalog is the same one: a filter and an order keep the records, so a mark finds its
// row again at once; after every reset each mark checks that its record still holds
// its file, and when one does not (the catalog was replaced) the records are looked up
// again by key. A mark whose file is no longer in the catalog is dropped.
//
// The user marks and unmarks rows in the grid as ever: the marks of the rows the grid
// shows follow its selection; marks of rows the view hides are kept until the rows show
// again. GUI thread only; the grid is not owned.
class FileMarks : public QObject
{
    Q_OBJECT

public:
    explicit FileMarks(qb::TDBGrid *grid, QObject *parent = nullptr);

    struct Mark
    {
        QString fileName;
        QString storedInDir;
        qint64 fileSize = 0; // the catalog's, 0 when blank
        TRowKey key = 0; // the record in the open catalog
    };

    int count() const { return int(m_marks.size()); }
    qint64 totalBytes() const;
    // The marks whose rows the grid does not show now.
    int hiddenCount() const;
    // The row keys of every mark, sorted by TTable::CompareRowKeys.
    QList<TRowKey> keys() const;
    const QHash<TRowKey, Mark> &marks() const { return m_marks; }

signals:
    // The marks, or what the view shows of them, changed.
    void changed();
    // Marks were dropped because their files are gone from the catalog.
    void dropped(int count);

private:
    TTable *table() const;
    void gridSelectionChanged();
    void followSelection(TTable *t);
    void restore(TTable *t);
    // Checks that each mark's record still holds its file; looks the others up by key.
    void findRecords(TTable *t);
    bool readMark(TTable *t, TRowKey key, Mark *out) const;

    qb::TDBGrid *m_grid;
    QHash<TRowKey, Mark> m_marks;
    quint64 m_generation = 0; // of the grid's rows the marks were last shown in
    bool m_shown = false; // the marks are shown in the grid's rows of m_generation
    bool m_restoring = false;
};
