#include "app/FileMarks.h"

#include "platform/tables/EDBEngineError.h"
#include "platform/tables/FieldText.h"
#include "platform/widgets/DBGrid.h"

#include <QItemSelection>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

FileMarks::FileMarks(qb::TDBGrid *grid, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
{
    connect(grid, &qb::TDBGrid::selectedRowsChanged, this, &FileMarks::gridSelectionChanged);
}

qint64 FileMarks::totalBytes() const
{
    qint64 total = 0;
    for (const Mark &m : m_marks)
        total += m.fileSize;
    return total;
}

int FileMarks::hiddenCount() const
{
    TTable *t = table();
    if (!t)
        return count();
    int hidden = 0;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it)
        hidden += t->rowOfRowKey(it.key()) < 0;
    return hidden;
}

QList<TRowKey> FileMarks::keys() const
{
    QList<TRowKey> keys = m_marks.keys();
    std::sort(keys.begin(), keys.end(),
        [](TRowKey a, TRowKey b) { return TTable::CompareRowKeys(a, b) < 0; });
    return keys;
}

TTable *FileMarks::table() const
{
    qb::DBGridModel *model = m_grid->gridModel();
    TTable *t = model->table();
    return t && t->Active() && model->inStep() ? t : nullptr;
}

void FileMarks::gridSelectionChanged()
{
    if (m_restoring)
        return;
    TTable *t = table();
    if (!t) {
        // Closed (a catalog update) or changing behind frozen views: the marks wait
        // for the rows to come back.
        m_shown = false;
        return;
    }
    if (!m_shown || m_grid->gridModel()->generation() != m_generation) {
        restore(t);
        return;
    }
    followSelection(t);
}

void FileMarks::followSelection(TTable *t)
{
    const QList<TRowKey> &selected = m_grid->SelectedRows();
    const QSet<TRowKey> chosen(selected.cbegin(), selected.cend());
    bool changedAny = false;
    for (auto it = m_marks.begin(); it != m_marks.end();) {
        // Marks of rows the view hides stay; a shown row that is not selected is unmarked.
        if (!chosen.contains(it.key()) && t->rowOfRowKey(it.key()) >= 0) {
            it = m_marks.erase(it);
            changedAny = true;
        } else {
            ++it;
        }
    }
    for (const TRowKey key : selected) {
        if (m_marks.contains(key))
            continue;
        Mark m;
        if (readMark(t, key, &m)) {
            m_marks.insert(key, m);
            changedAny = true;
        }
    }
    if (changedAny)
        emit changed();
}

bool FileMarks::readMark(TTable *t, TRowKey key, Mark *out) const
{
    const TField *name = t->FindField(u"FileName"_s);
    const TField *dir = t->FindField(u"StoredInDir"_s);
    const TField *size = t->FindField(u"FileSize"_s);
    if (!name)
        return false;
    try {
        const qb::Value n = t->rowKeyValue(key, name->Index());
        const qb::Value d = dir ? t->rowKeyValue(key, dir->Index()) : qb::Value();
        out->fileName = n.isNull() ? QString() : qb::fieldText(n, QLocale::c());
        out->storedInDir = d.isNull() ? QString() : qb::fieldText(d, QLocale::c());
        out->fileSize = 0;
        if (size) {
            const qb::Value s = t->rowKeyValue(key, size->Index());
            if (s.kind() == qb::Value::Kind::Integer)
                out->fileSize = s.intValue();
            else if (s.kind() == qb::Value::Kind::Float)
                out->fileSize = qint64(s.realValue());
        }
        out->key = key;
        return true;
    } catch (const EDBEngineError &) {
        return false;
    }
}

void FileMarks::findRecords(TTable *t)
{
    // The usual case: the same catalog, each record where it was.
    QHash<TRowKey, Mark> kept;
    QList<Mark> lost;
    for (const Mark &m : std::as_const(m_marks)) {
        Mark now;
        if (readMark(t, m.key, &now) && now.fileName == m.fileName
            && now.storedInDir == m.storedInDir)
            kept.insert(m.key, now);
        else
            lost << m;
    }
    int gone = 0;
    if (!lost.isEmpty()) {
        // Another catalog: look the other files up by key, in one pass over the file.
        QHash<std::pair<QString, QString>, int> wanted;
        for (int i = 0; i < lost.size(); ++i)
            wanted.insert({lost[i].fileName, lost[i].storedInDir}, i);
        QSet<QString> names;
        for (const Mark &m : std::as_const(lost))
            names.insert(m.fileName);
        const TField *name = t->FindField(u"FileName"_s);
        const TRowKey records = name ? t->rowKeyCount() : 0;
        for (TRowKey key = 0; key < records && !wanted.isEmpty(); ++key) {
            try {
                const qb::Value n = t->rowKeyValue(key, name->Index());
                if (n.isNull() || !names.contains(qb::fieldText(n, QLocale::c())))
                    continue;
                Mark m;
                if (!readMark(t, key, &m) || kept.contains(key))
                    continue;
                if (wanted.remove({m.fileName, m.storedInDir}) > 0)
                    kept.insert(key, m);
            } catch (const EDBEngineError &) {
                // A damaged record holds no marked file.
            }
        }
        gone = int(wanted.size());
    }
    m_marks = std::move(kept);
    if (gone > 0)
        emit dropped(gone);
}

void FileMarks::restore(TTable *t)
{
    if (!m_marks.isEmpty())
        findRecords(t);
    // The rows of the marks the view shows, in runs of adjacent rows.
    std::vector<int> rows;
    rows.reserve(size_t(m_marks.size()));
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        if (const int row = t->rowOfRowKey(it.key()); row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    qb::DBGridModel *model = m_grid->gridModel();
    const int lastColumn = std::max(0, model->columnCount() - 1);
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(model->index(rows[i], 0), model->index(rows[j], lastColumn));
        i = j + 1;
    }
    m_restoring = true;
    m_grid->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_restoring = false;
    m_generation = model->generation();
    m_shown = true;
    emit changed();
}
